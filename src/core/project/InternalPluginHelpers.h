#pragma once

#include "audio/instruments/PettorKit.h"

#include <juce_core/juce_core.h>

namespace orvel
{
namespace engine
{
class Plugin;
class PluginList;
}

/*  Starting sounds of the built-in instruments and effects: the factory presets of the
    four-oscillator synth ("Ambrel"), the wavetable synth ("Tidwel") and the formant voice
    ("Lorvas"), the kits of the drum synth ("Quarro"), the default kit of the drum sampler
    ("Pettor", from PettorKit.h) and the default settings of a new built-in effect. Every
    operation checks that the plug-in is of the class it expects and leaves any other plug-in
    (or null) alone. Message thread. */

inline constexpr int numAmbrelPresets = 10;
inline constexpr int numTidwelPresets = 12;
inline constexpr int numLorvasPresets = 12;
inline constexpr int numQuarroKits = 8;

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

/** The preset's name ("Soprano" ... "Chant"); empty outside 0..11. */
juce::String getLorvasPresetName (int index);
/** The preset's lyric text; empty outside 0..11. */
juce::String getLorvasPresetLyrics (int index);
/** Applies preset 0..11 to a formant voice; its lyric text goes to the given lyric state. Other
    indices change nothing. */
void applyLorvasPreset (engine::Plugin* lorvas, int index, int lyricStateIndex);
/** Applies a random preset to lyric state 0 and logs "Lorvas: Loaded preset '<name>'". Returns
    the index applied, -1 when the plug-in is no formant voice. */
int loadRandomLorvasPreset (engine::Plugin* lorvas);

/** The kit's name ("Default Kit" ... "Electro"); empty outside 0..7. */
juce::String getQuarroKitName (int index);
/** Applies kit 0..7 to a drum synth: master level, then per channel its name, settings, and
    tune, level and pan through their parameters. Other indices change nothing. */
void applyQuarroKitPreset (engine::Plugin* quarro, int index);
/** Applies kit 0 and logs "Quarro: Loaded default kit preset". False when the plug-in is no
    drum synth. */
bool loadDefaultQuarroKit (engine::Plugin* quarro);

/** Sets the starting values of a new built-in effect by its id ("reverb", "delay", "eq",
    "compressor", "chorus", "phaser", "filter", "utility") and logs one INFO line. A null
    plug-in, one of another class than the id names, or an id that is no effect id does
    nothing. */
void configureInternalEffectDefaults (engine::Plugin* plugin, const juce::String& id);

/** Where a new effect goes on a track: the number of plug-ins ahead of the first volume stage or
    level meter (the list's size when there is neither). */
int effectInsertIndex (const engine::PluginList& list);

} // namespace orvel
