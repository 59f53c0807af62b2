/*
 * Runs a lyric-singing instrument: MIDI goes through a pool of voices, then an optional chorus and
 * reverb. Settings live in one array of atomics that the audio thread reads; at the start of each
 * block the bound automation parameters are copied over their entries, so a change to such a
 * setting lasts only if its parameter follows. Lyric states hold text, compiled syllables and six
 * settings, and are edited under a mutex. The syllables of the active state are published as a
 * shared immutable list, so rendering does not take that mutex. initialise() creates the voices
 * and must run before blocks can sound; patches save and restore both settings and states.
 */
#include "audio/lorvas/LorvasPlugin.h"

#include "audio/BlockMidiCopy.h"
#include "audio/lorvas/PhonemeTable.h"
#include "base/Logger.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvel
{

namespace
{
using LorvasInfo = LorvasPlugin::SettingInfo;

// The default is passed twice: once as the value of a new plug-in, once as the value used when a
// patch lacks the key.
constexpr LorvasInfo lorvasFloat (LorvasSetting which, const char* key, float def, float lo, float hi)
{
    return { key, LorvasInfo::floatKind, def, lo, hi, def, which };
}

constexpr LorvasInfo lorvasInt (LorvasSetting which, const char* key, float def, float lo, float hi)
{
    return { key, LorvasInfo::intKind, def, lo, hi, def, which };
}

// Switches start off, and stay off when a patch lacks them.
constexpr LorvasInfo lorvasBool (LorvasSetting which, const char* key)
{
    return { key, LorvasInfo::boolKind, 0.0f, 0.0f, 1.0f, 0.0f, which };
}

// Rows are looked up by enum value, so a new setting needs its row at the matching position. The
// keys are also the property names in saved patches: renaming one makes older patches fall back to
// the missing-key value.
constexpr std::array<LorvasInfo, (size_t) LorvasSetting::count> lorvasSettingTable { {
    lorvasInt (LorvasSetting::voiceType, "voiceType", 0.0f, 0.0f, 5.0f),
    lorvasFloat (LorvasSetting::breathiness, "breathiness", 0.1f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::vibrato, "vibrato", 0.3f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::vibratoRate, "vibratoRate", 5.0f, 0.1f, 12.0f),
    lorvasFloat (LorvasSetting::formantShift, "formantShift", 0.0f, -1.0f, 1.0f),
    lorvasFloat (LorvasSetting::ampAttack, "ampAttack", 0.01f, 0.001f, 5.0f),
    lorvasFloat (LorvasSetting::ampDecay, "ampDecay", 0.1f, 0.001f, 5.0f),
    lorvasFloat (LorvasSetting::ampSustain, "ampSustain", 0.8f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::ampRelease, "ampRelease", 0.3f, 0.001f, 5.0f),
    lorvasFloat (LorvasSetting::phonemeSpeed, "phonemeSpeed", 1.0f, 0.1f, 4.0f),
    lorvasFloat (LorvasSetting::consonantSharpness, "consonantSharpness", 0.5f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::vowelBlend, "vowelBlend", 0.5f, 0.0f, 1.0f),
    lorvasBool (LorvasSetting::chorusEnabled, "chorusEnabled"),
    lorvasFloat (LorvasSetting::chorusSpeed, "chorusSpeed", 0.5f, 0.0f, 20.0f),
    lorvasFloat (LorvasSetting::chorusDepth, "chorusDepth", 0.3f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::chorusMix, "chorusMix", 0.3f, 0.0f, 1.0f),
    lorvasBool (LorvasSetting::reverbEnabled, "reverbEnabled"),
    lorvasFloat (LorvasSetting::reverbSize, "reverbSize", 0.5f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::reverbDamping, "reverbDamping", 0.5f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::reverbMix, "reverbMix", 0.3f, 0.0f, 1.0f),
    lorvasFloat (LorvasSetting::masterLevel, "masterLevel", 0.7f, 0.0f, 1.0f),
    // A new plug-in starts quiet; a patch saved before the trim existed keeps its full level.
    { "outputTrim", LorvasInfo::floatKind, 0.14f, 0.0f, 1.0f, 1.0f, LorvasSetting::outputTrim },
    lorvasInt (LorvasSetting::voiceMode, "voiceMode", 2.0f, 0.0f, 2.0f),
    lorvasInt (LorvasSetting::numVoices, "numVoices", 8.0f, 1.0f, 16.0f),
} };

// Checked at compile time. A forgotten row would be zero-filled at the end of the array, with a
// setting of 0 that does not match its position, so it is caught as well as a swapped one.
constexpr bool lorvasTableFollowsTheEnum()
{
    for (size_t i = 0; i < lorvasSettingTable.size(); ++i)
        if ((size_t) lorvasSettingTable[i].which != i)
            return false;
    return true;
}
static_assert (lorvasTableFollowsTheEnum(), "each row sits at its LorvasSetting position");

// Describes one automatable setting. A smoothed one approaches its parameter over several blocks
// instead of jumping to it.
struct LorvasParameterSpec
{
    LorvasSetting setting;
    const char* displayName;
    bool smoothed;
};

// Settings without a row here, such as voiceType or the effect switches, have no parameter and
// change only through set(). The constructor walks this array by the size of bindings, so the two
// lengths must agree.
const LorvasParameterSpec lorvasParameterSpecs[14] = {
    { LorvasSetting::breathiness, "Breathiness", false },
    { LorvasSetting::vibrato, "Vibrato", false },
    { LorvasSetting::vibratoRate, "Vibrato Rate", false },
    { LorvasSetting::formantShift, "Formant Shift", false },
    { LorvasSetting::phonemeSpeed, "Phoneme Speed", false },
    { LorvasSetting::consonantSharpness, "Consonant Sharpness", false },
    { LorvasSetting::vowelBlend, "Vowel Blend", false },
    { LorvasSetting::ampAttack, "Amp Attack", false },
    { LorvasSetting::ampDecay, "Amp Decay", false },
    { LorvasSetting::ampSustain, "Amp Sustain", false },
    { LorvasSetting::ampRelease, "Amp Release", false },
    { LorvasSetting::chorusMix, "Chorus Mix", false },
    { LorvasSetting::reverbMix, "Reverb Mix", false },
    { LorvasSetting::masterLevel, "Master Level", true },
};

/** The settings the node modulates. */
constexpr LorvasSetting lorvasModulated[] = { LorvasSetting::formantShift, LorvasSetting::breathiness, LorvasSetting::vibrato,
                                              LorvasSetting::vibratoRate,  LorvasSetting::phonemeSpeed, LorvasSetting::vowelBlend };

// Searches by key and gives nullptr for an unknown one, which callers have to check.
const LorvasInfo* findLorvasInfo (const juce::String& key) noexcept
{
    for (const auto& info : lorvasSettingTable)
        if (key == info.key)
            return &info;
    return nullptr;
}

// No range check: the argument must be a real setting, not the count entry.
const LorvasInfo& lorvasInfo (LorvasSetting which) noexcept { return lorvasSettingTable[(size_t) which]; }

/** A stored value: not finite gives the default; then clamped, and rounded for whole numbers. */
float lorvasSanitise (const LorvasInfo& info, double value) noexcept
{
    if (! std::isfinite (value))
        value = info.defaultValue;
    // Handled before the rounding, so that any non-zero number means on: 0.2 gives 1, where
    // rounding would give 0.
    if (info.kind == LorvasInfo::boolKind)
        return value != 0.0 ? 1.0f : 0.0f;
    // Clamping comes before rounding. The limits of the whole-number settings are whole
    // themselves, so the rounded value stays in range: 20 voices become 16 and 7.6 become 8.
    value = juce::jlimit ((double) info.minValue, (double) info.maxValue, value);
    if (info.kind == LorvasInfo::intKind)
        value = std::round (value);
    return (float) value;
}

/** A tree number: `fallback` when missing or not a finite number (text is read as a number). */
double lorvasNumber (const juce::var& v, double fallback)
{
    if (v.isVoid() || v.isUndefined())
        return fallback;
    // Types other than text, bool and numbers keep the fallback. Text without a leading number
    // reads as 0, not as the fallback, because that is what getDoubleValue returns.
    double d = fallback;
    if (v.isString())
        d = v.toString().trim().getDoubleValue();
    else if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

// Rounds down, then clamps while still a double, so a huge number cannot overflow the conversion
// to int. The value must not be NaN; the callers pass it through lorvasNumber first.
int lorvasClampedInt (double v, int lo, int hi) { return (int) juce::jlimit ((double) lo, (double) hi, std::floor (v)); }

const std::shared_ptr<const SyllableList>& emptySyllableList()
{
    // Never destroyed, so the audio thread may hold a reference to it at any time.
    static const auto* empty = new std::shared_ptr<const SyllableList> (std::make_shared<const SyllableList>());
    return *empty;
}

/** A bounce's voices' feed: their own counter from 0 and the list published when it began. */
struct LorvasBounceFeed : LorvasVoice::Feed
{
    explicit LorvasBounceFeed (std::shared_ptr<const SyllableList> list) : syllables (std::move (list)) {}
    std::uint32_t takeNoteNumber() noexcept override { return counter++; }
    const SyllableList& currentSyllables() noexcept override { return *syllables; }

    // Shared ownership keeps this list alive for the whole bounce even if new lyrics are published
    // meanwhile.
    std::shared_ptr<const SyllableList> syllables;
    std::uint32_t counter = 0;
};

// Same order as stateValues in updateStateParameters, which pairs the two by index. The voice type
// is part of a state too, but has no parameter to move.
const char* const lorvasStateParameterIds[] = { "breathiness", "vibrato", "vibratoRate", "formantShift", "phonemeSpeed" };
} // namespace

const std::array<LorvasPlugin::SettingInfo, (size_t) LorvasSetting::count>& LorvasPlugin::getSettingInfos()
{
    return lorvasSettingTable;
}

LorvasPlugin::LorvasPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), published (emptySyllableList())
{
    // Must come before the bindings, which take their starting value from get().
    for (size_t i = 0; i < values.size(); ++i)
        values[i].store (lorvasSettingTable[i].defaultValue);

    {
        // publishActiveLocked expects the lock to be held, and every other caller holds it too.
        const std::lock_guard<std::mutex> lock (stateLock);
        states[0].text = "la la la";
        states[0].syllables = compileLyricText (states[0].text);
        publishActiveLocked();
    }

    for (size_t i = 0; i < bindings.size(); ++i)
    {
        const auto& spec = lorvasParameterSpecs[i];
        const auto& row = lorvasInfo (spec.setting);
        auto& b = bindings[i];
        b.setting = spec.setting;
        // The table key serves as the parameter's ID, which lets getParameterByID find it by the
        // setting's name.
        b.parameter = addBoundParameter (row.key, spec.displayName, { row.minValue, row.maxValue }, get (spec.setting), row.key);
        b.smoothed = spec.smoothed;
        // Starting at the parameter's own value avoids a glide in the first blocks.
        b.smoothedValue = b.parameter->getCurrentValue();
    }

    // Sets the effects up at the member's initial rate; initialise() repeats this with the real
    // rate and adds the voices.
    synth.setPitchbendRange (pitchBendRangeSemitones);
    synth.setSampleRate (sampleRate);
    chorus.prepare (sampleRate);
    updateReverbParameters();
    reverb.prepare (sampleRate);

    ORVEL_LOG_INFO ("LorvasPlugin: Created");
}

LorvasPlugin::~LorvasPlugin() = default;

void LorvasPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // The render plan calls this while the audio thread is not running this plug-in; the gate
    // guards against an older plan still rendering it.
    const PrepareGate::ScopedPrepare preparing (gate);

    // A rate that is zero, negative, infinite or NaN is replaced by 44100, so nothing below has to
    // deal with it.
    sampleRate = info.sampleRate > 0.0 && std::isfinite (info.sampleRate) ? info.sampleRate : 44100.0;
    std::vector<std::unique_ptr<RealtimeMpeSynthesiser::Voice>> voices;
    // Voices are made anew on each call, so notes sounding before it do not carry over.
    for (int i = 0; i < numVoicesRendered; ++i)
        voices.push_back (std::make_unique<LorvasVoice> (*this, liveFeed));
    synth.setVoices (std::move (voices));
    synth.setPitchbendRange (pitchBendRangeSemitones);
    synth.setSampleRate (sampleRate);
    chorus.prepare (sampleRate);
    // Reserves the room here so that collecting a block's MIDI normally needs no allocation on the
    // audio thread.
    midiBuffer.ensureSize ((size_t) blockMidiBufferBytes);
    updateReverbParameters();
    reverb.prepare (sampleRate);

    ORVEL_LOG_INFO ("LorvasPlugin::initialise  -  SR=%.0f, voices=16", sampleRate);
}

void LorvasPlugin::updateReverbParameters() noexcept
{
    reverbParameters.roomSize = getModulated (LorvasSetting::reverbSize);
    reverbParameters.damping = getModulated (LorvasSetting::reverbDamping);
    // A mix of 0.3 gives a dry level of 0.35 below, which JUCE doubles to 0.7.
    reverbParameters.wetLevel = getModulated (LorvasSetting::reverbMix);
    // JUCE's reverb doubles its dry level internally; halving it here keeps the dry share at
    // unity gain, so enabling the reverb with no wet mix leaves the level unchanged.
    reverbParameters.dryLevel = (1.0f - reverbParameters.wetLevel) * 0.5f;
    // Width and freeze are not offered as settings. JUCE treats a freeze value below 0.5 as normal
    // reverberation.
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;
    reverb.setParameters (reverbParameters);
}

void LorvasPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Runs before the early returns, so settings follow automation even when there is no buffer to
    // fill or the block is skipped.
    for (auto& b : bindings)
    {
        const float current = b.parameter->getCurrentValue();
        float value = current;
        if (b.smoothed)
        {
            // Covers the fraction smoothingStep of the remaining distance once per block, so the
            // time it takes depends on the block length.
            b.smoothedValue += (current - b.smoothedValue) * smoothingStep;
            value = b.smoothedValue;
        }
        // Overwrites whatever set() stored for a bound setting, which is why state switches and
        // patch loads also have to move the parameters.
        values[(size_t) b.setting].store (lorvasSanitise (lorvasInfo (b.setting), value), std::memory_order_relaxed);
    }

    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    if (! gate.beginRender (rc))
        return; // being prepared: the block is silent and its MIDI comes with the next one

    auto& buffer = *rc.destBuffer;
    const int start = rc.bufferStartSample, num = rc.bufferNumSamples;

    midiBuffer.clear();
    // Events kept from a block skipped during preparation go in first, ahead of this block's own.
    bool allNotesOff = gate.takeKept (midiBuffer, start);
    if (auto* midi = rc.bufferForMidiMessages)
    {
        // Discards the kept events as well, since they are older than the request. The messages of
        // this block are copied afterwards and still play.
        if (midi->isAllNotesOff())
        {
            allNotesOff = true;
            midiBuffer.clear();
        }
        copyBlockMidi (*midi, midiBuffer, rc.midiBufferOffset, start, num, sampleRate);
    }
    // Must precede the rendering below: done later, it would also cut notes that begin in this
    // block.
    if (allNotesOff)
        synth.turnOffAllVoices (false);

    // Clears only this block's range, in all channels, so nothing the buffer held earlier is mixed
    // into the voices.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, start, num);

    synth.renderNextBlock (buffer, midiBuffer, start, num);

    // The chorus comes first, so the reverb receives the chorused sound. While switched off, an
    // effect is skipped and not fed.
    if (get (LorvasSetting::chorusEnabled) != 0.0f)
        chorus.process (buffer, start, num, getModulated (LorvasSetting::chorusSpeed), getModulated (LorvasSetting::chorusDepth),
                        getModulated (LorvasSetting::chorusMix));

    if (get (LorvasSetting::reverbEnabled) != 0.0f)
    {
        // Recomputed for each block because the size, damping and mix may have moved since the
        // last one.
        updateReverbParameters();
        // With more than two channels the reverb treats the first two and leaves the others as
        // they are; with none it does nothing.
        if (buffer.getNumChannels() >= 2)
            reverb.processStereo (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), num);
        else if (buffer.getNumChannels() == 1)
            reverb.processMono (buffer.getWritePointer (0, start), num);
    }

    // Pairs with the successful beginRender above. A return added between the two would have to
    // call it as well.
    gate.endRender();
}

//==============================================================================
void LorvasPlugin::set (LorvasSetting which, double value) noexcept
{
    // Relaxed ordering is enough because each value stands alone. This does not move a bound
    // parameter, so the next block replaces the value unless the caller updates that too.
    values[(size_t) which].store (lorvasSanitise (lorvasInfo (which), value), std::memory_order_relaxed);
}

bool LorvasPlugin::setSettingValue (const juce::String& key, double value) noexcept
{
    // An unknown key changes nothing and returns false. A known key returns true even if its value
    // had to be clamped.
    const auto* info = findLorvasInfo (key);
    if (info == nullptr)
        return false;
    set (info->which, value);
    return true;
}

double LorvasPlugin::getSettingValue (const juce::String& key) const noexcept
{
    const auto* info = findLorvasInfo (key);
    // An unknown key reads as 0, the same as a setting that is 0.
    return info != nullptr ? (double) get (info->which) : 0.0;
}

bool LorvasPlugin::setModulationOffset (const juce::String& key, float offset) noexcept
{
    // Accepts the six settings in lorvasModulated and refuses the rest, known keys included. A
    // non-finite offset counts as none; the offset itself is not clamped here.
    const auto* info = findLorvasInfo (key);
    if (info == nullptr || std::find (std::begin (lorvasModulated), std::end (lorvasModulated), info->which) == std::end (lorvasModulated))
        return false;
    modulationOffsets[(size_t) info->which].store (std::isfinite (offset) ? offset : 0.0f, std::memory_order_relaxed);
    return true;
}

engine::AutomatableParameter* LorvasPlugin::getParameterByID (const juce::String& paramID) const
{
    // Gives nullptr for settings that have no parameter, for example voiceType.
    for (const auto& b : bindings)
        if (b.parameter->getParameterID() == paramID)
            return b.parameter.get();
    return nullptr;
}

//==============================================================================
void LorvasPlugin::publishActiveLocked()
{
    // The caller holds stateLock. The syllables are copied into a new list, so later edits to the
    // state cannot change one that a voice may be reading. An active index outside the states
    // publishes no list.
    const int active = activeStateIndex.load();
    if (active >= 0 && active < numLyricStates.load())
        published.store (std::make_shared<const SyllableList> (states[(size_t) active].syllables));
    else
        published.store (nullptr);
}

// Copies the live settings into a state; loadSettingsFromStateLocked is the reverse. A setting
// added to one belongs in the other and in both patch methods. The index is not checked, and the
// caller holds stateLock.
void LorvasPlugin::storeSettingsIntoStateLocked (int index) noexcept
{
    auto& s = states[(size_t) index];
    s.voiceType = (int) get (LorvasSetting::voiceType);
    s.breathiness = get (LorvasSetting::breathiness);
    s.vibrato = get (LorvasSetting::vibrato);
    s.vibratoRate = get (LorvasSetting::vibratoRate);
    s.formantShift = get (LorvasSetting::formantShift);
    s.phonemeSpeed = get (LorvasSetting::phonemeSpeed);
}

void LorvasPlugin::loadSettingsFromStateLocked (int index) noexcept
{
    const auto& s = states[(size_t) index];
    // Going through set() sanitises the state's numbers again on their way into the live settings.
    set (LorvasSetting::voiceType, s.voiceType);
    set (LorvasSetting::breathiness, s.breathiness);
    set (LorvasSetting::vibrato, s.vibrato);
    set (LorvasSetting::vibratoRate, s.vibratoRate);
    set (LorvasSetting::formantShift, s.formantShift);
    set (LorvasSetting::phonemeSpeed, s.phonemeSpeed);
}

void LorvasPlugin::updateStateParameters (const LyricState& s)
{
    const float stateValues[] = { s.breathiness, s.vibrato, s.vibratoRate, s.formantShift, s.phonemeSpeed };
    // The lambda holds its own copy of the values, as the state passed in may be gone by the time
    // a deferred call runs.
    auto apply = [stateValues] (LorvasPlugin& p)
    {
        for (size_t i = 0; i < std::size (lorvasStateParameterIds); ++i)
            if (auto* param = p.getParameterByID (lorvasStateParameterIds[i]))
                param->setParameter (stateValues[i], juce::sendNotification);
    };

    // On the message thread the parameters follow at once, so no block copies the old values
    // back over the state's; from elsewhere they follow one call later.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        apply (*this);
        return;
    }
    // The counted reference keeps the plug-in alive until the message thread has run the call,
    // even if it is removed in between.
    engine::Plugin::Ptr keepAlive (this);
    juce::MessageManager::callAsync ([keepAlive, apply]
    {
        if (auto* p = dynamic_cast<LorvasPlugin*> (keepAlive.get()))
            apply (*p);
    });
}

void LorvasPlugin::applyParamsFromState (int index)
{
    LyricState switchedTo;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        const int count = numLyricStates.load(), active = activeStateIndex.load();
        if (index < 0 || index >= count)
            return;
        // Edits made while the old state was active are saved into it first. Choosing the state
        // that is already active skips this, so its stored settings replace the live ones.
        if (active >= 0 && active < count && active != index)
            storeSettingsIntoStateLocked (active);
        activeStateIndex.store (index);
        // Note numbering starts again from 0 with the new state's lyrics.
        noteCounter.store (0);
        loadSettingsFromStateLocked (index);
        publishActiveLocked();
        // A copy taken under the lock for use after it. The syllables are dropped because the
        // parameter update does not need them.
        switchedTo = states[(size_t) index];
        switchedTo.syllables.clear();
    }
    // Outside the lock on purpose: moving a parameter notifies listeners, and one that called back
    // into a locking method would deadlock, as std::mutex is not recursive.
    updateStateParameters (switchedTo);
}

int LorvasPlugin::addLyricState()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    // Returns the resulting number of states. At the maximum nothing is added and the return value
    // is simply that maximum.
    const int count = numLyricStates.load();
    if (count >= maxLyricStates)
        return maxLyricStates;
    // The slot may hold leftovers, since a patch load can fill slots past its count. The new state
    // then takes the live settings and has no lyrics.
    states[(size_t) count] = {};
    storeSettingsIntoStateLocked (count);
    numLyricStates.store (count + 1);
    publishActiveLocked();
    return count + 1;
}

int LorvasPlugin::duplicateLyricState()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    const int count = numLyricStates.load(), active = activeStateIndex.load();
    if (count >= maxLyricStates)
        return maxLyricStates;
    if (active >= 0 && active < count)
    {
        // Saves the live settings first, so the copy matches the current sound rather than the
        // last stored one. The copy goes to the end of the list and the active state stays the
        // same.
        storeSettingsIntoStateLocked (active);
        states[(size_t) count] = states[(size_t) active];
    }
    else
    {
        states[(size_t) count] = {};
    }
    numLyricStates.store (count + 1);
    publishActiveLocked();
    return count + 1;
}

void LorvasPlugin::removeLyricState (int index)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    const int count = numLyricStates.load();
    // The last remaining state cannot be removed, so there is at least one to sing from.
    if (index < 0 || index >= count || count <= 1)
        return;
    // Closes the gap: removing state 1 of four moves 2 to 1 and 3 to 2, then slot 3 is reset and
    // the count becomes 3.
    for (int i = index; i < count - 1; ++i)
        states[(size_t) i] = std::move (states[(size_t) i + 1]);
    states[(size_t) count - 1] = {};
    numLyricStates.store (count - 1);
    // Keeps the index inside the shorter list: with four states before the removal, an active
    // index of 3 becomes 2.
    if (activeStateIndex.load() >= count - 1)
        activeStateIndex.store (count - 2);
    publishActiveLocked();
}

void LorvasPlugin::setStateLyrics (int index, const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (index < 0 || index >= numLyricStates.load())
        return;
    states[(size_t) index].text = text;
    // Text and syllables change together under the lock, so the count and the text read elsewhere
    // always match.
    states[(size_t) index].syllables = compileLyricText (text);
    // Editing another state leaves the published list alone; it is published when that state
    // becomes active.
    if (index == activeStateIndex.load())
        publishActiveLocked();
}

juce::String LorvasPlugin::getStateLyrics (int index) const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    // An index out of range gives an empty string, the same as a state without lyrics.
    return index >= 0 && index < numLyricStates.load() ? states[(size_t) index].text : juce::String();
}

int LorvasPlugin::getStateSyllableCount (int index) const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return index >= 0 && index < numLyricStates.load() ? (int) states[(size_t) index].syllables.size() : 0;
}

LyricState LorvasPlugin::getLyricState (int index) const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    // Returns a full copy, so the caller can read it without the lock; a bad index gives a default
    // state.
    return index >= 0 && index < numLyricStates.load() ? states[(size_t) index] : LyricState();
}

//==============================================================================
juce::AudioBuffer<float> LorvasPlugin::renderToBuffer (const juce::MidiBuffer& midi, double rate, double seconds)
{
    // A rate or length that is not finite and positive gives an empty stereo buffer instead of an
    // undefined conversion to int.
    if (! std::isfinite (rate) || rate <= 0.0 || ! std::isfinite (seconds) || seconds <= 0.0)
        return juce::AudioBuffer<float> (2, 0);
    // Both factors are capped to bound the allocation. Half a second at 48000 gives 24000 samples,
    // and a fraction of a sample is cut off.
    const int numSamples = (int) (juce::jmin (seconds, maxBounceSeconds) * juce::jmin (rate, 384000.0));
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();

    // Declared before the synthesiser, so it is destroyed after the voices that use it. With its
    // own counter and voices, the bounce leaves live playback's notes alone. The voices still read
    // this plug-in's settings, and chorus and reverb are not run here.
    LorvasBounceFeed feed (published.load());
    RealtimeMpeSynthesiser bounceSynth;
    std::vector<std::unique_ptr<RealtimeMpeSynthesiser::Voice>> voices;
    for (int i = 0; i < numVoicesRendered; ++i)
        voices.push_back (std::make_unique<LorvasVoice> (*this, feed));
    bounceSynth.setVoices (std::move (voices));
    bounceSynth.setPitchbendRange (pitchBendRangeSemitones);
    bounceSynth.setSampleRate (juce::jmin (rate, 384000.0));

    // Each pass hands over the whole MIDI buffer along with its start position; the last block is
    // shortened to fit.
    for (int start = 0; start < numSamples; start += bounceBlockSize)
        bounceSynth.renderNextBlock (out, midi, start, juce::jmin (bounceBlockSize, numSamples - start));
    return out;
}

//==============================================================================
juce::ValueTree LorvasPlugin::createPatchTree() const
{
    // Saving writes the live settings into the active state, which is why constness is cast away.
    // Without that step the saved state would hold the values from its last switch.
    auto& self = const_cast<LorvasPlugin&> (*this);
    const std::lock_guard<std::mutex> lock (stateLock);
    const int count = numLyricStates.load(), active = activeStateIndex.load();
    if (active >= 0 && active < count)
        self.storeSettingsIntoStateLocked (active);

    juce::ValueTree tree ("LorvasPatch");
    // The kind picks the stored type, so whole numbers and switches are not written as fractions.
    for (const auto& info : lorvasSettingTable)
    {
        const float v = get (info.which);
        if (info.kind == LorvasInfo::floatKind)
            tree.setProperty (info.key, (double) v, nullptr);
        else if (info.kind == LorvasInfo::boolKind)
            tree.setProperty (info.key, v != 0.0f, nullptr);
        else
            tree.setProperty (info.key, (int) v, nullptr);
    }
    tree.setProperty ("numLyricStates", count, nullptr);
    tree.setProperty ("activeStateIndex", active, nullptr);

    juce::ValueTree list ("LyricStates");
    for (int i = 0; i < count; ++i)
    {
        const auto& s = states[(size_t) i];
        juce::ValueTree child ("State");
        // The index lets a load put the state back in its own slot. Syllables are not saved; they
        // are compiled again from the text.
        child.setProperty ("index", i, nullptr);
        child.setProperty ("text", s.text, nullptr);
        child.setProperty ("stVoiceType", s.voiceType, nullptr);
        child.setProperty ("stBreathiness", (double) s.breathiness, nullptr);
        child.setProperty ("stVibrato", (double) s.vibrato, nullptr);
        child.setProperty ("stVibratoRate", (double) s.vibratoRate, nullptr);
        child.setProperty ("stFormantShift", (double) s.formantShift, nullptr);
        child.setProperty ("stPhonemeSpeed", (double) s.phonemeSpeed, nullptr);
        list.appendChild (child, nullptr);
    }
    tree.appendChild (list, nullptr);
    return tree;
}

void LorvasPlugin::restorePatchTree (const juce::ValueTree& tree)
{
    // An invalid tree leaves the current sound and lyrics untouched.
    if (! tree.isValid())
        return;

    // Carries the active state's values out of the locked block, so the parameters can be moved
    // after the lock is released.
    LyricState activeValues;
    bool activeValid = false;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        for (const auto& info : lorvasSettingTable)
            set (info.which, lorvasNumber (tree.getProperty (info.key), info.whenMissing));

        // The count is settled first because the active index is clamped against it: a count of 3
        // with an active index of 7 selects state 2.
        const int count = lorvasClampedInt (lorvasNumber (tree.getProperty ("numLyricStates"), 1.0), 1, maxLyricStates);
        numLyricStates.store (count);
        activeStateIndex.store (lorvasClampedInt (lorvasNumber (tree.getProperty ("activeStateIndex"), 0.0), 0, count - 1));

        const auto list = tree.getChildWithName ("LyricStates");
        // Children beyond the stated count are ignored, and a count larger than the list is
        // accepted.
        const int numChildren = juce::jmin (count, list.getNumChildren());
        for (int i = 0; i < numChildren; ++i)
        {
            const auto child = list.getChild (i);
            // Without an index the child's position is used. An index outside the available slots
            // skips that child and goes on with the next.
            const double index = lorvasNumber (child.getProperty ("index"), (double) i);
            if (index < 0.0 || index >= (double) maxLyricStates)
                continue;
            // A missing or unreadable number becomes the setting's default, and the result is held
            // to the same range as the live setting.
            const auto stateValue = [&child] (const char* key, LorvasSetting range)
            { return lorvasSanitise (lorvasInfo (range), lorvasNumber (child.getProperty (key), lorvasInfo (range).defaultValue)); };

            auto& s = states[(size_t) index];
            s.text = child.getProperty ("text").toString();
            s.syllables = compileLyricText (s.text);
            s.voiceType = (int) stateValue ("stVoiceType", LorvasSetting::voiceType);
            s.breathiness = stateValue ("stBreathiness", LorvasSetting::breathiness);
            s.vibrato = stateValue ("stVibrato", LorvasSetting::vibrato);
            s.vibratoRate = stateValue ("stVibratoRate", LorvasSetting::vibratoRate);
            s.formantShift = stateValue ("stFormantShift", LorvasSetting::formantShift);
            s.phonemeSpeed = stateValue ("stPhonemeSpeed", LorvasSetting::phonemeSpeed);
        }

        const int active = activeStateIndex.load();
        activeValid = active >= 0 && active < count;
        if (activeValid)
        {
            // The active state's six settings win over the top-level ones loaded above, if a patch
            // holds both and they differ.
            loadSettingsFromStateLocked (active);
            activeValues = states[(size_t) active];
            activeValues.syllables.clear();
        }
        publishActiveLocked();
    }

    // Every bound parameter takes its restored setting, so the next block's parameter copy
    // keeps what the patch says, keys it lacks included.
    for (const auto& b : bindings)
        b.parameter->setParameter (get (b.setting), juce::sendNotification);
    // Runs after the loop above and, like it, without the lock, since the parameter listeners may
    // call back into this plug-in.
    if (activeValid)
        updateStateParameters (activeValues);

    ORVEL_LOG_INFO ("LorvasPlugin: Patch state restored");
}

} // namespace orvel
