#pragma once

#include <array>

namespace orvel
{
namespace engine
{
class PluginManager;
}

/** The type names of the program's own engine plug-ins, in the order the engine host registers
    them. */
inline constexpr std::array<const char*, 17> ownPluginTypeOrder {
    "orvel_slicer",           "orvel_granular",          "orvel_spectrum_capture",   "orvel_tidwel",
    "orvel_lorvas",           "orvel_quarro",            "orvel_mono_duplicator",    "orvel_utility",
    "orvel_midi_tap",         "orvel_mixer_channel",     "orvel_mastering_chain",    "orvel_recording_capture",
    "orvel_song_performance", "orvel_song_automation",   "orvel_song_audio_capture", "orvel_song_midi_output",
    "orvel_scribble",
};

/** Registers every own plug-in type that is built with the engine's plug-in manager, once, in
    the order above (types not built yet are left out). Returns the number of types added; a
    type already registered is refused by the manager and not counted. Message thread. */
int registerOwnPluginTypes (engine::PluginManager&);

} // namespace orvel
