// The Song view's snap grid: the beats of each snap box entry and how pointer beats round to it.

#include "ui/song/SongSnap.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvel::test::songSnapTest
{

// Checks the snap arithmetic with plain numbers, from a snap box id to a grid in beats, from a
// grid to a rounded beat, and from a grid to a cursor step. A grid of 0 stands for snapping off
// throughout.
TEST (SongSnap, EachBoxEntryHasItsGridAndOutOfRangeIdsFallToTheEnds)
{
    struct Case
    {
        int id, beatsPerBar;
        double beats;
    };
    // Id 1 is a whole bar, so it follows the beats per bar, with 0 treated as 4. Ids below 1 act
    // as 1 and ids above 6 act as 6.
    for (const auto& c : { Case { 1, 4, 4.0 }, Case { 1, 3, 3.0 }, Case { 1, 0, 4.0 }, Case { 2, 4, 1.0 }, Case { 3, 4, 0.5 },
                           Case { 4, 4, 0.25 }, Case { 5, 4, 0.125 }, Case { 6, 4, 0.0 }, Case { 0, 7, 7.0 }, Case { -3, 4, 4.0 },
                           Case { 7, 4, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.id) + " in " + juce::String (c.beatsPerBar));
        EXPECT_DOUBLE_EQ (SongSnap::beatsForId (c.id, c.beatsPerBar), c.beats);
    }
}

TEST (SongSnap, BeatsRoundToTheGridHalvesAwayFromZeroUnlessFreeAndNeverBelowZero)
{
    struct Case
    {
        double beat, grid;
        bool free;
        double expected;
    };
    // 6.1 on a grid of 4 is 1.525 steps and goes up to 8, while 5.9 is 1.475 steps and goes down
    // to 4. Negative beats end at 0 even when free, and NaN gives 0.
    for (const auto& c : { Case { 5.3, 1.0, false, 5.0 }, Case { 5.5, 1.0, false, 6.0 }, Case { 5.3, 1.0, true, 5.3 },
                           Case { 6.1, 4.0, false, 8.0 }, Case { 5.9, 4.0, false, 4.0 }, Case { 0.3, 0.25, false, 0.25 },
                           Case { 2.7, 0.0, false, 2.7 }, Case { -0.4, 1.0, false, 0.0 }, Case { -0.6, 1.0, false, 0.0 },
                           Case { -2.0, 0.0, true, 0.0 }, Case { std::numeric_limits<double>::quiet_NaN(), 1.0, false, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.beat) + " on " + juce::String (c.grid) + (c.free ? " free" : ""));
        EXPECT_DOUBLE_EQ (SongSnap::snap (c.beat, c.grid, c.free), c.expected);
    }
}

TEST (SongSnap, TheCursorStepsByTheGridOrOneBeatWithSnappingOff)
{
    EXPECT_DOUBLE_EQ (SongSnap::cursorStep (0.25), 0.25);
    EXPECT_DOUBLE_EQ (SongSnap::cursorStep (4.0), 4.0);
    // A step of 0 would leave the arrow keys without effect, hence the fallback to one beat.
    EXPECT_DOUBLE_EQ (SongSnap::cursorStep (0.0), 1.0);
}

} // namespace orvel::test::songSnapTest
