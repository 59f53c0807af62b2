/*
 * Replays sorted events into a chase state and lists what they leave behind, either for one beat
 * or as snapshots at regular beats. The snapshots let a later chase start near its beat instead of
 * replaying from the first event.
 */
#include "song/playback/SongMidiChase.h"

#include <cmath>
#include <memory>

namespace orvel::song
{

std::vector<ShortMidiMessage> SongMidiChase::chaseMessagesAt (const std::vector<SongTimedEvent>& events, double beat)
{
    auto state = std::make_unique<SongChaseState>();
    size_t next = 0;
    for (; next < events.size() && events[next].beat < beat - beatTolerance; ++next)
        state->apply (events[next].message.getRawData(), events[next].message.getRawDataSize());
    applyNoteEndsAt (events, next, beat, *state);
    return state->getChaseMessages();
}

double SongMidiChase::snapshotInterval (double endBeat, double requestedInterval) noexcept
{
    const double requested = std::isfinite (requestedInterval) ? std::max (1.0, requestedInterval) : 16.0;
    const double end = std::isfinite (endBeat) ? std::max (0.0, endBeat) : 0.0;
    // Long material widens the spacing: an end of 131072 beats with 16 requested gives 131072 /
    // 4096 = 32.
    return std::max (requested, end / 4096.0);
}

void SongMidiChase::buildSnapshots (PartPlaybackSchedule& schedule, double requestedInterval)
{
    schedule.snapshots.clear();
    const double interval = snapshotInterval (schedule.endBeat, requestedInterval);
    auto state = std::make_unique<SongChaseState>();
    const auto& events = schedule.events;
    size_t applied = 0;

    for (std::int64_t k = 0;; ++k)
    {
        // Multiplying, instead of adding the interval repeatedly, keeps rounding errors from
        // building up.
        const double beat = (double) k * interval;
        if (beat > schedule.endBeat)
            break;
        // Events exactly at the snapshot beat stay out, and the stored index points at the first
        // of them, where a chase resumes.
        while (applied < events.size() && events[applied].beat < beat)
        {
            state->apply (events[applied].message.getRawData(), events[applied].message.getRawDataSize());
            ++applied;
        }
        schedule.snapshots.push_back ({ beat, (std::uint64_t) applied, state->getChaseMessages() });
    }
}

} // namespace orvel::song
