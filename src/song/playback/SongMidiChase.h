#pragma once

#include "song/playback/PartPlaybackSchedule.h"

#include <cstdint>
#include <vector>

namespace orvel::song
{

/** Restores the MIDI state of song material at any beat: what the events before it left
    sounding and set up, as the shortest list of messages. Events within 1e-9 beat of the
    chase beat count as at it, so they play as events instead of being chased; a note whose
    note-off lies at the chase beat has ended there and is not chased either. */
class SongMidiChase
{
public:
    static constexpr double beatTolerance = 1.0e-9;

    /** The chase messages of every event before the beat (events sorted by beat). */
    static std::vector<ShortMidiMessage> chaseMessagesAt (const std::vector<SongTimedEvent>& events, double beat);

    /** Whether a message ends a note (a note-off, or a note-on of velocity 0). */
    static bool endsNote (const juce::MidiMessage& m) noexcept { return m.isNoteOff (true); }

    /** Applies the note-offs of the events from `from` on that lie at the beat (within the
        tolerance) to the state, so the notes they end are not chased; the events themselves
        still play. */
    static void applyNoteEndsAt (const std::vector<SongTimedEvent>& events, size_t from, double beat,
                                 SongChaseState& state) noexcept
    {
        for (size_t i = from; i < events.size() && events[i].beat <= beat + beatTolerance; ++i)
            if (endsNote (events[i].message))
                state.apply (events[i].message.getRawData(), events[i].message.getRawDataSize());
    }

    /** Fills the schedule's snapshots (events sorted, end known) at 0, interval, 2 × interval …
        up to the end. The interval is at least 1 beat (16 when not finite) and at least
        end ÷ 4096, so there are never more than 4097 snapshots. Message thread. */
    static void buildSnapshots (PartPlaybackSchedule& schedule, double requestedInterval);

    /** The interval buildSnapshots uses for a schedule end. */
    static double snapshotInterval (double endBeat, double requestedInterval) noexcept;

    /** Chases the schedule at a beat from its nearest snapshot at or before it: `state` is
        rebuilt (it is the caller's scratch, so nothing allocates), the messages go to `emit`,
        and the returned cursor is the first event at or after beat − 1e-9. */
    template <typename Emit>
    static std::uint64_t chaseFromSnapshots (const PartPlaybackSchedule& schedule, double beat, SongChaseState& state,
                                             Emit&& emit)
    {
        state.reset();
        std::uint64_t cursor = 0;

        const auto& snaps = schedule.snapshots;
        size_t lo = 0, hi = snaps.size(); // first snapshot after the beat
        while (lo < hi)
        {
            const auto mid = (lo + hi) / 2;
            if (snaps[mid].beat <= beat)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0)
        {
            const auto& snap = snaps[lo - 1];
            for (const auto& m : snap.messages)
                state.apply (m);
            cursor = snap.eventIndex;
        }

        const auto& events = schedule.events;
        while (cursor < events.size() && events[(size_t) cursor].beat < beat - beatTolerance)
        {
            const auto& m = events[(size_t) cursor].message;
            state.apply (m.getRawData(), m.getRawDataSize());
            ++cursor;
        }

        applyNoteEndsAt (events, (size_t) cursor, beat, state);
        state.forEachChaseMessage (emit);
        return cursor;
    }
};

} // namespace orvel::song
