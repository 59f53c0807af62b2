#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel
{

class Pattern;
class Rhythm;

/** Exported clips: a type 1 Standard MIDI File with one track at this many ticks per quarter note
    (one beat), holding only note-ons and note-offs. */
constexpr int midiExportTicksPerQuarter = 480;

/** The velocity byte of a note velocity 0..1: truncated times 127, never below 1. */
int midiExportVelocityByte (float velocity) noexcept;

/** Writes the notes of the loop region of the Pattern's active state (loop start, at least 0, to
    the loop end, or the length when there is none); notes reaching past the region are cut to it.
    False, and no file touched, when the state has no notes. */
bool exportPatternMidi (const Pattern& pattern, const juce::File& file);

/** Writes the hits inside the loop region of the Rhythm's active state as sixteenth notes on
    channel 10. False, and no file touched, when the region holds no hit. */
bool exportRhythmMidi (const Rhythm& rhythm, const juce::File& file);

/** Writes a sequence stamped in ticks as the file: events in time order (note-offs before
    note-ons at the same tick, each note otherwise in the order given), one track. The file is
    replaced only once the new one is complete on disk, so a failed write leaves the old file
    as it was. */
bool writeMidiFile (const juce::MidiMessageSequence& sequence, const juce::File& file);

} // namespace orvel
