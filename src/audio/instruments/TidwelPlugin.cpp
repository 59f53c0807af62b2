/*
 * Runs the wavetable synth as a plug-in around one compile-time table that ties each setting's key
 * to its atomic field, default and range; lookups by key, patch trees and modulation offsets go
 * through that table. Sixteen of the number settings also have an automatable parameter. A block
 * first copies the parameters into their settings, then gathers MIDI, renders the voices and sends
 * the sum through chorus and reverb where these are switched on. Because of that copy, a new value
 * for a bound setting lasts only if its parameter changes too, so restoring a patch writes both.
 * The voices are created in initialise(), and a gate keeps a block from rendering while that runs.
 */
#include "audio/instruments/TidwelPlugin.h"

#include "audio/BlockMidiCopy.h"
#include "audio/instruments/TidwelVoice.h"
#include "base/Logger.h"
#include "engine/playback/MidiMessageArray.h"

#include <cmath>

namespace orvel
{

namespace
{
// One automatable parameter. Its range repeats the one in the setting table further down, so a
// changed range has to be changed in both places.
struct ParameterSpec
{
    // Doubles as the setting's key: the constructor looks the field up by it, so it must name a
    // row of float kind.
    const char* id;
    const char* displayName;
    float minValue, maxValue;
    // True lets the setting glide to the parameter over several blocks; false makes it take the
    // new value at the next block.
    bool smoothed;
};

// The constructor walks this array by the size of bindings, so a new row needs both sizes raised
// together.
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

// Compares the keys one after the other, case-sensitively. The result points into the static table
// itself, not at a copy; setModulationOffset relies on that to turn the pointer back into a
// position.
const TidwelPlugin::SettingInfo* findInfo (const juce::String& key) noexcept
{
    for (const auto& info : TidwelPlugin::getSettingInfos())
        if (key == info.key)
            return &info;
    return nullptr;
}
} // namespace

namespace
{
using TidwelInfo = TidwelPlugin::SettingInfo;
using TidwelFields = TidwelPlugin::Settings;

// The row helpers pair a kind with the one member pointer that belongs to it and leave the other
// two null. The setters dereference the field of a row's kind without a check, so that pairing
// must hold. Key and field are not compared with the position anywhere, so a new row must name the
// same setting three times.
constexpr TidwelInfo floatRow (TidwelSetting which, const char* key, std::atomic<float> TidwelFields::* field, float def, float lo, float hi)
{
    return { key, TidwelInfo::floatKind, def, lo, hi, field, nullptr, nullptr, which };
}

// Default and limits are stored as floats, which hold these small whole numbers exactly;
// sanitisedSettingValue casts the limits back to int.
constexpr TidwelInfo intRow (TidwelSetting which, const char* key, std::atomic<int> TidwelFields::* field, float def, float lo, float hi)
{
    return { key, TidwelInfo::intKind, def, lo, hi, nullptr, field, nullptr, which };
}

// Shares the int field with intRow but keeps its own kind, because a choice outside lo to hi is
// stored as it is instead of being clamped.
constexpr TidwelInfo choiceRow (TidwelSetting which, const char* key, std::atomic<int> TidwelFields::* field, float def, float lo, float hi)
{
    return { key, TidwelInfo::choiceKind, def, lo, hi, nullptr, field, nullptr, which };
}

// The default is a number here too: 0 means off and anything else on. sanitisedSettingValue does
// not use the limits of a bool row.
constexpr TidwelInfo boolRow (TidwelSetting which, const char* key, std::atomic<bool> TidwelFields::* field, float def, float lo, float hi)
{
    return { key, TidwelInfo::boolKind, def, lo, hi, nullptr, nullptr, field, which };
}

// One row per setting: position, key, field, default, minimum, maximum.
constexpr std::array<TidwelInfo, (size_t) TidwelSetting::count> tidwelSettingTable { {
    choiceRow (TidwelSetting::osc1Wavetable, "osc1Wavetable", &TidwelFields::osc1Wavetable, 0.0f, 0.0f, 7.0f),
    floatRow (TidwelSetting::osc1Morph, "osc1Morph", &TidwelFields::osc1Morph, 0.0f, 0.0f, 1.0f),
    floatRow (TidwelSetting::osc1Tune, "osc1Tune", &TidwelFields::osc1Tune, 0.0f, -48.0f, 48.0f),
    floatRow (TidwelSetting::osc1Fine, "osc1Fine", &TidwelFields::osc1Fine, 0.0f, -100.0f, 100.0f),
    floatRow (TidwelSetting::osc1Level, "osc1Level", &TidwelFields::osc1Level, 1.0f, 0.0f, 1.0f),
    intRow (TidwelSetting::osc1Unison, "osc1Unison", &TidwelFields::osc1Unison, 1.0f, 1.0f, 4.0f),
    floatRow (TidwelSetting::osc1Detune, "osc1Detune", &TidwelFields::osc1Detune, 0.0f, 0.0f, 1.0f),
    floatRow (TidwelSetting::osc1Pan, "osc1Pan", &TidwelFields::osc1Pan, 0.0f, -1.0f, 1.0f),
    choiceRow (TidwelSetting::osc2Wavetable, "osc2Wavetable", &TidwelFields::osc2Wavetable, 0.0f, 0.0f, 7.0f),
    floatRow (TidwelSetting::osc2Morph, "osc2Morph", &TidwelFields::osc2Morph, 0.5f, 0.0f, 1.0f),
    floatRow (TidwelSetting::osc2Tune, "osc2Tune", &TidwelFields::osc2Tune, 0.0f, -48.0f, 48.0f),
    floatRow (TidwelSetting::osc2Fine, "osc2Fine", &TidwelFields::osc2Fine, 0.0f, -100.0f, 100.0f),
    floatRow (TidwelSetting::osc2Level, "osc2Level", &TidwelFields::osc2Level, 0.0f, 0.0f, 1.0f),
    intRow (TidwelSetting::osc2Unison, "osc2Unison", &TidwelFields::osc2Unison, 1.0f, 1.0f, 4.0f),
    floatRow (TidwelSetting::osc2Detune, "osc2Detune", &TidwelFields::osc2Detune, 0.0f, 0.0f, 1.0f),
    floatRow (TidwelSetting::osc2Pan, "osc2Pan", &TidwelFields::osc2Pan, 0.0f, -1.0f, 1.0f),
    choiceRow (TidwelSetting::filterType, "filterType", &TidwelFields::filterType, 1.0f, 0.0f, 3.0f),
    floatRow (TidwelSetting::filterFreq, "filterFreq", &TidwelFields::filterFreq, 8000.0f, 20.0f, 20000.0f),
    floatRow (TidwelSetting::filterReso, "filterReso", &TidwelFields::filterReso, 0.0f, 0.0f, 1.0f),
    floatRow (TidwelSetting::filterEnvAmount, "filterEnvAmount", &TidwelFields::filterEnvAmount, 0.3f, 0.0f, 1.0f),
    floatRow (TidwelSetting::ampAttack, "ampAttack", &TidwelFields::ampAttack, 0.01f, 0.0f, 30.0f),
    floatRow (TidwelSetting::ampDecay, "ampDecay", &TidwelFields::ampDecay, 0.1f, 0.0f, 30.0f),
    floatRow (TidwelSetting::ampSustain, "ampSustain", &TidwelFields::ampSustain, 0.8f, 0.0f, 1.0f),
    floatRow (TidwelSetting::ampRelease, "ampRelease", &TidwelFields::ampRelease, 0.3f, 0.0f, 30.0f),
    floatRow (TidwelSetting::filtAttack, "filtAttack", &TidwelFields::filtAttack, 0.01f, 0.0f, 30.0f),
    floatRow (TidwelSetting::filtDecay, "filtDecay", &TidwelFields::filtDecay, 0.3f, 0.0f, 30.0f),
    floatRow (TidwelSetting::filtSustain, "filtSustain", &TidwelFields::filtSustain, 0.5f, 0.0f, 1.0f),
    floatRow (TidwelSetting::filtRelease, "filtRelease", &TidwelFields::filtRelease, 0.3f, 0.0f, 30.0f),
    choiceRow (TidwelSetting::lfoWave, "lfoWave", &TidwelFields::lfoWave, 0.0f, 0.0f, 4.0f),
    choiceRow (TidwelSetting::lfoDest, "lfoDest", &TidwelFields::lfoDest, 0.0f, 0.0f, 3.0f),
    floatRow (TidwelSetting::lfoRate, "lfoRate", &TidwelFields::lfoRate, 2.0f, 0.01f, 50.0f),
    floatRow (TidwelSetting::lfoDepth, "lfoDepth", &TidwelFields::lfoDepth, 0.0f, 0.0f, 1.0f),
    boolRow (TidwelSetting::chorusEnabled, "chorusEnabled", &TidwelFields::chorusEnabled, 0.0f, 0.0f, 1.0f),
    floatRow (TidwelSetting::chorusSpeed, "chorusSpeed", &TidwelFields::chorusSpeed, 0.5f, 0.0f, 20.0f),
    floatRow (TidwelSetting::chorusDepth, "chorusDepth", &TidwelFields::chorusDepth, 0.3f, 0.0f, 1.0f),
    floatRow (TidwelSetting::chorusMix, "chorusMix", &TidwelFields::chorusMix, 0.3f, 0.0f, 1.0f),
    boolRow (TidwelSetting::reverbEnabled, "reverbEnabled", &TidwelFields::reverbEnabled, 0.0f, 0.0f, 1.0f),
    floatRow (TidwelSetting::reverbSize, "reverbSize", &TidwelFields::reverbSize, 0.5f, 0.0f, 1.0f),
    floatRow (TidwelSetting::reverbDamping, "reverbDamping", &TidwelFields::reverbDamping, 0.5f, 0.0f, 1.0f),
    floatRow (TidwelSetting::reverbMix, "reverbMix", &TidwelFields::reverbMix, 0.3f, 0.0f, 1.0f),
    floatRow (TidwelSetting::masterLevel, "masterLevel", &TidwelFields::masterLevel, 0.7f, 0.0f, 1.0f),
    choiceRow (TidwelSetting::voiceMode, "voiceMode", &TidwelFields::voiceMode, 2.0f, 0.0f, 2.0f),
    intRow (TidwelSetting::numVoices, "numVoices", &TidwelFields::numVoices, 8.0f, 1.0f, 16.0f),
    floatRow (TidwelSetting::outputTrim, "outputTrim", &TidwelFields::outputTrim, 0.32f, 0.0f, 1.0f),
} };

// Positions matter because getModulated indexes the table, floatFields and modulationOffsets by
// the enum value. A row left out is caught as well: the array's last element would then be
// value-initialised with which equal to count, which matches no index.
constexpr bool tidwelTableFollowsTheEnum()
{
    for (size_t i = 0; i < tidwelSettingTable.size(); ++i)
        if ((size_t) tidwelSettingTable[i].which != i)
            return false;
    return true;
}
static_assert (tidwelTableFollowsTheEnum(), "each row sits at its TidwelSetting position");
} // namespace

const std::array<TidwelPlugin::SettingInfo, (size_t) TidwelSetting::count>& TidwelPlugin::getSettingInfos()
{
    return tidwelSettingTable;
}

// Leaves nothing out, so all sixteen parameters are created.
TidwelPlugin::TidwelPlugin (const engine::PluginCreationInfo& info) : TidwelPlugin (info, {})
{
}

// Leaves the plug-in ready except for its voices, which come with initialise(). The wavetable
// banks are held by reference, so they must outlive the plug-in.
TidwelPlugin::TidwelPlugin (const engine::PluginCreationInfo& info, const juce::StringArray& parametersLeftOut)
    : OwnEnginePlugin (info), banks (getWavetableBanks())
{
    // Must come before updateReverbParameters(), which reads through getModulated and so
    // dereferences these pointers. Entries of int, choice and bool settings stay null, so
    // getModulated may be asked for number settings only.
    for (size_t i = 0; i < floatFields.size(); ++i)
        if (auto field = getSettingInfos()[i].floatField)
            floatFields[i] = &(settings.*field);

    // Prepares with the member's starting rate of 44100; initialise() repeats these steps with the
    // rate of the stream.
    synth.setPitchbendRange (pitchBendRangeSemitones);
    synth.setSampleRate (sampleRate);
    chorus.prepare (sampleRate);
    updateReverbParameters();
    reverb.prepare (sampleRate);

    for (size_t i = 0; i < bindings.size(); ++i)
    {
        const auto& spec = parameterSpecs[i];
        juce::NormalisableRange<float> range (spec.minValue, spec.maxValue);
        // Puts 1000 Hz at the middle of the control. A skewed range maps a position p to 20 +
        // 19980 * p^(1/skew); with this skew of about 0.23, 0.5^(1/skew) is 980 / 19980, which
        // gives 20 + 980 = 1000.
        if (juce::String (spec.id) == "filterFreq")
            range.skew = (float) (std::log (0.5) / std::log (980.0 / 19980.0));
        auto* setting = floatSetting (spec.id);
        jassert (setting != nullptr);

        auto& b = bindings[i];
        b.setting = setting;
        // The binding keeps a null parameter, which the block pass, initialise() and
        // getParameterByID test for before they use it.
        if (parametersLeftOut.contains (spec.id))
            continue;
        // The setting still holds its initial value here, for example 8000 for filterFreq, so
        // parameter and setting start out equal.
        b.parameter = addBoundParameter (spec.id, spec.displayName, range, setting->load(), spec.id);
        b.smoothed = spec.smoothed;
        b.smoothedValue = b.parameter->getCurrentValue();
    }

    ORVEL_LOG_INFO ("TidwelPlugin: Wavetable bank generated");
}

TidwelPlugin::~TidwelPlugin() = default;

void TidwelPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // The render plan calls this while the audio thread is not running this plug-in; the gate
    // guards against an older plan still rendering it.
    const PrepareGate::ScopedPrepare preparing (gate);

    // Set first, since the synth, the chorus and the reverb below are prepared with it. A rate of
    // zero, below zero or NaN fails the comparison and becomes 44100.
    sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
    // A new stream starts from the settings themselves, not from a ramp left by the last one.
    for (auto& b : bindings)
        if (b.parameter != nullptr)
            b.smoothedValue = b.parameter->getCurrentValue();
    // Sixteen voices are made whatever the numVoices setting says, so raising that setting while
    // playing needs no allocation here.
    std::vector<std::unique_ptr<RealtimeMpeSynthesiser::Voice>> voices;
    for (int i = 0; i < numVoicesRendered; ++i)
        voices.push_back (std::make_unique<TidwelVoice> (*this));
    synth.setVoices (std::move (voices));
    synth.setPitchbendRange (pitchBendRangeSemitones);
    synth.setSampleRate (sampleRate);
    chorus.prepare (sampleRate);
    // Reserves the room now so that adding a block's messages on the audio thread does not have to
    // allocate while they fit.
    midiBuffer.ensureSize ((size_t) blockMidiBufferBytes);
    updateReverbParameters();
    reverb.prepare (sampleRate);

    ORVEL_LOG_INFO ("TidwelPlugin::initialise  -  SR=%.0f, voices=16", sampleRate);
}

// Reads the settings with their modulation and hands them to the reverb. While the reverb is on
// this runs once per block, so size, damping and mix change in block steps.
void TidwelPlugin::updateReverbParameters() noexcept
{
    // The finite test has to come before the clamp, because jlimit passes NaN through. The
    // fallbacks equal the defaults in the setting table.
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
    // Runs before the early returns below, so the settings follow their parameters even in a block
    // that renders nothing.
    for (auto& b : bindings)
    {
        if (b.parameter == nullptr)
            continue;
        const auto& range = b.parameter->getValueRange();
        const float current = b.parameter->getCurrentValue();
        float value = current;
        if (b.smoothed)
        {
            // The step alone can stall an ulp short of the target, leaving a rendered patch
            // a hair off its stored settings; close enough, it lands on the target exactly.
            const float remaining = current - b.smoothedValue;
            // Moves once per block, not per sample, so the glide takes longer with larger blocks.
            // From 0 towards 1 it gives 0.35, 0.5775, then about 0.725. The snap distance scales
            // with the range: about 0.2 Hz for filterFreq, 0.00001 for a 0 to 1 setting.
            if (std::abs (remaining) <= smoothingSnap * (range.end - range.start))
                b.smoothedValue = current;
            else
                b.smoothedValue += remaining * smoothingStep;
            value = b.smoothedValue;
        }
        // snapToLegalValue also limits the value to the range, so the voices read a bound setting
        // within its limits.
        b.setting->store (std::isfinite (value) ? range.snapToLegalValue (value) : b.parameter->getDefaultValue(),
                          std::memory_order_relaxed);
    }

    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    // Once this succeeds, endRender() has to be reached, so no return may be added between here
    // and the end of the method.
    if (! gate.beginRender (rc))
        return; // being prepared: the block is silent and its MIDI comes with the next one

    auto& buffer = *rc.destBuffer;
    const int start = rc.bufferStartSample, num = rc.bufferNumSamples;

    midiBuffer.clear();
    // Messages kept from blocks that fell into a preparation go in first, ahead of those of this
    // block. The result says whether an all-notes-off was among what was kept.
    bool allNotesOff = gate.takeKept (midiBuffer, start);
    if (auto* midi = rc.bufferForMidiMessages)
    {
        // An all-notes-off in this block makes the kept messages obsolete; played after it, they
        // could start notes again that it was meant to end. The block's own messages are copied
        // afterwards and still count.
        if (midi->isAllNotesOff())
        {
            allNotesOff = true;
            midiBuffer.clear();
        }
        copyBlockMidi (*midi, midiBuffer, rc.midiBufferOffset, start, num, sampleRate);
    }
    // Done before rendering, so notes waiting in midiBuffer start after the cut and are not
    // silenced by it.
    if (allNotesOff)
        synth.turnOffAllVoices (false);

    // Drops the audio that reached the plug-in, but only within this block's range; samples of the
    // buffer outside it stay untouched.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, start, num);

    synth.renderNextBlock (buffer, midiBuffer, start, num);

    if (settings.chorusEnabled.load (std::memory_order_relaxed))
        chorus.process (buffer, start, num, getModulated (TidwelSetting::chorusSpeed), getModulated (TidwelSetting::chorusDepth),
                        getModulated (TidwelSetting::chorusMix));

    if (settings.reverbEnabled.load (std::memory_order_relaxed))
    {
        updateReverbParameters();
        // The reverb handles one or two channels. With more than two, the others keep the signal
        // without reverb.
        if (buffer.getNumChannels() >= 2)
            reverb.processStereo (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), num);
        else if (buffer.getNumChannels() == 1)
            reverb.processMono (buffer.getWritePointer (0, start), num);
    }

    gate.endRender();
}

// Null for an unknown key and also for a key of another kind. getSettingValue relies on the second
// case to find the kind by trying all three lookups.
std::atomic<float>* TidwelPlugin::floatSetting (const juce::String& key) noexcept
{
    const auto* info = findInfo (key);
    return info != nullptr && info->floatField != nullptr ? &(settings.*(info->floatField)) : nullptr;
}

std::atomic<int>* TidwelPlugin::intSetting (const juce::String& key) noexcept
{
    const auto* info = findInfo (key);
    return info != nullptr && info->intField != nullptr ? &(settings.*(info->intField)) : nullptr;
}

std::atomic<bool>* TidwelPlugin::boolSetting (const juce::String& key) noexcept
{
    const auto* info = findInfo (key);
    return info != nullptr && info->boolField != nullptr ? &(settings.*(info->boolField)) : nullptr;
}

// Shared by setSettingValue and applyPatchTree, so a setting and its parameter receive the same
// cleaned value.
double TidwelPlugin::sanitisedSettingValue (const SettingInfo& info, double value) noexcept
{
    if (! std::isfinite (value))
        value = info.defaultValue;

    switch (info.kind)
    {
        case SettingInfo::floatKind:
            // Clamps as double and narrows to float afterwards, so a huge input cannot overflow
            // the conversion.
            return (float) juce::jlimit ((double) info.minValue, (double) info.maxValue, value);
        case SettingInfo::intKind:
            // The inner limit keeps lround and the cast to int within range; the outer one applies
            // the setting's own limits. For numVoices, 12.5 rounds to 13 and 40 becomes 16.
            return juce::jlimit ((int) info.minValue, (int) info.maxValue, (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, value)));
        case SettingInfo::choiceKind:
            // Rounded but not held to the row's limits: filterType 9 stays 9, which rendering
            // treats as none. Only the overflow limit of a million either way applies.
            return (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, value));
        case SettingInfo::boolKind:
            return value != 0.0 ? 1.0 : 0.0;
    }
    return value;
}

// For a setting with a parameter the stored value lasts until the next block, which writes the
// parameter's value over it; callers who want it to stay must set the parameter as well.
bool TidwelPlugin::setSettingValue (const juce::String& key, double value) noexcept
{
    const auto* info = findInfo (key);
    if (info == nullptr)
        return false;
    const double clean = sanitisedSettingValue (*info, value);

    // The lookups cannot return null here, because the key was found and its row carries the field
    // of its kind.
    switch (info->kind)
    {
        case SettingInfo::floatKind:
            floatSetting (key)->store ((float) clean, std::memory_order_relaxed);
            break;
        case SettingInfo::intKind:
        case SettingInfo::choiceKind:
            intSetting (key)->store ((int) clean, std::memory_order_relaxed);
            break;
        case SettingInfo::boolKind:
            boolSetting (key)->store (clean != 0.0, std::memory_order_relaxed);
            break;
    }
    return true;
}

double TidwelPlugin::getSettingValue (const juce::String& key) const noexcept
{
    // The lookups are not const because they return writable fields; this method only loads from
    // them.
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
    // The distance from the table's first row is the setting's position, 17 for filterFreq, and
    // the same index getModulated uses.
    const auto index = (size_t) (info - getSettingInfos().data());
    // The offset itself is not limited; getModulated clamps the sum instead. With filterFreq at
    // 8000, an offset of 15000 sounds as 20000 and the stored setting stays 8000.
    modulationOffsets[index].store (std::isfinite (offset) ? offset : 0.0f, std::memory_order_relaxed);
    return true;
}

// Null for a setting that has no parameter or whose parameter was left out; applyPatchTree uses
// this to tell bound settings from plain ones.
engine::AutomatableParameter* TidwelPlugin::getParameterByID (const juce::String& paramID) const
{
    for (const auto& b : bindings)
        if (b.parameter != nullptr && b.parameter->getParameterID() == paramID)
            return b.parameter.get();
    return nullptr;
}

// Saves the stored values without their modulation offsets, so a running modulation does not end
// up in the patch. The kind decides whether a property is written as a double, a bool or an int.
juce::ValueTree TidwelPlugin::createPatchTree() const
{
    juce::ValueTree tree ("TidwelPatch");
    for (const auto& info : getSettingInfos())
    {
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

void TidwelPlugin::applyPatchTree (const juce::ValueTree& tree)
{
    // An invalid tree changes nothing, whereas a valid but empty one sets the defaults.
    if (! tree.isValid())
        return;
    for (const auto& info : getSettingInfos())
    {
        if (! tree.hasProperty (info.key))
        {
            // A missing key takes its default; a patch saved before the output trim existed
            // keeps its full level. Its parameter keeps the value the edit restored.
            setSettingValue (info.key, info.which == TidwelSetting::outputTrim ? 1.0 : (double) info.defaultValue);
            continue;
        }
        const auto& v = tree.getProperty (info.key);
        // Properties may be text, as they are after a tree was read from XML. Text that is no
        // number reads as 0 and is then clamped, so filterFreq would become 20.
        const double value = v.isString() ? v.toString().getDoubleValue() : (double) v;
        setSettingValue (info.key, value);
        // The parameter takes the patch's value itself: the audio thread writes a bound setting
        // from its parameter on every block, so reading the setting back could give the old
        // parameter value again (or a value still gliding to it).
        if (auto* p = getParameterByID (info.key))
            p->setParameter ((float) sanitisedSettingValue (info, value), juce::sendNotification);
    }
}

} // namespace orvel
