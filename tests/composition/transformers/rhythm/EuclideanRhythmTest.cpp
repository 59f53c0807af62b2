/*
 * Checks a node that repeats the latest held note in a rhythm whose hits are spread as evenly as
 * possible over a number of steps. Steps, hits and rotation are plain fields; after changing them
 * directly a caller runs rebuildPattern, whereas restoreState rebuilds by itself. Ticks from the
 * NoteSink then move an index through the pattern and play the hits. The tests first compare
 * patterns with known ones and check their evenness, then cover playing, odd step lengths, reset
 * and the limits put on restored settings.
 */
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>

namespace euclideanRhythmTest
{

using orvel::EuclideanRhythm;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
// Turns the flags into ascending step indices, which the evenness test relies on when it takes the
// first and the following hit.
std::vector<int> hitSteps (const std::vector<bool>& pattern)
{
    std::vector<int> steps;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i])
            steps.push_back ((int) i);
    return steps;
}

struct DistributionCase
{
    const char* name;
    int steps;
    int hits;
    int rotation;
    // Kept apart from the hits because indices don't show rests: eight rests and an empty pattern
    // both have no hits, but their lengths are 8 and 0.
    size_t expectedLength;
    std::vector<int> expectedHits;
};

void PrintTo (const DistributionCase& c, std::ostream* os) { *os << c.name; }

// The published Euclidean patterns: E(3,8) x..x..x., E(5,8) x.xx.xx., E(7,16) x..x.x.x..x.x.x.,
// E(5,12) x..x.x..x.x., E(3,4) xxx., E(2,5) x.x..
const std::vector<DistributionCase> distributionCases {
    { "E3of8", 8, 3, 0, 8, { 0, 3, 6 } },
    { "E5of8", 8, 5, 0, 8, { 0, 2, 3, 5, 6 } },
    { "E7of16", 16, 7, 0, 16, { 0, 3, 5, 7, 10, 12, 14 } },
    { "E5of12", 12, 5, 0, 12, { 0, 3, 5, 8, 10 } },
    { "E3of4", 4, 3, 0, 4, { 0, 1, 2 } },
    { "E2of5", 5, 2, 0, 5, { 0, 2 } },
    { "E3of8Rotated1", 8, 3, 1, 8, { 2, 5, 7 } },
    { "E3of8Rotated9IsRotated1", 8, 3, 9, 8, { 2, 5, 7 } },
    { "E2of5Rotated1", 5, 2, 1, 5, { 1, 4 } },
    { "E5of8Rotated3", 8, 5, 3, 8, { 0, 2, 3, 5, 7 } },
    { "NegativeRotationLeavesItUnrotated", 8, 3, -1, 8, { 0, 3, 6 } },
    { "ZeroHitsAreRests", 8, 0, 0, 8, {} },
    { "AllHits", 4, 4, 0, 4, { 0, 1, 2, 3 } },
    { "MoreHitsThanSteps", 3, 7, 0, 3, { 0, 1, 2 } },
    { "ZeroStepsEmpty", 0, 3, 2, 0, {} },
    { "NegativeStepsEmpty", -5, 2, 0, 0, {} },
};

class EuclideanDistribution : public ::testing::TestWithParam<DistributionCase> {};

TEST_P (EuclideanDistribution, MatchesThePublishedPattern)
{
    const auto& c = GetParam();
    EuclideanRhythm node;
    node.steps = c.steps;
    node.hits = c.hits;
    node.rotation = c.rotation;
    // Assigning the fields does not touch the stored pattern; without this call the node would
    // still hold its initial one.
    node.rebuildPattern();

    EXPECT_EQ (node.getPattern().size(), c.expectedLength);
    EXPECT_EQ (hitSteps (node.getPattern()), c.expectedHits);
}

INSTANTIATE_TEST_SUITE_P (EuclideanRhythm, EuclideanDistribution, ::testing::ValuesIn (distributionCases),
                          orvel::test::caseName<DistributionCase>);

TEST (EuclideanRhythm, EveryDistributionHasTheRightCountsAndEvenSpacing)
{
    // Every pair up to 32 steps is tried, 528 in all. Hits start at 1, because with none there
    // would be no first hit to look at.
    for (int n = 1; n <= 32; ++n)
    {
        for (int k = 1; k <= n; ++k)
        {
            const auto pattern = EuclideanRhythm::distributeHits (n, k);
            const auto hits = hitSteps (pattern);
            ASSERT_EQ ((int) pattern.size(), n) << k << "/" << n;
            // Has to stop the test on a mismatch, since an empty list would make the front() calls
            // below undefined.
            ASSERT_EQ ((int) hits.size(), k) << k << "/" << n;
            EXPECT_EQ (hits.front(), 0) << k << "/" << n;

            // As even as possible: the gaps between hits (around the loop) differ by at most one.
            int shortest = n, longest = 0;
            for (size_t i = 0; i < hits.size(); ++i)
            {
                // The gap after the last hit runs round the loop to the first one in the next
                // pass. For hits 0, 3, 6 of 8 it is 0 + 8 - 6 = 2, against 3 and 3 for the others.
                const int next = i + 1 < hits.size() ? hits[i + 1] : hits.front() + n;
                shortest = std::min (shortest, next - hits[i]);
                longest = std::max (longest, next - hits[i]);
            }
            EXPECT_LE (longest - shortest, 1) << k << "/" << n;
        }
    }
}

TEST (EuclideanRhythm, NewNodeHoldsThreeOverEight)
{
    EuclideanRhythm node;
    EXPECT_EQ (hitSteps (node.getPattern()), (std::vector<int> { 0, 3, 6 }));
    EXPECT_EQ (node.getSummaryText(), "3/8");
    EXPECT_FALSE (node.usesRandomness());
}

//==============================================================================
TEST (EuclideanRhythm, HeldNotePlaysOnTheHitSteps)
{
    EuclideanRhythm node;
    NoteSink sink (node);
    auto held = makeNote (true, 64, 3, 0.5f);
    held.aftertouch = 0.25f;
    node.receiveNoteEvent (held);
    EXPECT_TRUE (sink.events.empty());

    // Steps 0..3 of x..x..x. in four ticks of one step each: hits on the first and the fourth.
    sink.tickRepeatedly (4, 0.5);
    ASSERT_EQ (sink.noteOnPitches(), (std::vector<int> { 64, 64 }));

    std::vector<double> onBeats, offBeats;
    for (size_t i = 0; i < sink.events.size(); ++i)
    {
        // Events and beats run in parallel, one beat position per event. Three events are expected
        // here, since the second note-off is due at 2.4, after the last tick.
        const auto& e = sink.events[i];
        EXPECT_EQ (e.pitch, 64);
        EXPECT_EQ (e.channel, 3);
        EXPECT_FLOAT_EQ (e.velocity, 0.5f);
        EXPECT_FLOAT_EQ (e.aftertouch, 0.25f);
        EXPECT_DOUBLE_EQ (e.duration, 0.4);
        (e.isNoteOn ? onBeats : offBeats).push_back (sink.beats[i]);
    }
    // A step sounds when its length has elapsed, so step 0 falls at 0.5 and step 3 at 2.0.
    // Multiples of 0.5 are exact in binary, which allows an exact comparison.
    EXPECT_EQ (onBeats, (std::vector<double> { 0.5, 2.0 }));
    EXPECT_EQ (offBeats, (std::vector<double> { 1.0 })) << "0.4 beats later, at the next tick";
}

TEST (EuclideanRhythm, LatestNoteOnPlaysAndAnyNoteOffStops)
{
    EuclideanRhythm node;
    // Eight hits over the default eight steps make each step sound, so a missing note can't be
    // mistaken for a rest.
    node.hits = 8;
    node.rebuildPattern();
    NoteSink sink (node);

    node.receiveNoteEvent (makeNote (true, 60));
    sink.tick (0.5);
    // The second key replaces the first without any note-off in between.
    node.receiveNoteEvent (makeNote (true, 67));
    sink.tick (0.5);
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 60, 67 }));

    node.receiveNoteEvent (makeNote (false, 60, 2));   // the first key, another channel
    // The rhythm stops although 67, the note being played, was not the one released: there is no
    // fallback to another held key.
    EXPECT_FALSE (node.isActive());
    sink.tickRepeatedly (4, 0.5);
    EXPECT_EQ (sink.noteOnPitches().size(), 2u);
}

TEST (EuclideanRhythm, ZeroHitsRunSilentlyAndZeroStepsPlayNothing)
{
    // Eight steps without hits give a pattern of rests that is walked in silence; zero steps give
    // an empty pattern, which has no valid index at all.
    for (const int steps : { 8, 0 })
    {
        EuclideanRhythm node;
        node.steps = steps;
        node.hits = 0;
        node.rebuildPattern();
        NoteSink sink (node);
        node.receiveNoteEvent (makeNote (true, 60));
        sink.tickRepeatedly (16, 0.5);
        EXPECT_TRUE (sink.events.empty()) << steps << " steps";
    }
}

TEST (EuclideanRhythm, ShortenedPatternContinuesWithoutReadingPastItsEnd)
{
    EuclideanRhythm node;
    node.hits = 8;
    node.rebuildPattern();
    NoteSink sink (node);
    node.receiveNoteEvent (makeNote (true, 60));
    sink.tickRepeatedly (7, 0.5);   // index 7 of 8

    node.steps = 3;
    node.hits = 1;
    node.rebuildPattern();   // x..
    sink.clear();
    sink.tickRepeatedly (6, 0.5);
    // The index continues at 7 mod 3 = 1: rest, rest, hit, rest, rest, hit.
    std::vector<double> onBeats;
    // The note struck at 3.5 is released after the sink was cleared, so note-offs have to be
    // filtered out. The sink's beat count goes on across clear(): the six ticks fall at 4.0 to
    // 6.5, and the third and sixth are hits.
    for (size_t i = 0; i < sink.events.size(); ++i)
        if (sink.events[i].isNoteOn)
            onBeats.push_back (sink.beats[i]);
    EXPECT_EQ (onBeats, (std::vector<double> { 5.0, 6.5 }));
}

struct StepLengthCase
{
    const char* name;
    double stepLength;
};

void PrintTo (const StepLengthCase& c, std::ostream* os) { *os << c.name; }

// Each of these breaks a loop that subtracts step lengths in its own way: zero uses up no beats, a
// negative length adds some, NaN makes ordered comparisons false, and infinity is never reached.
const std::vector<StepLengthCase> badStepLengths {
    { "Zero", 0.0 },
    { "Negative", -0.5 },
    { "NotANumber", std::numeric_limits<double>::quiet_NaN() },
    { "Infinite", std::numeric_limits<double>::infinity() },
};

class EuclideanBadStepLength : public ::testing::TestWithParam<StepLengthCase> {};

TEST_P (EuclideanBadStepLength, StandsStillInsteadOfLooping)
{
    EuclideanRhythm node;
    node.hits = 8;
    node.rebuildPattern();
    node.stepLength = GetParam().stepLength;
    NoteSink sink (node);
    node.receiveNoteEvent (makeNote (true, 60));

    sink.tick (4.0);
    EXPECT_TRUE (sink.events.empty());

    node.stepLength = 0.5;
    // One beat at 0.5 per step gives two notes. With the four earlier beats kept, there would be
    // ten.
    sink.tick (1.0);
    EXPECT_EQ (sink.noteOnPitches().size(), 2u) << "the beats of the bad setting were not stored up";
}

INSTANTIATE_TEST_SUITE_P (EuclideanRhythm, EuclideanBadStepLength, ::testing::ValuesIn (badStepLengths),
                          orvel::test::caseName<StepLengthCase>);

TEST (EuclideanRhythm, DisabledPassesNotesThroughAndPlaysNothing)
{
    EuclideanRhythm node;
    node.enabled = false;
    NoteSink sink (node);
    node.receiveNoteEvent (makeNote (true, 60));
    // Eight default steps go by in silence: while disabled, the note is forwarded but not taken as
    // the one to repeat.
    sink.tick (4.0);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+60c1" }));
}

TEST (EuclideanRhythm, ResetStopsTheRhythmAndRestartsThePattern)
{
    EuclideanRhythm node;
    NoteSink sink (node);
    node.receiveNoteEvent (makeNote (true, 60));
    // Plays step 0, a hit, and step 1, a rest, so the next index would be 2, another rest. That is
    // why a note on the first tick after the reset proves a restart from step 0.
    sink.tickRepeatedly (2, 0.5);
    node.reset();
    sink.tick (4.0);
    EXPECT_EQ (sink.noteOnPitches().size(), 1u);

    node.receiveNoteEvent (makeNote (true, 62));
    sink.clear();
    sink.tick (0.5);   // step 0 again: a hit
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 62 }));
}

//==============================================================================
TEST (EuclideanRhythm, SummaryShowsHitsStepsAndRotation)
{
    EuclideanRhythm node;
    node.hits = 5;
    node.steps = 16;
    node.rotation = 2;
    // The summary reads the fields directly, so no rebuild is needed here. Rotation is shown only
    // when it isn't zero; a new node reads just "3/8".
    EXPECT_EQ (node.getSummaryText(), "5/16 r2");
}

TEST (EuclideanRhythm, SettingsRoundTripThroughXml)
{
    EuclideanRhythm original;
    original.steps = 12;
    original.hits = 5;
    original.rotation = 4;
    original.stepLength = 0.25;
    // Brings the original's pattern in line with its fields, otherwise the comparison of patterns
    // at the end would fail.
    original.rebuildPattern();

    EuclideanRhythm restored;
    restored.restoreState (orvel::test::throughXml (original.saveState()));
    EXPECT_EQ (restored.steps, 12);
    EXPECT_EQ (restored.hits, 5);
    EXPECT_EQ (restored.rotation, 4);
    EXPECT_DOUBLE_EQ (restored.stepLength, 0.25);
    EXPECT_EQ (restored.getPattern(), original.getPattern());
}

struct RestoreCase
{
    const char* name;
    int steps, hits, rotation;
    double stepLength;
    int expectedSteps, expectedHits, expectedRotation;
    double expectedStepLength;
};

void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.name; }

// The limits depend on each other: steps are brought into 1 to 32 first, then hits into 0 to
// steps, and rotation is taken modulo steps, 35 mod 8 = 3. Starting with the steps also ensures
// the modulo has no zero divisor.
const std::vector<RestoreCase> restoreCases {
    { "HugeStepsCut", INT_MAX, 3, 0, 0.5, 32, 3, 0, 0.5 },
    { "ZeroStepsRaised", 0, 0, 0, 0.5, 1, 0, 0, 0.5 },
    { "HitsKeptWithinSteps", 8, 100, 0, 0.5, 8, 8, 0, 0.5 },
    { "NegativeHitsRaised", 8, -2, 0, 0.5, 8, 0, 0, 0.5 },
    { "RotationTakenModuloSteps", 8, 3, 35, 0.5, 8, 3, 3, 0.5 },
    { "ZeroStepLengthRaised", 8, 3, 0, 0.0, 8, 3, 0, 0.0625 },
    { "NegativeStepLengthRaised", 8, 3, 0, -2.0, 8, 3, 0, 0.0625 },
    { "TinyStepLengthRaised", 8, 3, 0, 1e-300, 8, 3, 0, 0.0625 },
};

class EuclideanRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P (EuclideanRestore, KeepsSavedValuesToTheEditorsRanges)
{
    const auto& c = GetParam();
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("steps", c.steps, nullptr);
    tree.setProperty ("hits", c.hits, nullptr);
    tree.setProperty ("rotation", c.rotation, nullptr);
    tree.setProperty ("stepLength", c.stepLength, nullptr);

    EuclideanRhythm node;
    node.restoreState (tree);
    EXPECT_EQ (node.steps, c.expectedSteps);
    EXPECT_EQ (node.hits, c.expectedHits);
    EXPECT_EQ (node.rotation, c.expectedRotation);
    EXPECT_DOUBLE_EQ (node.stepLength, c.expectedStepLength);
    EXPECT_EQ (node.getPattern().size(), (size_t) c.expectedSteps);

    // Playing a restored node ends: at most one step per step length.
    NoteSink sink (node);
    node.receiveNoteEvent (makeNote (true, 60));
    sink.tick (1.0);
    // Rests only lower the count, so this is an upper bound: 16 notes at the shortest length of
    // 0.0625, and 2 at 0.5.
    EXPECT_LE (sink.noteOnPitches().size(), (size_t) std::ceil (1.0 / c.expectedStepLength));
}

INSTANTIATE_TEST_SUITE_P (EuclideanRhythm, EuclideanRestore, ::testing::ValuesIn (restoreCases),
                          orvel::test::caseName<RestoreCase>);

} // namespace

} // namespace euclideanRhythmTest
