/*
 * Checks the conversion between beats and seconds for constant, stepped and ramped tempos against
 * values worked out by hand. Each table row is run in both directions, so its seconds must be the
 * exact counterpart of its beat.
 */
#include "song/automation/SongTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::songTimelineTest
{

using song::SongTempoPointMap;
using song::SongTimeline;

TEST (SongTimeline, SecondsAndBeatsUnderStepsAndRamps)
{
    struct Case
    {
        const char* name;
        SongTimeline timeline;
        double beat;
        double seconds;
        double bpm;
    };
    // A true flag holds the tempo until the next point, while false ramps towards it.
    const SongTempoPointMap steps ({ { 0.0, 120.0, true }, { 8.0, 240.0, true } });
    // 120 to 240 BPM linearly over beats 0..8: 15 BPM per beat, 60 / 15 x ln 2 seconds.
    const SongTempoPointMap ramp ({ { 0.0, 120.0, false }, { 8.0, 240.0, true } });
    const SongTempoPointMap late ({ { 4.0, 90.0, true } });
    // Over the step, beat 12 is 8 beats at 120 BPM (4 s) plus 4 at 240 (1 s), so 5 s. A tempo of 5
    // is raised to 20, making one beat 3 s, and NaN falls back to 120.
    const Case cases[] = {
        { "constant", SongTimeline (120.0), 32.0, 16.0, 120.0 },
        { "constant below the floor", SongTimeline (5.0), 1.0, 3.0, 20.0 },
        { "not finite", SongTimeline (std::numeric_limits<double>::quiet_NaN()), 2.0, 1.0, 120.0 },
        { "before the step", SongTimeline (steps), 6.0, 3.0, 120.0 },
        { "after the step", SongTimeline (steps), 12.0, 5.0, 240.0 },
        { "inside the ramp", SongTimeline (ramp), 4.0, 4.0 * std::log (1.5), 180.0 },
        { "after the ramp", SongTimeline (ramp), 16.0, 4.0 * std::log (2.0) + 2.0, 240.0 },
        { "before the first point", SongTimeline (late), 2.0, 2.0 * 60.0 / 90.0, 90.0 },
        { "an empty map", SongTimeline (SongTempoPointMap()), 4.0, 2.0, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (c.timeline.secondsAtBeat (c.beat), c.seconds, 1.0e-9);
        EXPECT_NEAR (c.timeline.beatAtSeconds (c.seconds), c.beat, 1.0e-9);
        EXPECT_NEAR (c.timeline.bpmAtBeat (c.beat), c.bpm, 1.0e-9);
        // Negative beats and NaN seconds give exactly 0 and do not extrapolate or spread.
        EXPECT_EQ (c.timeline.secondsAtBeat (-1.0), 0.0);
        EXPECT_EQ (c.timeline.beatAtSeconds (std::numeric_limits<double>::quiet_NaN()), 0.0);
    }
    // Halfway up the ramp the maximum is 120 + 4 x 15 = 180. In the stepped map, the point at beat
    // 8 does not count when asking up to 7.
    EXPECT_NEAR (SongTimeline (ramp).maxBpmUpTo (4.0), 180.0, 1.0e-9);
    EXPECT_NEAR (SongTimeline (steps).maxBpmUpTo (100.0), 240.0, 1.0e-9);
    EXPECT_NEAR (SongTimeline (steps).maxBpmUpTo (7.0), 120.0, 1.0e-9);
}

} // namespace orvel::test::songTimelineTest
