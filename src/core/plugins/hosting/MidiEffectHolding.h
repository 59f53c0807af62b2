#pragma once

// What the project does to a MIDI effect's holding track and to the notes that sounded through
// a MIDI effect's old placement.

namespace orvel
{

class CompositionNode;

namespace engine
{
class AudioTrack;
}

/** The suffix of a MIDI effect's holding track name (after the node's name). */
inline constexpr const char* midiEffectHoldingSuffix = " [MIDI FX]";

/** Unmutes the track and turns its volume stage to -100 dB: the MIDI effect on it runs, its
    audio is not heard. Null does nothing. */
void silenceHoldingTrack (engine::AudioTrack* track);

/** For a Plugin node: All Notes Off (controller 123) on channels 1 to 16, in order, through the
    node's MIDI injection. Other nodes and null are ignored. */
void sendAllNotesOff (CompositionNode* node);

} // namespace orvel
