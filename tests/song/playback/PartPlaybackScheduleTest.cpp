/*
 * Tests what prepare() makes of a schedule filled with unsorted events and live ranges, and what
 * the beat lookups answer afterwards. endBeat has to be set before prepare(), as it bounds both
 * lists, and the lookups here run on the sorted result.
 */
#include "song/playback/PartPlaybackSchedule.h"

#include <gtest/gtest.h>

#include <limits>

namespace partPlaybackScheduleTest
{

using namespace orvel::song;

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The note number serves as a label that tells events apart after sorting, even two on the same
// beat.
SongTimedEvent note (double beat, int n) { return { beat, juce::MidiMessage::noteOn (1, n, (juce::uint8) 100) }; }
} // namespace

TEST (PartPlaybackSchedule, PrepareDropsEventsThatCannotPlayAndSortsTheRestStably)
{
    PartPlaybackSchedule s;
    s.endBeat = 8.0;
    s.events = { note (4, 1), note (nan, 2), note (1, 3), note (-0.5, 4), note (8.0, 5), note (8.5, 6),
                 note (inf, 7), note (1, 8), note (0, 9) };
    s.prepare();

    std::vector<int> order;
    for (const auto& e : s.events)
        order.push_back (e.message.getNoteNumber());
    // Note 5, exactly on endBeat, is kept, while the events at -0.5 and 8.5 are dropped, not moved
    // to the edge.
    EXPECT_EQ (order, (std::vector<int> { 9, 3, 8, 1, 5 })); // equal beats keep their order
    EXPECT_EQ (s.findFirstEventAtOrAfter (1.0), 1u);
    EXPECT_EQ (s.findFirstEventAtOrAfter (1.5), 3u);
    // Past the last event the answer is the event count, which is not a readable index.
    EXPECT_EQ (s.findFirstEventAtOrAfter (9.0), 5u);
}

TEST (PartPlaybackSchedule, PrepareClampsSortsAndMergesLiveRanges)
{
    struct Case
    {
        const char* name;
        std::vector<SongLiveRange> given;
        std::vector<SongLiveRange> expected;
    };
    // Finite ends are clamped, but a non-finite one drops the whole range: { 1, inf } does not
    // become { 1, 10 }. Nothing of { 12, 14 } lies inside the song.
    const std::vector<Case> cases {
        { "sorted and merged when touching or overlapping", { { 6, 7 }, { 1, 2 }, { 2, 3 }, { 2.5, 4 } }, { { 1, 4 }, { 6, 7 } } },
        { "clamped to the song", { { -3, 1 }, { 9, 20 } }, { { 0, 1 }, { 9, 10 } } },
        { "inverted, empty and broken ones dropped", { { 5, 4 }, { 3, 3 }, { nan, 2 }, { 1, inf }, { 12, 14 } }, {} },
        { "a range inside another disappears into it", { { 2, 8 }, { 3, 4 } }, { { 2, 8 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PartPlaybackSchedule s;
        s.endBeat = 10.0;
        s.liveRanges = c.given;
        s.prepare();
        ASSERT_EQ (s.liveRanges.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ (s.liveRanges[i].start, c.expected[i].start);
            EXPECT_EQ (s.liveRanges[i].end, c.expected[i].end);
        }
    }
}

TEST (PartPlaybackSchedule, LiveRangeLookupsFindTheHoldingAndTheNextRange)
{
    PartPlaybackSchedule s;
    s.endBeat = 20.0;
    s.liveRanges = { { 2, 4 }, { 8, 10 } };
    s.prepare();
    struct Case
    {
        double beat;
        int holding, next;
    };
    // A range holds its start but not its end, so beat 4 is outside { 2, 4 }. The next range
    // starts strictly after the beat: beat 2 gives 1, not 0. No holding range is -1; no next range
    // is the count, here 2.
    for (const auto& c : { Case { 0, -1, 0 }, Case { 2, 0, 1 }, Case { 3.99, 0, 1 }, Case { 4, -1, 1 }, Case { 9, 1, 2 },
                           Case { 10, -1, 2 } })
    {
        SCOPED_TRACE (c.beat);
        EXPECT_EQ (s.findLiveRange (c.beat), c.holding);
        EXPECT_EQ (s.findNextLiveRange (c.beat), c.next);
    }
}

TEST (PartPlaybackSchedule, ABrokenEndBecomesZeroAndKeepsOnlyEventsAtZero)
{
    for (const double end : { nan, -4.0, -inf })
    {
        PartPlaybackSchedule s;
        s.endBeat = end;
        s.events = { note (0, 1), note (0.5, 2) };
        s.prepare();
        EXPECT_EQ (s.endBeat, 0.0);
        // The event at beat 0 lies on the corrected end itself and so stays.
        ASSERT_EQ (s.events.size(), 1u);
        EXPECT_EQ (s.snapshots.size(), 1u);
    }
}

} // namespace partPlaybackScheduleTest
