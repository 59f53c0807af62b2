#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace orvel
{
namespace engine
{
class Plugin;
}

/*  The factory presets of the eight built-in effects and the ranges their randomizer draws from,
    as constant tables that need no editor: the effect editor's menu and Randomize button use
    them, and so can any headless caller. Each effect id ("reverb", "delay", "eq", "compressor",
    "chorus", "phaser", "filter", "utility") has one table. Values reach the plug-in through its
    automatable parameters (set with notification) or its stored settings (written only when
    they differ or are missing). Message thread. */

/** How a table value reaches the plug-in. */
enum class EffectValueTarget
{
    parameter,        // the automatable parameter of that id takes the value
    inverseParameter, // the value is N of an N:1 ratio; the parameter takes 1 / N
    setting           // the stored setting of that name takes the value
};

/** One value a preset writes, in write order. */
struct EffectPresetSlot
{
    const char* id;
    EffectValueTarget target;
};

/** A factory preset: its menu name and one value per slot of its table (a number, or the
    filter mode's text). */
struct EffectFactoryPreset
{
    juce::String name;
    std::vector<juce::var> values;
};

/** How the randomizer draws one value from uniform draws r in [0, 1). */
enum class EffectDrawKind
{
    uniform,        // minimum + span * r
    inverseUniform, // 1 / (minimum + span * r): a ratio N:1 stored as 1 / N
    lengthChoice,   // one of delayLengthChoicesMs, picked by a whole number 0..9
    gainOrZero,     // a draw below zeroGainChance gives 0, else a further draw: minimum + span * r
    modeChoice      // a draw below 0.5 gives "lowpass", below 0.8 "highpass", else "bandpass"
};

/** One value the randomizer writes, in draw order. */
struct EffectRandomDraw
{
    const char* id;
    EffectValueTarget target;
    EffectDrawKind kind;
    double minimum = 0.0, span = 0.0;
};

/** The presets and random ranges of one effect kind. Values the randomizer leaves alone (the
    output levels, the Utility's switches) have no draw. */
struct InternalEffectTable
{
    juce::String effectId;
    juce::String engineType;
    std::vector<EffectPresetSlot> presetSlots;
    std::vector<EffectFactoryPreset> presets;
    std::vector<EffectRandomDraw> randomDraws;
};

/** The delay lengths the randomizer picks from, in milliseconds. */
inline constexpr std::array<int, 10> delayLengthChoicesMs { 80, 125, 167, 188, 250, 333, 375, 500, 750, 1000 };
/** The chance that a randomized equaliser band keeps exactly 0 dB. */
inline constexpr double zeroGainChance = 0.4;

/** The table of an effect id; null for any other id. */
const InternalEffectTable* findInternalEffectTable (const juce::String& effectId);
/** The preset names of an effect id in table order; empty for any other id. */
juce::StringArray getInternalEffectPresetNames (const juce::String& effectId);

/** Whether the plug-in is of the engine type the effect id drives. */
bool isInternalEffectPlugin (engine::Plugin* plugin, const juce::String& effectId);

/** A stored setting of an effect's plug-in (delay "length"; chorus "depthMs", "width", "speedHz",
    "mixProportion"; phaser "depth", "rate", "feedback"; filter "mode"), as its plug-in reads it;
    the filter's "mode" is the stored text as it stands (empty when none is stored). A void var
    for a plug-in that has no such setting. */
juce::var readInternalEffectSetting (const engine::Plugin& plugin, const juce::String& name);
/** Writes a stored setting through the plug-in's own setter (and so its undo manager), which
    writes only when the value differs or is missing. False when the plug-in has no such
    setting or refuses the value. */
bool writeInternalEffectSetting (engine::Plugin& plugin, const juce::String& name, const juce::var& value);

/** Writes preset index (from 0) of the effect id into the plug-in. False, writing nothing, for
    an index outside the table, another id or a plug-in of another type. */
bool applyInternalEffectPreset (engine::Plugin* plugin, const juce::String& effectId, int index);
/** Draws new values for the effect id's random table from the generator and writes them. False,
    drawing and writing nothing, for another id or a plug-in of another type. */
bool randomizeInternalEffect (engine::Plugin* plugin, const juce::String& effectId, juce::Random& random);

} // namespace orvel
