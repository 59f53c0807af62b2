#pragma once

#include <cstdint>

namespace orvel
{

/** The note message that flows between nodes, handed to note sinks by const reference.

    Fields 1 to 11 are exactly the fields of a note stored by the Pattern, in the same order and
    types, so a stored note becomes an event by copying them and then setting the last three.
    A note-off is the note-on's record again with isNoteOn cleared (same pitch and channel). */
struct NoteEvent
{
    double time = 0.0;             // 1: start in beats within the source's own timeline
    double duration = 1.0;         // 2: length in beats; 0 or less means unknown
    std::int32_t pitch = 60;       // 3: MIDI note number 0..127
    float velocity = 0.8f;         // 4: loudness 0..1
    std::int32_t channel = 1;      // 5: MIDI channel 1..16; below 1 means the receiver's own channel
    double timingOffset = 0.0;     // 6: per-note timing offset in beats
    float velocityVar = 0.0f;      // 7: per-note velocity variation
    float aftertouch = 0.0f;       // 8: polyphonic aftertouch 0..1
    float pressure = 0.0f;         // 9: channel pressure 0..1
    float slide = 0.0f;            // 10: slide 0..1 (controller 74 at MIDI receivers)
    float pitchBend = 0.0f;        // 11: pitch bend -1..1, scaled by the receiver's bend range
    bool isNoteOn = false;         // 12: true for a note-on, false for a note-off
    double sourcePosition = 0.0;   // 13: beat of the playhead that emitted the event
    std::int32_t outputIndex = 0;  // 14: lane or output port the event leaves by

    /** A note played live (a key, an input device, an OSC message): time 0, duration 1, the
        given pitch, velocity, channel and on/off state, and 0 in every other field. */
    static constexpr NoteEvent live (int notePitch, float noteVelocity, int noteChannel, bool noteOn) noexcept
    {
        NoteEvent e;
        e.pitch = notePitch;
        e.velocity = noteVelocity;
        e.channel = noteChannel;
        e.isNoteOn = noteOn;
        return e;
    }

    /** Key under which receivers that change notes remember what a note-on became, so that the
        matching note-off releases exactly those notes. */
    static constexpr int heldNoteKey (int notePitch, int noteChannel) noexcept
    {
        return (notePitch & 127) | (noteChannel << 7);
    }
};

} // namespace orvel
