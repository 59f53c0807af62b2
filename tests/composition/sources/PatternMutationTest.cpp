/*
 * Checks the mutation pass that rewrites a Pattern's notes when its first lane loops. The tests
 * fill or configure state 0, choose the amounts and tick one full length; the pass then starts
 * from the stored baseline or from the current notes, depending on driftAccumulation, and draws
 * from mutationRng. Some tests set an amount to 0 or 1 to make the outcome certain, while others
 * run many passes and check limits that must hold whatever is drawn.
 */
#include "composition/sources/PatternTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace patternMutationTest
{

using orvel::NodeRng;
using orvel::Pattern;
using orvel::PatternMutationSettings;
using orvel::PatternNote;
using orvel::test::makeNote;

namespace
{
/** A Pattern of length 4 with eight notes on distinct starts and pitches, mutation on. */
void setUp (Pattern& pattern, const PatternMutationSettings& settings, std::uint64_t seed = 3)
{
    // The starts run from 0.0 to 3.5 and the pitches from 60 to 74, so a changed or missing note
    // cannot be mistaken for another.
    for (int i = 0; i < 8; ++i)
        pattern.addNote (makeNote (i * 0.5, 0.25, 60 + i * 2, 0.5f));
    pattern.states[0].mutation = settings;
    pattern.states[0].mutation.enabled = true;
    pattern.setRandomSeed (seed);
}

PatternMutationSettings settingsWith (float pitchDrift, float timingDrift, float velocityDrift, float noteDrop,
                                      float noteAdd, float driftAccumulation, int maxPitchDeviation = 7)
{
    // The values fill the struct by position, with enabled first. Moving or inserting a field
    // there would shift the amounts.
    return { true, pitchDrift, timingDrift, velocityDrift, noteDrop, noteAdd, driftAccumulation, maxPitchDeviation };
}

/** One pass: lane 1 runs once around the whole state of length 4. */
void wrapOnce (Pattern& pattern)
{
    pattern.tick (4.0);
}

bool sameNotes (const std::vector<PatternNote>& a, const std::vector<PatternNote>& b)
{
    // Fields are compared exactly, so even the smallest drift counts as a change. This form of
    // std::equal also returns false when the lengths differ.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const PatternNote& x, const PatternNote& y)
    {
        return x.start == y.start && x.pitch == y.pitch && x.velocity == y.velocity && x.duration == y.duration;
    });
}
} // namespace

TEST (PatternMutation, ZeroAmountsKeepTheNotesButStillDrawTwicePerNoteAndOnceMore)
{
    Pattern pattern;
    setUp (pattern, settingsWith (0, 0, 0, 0, 0, 0));
    const auto before = pattern.states[0].notes;
    NodeRng expected = pattern.mutationRng;
    // For eight notes this skips 2 * 8 + 1 = 17 draws on a copy of the generator. Equality after
    // the pass shows that a zero amount does not save its draw.
    expected.discard (2 * before.size() + 1);

    wrapOnce (pattern);
    EXPECT_TRUE (sameNotes (pattern.states[0].notes, before));
    EXPECT_TRUE (pattern.mutationRng == expected);
    EXPECT_TRUE (sameNotes (pattern.states[0].baseline, before));   // captured by the first pass
}

TEST (PatternMutation, BelowHalfAccumulationEveryPassStartsFromTheBaseline)
{
    Pattern pattern;
    setUp (pattern, settingsWith (0, 0, 0, 0, 0, 0.49f));
    // The baseline is taken before the extra note is added, so a pass that starts from it must
    // lose the note at 3.75.
    pattern.captureBaseline();
    const auto baseline = pattern.states[0].notes;
    pattern.addNote (makeNote (3.75, 0.25, 90));

    wrapOnce (pattern);
    EXPECT_TRUE (sameNotes (pattern.states[0].notes, baseline));
}

TEST (PatternMutation, DropAllThenTheNextPassStartsAgainFromTheFullBaseline)
{
    Pattern pattern;
    setUp (pattern, settingsWith (0, 0, 0, 1, 0, 0));
    const auto baseline = pattern.states[0].notes;

    wrapOnce (pattern);
    EXPECT_TRUE (pattern.states[0].notes.empty());

    // The notes can come back because the first pass emptied the playing list and left the
    // baseline as it was.
    pattern.states[0].mutation.noteDrop = 0.0f;
    wrapOnce (pattern);
    EXPECT_TRUE (sameNotes (pattern.states[0].notes, baseline));
}

TEST (PatternMutation, AnOpenEditGestureSkipsThePassAndItsEndLetsTheNextOneRun)
{
    for (const bool frozen : { false, true })
    {
        SCOPED_TRACE (frozen ? "frozen" : "free");
        Pattern pattern;
        // Dropping every note makes a pass unmistakable: once one has run, the list is empty.
        setUp (pattern, settingsWith (0, 0, 0, 1, 0, 0));
        if (frozen)
            pattern.setFrozen (true);
        const auto before = pattern.states[0].notes;

        // Open gestures are counted, so two begins need two ends before a pass may run again.
        pattern.beginEditGesture();
        pattern.beginEditGesture();
        EXPECT_TRUE (pattern.isEditGestureOpen());
        wrapOnce (pattern);
        EXPECT_TRUE (sameNotes (pattern.states[0].notes, before)) << "dropping every note waits for the gesture";

        pattern.endEditGesture();
        EXPECT_TRUE (pattern.isEditGestureOpen()) << "a second gesture is still open";
        wrapOnce (pattern);
        EXPECT_TRUE (sameNotes (pattern.states[0].notes, before));

        pattern.endEditGesture();
        EXPECT_FALSE (pattern.isEditGestureOpen());
        wrapOnce (pattern);
        EXPECT_TRUE (pattern.states[0].notes.empty());
    }
}

TEST (PatternMutation, PitchesStayWithinTheDeviationOfTheirReferenceNote)
{
    for (int maxDeviation : { 0, 2 })
    {
        Pattern pattern;
        // With accumulation 1 a pass builds on the one before, so pitches could wander far in 60
        // passes. The limit is measured from the baseline note, not from the previous pitch.
        setUp (pattern, settingsWith (1, 0, 0, 0, 0, 1, maxDeviation));
        const auto baseline = pattern.states[0].notes;

        bool anyMoved = false;
        for (int pass = 0; pass < 60; ++pass)
        {
            wrapOnce (pattern);
            const auto& notes = pattern.states[0].notes;
            // Equal sizes make the indexing below valid. The same index means the same note, since
            // nothing is dropped or added and no start moves.
            ASSERT_EQ (notes.size(), baseline.size());
            for (size_t i = 0; i < notes.size(); ++i)
            {
                EXPECT_LE (std::abs (notes[i].pitch - baseline[i].pitch), maxDeviation) << "pass " << pass;
                anyMoved = anyMoved || notes[i].pitch != baseline[i].pitch;
            }
        }
        EXPECT_EQ (anyMoved, maxDeviation > 0);
    }
}

TEST (PatternMutation, DriftedStartsAndVelocitiesStayInsideTheirClamps)
{
    Pattern pattern;
    setUp (pattern, settingsWith (0, 8, 1, 0, 0, 1));
    // The start 3.99 already lies past the latest allowed 3.9375, so the first pass has to pull it
    // back. Velocity 0.06 begins just above the lower limit.
    pattern.addNote (makeNote (3.99, 0.25, 50, 0.06f));
    const double latest = 4.0 - 0.0625;

    double latestSeen = 0.0, earliestSeen = 4.0;
    float lowestVelocity = 1.0f, highestVelocity = 0.0f;
    for (int pass = 0; pass < 300; ++pass)
    {
        wrapOnce (pattern);
        for (const auto& n : pattern.states[0].notes)
        {
            ASSERT_GE (n.start, 0.0);
            ASSERT_LE (n.start, latest);
            ASSERT_GE (n.velocity, 0.05f);
            ASSERT_LE (n.velocity, 1.0f);
            latestSeen = std::max (latestSeen, n.start);
            earliestSeen = std::min (earliestSeen, n.start);
            lowestVelocity = std::min (lowestVelocity, n.velocity);
            highestVelocity = std::max (highestVelocity, n.velocity);
        }
        // Drift can carry one note past another, so the order by start has to be restored in every
        // pass.
        EXPECT_TRUE (std::is_sorted (pattern.states[0].notes.begin(), pattern.states[0].notes.end(),
                                     [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; }));
    }
    // the clamps were actually reached
    EXPECT_EQ (latestSeen, latest);
    // Exact comparison works because a clamped value is the bound itself.
    EXPECT_EQ (earliestSeen, 0.0);
    EXPECT_EQ (lowestVelocity, 0.05f);
    EXPECT_EQ (highestVelocity, 1.0f);
}

TEST (PatternMutation, NoteAddCopiesABaselineNoteToARandomPlace)
{
    Pattern pattern;
    setUp (pattern, settingsWith (0, 0, 0, 0, 1, 0));
    const auto baseline = pattern.states[0].notes;

    for (int pass = 0; pass < 20; ++pass)
    {
        wrapOnce (pattern);
        const auto& notes = pattern.states[0].notes;
        ASSERT_EQ (notes.size(), baseline.size() + 1);   // every pass restarts from the baseline

        for (const auto& n : notes)
        {
            EXPECT_GE (n.start, 0.0);
            EXPECT_LT (n.start, 4.0);
            const bool nearABaselinePitch = std::any_of (baseline.begin(), baseline.end(), [&] (const PatternNote& b)
            {
                // A copy may move by up to 3 in pitch and keeps the duration of its source, so a
                // copy of pitch 60 can land on 57 to 63.
                return std::abs (b.pitch - n.pitch) <= 3 && b.duration == n.duration;
            });
            EXPECT_TRUE (nearABaselinePitch);
        }
    }
}

TEST (PatternMutation, NoteAddWithNothingToCopyAddsNothing)
{
    Pattern pattern;
    // settingsWith already switches mutation on, so setUp and its eight notes are not needed.
    pattern.states[0].mutation = settingsWith (0, 0, 0, 0, 1, 0);
    wrapOnce (pattern);
    EXPECT_TRUE (pattern.states[0].notes.empty());
    EXPECT_TRUE (pattern.states[0].baseline.empty());
}

TEST (PatternMutation, EqualSeedsGiveEqualVariationsAndOtherSeedsOthers)
{
    // Accumulation 1 makes later passes depend on earlier ones, so one draw out of step between a
    // and b would carry on into the following passes.
    const auto settings = settingsWith (0.5f, 0.5f, 0.5f, 0.2f, 0.5f, 1.0f);
    Pattern a, b, c;
    setUp (a, settings, 77);
    setUp (b, settings, 77);
    setUp (c, settings, 78);

    bool cDiffered = false;
    for (int pass = 0; pass < 10; ++pass)
    {
        wrapOnce (a);
        wrapOnce (b);
        wrapOnce (c);
        ASSERT_TRUE (sameNotes (a.states[0].notes, b.states[0].notes)) << "pass " << pass;
        // One differing pass is enough, as two seeds may agree by chance in a single pass.
        cDiffered = cDiffered || ! sameNotes (a.states[0].notes, c.states[0].notes);
    }
    EXPECT_TRUE (cDiffered);
}

TEST (PatternMutation, AFrozenPatternRepeatsTheSameVariationEveryLoop)
{
    Pattern pattern;
    setUp (pattern, settingsWith (0.5f, 0.5f, 0.5f, 0.2f, 0.5f, 1.0f), 11);
    const auto baseline = pattern.states[0].notes;
    pattern.captureBaseline();
    pattern.setFrozen (true);

    int loops = 0;
    pattern.onLoopCompleted = [&] { ++loops; };

    // Moving the node generator away from its seed gives the check below something to prove: the
    // wrap must bring it back to seed 11.
    pattern.getRng().discard (5);
    wrapOnce (pattern);
    EXPECT_TRUE (pattern.getRng() == NodeRng (11));   // the node generator is reseeded too
    const auto first = pattern.states[0].notes;
    EXPECT_FALSE (sameNotes (first, baseline));

    for (int pass = 0; pass < 8; ++pass)
    {
        // Accumulation 1.0 would normally build on the previous notes. Equal results show that a
        // frozen pass starts from the baseline again and repeats its draws.
        wrapOnce (pattern);
        EXPECT_TRUE (sameNotes (pattern.states[0].notes, first)) << "pass " << pass;
    }
    // One wrap before the loop and eight inside it make nine.
    EXPECT_EQ (loops, 9);

    // unfrozen, the same settings wander from loop to loop
    pattern.setFrozen (false);
    wrapOnce (pattern);
    const auto unfrozen = pattern.states[0].notes;
    wrapOnce (pattern);
    EXPECT_FALSE (sameNotes (pattern.states[0].notes, unfrozen));
}

TEST (PatternMutation, OnlyTheFirstLanesLoopingWrapMutates)
{
    Pattern pattern;
    setUp (pattern, settingsWith (0, 0, 0, 1, 0, 0));
    // Any pass would empty the list, so eight notes after five wraps show that the second lane's
    // looping does not trigger one.
    pattern.lanes[0].looping = false;
    pattern.lanes[1].enabled = true;
    for (int i = 0; i < 5; ++i)
        wrapOnce (pattern);
    EXPECT_EQ (pattern.states[0].notes.size(), 8u);

    pattern.states[0].mutation.enabled = false;
    pattern.lanes[0].looping = true;
    // The lanes start over after the non-looping run, so the next tick takes the first lane
    // through a full loop, this time with mutation switched off.
    pattern.reset();
    wrapOnce (pattern);
    EXPECT_EQ (pattern.states[0].notes.size(), 8u);
}

} // namespace patternMutationTest
