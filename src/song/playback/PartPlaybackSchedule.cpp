/*
 * Brings a schedule's events and live ranges into the sorted, bounded form the binary searches
 * rely on, then builds the chase snapshots from the result. The lookups check nothing themselves,
 * so prepare() has to run before them.
 */
#include "song/playback/PartPlaybackSchedule.h"

#include "song/playback/SongMidiChase.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

void PartPlaybackSchedule::prepare()
{
    if (! std::isfinite (endBeat) || endBeat < 0.0)
        endBeat = 0.0;

    events.erase (std::remove_if (events.begin(), events.end(),
                                  [this] (const SongTimedEvent& e)
                                  { return ! std::isfinite (e.beat) || e.beat < 0.0 || e.beat > endBeat; }),
                  events.end());
    // Stable, so messages at the same beat keep the order they were added in.
    std::stable_sort (events.begin(), events.end(),
                      [] (const SongTimedEvent& a, const SongTimedEvent& b) { return a.beat < b.beat; });

    std::vector<SongLiveRange> ranges;
    ranges.reserve (liveRanges.size());
    for (auto r : liveRanges)
    {
        if (! std::isfinite (r.start) || ! std::isfinite (r.end))
            continue;
        r.start = std::clamp (r.start, 0.0, endBeat);
        r.end = std::clamp (r.end, 0.0, endBeat);
        if (r.end > r.start)
            ranges.push_back (r);
    }
    std::stable_sort (ranges.begin(), ranges.end(),
                      [] (const SongLiveRange& a, const SongLiveRange& b) { return a.start < b.start; });
    liveRanges.clear();
    for (const auto& r : ranges)
    {
        // Touching counts as overlapping: 0..4 and 4..8 become 0..8. The max keeps 0..8 whole when
        // 2..3 follows it.
        if (! liveRanges.empty() && r.start <= liveRanges.back().end)
            liveRanges.back().end = std::max (liveRanges.back().end, r.end);
        else
            liveRanges.push_back (r);
    }

    // Comes last, since a snapshot's event index refers to the sorted list.
    SongMidiChase::buildSnapshots (*this, snapshotIntervalBeats);
}

int PartPlaybackSchedule::findNextLiveRange (double beat) const noexcept
{
    const auto it = std::upper_bound (liveRanges.begin(), liveRanges.end(), beat,
                                      [] (double b, const SongLiveRange& r) { return b < r.start; });
    return (int) (it - liveRanges.begin());
}

int PartPlaybackSchedule::findLiveRange (double beat) const noexcept
{
    // Prepared ranges are disjoint, so only the last one starting at or before the beat can hold
    // it. With 0..4 and 8..12, beat 5 gives next = 1, fails 5 < 4 and returns -1.
    const int next = findNextLiveRange (beat);
    if (next > 0 && beat < liveRanges[(size_t) next - 1].end)
        return next - 1;
    return -1;
}

std::uint64_t PartPlaybackSchedule::findFirstEventAtOrAfter (double beat) const noexcept
{
    const auto it = std::lower_bound (events.begin(), events.end(), beat,
                                      [] (const SongTimedEvent& e, double b) { return e.beat < b; });
    return (std::uint64_t) (it - events.begin());
}

} // namespace orvel::song
