#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{
namespace engine
{
class Plugin;
class PluginList;
}

/*  Starting sounds of the built-in instruments and effects: the factory presets of the
    four-oscillator synth ("Ambrel") and the wavetable synth ("Tidwel"), and the default settings
    of a new built-in effect. Every operation checks that the plug-in is of the class it expects
    and leaves any other plug-in (or null) alone. Message thread. */

inline constexpr int numAmbrelPresets = 10;
inline constexpr int numTidwelPresets = 12;

/** The preset's name ("Pluck" ... "Spark"); empty outside 0..9. */
juce::String getAmbrelPresetName (int index);
/** Applies preset 0..9 to a four-oscillator synth; other indices change nothing. */
void applyAmbrelPreset (engine::Plugin* fourOsc, int index);
/** Applies a preset chosen at random and logs "Ambrel: Loaded preset '<name>'". Returns the
    index applied, -1 when the plug-in is no four-oscillator synth. */
int loadRandomAmbrelPreset (engine::Plugin* fourOsc);

/** The preset's name ("Morphscape" ... "Sub Wobble"); empty outside 0..11. */
juce::String getTidwelPresetName (int index);
/** Applies preset 0..11 to a wavetable synth; other indices change nothing. */
void applyTidwelPreset (engine::Plugin* tidwel, int index);
/** Applies a preset chosen at random and logs "Tidwel: Loaded preset '<name>'". Returns the
    index applied, -1 when the plug-in is no wavetable synth. */
int loadRandomTidwelPreset (engine::Plugin* tidwel);

/** Sets the starting values of a new built-in effect by its id ("reverb", "delay", "eq",
    "compressor", "chorus", "phaser", "filter", "utility") and logs one INFO line. A null
    plug-in, one of another class than the id names, or an id that is no effect id does
    nothing. */
void configureInternalEffectDefaults (engine::Plugin* plugin, const juce::String& id);

/** Where a new effect goes on a track: the number of plug-ins ahead of the first volume stage or
    level meter (the list's size when there is neither). */
int effectInsertIndex (const engine::PluginList& list);

} // namespace orvel
