/*
 * Checks how three starting points, Open, Balanced and Dense, are built from the live settings and
 * a take's measured loudness. The loudness sets the maximizer drive, while each row brings fixed
 * values for release and glue. One test covers the drives, one the fixed values and everything
 * that must stay untouched, and one the module locks, which override both.
 */
#include "mastering/offline/MasteringCandidate.h"

#include <gtest/gtest.h>

#include <limits>

namespace masteringCandidateTest
{

using namespace orvel::mastering;

namespace
{
// Fills in just the loudness and the error, the two inputs varied by these tests.
TakeAnalysis analysisAt (float integratedLufs, const char* error = "")
{
    TakeAnalysis analysis;
    analysis.error = error;
    analysis.meter.integratedLufs = integratedLufs;
    return analysis;
}
} // namespace

TEST (MasteringCandidates, DrivesFollowTheMeasuredLoudness)
{
    struct Case
    {
        const char* name;
        TakeAnalysis analysis;
        std::array<float, 3> drives;
    };
    // The drives are the distance from the measured loudness to -16, -13 and -10 LUFS, held
    // between 0 and 9 dB. At -20 LUFS that is 4, 7 and 10, with the last bounded to 9. An error, a
    // very low reading or NaN gives the fixed drives 0, 2 and 4 instead, even if the loudness next
    // to the error looks usable.
    const Case cases[] = {
        { "-20 LUFS", analysisAt (-20.0f), { 4.0f, 7.0f, 9.0f } },
        { "-19 LUFS: Dense reaches the bound", analysisAt (-19.0f), { 3.0f, 6.0f, 9.0f } },
        { "-30 LUFS: all bounded", analysisAt (-30.0f), { 9.0f, 9.0f, 9.0f } },
        { "-8 LUFS: never negative", analysisAt (-8.0f), { 0.0f, 0.0f, 0.0f } },
        { "an analysis error", analysisAt (-20.0f, "Cancelled."), { 0.0f, 2.0f, 4.0f } },
        { "-69 LUFS is not usable", analysisAt (-69.0f), { 0.0f, 2.0f, 4.0f } },
        { "silence", analysisAt (-100.0f), { 0.0f, 2.0f, 4.0f } },
        { "NaN", analysisAt (std::numeric_limits<float>::quiet_NaN()), { 0.0f, 2.0f, 4.0f } },
    };
    const auto live = defaultState();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto candidates = buildCandidates (live, c.analysis);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ (candidates[i].state.maximizer.drive, c.drives[i]) << candidates[i].name;
            EXPECT_TRUE (candidates[i].state.enabled[moduleMaximizer]);
        }
    }
}

TEST (MasteringCandidates, RowsSetReleaseAndGlueAndKeepEverythingElse)
{
    auto live = defaultState();
    // These values differ from what a candidate might reset them to, so a lost live setting shows
    // up. The EQ lock must not hold back the maximizer or glue values.
    live.enabled[moduleMaximizer] = false;
    live.maximizer.ceiling = -2.5f;
    live.maximizer.stereoLink = 0.4f;
    live.glue.threshold = -31.0f;
    live.enabled[moduleColor] = true;
    live.locked[moduleEQ] = true;

    struct Row
    {
        const char* name;
        float release;
        bool dynamics;
        float ratio, attack, range;
    };
    // Open switches Dynamics off but still sets its glue values, so they are checked in all three
    // rows.
    const Row rows[] = {
        { "Open", 220.0f, false, 1.2f, 30.0f, 1.0f },
        { "Balanced", 150.0f, true, 1.2f, 30.0f, 1.0f },
        { "Dense", 100.0f, true, 1.5f, 30.0f, 2.0f },
    };
    const auto candidates = buildCandidates (live, analysisAt (-14.0f));
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& c = candidates[i];
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (c.name, juce::String (rows[i].name));
        EXPECT_EQ (c.description, juce::String ("A bounded starting point from the measured take. Module locks are "
                                                "preserved; audition the rendered result at matched loudness."));
        EXPECT_FLOAT_EQ (c.state.maximizer.release, rows[i].release);
        EXPECT_EQ (c.state.enabled[moduleDynamics], rows[i].dynamics);
        EXPECT_FLOAT_EQ (c.state.glue.ratio, rows[i].ratio);
        EXPECT_FLOAT_EQ (c.state.glue.attack, rows[i].attack);
        EXPECT_FLOAT_EQ (c.state.glue.range, rows[i].range);

        // Everything the row does not name stays as the live settings have it.
        auto expected = c.state;
        expected.enabled[moduleMaximizer] = live.enabled[moduleMaximizer];
        expected.enabled[moduleDynamics] = live.enabled[moduleDynamics];
        expected.maximizer.drive = live.maximizer.drive;
        expected.maximizer.release = live.maximizer.release;
        expected.glue.ratio = live.glue.ratio;
        expected.glue.attack = live.glue.attack;
        expected.glue.range = live.glue.range;
        // The fields a row may change were put back above, so any remaining difference is an
        // unwanted change. A new field set by the rows must be restored there too.
        EXPECT_TRUE (expected == live);
    }
}

TEST (MasteringCandidates, LockedModulesKeepTheirLiveValues)
{
    auto live = defaultState();
    live.enabled[moduleMaximizer] = false;
    live.maximizer.drive = 1.5f;
    live.maximizer.release = 333.0f;
    live.enabled[moduleDynamics] = true;
    live.glue.ratio = 3.0f;
    live.glue.attack = 5.0f;
    live.glue.range = 6.0f;
    live.locked[moduleMaximizer] = true;
    live.locked[moduleDynamics] = true;
    const auto before = live;

    // One analysis gives measured drives and the other the fixed ones, so the locks are tested on
    // both paths.
    for (const auto& analysis : { analysisAt (-20.0f), analysisAt (-100.0f) })
        for (const auto& c : buildCandidates (live, analysis))
        {
            SCOPED_TRACE (c.name);
            EXPECT_TRUE (c.state == live); // "Open" leaves the locked Dynamics on
        }
    EXPECT_TRUE (live == before);
}

} // namespace masteringCandidateTest
