/*
 * Sets up the built-in instruments and effects from constant tables: synth patches, voice presets
 * with lyrics, drum kits and the starting values of new effects. An apply function casts the
 * plug-in to its class, checks the index and then copies one table row into stored settings and
 * automatable parameters; a null pointer, another class or a bad index ends it before the first
 * write. The random loaders draw an index and go through the same apply functions, so both routes
 * write alike. Value rows match their columns or fields by position only, so the two must change
 * together.
 */
#include "core/project/InternalPluginHelpers.h"

#include "audio/instruments/TidwelPlugin.h"
#include "audio/UtilityPlugin.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "base/Logger.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"

#include <array>
#include <utility>
#include <vector>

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
    // Goes to setWaveShape as it stands, while the four floats below go through automatable
    // parameters.
    int wave;
    // Numbers in a row follow this order: { 3, -9, 0, 8, 0.5f } is wave 3 at -9 dB, no semitone
    // offset, 8 cents up, pulse width 0.5. The pulse width is written whatever the wave is.
    float level, tune, fine, pulseWidth;
};

// One synth patch. Its rows are filled by position, so swapping or inserting a float field sends
// numbers to other parameters without a compile error. applyAmbrelPreset makes no call for
// anything that has no field here, so such values are not part of a patch.
struct AmbrelPreset
{
    const char* name;
    // A patch that needs fewer than four oscillators must fill the rest with offOsc. An entry left
    // out would be zero-filled, and a level of 0 means 0 dB, not silence.
    std::array<AmbrelOsc, 4> osc;
    int filterType;
    // The frequency is a note number, so 69 (Glass) is 440 Hz and 85 (Pluck) is 440 * 2^(16/12),
    // about 1109 Hz. A value in hertz would be far out of place here, although the wavetable
    // presets further down use numbers such as 4000 for their filter.
    float filterFreq, filterReso, filterAmount;
    float ampAttack, ampDecay, ampSustain, ampRelease;
    float filterAttack, filterDecay, filterSustain, filterRelease;
    float masterLevel;
    // The rows pair voice modes 0 and 1 with one voice and mode 2 with eight. Nothing enforces
    // that pairing, so a new row has to keep the two consistent itself.
    int voiceMode, voices;
};

// Mutes by level alone. The other values are still written with it, so a slot switched off this
// way also loses the tuning and pulse width an earlier patch gave it.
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

// The filter and envelope values of a preset and the parameters they go to, in applying order.
using FourOscParameter = engine::AutomatableParameter::Ptr engine::FourOscPlugin::*;
// Each pair joins a member pointer of the plug-in to one of the preset, so a single loop in
// applyAmbrelPreset can write all eleven values. A new float in AmbrelPreset needs a pair here, or
// its own line there as masterLevel has; without either it compiles but is never applied.
const std::pair<FourOscParameter, float AmbrelPreset::*> ambrelVoiceParameters[] = {
    { &engine::FourOscPlugin::filterFreq, &AmbrelPreset::filterFreq },
    { &engine::FourOscPlugin::filterResonance, &AmbrelPreset::filterReso },
    { &engine::FourOscPlugin::filterAmount, &AmbrelPreset::filterAmount },
    { &engine::FourOscPlugin::ampAttack, &AmbrelPreset::ampAttack },
    { &engine::FourOscPlugin::ampDecay, &AmbrelPreset::ampDecay },
    { &engine::FourOscPlugin::ampSustain, &AmbrelPreset::ampSustain },
    { &engine::FourOscPlugin::ampRelease, &AmbrelPreset::ampRelease },
    { &engine::FourOscPlugin::filterAttack, &AmbrelPreset::filterAttack },
    { &engine::FourOscPlugin::filterDecay, &AmbrelPreset::filterDecay },
    { &engine::FourOscPlugin::filterSustain, &AmbrelPreset::filterSustain },
    { &engine::FourOscPlugin::filterRelease, &AmbrelPreset::filterRelease },
};

// Sets one parameter and notifies synchronously, so listeners have run by the time it returns and
// the next value of a preset is written after them.
void setParameter (engine::AutomatableParameter* parameter, float value)
{
    // Callers pass the result of a lookup by id or a held pointer without testing it. A null one
    // is skipped silently, and the rest of the preset still applies.
    if (parameter != nullptr)
        parameter->setParameter (value, juce::sendNotificationSync);
}

//==============================================================================
// Wavetable synth presets: 43 values in applying order. P marks a value that goes through the
// automatable parameter of that id, S one written into the plain setting.
enum class Route
{
    // The column's key is looked up with getParameterByID and the value set with notification.
    parameter,
    // The column's key is handed to setSettingValue, with no parameter lookup.
    setting
};

// Names the target of one position in a value row. The key is a parameter id or a setting name
// depending on the route, so changing a route also changes where the key is looked up.
struct PresetColumn
{
    const char* key;
    Route route;
};

constexpr auto P = Route::parameter;
constexpr auto S = Route::setting;

// Entry i names the target of values[i] in each wavetable preset. The groups add up as 8 + 8 for
// the oscillators, 4 for the filter, 4 + 4 for the envelopes, 4 each for LFO, chorus and reverb,
// and 3 at the end: 43. Moving a column means moving the same position in each row.
const std::array<PresetColumn, 43> tidwelColumns { {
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

/** Writes one preset row in column order: each value into its plain setting or through its
    parameter, as the column routes it. */
template <typename PluginClass, size_t numColumns>
void applyColumns (PluginClass& plugin, const std::array<PresetColumn, numColumns>& columns,
                   const std::array<float, numColumns>& values)
{
    // Both arrays share numColumns, so a table and a row of different declared sizes do not
    // compile. With "Morphscape", i = 0 stores 0 as the setting "osc1Wavetable", i = 1 sends 0.3
    // through the parameter "osc1Morph", and i = 17 sends 4000 through "filterFreq".
    for (size_t i = 0; i < numColumns; ++i)
    {
        const auto& column = columns[i];
        // Whichever route is taken, the value is a float, even for switches and choices such as
        // the wavetable bank or the voice count.
        if (column.route == Route::setting)
            plugin.setSettingValue (column.key, values[i]);
        else
            setParameter (plugin.getParameterByID (column.key), values[i]);
    }
}

// One wavetable patch: a name and a flat row whose meaning comes entirely from tidwelColumns.
struct TidwelPreset
{
    const char* name;
    // A row with too many numbers fails to compile, but one with too few is accepted and its tail
    // becomes 0. A number dropped in the middle therefore shifts the later values by one column
    // and leaves "numVoices" at 0.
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
    // An equal value causes no write, so applying the same start values twice adds nothing to
    // undo. A missing property is written even if the plug-in would fall back to the same number,
    // so the state then holds it explicitly. The write goes through the plug-in's undo manager.
    if (! plugin.state.hasProperty (property) || plugin.state[property] != value)
        plugin.state.setProperty (property, value, plugin.getUndoManager());
}

// Gives null both for a null pointer and for a plug-in of another class, so callers cover the two
// cases with one test.
template <typename PluginClass>
PluginClass* as (engine::Plugin* plugin)
{
    return dynamic_cast<PluginClass*> (plugin);
}

/** Applies one of the presets, chosen at random, to a plug-in of the class and logs
    "<instrument>: Loaded preset '<name>'". Returns the index applied, -1 for any other plug-in. */
template <typename PluginClass, typename Apply>
int loadRandomPreset (engine::Plugin* plugin, int numPresets, const char* instrument, juce::String (*nameOf) (int),
                      Apply&& apply)
{
    // The apply functions return nothing and do nothing for a wrong plug-in. Without this test the
    // code below would log and return a preset that was never applied.
    if (as<PluginClass> (plugin) == nullptr)
        return -1;
    // nextInt gives 0 to numPresets - 1, so the index is in range for both apply and nameOf.
    // numPresets must be above 0. The same preset can come up twice in a row, because the draw
    // takes no account of the current one.
    const int index = juce::Random().nextInt (numPresets);
    // Runs the caller's lambda before the log line, so the message is written only after the
    // values are in place.
    apply (index);
    // nameOf returns a temporary string, and the pointer from toRawUTF8 lives no longer than that
    // temporary. Storing the pointer for later use would leave it dangling.
    ORVEL_LOG_INFO ("%s: Loaded preset '%s'", instrument, nameOf (index).toRawUTF8());
    return index;
}
} // namespace

//==============================================================================
juce::String getAmbrelPresetName (int index)
{
    // The range test must come before the cast: a negative index turned into size_t becomes a huge
    // number, and operator[] does not check bounds. Out-of-range indices, such as -1 from a loader
    // that applied nothing, give an empty name.
    return juce::isPositiveAndBelow (index, numAmbrelPresets) ? ambrelPresets[(size_t) index].name : "";
}

// Writes a whole patch: the four oscillators, then filter type, filter and envelope values, voice
// settings and master level. Each value is set on its own with notification, so listeners see the
// patch arrive step by step and not as one change.
void applyAmbrelPreset (engine::Plugin* plugin, int index)
{
    auto* synth = as<engine::FourOscPlugin> (plugin);
    // One test for pointer, class and index, made before the first write, so a rejected call
    // leaves the patch as it was.
    if (synth == nullptr || ! juce::isPositiveAndBelow (index, numAmbrelPresets))
        return;

    const auto& p = ambrelPresets[(size_t) index];
    // The plug-in's oscillator count drives the loop, but the row holds four entries, so that
    // count must not exceed four. For "Velvet", oscillators 0 and 1 both get wave 3 at -8 dB,
    // tuned -6 and +6 cents for a spread of 12 cents; oscillator 2 gets wave 4 an octave lower at
    // -14 dB; oscillator 3 gets offOsc.
    for (int i = 0; i < engine::FourOscPlugin::numOscillators; ++i)
    {
        const auto& o = p.osc[(size_t) i];
        // The wave goes through the plug-in's setter and the next four values through parameters,
        // because only those four have one in this code.
        synth->setWaveShape (i, o.wave);
        setParameter (synth->oscLevel[i].get(), o.level);
        setParameter (synth->oscTune[i].get(), o.tune);
        setParameter (synth->oscFineTune[i].get(), o.fine);
        setParameter (synth->oscPulseWidth[i].get(), o.pulseWidth);
    }

    synth->setFilterType (p.filterType); // stored settings are written only when they change
    // Applies the pairs in table order. The first binding picks a parameter member of the synth,
    // the second a float of the preset: for "Pluck" the first pass sets filterFreq to 85, the next
    // filterResonance to 15.
    for (const auto& [parameter, value] : ambrelVoiceParameters)
        setParameter ((synth->*parameter).get(), p.*value);
    synth->setVoiceMode (p.voiceMode);
    synth->setNumVoices (p.voices);
    setParameter (synth->masterLevel.get(), p.masterLevel);
}

// Picks one of the patches, applies it and returns its index, or -1 with nothing written or logged
// if the plug-in is not the four-oscillator synth. The lambda holds the raw pointer only for the
// length of this call.
int loadRandomAmbrelPreset (engine::Plugin* plugin)
{
    return loadRandomPreset<engine::FourOscPlugin> (plugin, numAmbrelPresets, "Ambrel", &getAmbrelPresetName,
                                                    [plugin] (int index) { applyAmbrelPreset (plugin, index); });
}

//==============================================================================
juce::String getTidwelPresetName (int index)
{
    // Same rule as for the other name lookups: an index outside the table gives an empty string,
    // not the nearest preset.
    return juce::isPositiveAndBelow (index, numTidwelPresets) ? tidwelPresets[(size_t) index].name : "";
}

// Writes one row of 43 values through applyColumns. Since a row has a value for each column,
// applying a preset also resets values it does not make audible, such as chorus speed while the
// chorus is off.
void applyTidwelPreset (engine::Plugin* plugin, int index)
{
    auto* synth = as<TidwelPlugin> (plugin);
    if (synth == nullptr || ! juce::isPositiveAndBelow (index, numTidwelPresets))
        return;

    // The columns and the row are both passed in, so the template deduces the class and the count
    // and works unchanged for the voice presets as well.
    applyColumns (*synth, tidwelColumns, tidwelPresets[(size_t) index].values);
}

// The random counterpart of applyTidwelPreset; returns the applied index or -1.
int loadRandomTidwelPreset (engine::Plugin* plugin)
{
    return loadRandomPreset<TidwelPlugin> (plugin, numTidwelPresets, "Tidwel", &getTidwelPresetName,
                                           [plugin] (int index) { applyTidwelPreset (plugin, index); });
}

//==============================================================================
namespace
{
// Formant voice presets. P marks a value set through the parameter of that id, S one written
// into the plain setting.
const std::array<PresetColumn, 23> lorvasColumns { {
    { "voiceType", S },     { "breathiness", P },  { "vibrato", P },          { "vibratoRate", P },
    { "formantShift", P },  { "ampAttack", P },    { "ampDecay", P },         { "ampSustain", P },
    { "ampRelease", P },    { "phonemeSpeed", P }, { "consonantSharpness", P }, { "vowelBlend", P },
    { "chorusEnabled", S }, { "chorusSpeed", S },  { "chorusDepth", S },      { "chorusMix", P },
    { "reverbEnabled", S }, { "reverbSize", S },   { "reverbDamping", S },    { "reverbMix", P },
    { "masterLevel", P },   { "voiceMode", S },    { "numVoices", S },
} };

// One voice preset: the words to sing and 23 values that take their meaning from lorvasColumns.
struct LorvasPreset
{
    const char* name;
    // Held apart from the values because it is text and goes to a numbered lyric state, while the
    // numbers apply to the plug-in as a whole.
    const char* lyrics;
    // Numbers behind a switch that is off are written too. "Robot" has reverb 0 but still sets
    // size 0.3, damping 0.5 and mix 0.2, so turning the reverb on later starts from those figures.
    std::array<float, 23> values;
};

// Columns: voice type, breathiness, vibrato, vibrato rate, formant shift, amp ADSR, phoneme
// speed, consonant sharpness, vowel blend, chorus (on, speed, depth, mix), reverb (on, size,
// damping, mix), master, voice mode, voices.
// clang-format off
const std::array<LorvasPreset, numLorvasPresets> lorvasPresets { {
    { "Soprano",     "la la la do re mi",         { 0, 0.05f, 0.4f, 5.5f, 0.3f,  0.01f, 0.1f, 0.85f, 0.4f,  1, 0.5f, 0.5f,    1, 0.4f, 0.3f, 0.25f,  1, 0.5f, 0.4f, 0.25f,  0.95f, 2, 6 } },
    { "Alto",        "ah oh ah oh",               { 1, 0.08f, 0.35f, 5, 0.1f,    0.02f, 0.15f, 0.8f, 0.45f, 0.9f, 0.5f, 0.5f, 1, 0.35f, 0.3f, 0.2f,  1, 0.55f, 0.45f, 0.25f, 0.95f, 2, 6 } },
    { "Tenor",       "do re mi fa sol la",        { 2, 0.06f, 0.3f, 5.2f, 0,     0.015f, 0.12f, 0.85f, 0.4f, 1, 0.55f, 0.5f, 0, 0.5f, 0.3f, 0.3f,    1, 0.5f, 0.5f, 0.2f,    0.95f, 2, 6 } },
    { "Bass",        "da da da",                  { 3, 0.1f, 0.25f, 4.5f, -0.2f, 0.02f, 0.2f, 0.8f, 0.5f,   0.9f, 0.5f, 0.5f, 0, 0.5f, 0.3f, 0.3f,  1, 0.6f, 0.5f, 0.2f,    1, 2, 4 } },
    { "Whisper",     "[sh] [s] [h aa] [sh]",      { 4, 0.8f, 0, 0, 0,            0.05f, 0.3f, 0.6f, 0.5f,   0.7f, 0.3f, 0.4f, 0, 0.5f, 0.3f, 0.3f,  1, 0.7f, 0.3f, 0.35f,   1, 2, 4 } },
    { "Robot",       "[aa] [iy] [uw] [eh] [ao]",  { 5, 0, 0, 5, 0,               0.005f, 0.1f, 0.9f, 0.1f,  1.2f, 0.8f, 0.2f, 1, 2, 0.5f, 0.4f,     0, 0.3f, 0.5f, 0.2f,    0.9f, 0, 1 } },
    { "Choir Pad",   "[aa>ow] [ow>iy] [iy>aa]",   { 0, 0.15f, 0.3f, 4.8f, 0,     0.3f, 0.5f, 0.9f, 1.2f,    0.6f, 0.3f, 0.8f, 1, 0.3f, 0.5f, 0.4f,  1, 0.8f, 0.4f, 0.4f,    0.85f, 2, 8 } },
    { "Gregorian",   "do mi sol do",              { 3, 0.1f, 0.1f, 4, -0.1f,     0.1f, 0.3f, 0.85f, 0.8f,   0.7f, 0.4f, 0.6f, 0, 0.5f, 0.3f, 0.3f,  1, 0.9f, 0.3f, 0.45f,   0.9f, 2, 4 } },
    { "Ethereal",    "[iy>aa] [aa>uw] [uw>iy]",   { 0, 0.3f, 0.5f, 6, 0.4f,      0.4f, 0.6f, 0.8f, 1.5f,    0.5f, 0.2f, 0.9f, 1, 0.25f, 0.6f, 0.5f, 1, 0.85f, 0.35f, 0.5f,  0.85f, 2, 8 } },
    { "Beatbox",     "[b ah] [t s] [k ah] [t s]", { 2, 0.05f, 0, 0, 0,           0.001f, 0.08f, 0, 0.05f,   2.5f, 0.9f, 0.1f, 0, 0.5f, 0.3f, 0.3f,  0, 0.3f, 0.5f, 0.2f,    1, 2, 8 } },
    { "Vowel Drone", "ah_",                       { 1, 0.1f, 0.2f, 4.5f, 0,      0.2f, 0.3f, 1, 1,          0.5f, 0.3f, 0.7f, 1, 0.3f, 0.4f, 0.3f,  1, 0.7f, 0.4f, 0.35f,   0.9f, 2, 4 } },
    { "Chant",       "na ma na ma na",            { 3, 0.08f, 0.15f, 4.2f, -0.1f, 0.03f, 0.2f, 0.8f, 0.5f,  1.1f, 0.6f, 0.5f, 0, 0.5f, 0.3f, 0.3f,  1, 0.75f, 0.4f, 0.35f,  0.95f, 2, 6 } },
} };
// clang-format on

//==============================================================================
/** One drum channel of a kit: name, wave shape, tune, pitch decay, noise level and colour,
    attack, hold, decay, filter cutoff and resonance, drive, level, pan. */
struct QuarroKitChannel
{
    // Becomes the channel's displayed name in the plug-in, so a kit renames channels as well as
    // changing their sound.
    const char* name;
    // An int, so it cannot be listed in quarroChannelValues, whose member pointers are to float;
    // applyQuarroKitPreset writes it on its own.
    int waveShape;
    // Kit rows follow this order. In the default kit, "Snare" is wave 1, tune 7, pitch decay 0.03,
    // noise level 0.5, noise colour 8000, attack 0.001, hold 0, decay 0.2, cutoff 20000, resonance
    // 0, drive 0.1, level 0.8, pan 0.
    float tune, pitchDecay, noiseLevel, noiseColor, attack, hold, decay, filterCutoff, filterReso, drive, level, pan;
};

/** A channel's values after its wave shape, in applying order: each into the channel's setting
    of that key, and tune, level and pan also through the channel's parameter ("ch<n>Tune"). */
struct QuarroChannelValue
{
    // The setting name given to setChannelSetting; the same for each channel, since the channel
    // number is passed separately.
    const char* key;
    // Says which float of a kit row to read, so the loop needs no case per field.
    float QuarroKitChannel::*value;
    // The end of a parameter id, or null when the value exists only as a channel setting.
    const char* parameter;
};

// A float added to QuarroKitChannel is not written until it has an entry here. Giving an entry a
// suffix makes the kit set a parameter as well, which must then exist under "ch<n>" plus that
// suffix to have an effect.
const QuarroChannelValue quarroChannelValues[] = {
    { "tune", &QuarroKitChannel::tune, "Tune" },
    { "pitchDecay", &QuarroKitChannel::pitchDecay, nullptr },
    { "noiseLevel", &QuarroKitChannel::noiseLevel, nullptr },
    { "noiseColor", &QuarroKitChannel::noiseColor, nullptr },
    { "attack", &QuarroKitChannel::attack, nullptr },
    { "hold", &QuarroKitChannel::hold, nullptr },
    { "decay", &QuarroKitChannel::decay, nullptr },
    { "filterCutoff", &QuarroKitChannel::filterCutoff, nullptr },
    { "filterReso", &QuarroKitChannel::filterReso, nullptr },
    { "drive", &QuarroKitChannel::drive, nullptr },
    { "level", &QuarroKitChannel::level, "Level" },
    { "pan", &QuarroKitChannel::pan, "Pan" },
};

// One drum kit: a master level and a full set of channels.
struct QuarroKit
{
    const char* name;
    float masterLevel;
    // Each kit lists eight rows. If numChannels grew, the kits would still compile, but the added
    // channels would have a null name and zeros throughout; if it shrank, they would fail to
    // compile.
    std::array<QuarroKitChannel, QuarroPlugin::numChannels> channels;
};

// clang-format off
const std::array<QuarroKit, numQuarroKits> quarroKits { {
    { "Default Kit", 0.6f, { {
        { "Kick",      0,  0, 0.06f,  0,    8000,  0.001f, 0,     0.4f,  20000, 0,    0.3f, 0.8f, 0 },
        { "Snare",     1,  7, 0.03f,  0.5f, 8000,  0.001f, 0,     0.2f,  20000, 0,    0.1f, 0.8f, 0 },
        { "Closed HH", 3, 24, 0.001f, 0.8f, 8000,  0.001f, 0,     0.05f, 20000, 0,    0,    0.7f, 0 },
        { "Open HH",   3, 24, 0.001f, 0.8f, 8000,  0.001f, 0,     0.4f,  20000, 0,    0,    0.7f, 0 },
        { "Clap",      0,  0, 0.001f, 1,    6000,  0.001f, 0,     0.15f, 20000, 0,    0.2f, 0.7f, 0 },
        { "Tom",       0, -5, 0.08f,  0.1f, 8000,  0.001f, 0,     0.35f, 20000, 0,    0.1f, 0.8f, 0 },
        { "Crash",     3, 20, 0.001f, 0.9f, 12000, 0.001f, 0,     1.5f,  20000, 0,    0,    0.5f, 0 },
        { "Ride",      3, 22, 0.001f, 0.7f, 10000, 0.001f, 0,     0.8f,  20000, 0,    0,    0.5f, 0 },
    } } },
    { "808 Classic", 0.65f, { {
        { "Kick",      0, -2, 0.08f,  0,    8000,  0.001f, 0.01f, 0.9f,  20000, 0,    0.15f, 0.85f, 0 },
        { "Snare",     1,  5, 0.02f,  0.6f, 7000,  0.001f, 0,     0.18f, 20000, 0,    0.05f, 0.75f, 0 },
        { "Closed HH", 3, 23, 0.001f, 0.9f, 10000, 0.001f, 0,     0.04f, 20000, 0,    0,     0.6f, 0.15f },
        { "Open HH",   3, 23, 0.001f, 0.9f, 10000, 0.001f, 0,     0.35f, 20000, 0,    0,     0.6f, 0.15f },
        { "Clap",      0,  0, 0.001f, 1,    5000,  0.005f, 0.01f, 0.2f,  20000, 0,    0.1f,  0.7f, -0.1f },
        { "Tom",       0, -3, 0.1f,   0.05f, 8000, 0.001f, 0,     0.45f, 20000, 0,    0.05f, 0.8f, -0.2f },
        { "Cowbell",   3, 21, 0.001f, 0,    8000,  0.001f, 0,     0.25f, 3000,  0.4f, 0,     0.5f, 0.2f },
        { "Clave",     1, 24, 0.001f, 0,    8000,  0.001f, 0,     0.06f, 20000, 0,    0,     0.5f, 0.3f },
    } } },
    { "909 Analog", 0.55f, { {
        { "Kick",      0,  0, 0.04f,  0.05f, 4000, 0.001f, 0,      0.5f,  20000, 0,   0.4f,  0.85f, 0 },
        { "Snare",     1,  9, 0.025f, 0.55f, 9000, 0.001f, 0,      0.22f, 20000, 0,   0.15f, 0.8f, 0 },
        { "Closed HH", 3, 24, 0.001f, 0.85f, 12000, 0.001f, 0,     0.06f, 20000, 0,   0,     0.65f, 0.1f },
        { "Open HH",   3, 24, 0.001f, 0.85f, 12000, 0.001f, 0,     0.45f, 20000, 0,   0,     0.65f, 0.1f },
        { "Clap",      0,  0, 0.001f, 1,     7000, 0.002f, 0.015f, 0.18f, 20000, 0,   0.25f, 0.7f, 0 },
        { "Tom",       0, -2, 0.07f,  0.08f, 8000, 0.001f, 0,      0.3f,  20000, 0,   0.1f,  0.75f, -0.15f },
        { "Crash",     3, 20, 0.001f, 0.95f, 14000, 0.001f, 0,     1.8f,  20000, 0,   0,     0.45f, -0.2f },
        { "Ride",      3, 22, 0.001f, 0.75f, 11000, 0.001f, 0,     1.0f,  20000, 0,   0,     0.45f, 0.2f },
    } } },
    { "Minimal Techno", 0.7f, { {
        { "Kick",      0, -1, 0.05f,  0,    8000,  0.001f, 0,     0.35f, 20000, 0,    0.2f, 0.9f, 0 },
        { "Snare",     1,  8, 0.015f, 0.4f, 6000,  0.001f, 0,     0.12f, 20000, 0,    0,    0.6f, 0 },
        { "Closed HH", 3, 24, 0.001f, 0.9f, 14000, 0.001f, 0,     0.03f, 20000, 0,    0,    0.5f, 0.2f },
        { "Open HH",   3, 24, 0.001f, 0.9f, 14000, 0.001f, 0,     0.2f,  20000, 0,    0,    0.5f, 0.2f },
        { "Rimshot",   1, 19, 0.002f, 0.2f, 8000,  0.001f, 0,     0.04f, 20000, 0,    0.3f, 0.6f, -0.1f },
        { "Tom",       0,  2, 0.05f,  0,    8000,  0.001f, 0,     0.2f,  20000, 0,    0,    0.6f, -0.25f },
        { "Perc",      2, 19, 0.01f,  0.1f, 8000,  0.001f, 0,     0.12f, 2500,  0.5f, 0,    0.5f, 0.3f },
        { "Click",     3, 24, 0.001f, 0.3f, 16000, 0.001f, 0,     0.01f, 20000, 0,    0,    0.4f, 0 },
    } } },
    { "Industrial", 0.5f, { {
        { "Kick",      2, -5, 0.15f,  0.1f,  3000, 0.001f, 0.02f, 0.7f,  1000,  0.3f, 0.8f, 0.9f, 0 },
        { "Snare",     2,  3, 0.03f,  0.7f,  5000, 0.001f, 0,     0.3f,  4000,  0.4f, 0.6f, 0.75f, 0 },
        { "HH Metal",  3, 24, 0.002f, 0.6f,  9000, 0.001f, 0,     0.08f, 8000,  0.7f, 0.5f, 0.55f, 0.2f },
        { "Noise",     0,  0, 0.001f, 1,     2000, 0.01f,  0.05f, 0.6f,  20000, 0,    0.9f, 0.5f, -0.2f },
        { "Clang",     3, 17, 0.003f, 0.2f,  8000, 0.001f, 0,     0.5f,  2200,  0.8f, 0.4f, 0.5f, 0.3f },
        { "Stomp",     0, -8, 0.1f,   0.3f,  1500, 0.001f, 0.01f, 0.4f,  800,   0.2f, 0.7f, 0.85f, 0 },
        { "Crash",     3, 18, 0.001f, 0.95f, 9000, 0.001f, 0,     2.0f,  6000,  0.3f, 0.3f, 0.45f, -0.3f },
        { "Scrape",    2, 12, 0.5f,   0.5f,  4000, 0.05f,  0.1f,  0.8f,  3000,  0.6f, 0.5f, 0.4f, 0.4f },
    } } },
    { "Lo-Fi", 0.55f, { {
        { "Kick",      0, -1, 0.07f,  0.05f, 2000, 0.002f, 0,     0.45f, 2500, 0.2f, 0.35f, 0.85f, 0 },
        { "Snare",     1,  6, 0.03f,  0.5f,  3500, 0.002f, 0,     0.2f,  5000, 0.1f, 0.3f,  0.75f, 0 },
        { "Closed HH", 3, 24, 0.001f, 0.8f,  5000, 0.001f, 0,     0.05f, 6000, 0,    0.1f,  0.55f, 0.1f },
        { "Open HH",   3, 24, 0.001f, 0.8f,  5000, 0.001f, 0,     0.3f,  6000, 0,    0.1f,  0.55f, 0.1f },
        { "Clap",      0,  0, 0.001f, 1,     3500, 0.003f, 0.01f, 0.16f, 5000, 0,    0.3f,  0.65f, -0.1f },
        { "Tom",       0, -4, 0.08f,  0.1f,  3000, 0.001f, 0,     0.35f, 4000, 0.1f, 0.2f,  0.7f, -0.2f },
        { "Shaker",    0,  0, 0.001f, 1,     7000, 0.02f,  0,     0.08f, 8000, 0,    0,     0.45f, 0.25f },
        { "Snap",      1, 24, 0.001f, 0.6f,  6000, 0.001f, 0,     0.05f, 7000, 0.2f, 0.2f,  0.55f, -0.25f },
    } } },
    { "Trap", 0.55f, { {
        { "Kick",      0, -3, 0.12f,  0,    8000,  0.001f, 0.05f, 1.6f,  20000, 0,    0.45f, 0.9f, 0 },
        { "Snare",     1, 10, 0.02f,  0.65f, 10000, 0.001f, 0,    0.16f, 20000, 0,    0.1f,  0.75f, 0 },
        { "Closed HH", 3, 24, 0.001f, 0.9f, 15000, 0.001f, 0,     0.03f, 20000, 0,    0,     0.6f, 0.15f },
        { "Open HH",   3, 24, 0.001f, 0.9f, 15000, 0.001f, 0,     0.3f,  20000, 0,    0,     0.55f, 0.15f },
        { "Clap",      0,  0, 0.001f, 1,    8000,  0.002f, 0.02f, 0.22f, 20000, 0,    0.2f,  0.75f, 0 },
        { "808 Tom",   0, -7, 0.15f,  0,    8000,  0.001f, 0.02f, 1.0f,  20000, 0,    0.3f,  0.8f, -0.1f },
        { "Crash",     3, 20, 0.001f, 0.9f, 13000, 0.001f, 0,     1.6f,  20000, 0,    0,     0.4f, -0.25f },
        { "Bell",      1, 24, 0.001f, 0,    8000,  0.001f, 0,     0.6f,  6000,  0.3f, 0,     0.45f, 0.25f },
    } } },
    { "Electro", 0.55f, { {
        { "Kick",      0,  0, 0.03f,  0,     8000, 0.001f, 0,     0.3f,  20000, 0,    0.5f, 0.85f, 0 },
        { "Snare",     2,  7, 0.02f,  0.45f, 9000, 0.001f, 0,     0.18f, 6000,  0.3f, 0.2f, 0.75f, 0 },
        { "Closed HH", 3, 24, 0.001f, 0.7f, 13000, 0.001f, 0,     0.04f, 20000, 0,    0,    0.55f, 0.2f },
        { "Open HH",   3, 24, 0.001f, 0.7f, 13000, 0.001f, 0,     0.3f,  20000, 0,    0,    0.55f, 0.2f },
        { "Zap",       2, 24, 0.08f,  0,     8000, 0.001f, 0,     0.15f, 5000,  0.6f, 0.3f, 0.6f, -0.2f },
        { "Bass Tom",  0, -6, 0.1f,   0.05f, 8000, 0.001f, 0,     0.5f,  20000, 0,    0.2f, 0.8f, -0.1f },
        { "Crash",     3, 21, 0.001f, 0.9f, 12000, 0.001f, 0,     1.4f,  20000, 0,    0,    0.45f, -0.3f },
        { "Blip",      0, 24, 0.02f,  0,     8000, 0.001f, 0,     0.08f, 20000, 0,    0.1f, 0.5f, 0.3f },
    } } },
} };
// clang-format on

} // namespace

//==============================================================================
juce::String getLorvasPresetName (int index)
{
    // Guards the table access as the synth name lookups do.
    return juce::isPositiveAndBelow (index, numLorvasPresets) ? lorvasPresets[(size_t) index].name : "";
}

juce::String getLorvasPresetLyrics (int index)
{
    // Empty for an index outside the table, so a caller cannot tell a bad index from a preset
    // without lyrics by this result alone.
    return juce::isPositiveAndBelow (index, numLorvasPresets) ? lorvasPresets[(size_t) index].lyrics : "";
}

// Applies the voice values to the whole plug-in but the lyrics to one lyric state only, chosen by
// the caller. lyricStateIndex is passed on as given; the index test below covers the preset alone.
void applyLorvasPreset (engine::Plugin* plugin, int index, int lyricStateIndex)
{
    auto* voice = as<LorvasPlugin> (plugin);
    if (voice == nullptr || ! juce::isPositiveAndBelow (index, numLorvasPresets))
        return;

    const auto& preset = lorvasPresets[(size_t) index];
    // Here the amp envelope goes through parameters, unlike the wavetable synth, where those four
    // columns are plain settings.
    applyColumns (*voice, lorvasColumns, preset.values);
    // A preset with empty lyrics would leave the words already in that state alone. Each of the
    // present rows has lyrics, so they replace what was there.
    if (juce::String (preset.lyrics).isNotEmpty())
        voice->setStateLyrics (lyricStateIndex, preset.lyrics);
}

// Loads a random voice preset, putting its lyrics into state 0; other lyric states get no call.
// Returns the index or -1.
int loadRandomLorvasPreset (engine::Plugin* plugin)
{
    return loadRandomPreset<LorvasPlugin> (plugin, numLorvasPresets, "Lorvas", &getLorvasPresetName,
                                           [plugin] (int index) { applyLorvasPreset (plugin, index, 0); });
}

//==============================================================================
juce::String getQuarroKitName (int index)
{
    // Empty outside the table, tested before the cast to size_t.
    return juce::isPositiveAndBelow (index, numQuarroKits) ? quarroKits[(size_t) index].name : "";
}

// Overwrites the master level and each channel's name, wave and twelve further values, so nothing
// that a kit describes is left over from the previous kit.
void applyQuarroKitPreset (engine::Plugin* plugin, int index)
{
    auto* drums = as<QuarroPlugin> (plugin);
    if (drums == nullptr || ! juce::isPositiveAndBelow (index, numQuarroKits))
        return;

    const auto& kit = quarroKits[(size_t) index];
    // The master level is written both through the setter and through its parameter, as are tune,
    // level and pan below, so the two places hold the same figure after a kit is loaded.
    drums->setMasterLevel (kit.masterLevel);
    setParameter (drums->getParameterByID ("masterLevel"), kit.masterLevel);
    // The plug-in's channel count is also the declared size of kit.channels, so the index stays
    // inside the row.
    for (int c = 0; c < QuarroPlugin::numChannels; ++c)
    {
        const auto& ch = kit.channels[(size_t) c];
        // The setter calls count channels from 0 and the parameter ids count from 1. Channel c = 5
        // is therefore "ch6Tune".
        const juce::String number (c + 1);
        drums->setChannelName (c, ch.name);
        drums->setChannelSetting (c, "waveShape", ch.waveShape);
        // In "Trap", channel 5 ("808 Tom") first gets the setting "tune" at -7 and then the
        // parameter "ch6Tune" at -7, while its pitch decay of 0.15 goes to the setting only.
        for (const auto& v : quarroChannelValues)
        {
            drums->setChannelSetting (c, v.key, ch.*v.value);
            // The id is built by joining to a juce::String, so the pieces concatenate. If the
            // lookup gives null, setParameter skips it and the setting written just above remains.
            if (v.parameter != nullptr)
                setParameter (drums->getParameterByID ("ch" + number + v.parameter), ch.*v.value);
        }
    }
}

// Loads kit 0 and reports whether it could. "Default Kit" must stay the first row of quarroKits,
// because it is found by position and not by name.
bool loadDefaultQuarroKit (engine::Plugin* plugin)
{
    // applyQuarroKitPreset makes the same class test but returns nothing, so the result has to be
    // decided here.
    if (as<QuarroPlugin> (plugin) == nullptr)
        return false;
    applyQuarroKitPreset (plugin, 0);
    ORVEL_LOG_INFO ("Quarro: Loaded default kit preset");
    return true;
}

//==============================================================================
namespace
{
/** A new built-in effect's starting point: the stored values written first, in order, then what
    the effect sets up itself, then the log line. */
struct EffectStart
{
    // Compared by text with the id given to configureInternalEffectDefaults; ids must be unique,
    // as the first match ends the search.
    const char* id;
    // Takes a reference, since the caller has ruled out null before the table is searched.
    bool (*isOfClass) (engine::Plugin&);
    // Property names and the values to store under them. The var keeps the literal's type, so 375
    // is stored as a whole number and 1.0 as a double. Empty for an effect with nothing to store.
    std::vector<std::pair<const char*, juce::var>> values;
    // Null when stored values are enough. It runs only after isOfClass has accepted the plug-in,
    // and the casts inside rely on that.
    void (*setUp) (engine::Plugin&);
    const char* logLine;
};

// Turns the cast test into a plain function per class, so that its address can sit in the table.
template <typename PluginClass>
bool isOfClass (engine::Plugin& plugin)
{
    return as<PluginClass> (&plugin) != nullptr;
}

// Builds the table on the first call and returns the same one afterwards. The reference stays
// valid until static objects are destroyed at program exit.
const std::vector<EffectStart>& effectStarts()
{
    static const std::vector<EffectStart> starts {
        { "reverb", &isOfClass<engine::ReverbPlugin>,
          { { "roomSize", 0.5 }, { "damp", 0.5 }, { "wet", 0.33 }, { "dry", 0.4 }, { "width", 1.0 } }, nullptr,
          "Internal effect: Reverb configured with defaults" },
        { "delay", &isOfClass<engine::DelayPlugin>, { { "length", 375 }, { "feedback", -10.0 }, { "mix", 0.3 } }, nullptr,
          "Internal effect: Delay configured with defaults" },
        { "eq", &isOfClass<engine::EqualiserPlugin>, {},
          [] (engine::Plugin& p) { static_cast<engine::EqualiserPlugin&> (p).resetToFlat(); },
          "Internal effect: EQ configured with defaults (flat)" },
        { "compressor", &isOfClass<engine::CompressorPlugin>, {},
          [] (engine::Plugin& p)
          {
              // An unchecked cast, valid because the row's isOfClass names the same class.
              // Changing the class in one place and not the other would make this undefined
              // behaviour.
              auto& compressor = static_cast<engine::CompressorPlugin&> (p);
              // The threshold is a linear gain, not decibels: 20 * log10 (0.25) = -12.04.
              compressor.setThreshold (0.25f); // about -12 dB
              compressor.setRatio (4.0f);
          },
          "Internal effect: Compressor configured with defaults" },
        { "chorus", &isOfClass<engine::ChorusPlugin>,
          { { "depthMs", 3.0 }, { "width", 0.5 }, { "speedHz", 1.0 }, { "mixProportion", 0.5 } }, nullptr,
          "Internal effect: Chorus configured with defaults" },
        { "phaser", &isOfClass<engine::PhaserPlugin>, { { "depth", 0.5 }, { "rate", 1.0 }, { "feedback", 0.7 } }, nullptr,
          "Internal effect: Phaser configured with defaults" },
        { "filter", &isOfClass<engine::LowPassPlugin>, { { "frequency", 5000.0 } }, nullptr,
          "Internal effect: Multimode Filter configured with defaults (LP 5000 Hz)" },
        // The utility plug-in starts at unity.
        { "utility", &isOfClass<UtilityPlugin>, {}, nullptr, "Internal effect: Utility configured with defaults (unity)" },
    };
    return starts;
}
} // namespace

// Gives a newly made effect its starting values. It overwrites whatever differs from them, so
// calling it on an effect that has been edited undoes those edits. A null plug-in, an unknown id
// or a mismatched class means no write and no log line.
void configureInternalEffectDefaults (engine::Plugin* plugin, const juce::String& id)
{
    if (plugin == nullptr || ! isInternalEffectId (id))
        return;

    for (const auto& start : effectStarts())
    {
        if (id != start.id)
            continue;
        // Ends the whole call instead of trying later rows: the id has been found, and values
        // meant for one class must not land in the state of another.
        if (! start.isOfClass (*plugin))
            return;
        // For "delay" this stores length 375, feedback -10 and mix 0.3, in that order. For "eq",
        // "compressor" and "utility" the list is empty and the loop does nothing.
        for (const auto& [property, value] : start.values)
            writeStateValue (*plugin, property, value);
        // Comes after the stored values, so whatever the effect's own setters do has the last
        // word. "utility" has neither values nor a setup step, so for it only the log line
        // remains.
        if (start.setUp != nullptr)
            start.setUp (*plugin);
        // Passed as an argument to "%s", so a percent sign in a log line would be printed and not
        // read as a format.
        ORVEL_LOG_INFO ("%s", start.logLine);
        return;
    }
}

// Finds where a new effect goes so that it sits before the volume and level meter plug-ins. For a
// chain of synth, reverb, volume, meter it gives 2, and inserting there moves the volume to 3. The
// list itself is not changed.
int effectInsertIndex (const engine::PluginList& list)
{
    // Stops at the first plug-in of either class, whichever comes first. Effects already placed
    // after that point do not affect the result.
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (list[i]) != nullptr
            || dynamic_cast<engine::LevelMeterPlugin*> (list[i]) != nullptr)
            return i;
    // Neither class is present, so the new effect goes at the end; for an empty list that is 0.
    return list.size();
}

} // namespace orvel
