/*
 * Turns the active state of a Pattern or Rhythm into a one-track MIDI file. Both exporters take
 * the loop region, shift it so that its start becomes tick 0 and collect note-on and note-off
 * pairs in a sequence; writeMidiFile then orders the events, serialises them in memory and passes
 * the bytes to writeFileDurably. The node mutex is held only while the state is read, so no file
 * work happens under it.
 */
#include "composition/midi/MidiExport.h"

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "base/DurableFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel
{

namespace
{

/** The exported beats of a state: from `start` up to `end`. */
struct MidiExportRegion
{
    double start = 0.0, end = 0.0;
};

template <typename State>
MidiExportRegion midiExportRegionOf (const State& state) noexcept
{
    // A negative loopEnd means there is no loop end, so the state's length closes the region; a
    // loopEnd of 0 is a real end.
    return { std::max (0.0, state.loopStart), state.loopEnd >= 0.0 ? state.loopEnd : state.length };
}

double midiExportTick (double beatsFromRegionStart) noexcept
{
    // Rounding rather than truncating keeps inexact beats on their grid: 0.333 beats is 159.84
    // ticks and becomes 160, not 159.
    return std::round (beatsFromRegionStart * midiExportTicksPerQuarter);
}

int midiExportChannel (int channel) noexcept { return juce::jlimit (1, 16, channel); }
int midiExportNote (int note) noexcept { return juce::jlimit (0, 127, note); }

void addExportedNote (juce::MidiMessageSequence& sequence, int channel, int note, float velocity, double onTick, double offTick)
{
    // A note cut very short must still end after it starts, or a reader would hear it hang.
    offTick = std::max (offTick, onTick + 1.0);
    sequence.addEvent (juce::MidiMessage::noteOn (midiExportChannel (channel), midiExportNote (note),
                                                  (juce::uint8) midiExportVelocityByte (velocity)), onTick);
    sequence.addEvent (juce::MidiMessage::noteOff (midiExportChannel (channel), midiExportNote (note), (juce::uint8) 0), offTick);
}

} // namespace

int midiExportVelocityByte (float velocity) noexcept
{
    // A NaN would pass through the clamp, and converting it to int is undefined, so it is replaced
    // first.
    const float scaled = std::isfinite (velocity) ? velocity * 127.0f : 0.0f;
    const int byte = (int) std::clamp (scaled, 0.0f, 127.0f);
    // A note-on with velocity byte 0 means note-off in MIDI, so the result stays at 1 or above.
    // Velocity 0.5 gives 63.5 and so 63; velocity 0 gives 1.
    return byte < 2 ? 1 : byte;
}

bool exportPatternMidi (const Pattern& pattern, const juce::File& file)
{
    std::vector<PatternNote> notes;
    MidiExportRegion region;
    {
        // The active index, the notes and the loop bounds have to come from the same moment, so
        // one lock covers all three.
        const CompositionNode::GraphLock lock (pattern.nodeMutex);
        const int active = pattern.getActiveState();
        notes = pattern.copyNotes (active);
        region = midiExportRegionOf (pattern.states[(size_t) active]);
    }
    if (notes.empty())
        return false;

    juce::MidiMessageSequence sequence;
    for (const auto& n : notes)
    {
        const double end = n.start + n.duration;
        // A note that only touches a region border is outside. With a region of beats 4 to 8, a
        // note from 3 to 5 is cut to 4 to 5 and lands on ticks 0 to 480.
        if (n.start >= region.end || end <= region.start)
            continue;
        addExportedNote (sequence, n.channel, n.pitch, n.velocity,
                         midiExportTick (std::max (region.start, n.start) - region.start),
                         midiExportTick (std::min (region.end, end) - region.start));
    }
    return writeMidiFile (sequence, file);
}

bool exportRhythmMidi (const Rhythm& rhythm, const juce::File& file)
{
    constexpr double sixteenthTicks = midiExportTicksPerQuarter / 4.0;
    juce::MidiMessageSequence sequence;
    {
        const CompositionNode::GraphLock lock (rhythm.nodeMutex);
        const auto& state = rhythm.states[(size_t) rhythm.getActiveState()];
        const auto region = midiExportRegionOf (state);
        for (const auto& lane : state.lanes)
            for (const auto& hit : lane.hits)
            {
                // A hit belongs to the region by its start alone. Its length is a fixed 120 ticks
                // and is not cut, so a hit just before the end finishes after it.
                if (hit.start < region.start || hit.start >= region.end)
                    continue;
                const double onTick = midiExportTick (hit.start - region.start);
                addExportedNote (sequence, 10, lane.midiNote, hit.velocity, onTick, onTick + sixteenthTicks);
            }
    }
    if (sequence.getNumEvents() == 0)
        return false;
    return writeMidiFile (sequence, file);
}

bool writeMidiFile (const juce::MidiMessageSequence& sequence, const juce::File& file)
{
    std::vector<juce::MidiMessage> events;
    events.reserve ((size_t) sequence.getNumEvents());
    for (const auto* holder : sequence)
        events.push_back (holder->message);

    // Offs first at a shared tick: a note that ends where the next of its pitch starts must not
    // swallow that next note in the receiver.
    std::stable_sort (events.begin(), events.end(), [] (const juce::MidiMessage& a, const juce::MidiMessage& b)
    {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();
        return a.isNoteOff() && ! b.isNoteOff();
    });

    juce::MidiMessageSequence track;
    for (const auto& m : events)
        track.addEvent (m);   // appends: equal times keep this order
    track.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (midiExportTicksPerQuarter);
    midiFile.addTrack (track);

    juce::MemoryOutputStream bytes;
    // Type 1 is written to memory first, so a failure here returns before the target file is
    // involved.
    if (! midiFile.writeTo (bytes, 1))
        return false;
    return writeFileDurably (file, bytes.getData(), bytes.getDataSize());
}

} // namespace orvel
