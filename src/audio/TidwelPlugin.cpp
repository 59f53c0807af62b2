/*
 * Turns a block of MIDI into synthesizer sound and keeps the settings that shape it. One macro
 * list of settings generates both the info table and the typed lookups by key, which the patch
 * tree and the name-based setters go through. applyToBuffer first copies the bound parameters into
 * their settings, then gathers the MIDI, renders the voices and runs the chorus and the reverb in
 * that order. initialise and applyToBuffer exclude one another through the rendering flag:
 * initialise waits for it, while applyToBuffer gives up the block.
 */
#include "audio/TidwelPlugin.h"

#include "audio/TidwelVoice.h"
#include "core/services/Logger.h"
#include "engine/playback/MidiMessageArray.h"

#include <cmath>

namespace orvel
{

namespace
{
// Room for a whole block of the engine's MIDI at its default capacity (a short message takes
// nine bytes in a MidiBuffer), reserved once so the audio thread never grows the buffer.
constexpr int tidwelMidiBufferBytes = engine::MidiMessageArray::defaultCapacity * 16;

// One row per automatable parameter; a smoothed one glides towards a new value over several
// blocks, the others jump.
struct ParameterSpec
{
    const char* id;
    const char* displayName;
    float minValue, maxValue;
    bool smoothed;
};

// Each id must also be the key of a float setting: the constructor looks the setting up by it and
// starts the parameter from the setting's value. The number of rows has to match the size of
// bindings, which is filled by index.
const ParameterSpec parameterSpecs[16] = {
    { "osc1Morph", "Osc 1 Morph", 0.0f, 1.0f, true },
    { "osc2Morph", "Osc 2 Morph", 0.0f, 1.0f, true },
    { "osc1Level", "Osc 1 Level", 0.0f, 1.0f, true },
    { "osc2Level", "Osc 2 Level", 0.0f, 1.0f, true },
    { "osc1Detune", "Osc 1 Detune", 0.0f, 1.0f, false },
    { "osc2Detune", "Osc 2 Detune", 0.0f, 1.0f, false },
    { "osc1Pan", "Osc 1 Pan", -1.0f, 1.0f, true },
    { "osc2Pan", "Osc 2 Pan", -1.0f, 1.0f, true },
    { "filterFreq", "Filter Freq", 20.0f, 20000.0f, true },
    { "filterReso", "Filter Reso", 0.0f, 1.0f, false },
    { "filterEnvAmount", "Filter Env Amount", 0.0f, 1.0f, false },
    { "lfoRate", "LFO Rate", 0.01f, 50.0f, false },
    { "lfoDepth", "LFO Depth", 0.0f, 1.0f, false },
    { "chorusMix", "Chorus Mix", 0.0f, 1.0f, false },
    { "reverbMix", "Reverb Mix", 0.0f, 1.0f, false },
    { "masterLevel", "Master Level", 0.0f, 1.0f, true },
};

// Returns a pointer into the static table, not a copy; setModulationOffset relies on this to work
// out the setting's index.
const TidwelPlugin::SettingInfo* findInfo (const juce::String& key) noexcept
{
    for (const auto& info : TidwelPlugin::getSettingInfos())
        if (key == info.key)
            return &info;
    return nullptr;
}
} // namespace

const std::array<TidwelPlugin::SettingInfo, 44>& TidwelPlugin::getSettingInfos()
{
// Expands to one table row per entry of the settings list, with the member name turned into its
// key string. A setting added to the list therefore appears here by itself, but the array size of
// 44 has to follow.
#define ORVEL_TIDWEL_INFO(kind, key, def, lo, hi) SettingInfo { #key, SettingInfo::kind, (float) (def), (float) (lo), (float) (hi) },
    static const std::array<SettingInfo, 44> infos { { ORVEL_TIDWEL_SETTINGS (ORVEL_TIDWEL_INFO) } };
#undef ORVEL_TIDWEL_INFO
    return infos;
}

TidwelPlugin::TidwelPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), banks (getWavetableBanks())
{
    // Resolves the float settings to pointers once, at the same index as in getSettingInfos(), so
    // that later access needs no string comparison. Entries of other kinds are left alone.
    for (size_t i = 0; i < floatFields.size(); ++i)
        if (getSettingInfos()[i].kind == SettingInfo::floatKind)
            floatFields[i] = floatSetting (getSettingInfos()[i].key);

    synth.setPitchbendRange (pitchBendRangeSemitones);
    synth.setSampleRate (sampleRate);
    chorus.prepare (sampleRate);
    updateReverbParameters();
    reverb.setSampleRate (sampleRate);

    for (size_t i = 0; i < bindings.size(); ++i)
    {
        const auto& spec = parameterSpecs[i];
        juce::NormalisableRange<float> range (spec.minValue, spec.maxValue);
        // Puts 1000 Hz at the middle of the control: (1000 - 20) / (20000 - 20) is 980 / 19980,
        // and raising that to the skew of about 0.23 gives 0.5.
        if (juce::String (spec.id) == "filterFreq")
            range.skew = (float) (std::log (0.5) / std::log (980.0 / 19980.0));
        auto* setting = floatSetting (spec.id);
        jassert (setting != nullptr);

        auto& b = bindings[i];
        b.setting = setting;
        b.parameter = addBoundParameter (spec.id, spec.displayName, range, setting->load(), spec.id);
        b.smoothed = spec.smoothed;
        // Starting at the parameter's own value keeps the first blocks from gliding up from zero.
        b.smoothedValue = b.parameter->getCurrentValue();
    }

    ORVEL_LOG_INFO ("TidwelPlugin: Wavetable bank generated");
}

TidwelPlugin::~TidwelPlugin() = default;

void TidwelPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // The render plan calls this while the audio thread is not running this plug-in; the flag
    // guards against an older plan still rendering it.
    while (rendering.exchange (true, std::memory_order_acquire))
        juce::Thread::yield();

    // Stored before the voices are made, as a voice falls back on this rate when it has no
    // positive rate of its own.
    sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
    std::vector<std::unique_ptr<RealtimeMpeSynthesiser::Voice>> voices;
    for (int i = 0; i < numVoicesRendered; ++i)
        voices.push_back (std::make_unique<TidwelVoice> (*this));
    synth.setVoices (std::move (voices));
    synth.setPitchbendRange (pitchBendRangeSemitones);
    synth.setSampleRate (sampleRate);
    chorus.prepare (sampleRate);
    midiBuffer.ensureSize ((size_t) tidwelMidiBufferBytes);
    updateReverbParameters();
    reverb.setSampleRate (sampleRate);
    reverb.reset();

    // The release store pairs with the acquire exchange in applyToBuffer, so a block that gets the
    // flag sees everything prepared above.
    rendering.store (false, std::memory_order_release);
    ORVEL_LOG_INFO ("TidwelPlugin::initialise  -  SR=%.0f, voices=16", sampleRate);
}

// Reads the reverb settings afresh and hands them to the reverb. Values are limited to 0..1, and
// one that is not finite takes the fallback. With a wet level of 0.3 the dry level becomes 0.35.
void TidwelPlugin::updateReverbParameters() noexcept
{
    const auto unit = [] (float v, float fallback) { return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : fallback; };
    reverbParameters.roomSize = unit (getModulated (TidwelSetting::reverbSize), 0.5f);
    reverbParameters.damping = unit (getModulated (TidwelSetting::reverbDamping), 0.5f);
    reverbParameters.wetLevel = unit (getModulated (TidwelSetting::reverbMix), 0.3f);
    // JUCE's reverb doubles its dry level internally; halving it here keeps the dry share at
    // unity gain, so enabling the reverb with no wet mix leaves the level unchanged.
    reverbParameters.dryLevel = (1.0f - reverbParameters.wetLevel) * 0.5f;
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;
    reverb.setParameters (reverbParameters);
}

void TidwelPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Runs ahead of the early returns, so settings keep following their parameters even when no
    // audio is rendered. The smoothing advances once per block, whatever the block's length: a
    // jump from 0 to 1 gives 0.35, then 0.5775, then about 0.725.
    for (auto& b : bindings)
    {
        const auto& range = b.parameter->getValueRange();
        const float current = b.parameter->getCurrentValue();
        float value = current;
        if (b.smoothed)
        {
            b.smoothedValue += (current - b.smoothedValue) * smoothingStep;
            value = b.smoothedValue;
        }
        b.setting->store (std::isfinite (value) ? range.snapToLegalValue (value) : b.parameter->getDefaultValue(),
                          std::memory_order_relaxed);
    }

    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    // The audio thread tries the flag once and never waits for it.
    if (rendering.exchange (true, std::memory_order_acquire))
        return; // being prepared: leave the block as it is

    auto& buffer = *rc.destBuffer;
    const int start = rc.bufferStartSample, num = rc.bufferNumSamples;

    midiBuffer.clear();
    if (auto* midi = rc.bufferForMidiMessages)
    {
        // False means no tail: the voices are cut at once instead of entering their release.
        if (midi->isAllNotesOff())
            synth.turnOffAllVoices (false);
        for (int i = 0; i < midi->size(); ++i)
        {
            // A short message whose data bytes carry the top bit (a note number above 127) is
            // malformed: it is dropped rather than played at a wild pitch.
            const auto* data = midi->getData (i);
            const int numBytes = midi->getNumBytes (i);
            // Only messages of up to three bytes with a status below 0xf0 are checked, so longer
            // and system messages pass. A note-on of 0x90 with note byte 0x85 is dropped.
            if (numBytes <= 3 && data[0] < 0xf0 && ((numBytes > 1 && data[1] > 0x7f) || (numBytes > 2 && data[2] > 0x7f)))
                continue;
            // Past the reserved room an event is dropped rather than allocated for.
            const int bytesNeeded = (int) (sizeof (std::int32_t) + sizeof (std::uint16_t)) + numBytes;
            if (midiBuffer.data.size() + bytesNeeded > tidwelMidiBufferBytes)
                continue;
            // Message times are in seconds, so 0.01 at 44100 Hz lands 441 samples after the start.
            // The clamp keeps early or late events inside this block instead of losing them.
            const double t = midi->getTime (i) + rc.midiBufferOffset;
            const int pos = juce::jlimit (start, start + num - 1, start + juce::roundToInt (t * sampleRate));
            midiBuffer.addEvent (data, numBytes, pos);
        }
    }

    // The voices add to the buffer, so whatever it held in this range has to go first.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, start, num);

    synth.renderNextBlock (buffer, midiBuffer, start, num);

    if (settings.chorusEnabled.load (std::memory_order_relaxed))
        chorus.process (buffer, start, num, getModulated (TidwelSetting::chorusSpeed), getModulated (TidwelSetting::chorusDepth),
                        getModulated (TidwelSetting::chorusMix));

    // The parameters are refreshed on every block with the reverb on, so changes are heard without
    // another initialise. Mono output uses the reverb's one-channel path.
    if (settings.reverbEnabled.load (std::memory_order_relaxed))
    {
        updateReverbParameters();
        if (buffer.getNumChannels() >= 2)
            reverb.processStereo (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), num);
        else if (buffer.getNumChannels() == 1)
            reverb.processMono (buffer.getWritePointer (0, start), num);
    }

    rendering.store (false, std::memory_order_release);
}

// The macro expands to one test per setting. The branches for other kinds have to compile as well
// although they are never taken, hence the cast. Returns null for an unknown key or a setting of
// another kind.
std::atomic<float>* TidwelPlugin::floatSetting (const juce::String& key) noexcept
{
#define ORVEL_TIDWEL_FLOAT(kind, k, def, lo, hi) \
    if (SettingInfo::kind == SettingInfo::floatKind && key == #k) \
        return reinterpret_cast<std::atomic<float>*> (&settings.k);
    ORVEL_TIDWEL_SETTINGS (ORVEL_TIDWEL_FLOAT)
#undef ORVEL_TIDWEL_FLOAT
    return nullptr;
}

// Plain integers and choices share the same storage type, so both kinds are found here.
std::atomic<int>* TidwelPlugin::intSetting (const juce::String& key) noexcept
{
#define ORVEL_TIDWEL_INT(kind, k, def, lo, hi) \
    if ((SettingInfo::kind == SettingInfo::intKind || SettingInfo::kind == SettingInfo::choiceKind) && key == #k) \
        return reinterpret_cast<std::atomic<int>*> (&settings.k);
    ORVEL_TIDWEL_SETTINGS (ORVEL_TIDWEL_INT)
#undef ORVEL_TIDWEL_INT
    return nullptr;
}

std::atomic<bool>* TidwelPlugin::boolSetting (const juce::String& key) noexcept
{
#define ORVEL_TIDWEL_BOOL(kind, k, def, lo, hi) \
    if (SettingInfo::kind == SettingInfo::boolKind && key == #k) \
        return reinterpret_cast<std::atomic<bool>*> (&settings.k);
    ORVEL_TIDWEL_SETTINGS (ORVEL_TIDWEL_BOOL)
#undef ORVEL_TIDWEL_BOOL
    return nullptr;
}

// The lookups below cannot return null: findInfo has found the key, and its kind comes from the
// same settings list that the lookups expand.
bool TidwelPlugin::setSettingValue (const juce::String& key, double value) noexcept
{
    const auto* info = findInfo (key);
    if (info == nullptr)
        return false;
    if (! std::isfinite (value))
        value = info->defaultValue;

    switch (info->kind)
    {
        case SettingInfo::floatKind:
            floatSetting (key)->store ((float) juce::jlimit ((double) info->minValue, (double) info->maxValue, value), std::memory_order_relaxed);
            break;
        case SettingInfo::intKind:
            // The inner limit keeps the rounded value within the range of int before the
            // conversion; the outer one applies the setting's own range.
            intSetting (key)->store (juce::jlimit ((int) info->minValue, (int) info->maxValue, (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, value))), std::memory_order_relaxed);
            break;
        case SettingInfo::choiceKind:
            // Rounded but not clamped to the setting's range, unlike the whole-number kind above.
            intSetting (key)->store ((int) std::lround (juce::jlimit (-1.0e6, 1.0e6, value)), std::memory_order_relaxed);
            break;
        case SettingInfo::boolKind:
            boolSetting (key)->store (value != 0.0, std::memory_order_relaxed);
            break;
    }
    return true;
}

double TidwelPlugin::getSettingValue (const juce::String& key) const noexcept
{
    // The lookups are non-const because the setters share them; here the result is only loaded.
    auto& self = const_cast<TidwelPlugin&> (*this);
    if (auto* f = self.floatSetting (key))
        return f->load (std::memory_order_relaxed);
    if (auto* i = self.intSetting (key))
        return i->load (std::memory_order_relaxed);
    if (auto* b = self.boolSetting (key))
        return b->load (std::memory_order_relaxed) ? 1.0 : 0.0;
    return 0.0;
}

bool TidwelPlugin::setModulationOffset (const juce::String& key, float offset) noexcept
{
    const auto* info = findInfo (key);
    if (info == nullptr || info->kind != SettingInfo::floatKind)
        return false;
    // The info points into the table, so the pointer difference is the setting's index, which also
    // selects its offset.
    const auto index = (size_t) (info - getSettingInfos().data());
    modulationOffsets[index].store (std::isfinite (offset) ? offset : 0.0f, std::memory_order_relaxed);
    return true;
}

// Linear search over the bound parameters; null for a setting that has none, which applyPatchTree
// uses to tell the two apart.
engine::AutomatableParameter* TidwelPlugin::getParameterByID (const juce::String& paramID) const
{
    for (const auto& b : bindings)
        if (b.parameter->getParameterID() == paramID)
            return b.parameter.get();
    return nullptr;
}

juce::ValueTree TidwelPlugin::createPatchTree() const
{
    juce::ValueTree tree ("TidwelPatch");
    for (const auto& info : getSettingInfos())
    {
        // The value travels as a double and is stored in the type of its kind, so switches become
        // booleans and choices whole numbers.
        const double v = getSettingValue (info.key);
        if (info.kind == SettingInfo::floatKind)
            tree.setProperty (info.key, v, nullptr);
        else if (info.kind == SettingInfo::boolKind)
            tree.setProperty (info.key, v != 0.0, nullptr);
        else
            tree.setProperty (info.key, (int) v, nullptr);
    }
    return tree;
}

// Settings without a property in the tree keep their present value.
void TidwelPlugin::applyPatchTree (const juce::ValueTree& tree)
{
    for (const auto& info : getSettingInfos())
    {
        if (! tree.hasProperty (info.key))
            continue;
        const auto& v = tree.getProperty (info.key);
        setSettingValue (info.key, v.isString() ? v.toString().getDoubleValue() : (double) v);
        // The parameter has to follow, or the next block would copy its old value over the
        // restored setting. It takes the value read back, which is already clamped.
        if (auto* p = getParameterByID (info.key))
            p->setParameter ((float) getSettingValue (info.key), juce::sendNotification);
    }
}

} // namespace orvel
