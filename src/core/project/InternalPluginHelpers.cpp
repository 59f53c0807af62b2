#include "core/project/InternalPluginHelpers.h"

#include "audio/TidwelPlugin.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "core/services/Logger.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LowPassPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "engine/plugins/ReverbPlugin.h"

#include <array>

namespace orvel
{

namespace
{
//==============================================================================
// Four-oscillator synth presets, in the plug-in's own units: oscillator level in dB (-100 is
// silent), tune in semitones, fine tune in cents; filter frequency as a note number, resonance
// and sustains in percent; times in seconds; master level in dB.
struct AmbrelOsc
{
    int wave;
    float level, tune, fine, pulseWidth;
};

struct AmbrelPreset
{
    const char* name;
    std::array<AmbrelOsc, 4> osc;
    int filterType;
    float filterFreq, filterReso, filterAmount;
    float ampAttack, ampDecay, ampSustain, ampRelease;
    float filterAttack, filterDecay, filterSustain, filterRelease;
    float masterLevel;
    int voiceMode, voices;
};

constexpr AmbrelOsc offOsc { 0, -100.0f, 0.0f, 0.0f, 0.5f };

// clang-format off
const std::array<AmbrelPreset, numAmbrelPresets> ambrelPresets { {
    { "Pluck",  { { { 3, -6, 0, 0, 0.5f }, { 3, -9, 0, 8, 0.5f }, offOsc, offOsc } },
      1, 85, 15, 0.4f,  0.001f, 0.25f, 0, 0.15f,  0.001f, 0.3f, 10, 0.2f,  -6, 2, 8 },
    { "Velvet", { { { 3, -8, 0, -6, 0.5f }, { 3, -8, 0, 6, 0.5f }, { 4, -14, -12, 0, 0.5f }, offOsc } },
      1, 76, 10, 0.15f,  0.35f, 0.6f, 80, 1.2f,  0.5f, 1.0f, 60, 1.0f,  -8, 2, 8 },
    { "Blade",  { { { 2, -6, 0, 0, 0.3f }, { 3, -8, 0, -10, 0.5f }, { 3, -8, 0, 10, 0.5f }, offOsc } },
      1, 96, 30, 0.3f,  0.005f, 0.3f, 85, 0.2f,  0.001f, 0.25f, 40, 0.2f,  -7, 0, 1 },
    { "Glass",  { { { 1, -6, 0, 0, 0.5f }, { 1, -12, 12, 0, 0.5f }, { 1, -18, 24, 0, 0.5f }, { 2, -20, 36, 0, 0.5f } } },
      0, 69, 0, 0,  0.001f, 0.8f, 0, 0.6f,  0.01f, 0.3f, 50, 0.3f,  -6.5f, 2, 8 },
    { "Drift",  { { { 4, -6, 0, 0, 0.5f }, { 3, -10, 7, 4, 0.5f }, { 1, -12, 12, -4, 0.5f }, offOsc } },
      1, 72, 20, 0.2f,  1.2f, 1.5f, 70, 2.5f,  1.5f, 2.0f, 50, 2.0f,  -8, 2, 8 },
    { "Ember",  { { { 3, -4, 0, 0, 0.5f }, { 5, -8, 0, 0, 0.35f }, offOsc, offOsc } },
      1, 60, 10, 0.2f,  0.001f, 0.2f, 60, 0.1f,  0.001f, 0.4f, 15, 0.15f,  -4, 0, 1 },
    { "Frost",  { { { 1, -6, 0, 0, 0.5f }, { 4, -12, 19, 0, 0.5f }, { 1, -18, 28, 0, 0.5f }, offOsc } },
      2, 60, 5, 0,  0.002f, 1.2f, 0, 1.0f,  0.01f, 0.5f, 20, 0.5f,  -7, 2, 8 },
    { "Volt",   { { { 2, -8, -12, 0, 0.25f }, { 3, -10, -12, 5, 0.5f }, { 1, -12, -24, 0, 0.5f }, offOsc } },
      1, 70, 30, 0.5f,  0.001f, 0.3f, 70, 0.1f,  0.001f, 0.2f, 0, 0.1f,  -9, 1, 1 },
    { "Haze",   { { { 3, -8, 0, -12, 0.5f }, { 3, -8, 0, 12, 0.5f }, { 5, -30, 0, 0, 0.5f }, { 4, -12, -12, 0, 0.5f } } },
      3, 80, 25, 0.1f,  0.8f, 1.0f, 75, 2.0f,  1.0f, 1.5f, 50, 1.5f,  -9, 2, 8 },
    { "Spark",  { { { 2, -6, 12, 0, 0.15f }, { 1, -10, 0, 0, 0.5f }, offOsc, offOsc } },
      1, 90, 35, 0.5f,  0.001f, 0.12f, 0, 0.08f,  0.001f, 0.1f, 0, 0.1f,  -6, 2, 8 },
} };
// clang-format on

void setParameter (engine::AutomatableParameter* parameter, float value)
{
    if (parameter != nullptr)
        parameter->setParameter (value, juce::sendNotificationSync);
}

//==============================================================================
// Wavetable synth presets: 43 values in applying order. P marks a value that goes through the
// automatable parameter of that id, S one written into the plain setting.
enum class Route
{
    parameter,
    setting
};

struct TidwelColumn
{
    const char* key;
    Route route;
};

constexpr auto P = Route::parameter;
constexpr auto S = Route::setting;

const std::array<TidwelColumn, 43> tidwelColumns { {
    { "osc1Wavetable", S }, { "osc1Morph", P },  { "osc1Tune", S },        { "osc1Fine", S },
    { "osc1Level", P },     { "osc1Unison", S }, { "osc1Detune", P },      { "osc1Pan", P },
    { "osc2Wavetable", S }, { "osc2Morph", P },  { "osc2Tune", S },        { "osc2Fine", S },
    { "osc2Level", P },     { "osc2Unison", S }, { "osc2Detune", P },      { "osc2Pan", P },
    { "filterType", S },    { "filterFreq", P }, { "filterReso", P },      { "filterEnvAmount", P },
    { "ampAttack", S },     { "ampDecay", S },   { "ampSustain", S },      { "ampRelease", S },
    { "filtAttack", S },    { "filtDecay", S },  { "filtSustain", S },     { "filtRelease", S },
    { "lfoWave", S },       { "lfoDest", S },    { "lfoRate", P },         { "lfoDepth", P },
    { "chorusEnabled", S }, { "chorusSpeed", S }, { "chorusDepth", S },    { "chorusMix", P },
    { "reverbEnabled", S }, { "reverbSize", S }, { "reverbDamping", S },   { "reverbMix", P },
    { "masterLevel", P },   { "voiceMode", S },  { "numVoices", S },
} };

struct TidwelPreset
{
    const char* name;
    std::array<float, 43> values;
};

// Columns per row: osc 1 (table, morph, tune, fine, level, unison, detune, pan), osc 2 (the same),
// filter (type, freq, reso, env amount), amp ADSR, filter ADSR, LFO (wave, dest, rate, depth),
// chorus (on, speed, depth, mix), reverb (on, size, damping, mix), master, voice mode, voices.
// Oscillator 1's tune and fine are always 0. Wavetable banks: 0 Basic, 1 PWM, 2 Formant,
// 3 Digital, 4 Metallic, 5 Warm, 6 Ethereal, 7 Vocal.
// clang-format off
const std::array<TidwelPreset, numTidwelPresets> tidwelPresets { {
    { "Morphscape",       { 0, 0.3f, 0, 0, 0.8f, 2, 0.3f, -0.2f,   6, 0.6f, 12, 5, 0.5f, 2, 0.4f, 0.2f,
                            1, 4000, 0.2f, 0.4f,   0.8f, 0.5f, 0.7f, 1.2f,   0.3f, 0.8f, 0.4f, 0.6f,
                            0, 0, 1.5f, 0.3f,   1, 0.4f, 0.3f, 0.25f,   1, 0.6f, 0.5f, 0.25f,   0.75f, 2, 8 } },
    { "Digital Pluck",    { 3, 0.2f, 0, 0, 0.9f, 1, 0, 0,   0, 0.6f, 12, 0, 0.3f, 1, 0, 0,
                            1, 3000, 0.35f, 0.6f,   0.001f, 0.3f, 0, 0.25f,   0.001f, 0.2f, 0, 0.2f,
                            0, 0, 2, 0,   0, 0.5f, 0.3f, 0.3f,   1, 0.4f, 0.5f, 0.2f,   0.7f, 2, 8 } },
    { "Warm Bass",        { 5, 0.3f, 0, 0, 1, 2, 0.2f, 0,   0, 0.5f, -12, 0, 0.6f, 1, 0, 0,
                            1, 800, 0.3f, 0.3f,   0.001f, 0.15f, 0.7f, 0.1f,   0.001f, 0.2f, 0.2f, 0.1f,
                            0, 0, 1, 0,   0, 0.5f, 0.3f, 0.3f,   0, 0.3f, 0.5f, 0.2f,   0.7f, 0, 1 } },
    { "Crystal Bell",     { 4, 0.1f, 0, 0, 0.8f, 1, 0, 0,   4, 0.4f, 24, 0, 0.4f, 1, 0, 0,
                            1, 9000, 0.1f, 0.2f,   0.001f, 1.5f, 0, 1.2f,   0.001f, 0.8f, 0.2f, 0.8f,
                            0, 0, 2, 0,   1, 0.3f, 0.2f, 0.2f,   1, 0.7f, 0.4f, 0.3f,   0.65f, 2, 8 } },
    { "Vocal Drift",      { 7, 0.2f, 0, 0, 0.9f, 2, 0.2f, -0.1f,   7, 0.7f, 0, 7, 0.6f, 2, 0.25f, 0.1f,
                            1, 3500, 0.2f, 0.2f,   0.3f, 0.5f, 0.8f, 1.0f,   0.4f, 0.6f, 0.6f, 0.8f,
                            0, 0, 0.3f, 0.4f,   1, 0.3f, 0.4f, 0.3f,   1, 0.6f, 0.5f, 0.3f,   0.7f, 2, 8 } },
    { "Glitch Lead",      { 3, 0.6f, 0, 0, 1, 1, 0, 0,   3, 0.9f, 7, 0, 0.4f, 1, 0, 0,
                            1, 5000, 0.4f, 0.4f,   0.001f, 0.2f, 0.7f, 0.15f,   0.001f, 0.15f, 0.3f, 0.15f,
                            4, 0, 8, 0.5f,   0, 0.5f, 0.3f, 0.3f,   0, 0.3f, 0.5f, 0.2f,   0.65f, 0, 1 } },
    { "Ethereal Strings", { 6, 0.4f, 0, 0, 0.8f, 3, 0.35f, -0.3f,   6, 0.6f, 0, 0, 0.7f, 3, 0.35f, 0.3f,
                            1, 6000, 0.1f, 0.2f,   0.6f, 0.8f, 0.85f, 1.8f,   0.7f, 1.0f, 0.6f, 1.5f,
                            0, 0, 0.25f, 0.2f,   1, 0.3f, 0.4f, 0.35f,   1, 0.8f, 0.4f, 0.35f,   0.65f, 2, 8 } },
    { "PWM Lead",         { 1, 0.5f, 0, 0, 1, 2, 0.15f, 0,   1, 0.5f, 0, 0, 0.5f, 1, 0, 0,
                            1, 4500, 0.3f, 0.3f,   0.005f, 0.2f, 0.8f, 0.2f,   0.005f, 0.3f, 0.4f, 0.2f,
                            1, 0, 4, 0.4f,   1, 0.5f, 0.3f, 0.2f,   0, 0.3f, 0.5f, 0.2f,   0.7f, 1, 1 } },
    { "Texture Wash",     { 6, 0.5f, 0, 0, 0.7f, 4, 0.5f, -0.4f,   4, 0.5f, 12, -8, 0.4f, 3, 0.4f, 0.4f,
                            1, 2500, 0.2f, 0.1f,   1.5f, 1.0f, 0.9f, 3.0f,   1.0f, 1.5f, 0.7f, 2.5f,
                            1, 1, 0.1f, 0.5f,   1, 0.2f, 0.6f, 0.4f,   1, 0.9f, 0.3f, 0.5f,   0.6f, 2, 8 } },
    { "Formant Stab",     { 2, 0.4f, 0, 0, 1, 2, 0.1f, 0,   7, 0.3f, 0, 0, 0.5f, 1, 0, 0,
                            3, 1500, 0.5f, 0.5f,   0.001f, 0.25f, 0, 0.15f,   0.001f, 0.2f, 0, 0.15f,
                            0, 0, 2, 0,   0, 0.5f, 0.3f, 0.3f,   1, 0.4f, 0.5f, 0.2f,   0.75f, 2, 8 } },
    { "Metal Pad",        { 4, 0.3f, 0, 0, 0.8f, 2, 0.2f, -0.2f,   4, 0.7f, 7, 3, 0.5f, 2, 0.2f, 0.2f,
                            1, 5000, 0.25f, 0.2f,   0.8f, 1.0f, 0.8f, 2.0f,   1.0f, 1.2f, 0.5f, 1.8f,
                            1, 0, 0.2f, 0.3f,   1, 0.3f, 0.3f, 0.3f,   1, 0.7f, 0.5f, 0.35f,   0.6f, 2, 8 } },
    { "Sub Wobble",       { 0, 0.5f, 0, 0, 1, 1, 0, 0,   5, 0.6f, 0, 0, 0.5f, 1, 0, 0,
                            1, 600, 0.5f, 0.2f,   0.001f, 0.1f, 0.9f, 0.1f,   0.001f, 0.1f, 0.5f, 0.1f,
                            0, 3, 4, 0.7f,   0, 0.5f, 0.3f, 0.3f,   0, 0.3f, 0.5f, 0.2f,   0.5f, 0, 1 } },
} };
// clang-format on

//==============================================================================
/** Writes a stored value only when it differs or is missing; bound parameters follow it. */
void writeStateValue (engine::Plugin& plugin, const juce::Identifier& property, const juce::var& value)
{
    if (! plugin.state.hasProperty (property) || plugin.state[property] != value)
        plugin.state.setProperty (property, value, plugin.getUndoManager());
}

template <typename PluginClass>
PluginClass* as (engine::Plugin* plugin)
{
    return dynamic_cast<PluginClass*> (plugin);
}
} // namespace

//==============================================================================
juce::String getAmbrelPresetName (int index)
{
    return juce::isPositiveAndBelow (index, numAmbrelPresets) ? ambrelPresets[(size_t) index].name : "";
}

void applyAmbrelPreset (engine::Plugin* plugin, int index)
{
    auto* synth = as<engine::FourOscPlugin> (plugin);
    if (synth == nullptr || ! juce::isPositiveAndBelow (index, numAmbrelPresets))
        return;

    const auto& p = ambrelPresets[(size_t) index];
    for (int i = 0; i < engine::FourOscPlugin::numOscillators; ++i)
    {
        const auto& o = p.osc[(size_t) i];
        synth->setWaveShape (i, o.wave);
        setParameter (synth->oscLevel[i].get(), o.level);
        setParameter (synth->oscTune[i].get(), o.tune);
        setParameter (synth->oscFineTune[i].get(), o.fine);
        setParameter (synth->oscPulseWidth[i].get(), o.pulseWidth);
    }

    synth->setFilterType (p.filterType); // stored settings are written only when they change
    setParameter (synth->filterFreq.get(), p.filterFreq);
    setParameter (synth->filterResonance.get(), p.filterReso);
    setParameter (synth->filterAmount.get(), p.filterAmount);
    setParameter (synth->ampAttack.get(), p.ampAttack);
    setParameter (synth->ampDecay.get(), p.ampDecay);
    setParameter (synth->ampSustain.get(), p.ampSustain);
    setParameter (synth->ampRelease.get(), p.ampRelease);
    setParameter (synth->filterAttack.get(), p.filterAttack);
    setParameter (synth->filterDecay.get(), p.filterDecay);
    setParameter (synth->filterSustain.get(), p.filterSustain);
    setParameter (synth->filterRelease.get(), p.filterRelease);
    synth->setVoiceMode (p.voiceMode);
    synth->setNumVoices (p.voices);
    setParameter (synth->masterLevel.get(), p.masterLevel);
}

int loadRandomAmbrelPreset (engine::Plugin* plugin)
{
    if (as<engine::FourOscPlugin> (plugin) == nullptr)
        return -1;
    const int index = juce::Random().nextInt (numAmbrelPresets);
    applyAmbrelPreset (plugin, index);
    ORVEL_LOG_INFO ("Ambrel: Loaded preset '%s'", ambrelPresets[(size_t) index].name);
    return index;
}

//==============================================================================
juce::String getTidwelPresetName (int index)
{
    return juce::isPositiveAndBelow (index, numTidwelPresets) ? tidwelPresets[(size_t) index].name : "";
}

void applyTidwelPreset (engine::Plugin* plugin, int index)
{
    auto* synth = as<TidwelPlugin> (plugin);
    if (synth == nullptr || ! juce::isPositiveAndBelow (index, numTidwelPresets))
        return;

    const auto& values = tidwelPresets[(size_t) index].values;
    for (size_t i = 0; i < tidwelColumns.size(); ++i)
    {
        const auto& column = tidwelColumns[i];
        if (column.route == Route::setting)
            synth->setSettingValue (column.key, values[i]);
        else
            setParameter (synth->getParameterByID (column.key), values[i]);
    }
}

int loadRandomTidwelPreset (engine::Plugin* plugin)
{
    if (as<TidwelPlugin> (plugin) == nullptr)
        return -1;
    const int index = juce::Random().nextInt (numTidwelPresets);
    applyTidwelPreset (plugin, index);
    ORVEL_LOG_INFO ("Tidwel: Loaded preset '%s'", tidwelPresets[(size_t) index].name);
    return index;
}

//==============================================================================
void configureInternalEffectDefaults (engine::Plugin* plugin, const juce::String& id)
{
    if (plugin == nullptr || ! isInternalEffectId (id))
        return;

    if (id == "reverb")
    {
        if (as<engine::ReverbPlugin> (plugin) == nullptr)
            return;
        writeStateValue (*plugin, "roomSize", 0.5);
        writeStateValue (*plugin, "damp", 0.5);
        writeStateValue (*plugin, "wet", 0.33);
        writeStateValue (*plugin, "dry", 0.4);
        writeStateValue (*plugin, "width", 1.0);
        ORVEL_LOG_INFO ("Internal effect: Reverb configured with defaults");
    }
    else if (id == "delay")
    {
        if (as<engine::DelayPlugin> (plugin) == nullptr)
            return;
        writeStateValue (*plugin, "length", 375);
        writeStateValue (*plugin, "feedback", -10.0);
        writeStateValue (*plugin, "mix", 0.3);
        ORVEL_LOG_INFO ("Internal effect: Delay configured with defaults");
    }
    else if (id == "eq")
    {
        auto* eq = as<engine::EqualiserPlugin> (plugin);
        if (eq == nullptr)
            return;
        eq->resetToFlat();
        ORVEL_LOG_INFO ("Internal effect: EQ configured with defaults (flat)");
    }
    else if (id == "compressor")
    {
        auto* compressor = as<engine::CompressorPlugin> (plugin);
        if (compressor == nullptr)
            return;
        compressor->setThreshold (0.25f); // about -12 dB
        compressor->setRatio (4.0f);
        ORVEL_LOG_INFO ("Internal effect: Compressor configured with defaults");
    }
    else if (id == "chorus")
    {
        if (as<engine::ChorusPlugin> (plugin) == nullptr)
            return;
        writeStateValue (*plugin, "depthMs", 3.0);
        writeStateValue (*plugin, "width", 0.5);
        writeStateValue (*plugin, "speedHz", 1.0);
        writeStateValue (*plugin, "mixProportion", 0.5);
        ORVEL_LOG_INFO ("Internal effect: Chorus configured with defaults");
    }
    else if (id == "phaser")
    {
        if (as<engine::PhaserPlugin> (plugin) == nullptr)
            return;
        writeStateValue (*plugin, "depth", 0.5);
        writeStateValue (*plugin, "rate", 1.0);
        writeStateValue (*plugin, "feedback", 0.7);
        ORVEL_LOG_INFO ("Internal effect: Phaser configured with defaults");
    }
    else if (id == "filter")
    {
        if (as<engine::LowPassPlugin> (plugin) == nullptr)
            return;
        writeStateValue (*plugin, "frequency", 5000.0);
        ORVEL_LOG_INFO ("Internal effect: Multimode Filter configured with defaults (LP 5000 Hz)");
    }
    else if (id == "utility")
    {
        // The utility plug-in starts at unity; it is known by its type name.
        if (plugin->getPluginType() != "orvel_utility")
            return;
        ORVEL_LOG_INFO ("Internal effect: Utility configured with defaults (unity)");
    }
}

int effectInsertIndex (const engine::PluginList& list)
{
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (list[i]) != nullptr
            || dynamic_cast<engine::LevelMeterPlugin*> (list[i]) != nullptr)
            return i;
    return list.size();
}

} // namespace orvel
