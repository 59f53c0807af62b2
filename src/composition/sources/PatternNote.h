#pragma once

#include "composition/nodes/NoteEvent.h"

#include <cstddef>
#include <cstdint>

namespace orvel
{

/** One note of a Pattern state. The fields are exactly the first eleven fields of NoteEvent, in
    the same order and types (start is the event's time), so a stored note and an event convert
    field by field. */
struct PatternNote
{
    double start = 0.0;            // beats from the start of the state
    double duration = 1.0;         // beats
    std::int32_t pitch = 60;       // MIDI note number 0..127
    float velocity = 0.8f;         // 0..1
    std::int32_t channel = 1;      // MIDI channel 1..16
    double timingOffset = 0.0;     // beats by which playback delays the start (positive values only)
    float velocityVar = 0.0f;      // passed on to receivers
    float aftertouch = 0.0f;       // polyphonic aftertouch 0..1
    float pressure = 0.0f;         // channel pressure 0..1
    float slide = 0.0f;            // 0..1
    float pitchBend = 0.0f;        // -1..1
};

/** The event that carries a stored note; the last three fields are the caller's. */
inline NoteEvent toNoteEvent (const PatternNote& note, bool isNoteOn, double sourcePosition, int outputIndex) noexcept
{
    NoteEvent e;
    e.time = note.start;
    e.duration = note.duration;
    e.pitch = note.pitch;
    e.velocity = note.velocity;
    e.channel = note.channel;
    e.timingOffset = note.timingOffset;
    e.velocityVar = note.velocityVar;
    e.aftertouch = note.aftertouch;
    e.pressure = note.pressure;
    e.slide = note.slide;
    e.pitchBend = note.pitchBend;
    e.isNoteOn = isNoteOn;
    e.sourcePosition = sourcePosition;
    e.outputIndex = outputIndex;
    return e;
}

/** The stored-note part of an event. */
inline PatternNote toPatternNote (const NoteEvent& e) noexcept
{
    return { e.time, e.duration, e.pitch, e.velocity, e.channel, e.timingOffset,
             e.velocityVar, e.aftertouch, e.pressure, e.slide, e.pitchBend };
}

// The shared head of the two records: same offsets, so neither side can drift from the other.
static_assert (offsetof (PatternNote, start) == offsetof (NoteEvent, time));
static_assert (offsetof (PatternNote, duration) == offsetof (NoteEvent, duration));
static_assert (offsetof (PatternNote, pitch) == offsetof (NoteEvent, pitch));
static_assert (offsetof (PatternNote, velocity) == offsetof (NoteEvent, velocity));
static_assert (offsetof (PatternNote, channel) == offsetof (NoteEvent, channel));
static_assert (offsetof (PatternNote, timingOffset) == offsetof (NoteEvent, timingOffset));
static_assert (offsetof (PatternNote, velocityVar) == offsetof (NoteEvent, velocityVar));
static_assert (offsetof (PatternNote, aftertouch) == offsetof (NoteEvent, aftertouch));
static_assert (offsetof (PatternNote, pressure) == offsetof (NoteEvent, pressure));
static_assert (offsetof (PatternNote, slide) == offsetof (NoteEvent, slide));
static_assert (offsetof (PatternNote, pitchBend) == offsetof (NoteEvent, pitchBend));

} // namespace orvel
