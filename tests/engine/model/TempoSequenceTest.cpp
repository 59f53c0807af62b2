/*
 * Checks that converting between beats and seconds over a tempo map is exact, reversible,
 * undoable, kept on saving and usable from a realtime thread. Expected times come from closed-form
 * integrals of 60 / bpm, and a numerical integral over the tempo the sequence reports cross-checks
 * them. Each test works on a fresh edit, so none depends on another. The arithmetic rests on a
 * point's curve: 0 ramps linearly in beats to the next point, 1 holds the tempo until then.
 */
#include "engine/EngineTestSupport.h"

#include "engine/model/TempoSequence.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace tempoSequenceTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/** 120 BPM ramping linearly (in beats) to 60 BPM at beat 8, which then holds. */
void makeRamp (TempoSequence& tempo)
{
    // A failed ASSERT leaves only this helper, so the calling test would run on with an incomplete
    // ramp.
    ASSERT_TRUE (tempo.setStartBpm (120.0));
    ASSERT_TRUE (tempo.setStartCurve (0.0f));
    // The start point holds index 0, so the first added point gets 1.
    ASSERT_EQ (tempo.insertTempo (8.0, 60.0, 1.0f), 1);
}

/** Seconds of that ramp worked out by hand: bpm(b) = 120 (1 - b / 16), so the time to beat b
    is 8 ln (16 / (16 - b)); after beat 8 each beat lasts one second. */
double rampSeconds (double beat)
{
    // At beat 4 this gives -8 ln (0.75), about 2.301 s. Both branches meet at beat 8 with 8 ln 2,
    // about 5.545 s.
    if (beat <= 8.0)
        return -8.0 * std::log (1.0 - beat / 16.0);
    return 8.0 * std::log (2.0) + (beat - 8.0);
}

double rampBeats (double seconds)
{
    // Inverse of rampSeconds: s = -8 ln (1 - b / 16) solved for b. The branch is chosen by time,
    // so the limit is the moment beat 8 is reached.
    const double rampEnd = 8.0 * std::log (2.0);
    if (seconds <= rampEnd)
        return 16.0 * (1.0 - std::exp (-seconds / 8.0));
    return 8.0 + (seconds - rampEnd);
}

/** Seconds to a beat by integrating 60 / bpm numerically (Simpson's rule) over the tempo the
    sequence reports: the conversions must agree with its own tempo curve. */
double integratedSeconds (const TempoSequence& tempo, double beat)
{
    // Simpson's rule needs an even number of steps.
    constexpr int steps = 20000;
    const double h = beat / steps;
    double sum = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        // The weights run 1, 4, 2, 4, ..., 2, 4, 1; the sum is scaled by h / 3 at the end.
        const double w = i == 0 || i == steps ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += w * 60.0 / tempo.getBpmAtBeat (i * h);
    }
    return sum * h / 3.0;
}
} // namespace

TEST (TempoSequence, ALinearRampConvertsBeatsToSecondsAndBackInClosedForm)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto& tempo = edit->getTempoSequence();
    makeRamp (tempo);

    // 120 (1 - 4 / 16) = 90, halfway along the ramp in beats.
    EXPECT_NEAR (tempo.getBpmAtBeat (4.0), 90.0, 1e-12);
    EXPECT_NEAR (tempo.getBpmAtBeat (8.0), 60.0, 1e-12);
    EXPECT_NEAR (tempo.getBpmAtBeat (20.0), 60.0, 1e-12);

    // 7.999, 8.0 and 8.5 straddle the end of the ramp, where the formula changes.
    for (const double beat : { 0.0, 0.25, 1.0, 3.3, 4.0, 7.5, 7.999, 8.0, 8.5, 12.0, 100.0 })
    {
        SCOPED_TRACE (beat);
        const double seconds = tempo.toTime (beat);
        EXPECT_NEAR (seconds, rampSeconds (beat), 1e-9);
        EXPECT_NEAR (tempo.toBeats (seconds), beat, 1e-9);
        EXPECT_NEAR (tempo.getBpmAt (seconds), tempo.getBpmAtBeat (beat), 1e-9);
    }
    // 5.545 s falls just short of the ramp's end at about 5.5452 s; 6.0 s lies beyond it.
    for (const double seconds : { 0.1, 2.0, 5.0, 5.545, 6.0, 30.0 })
    {
        SCOPED_TRACE (seconds);
        EXPECT_NEAR (tempo.toBeats (seconds), rampBeats (seconds), 1e-9);
        EXPECT_NEAR (tempo.toTime (tempo.toBeats (seconds)), seconds, 1e-9);
    }
    // Up to beat 11 the integral crosses the bend at beat 8. The tempo is continuous there and
    // only its slope jumps, so the numerical error stays within the looser 1e-7.
    for (const double beat : { 2.0, 8.0, 11.0 })
        EXPECT_NEAR (tempo.toTime (beat), integratedSeconds (tempo, beat), 1e-7) << beat;
}

TEST (TempoSequence, PointsAreKeptInBeatOrderAndCanBeRemovedAndUndone)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto& tempo = edit->getTempoSequence();
    auto& undo = edit->getUndoManager();

    // Inserted out of order: (0, 120, step), (4, 100, ramp), (8, 140, step).
    undo.beginNewTransaction();
    // The result is the index where the point landed. The next insert gets 1 as well, because beat
    // 4 goes in front of beat 8 and moves it to index 2.
    EXPECT_EQ (tempo.insertTempo (8.0, 140.0, 1.0f), 1);
    EXPECT_EQ (tempo.insertTempo (4.0, 100.0, 0.0f), 1);
    ASSERT_EQ (tempo.getNumTempos(), 3);
    EXPECT_DOUBLE_EQ (tempo.getTempo (1).startBeat, 4.0);
    EXPECT_DOUBLE_EQ (tempo.getTempo (2).bpm, 140.0);
    EXPECT_FLOAT_EQ (tempo.getTempo (1).curve, 0.0f);

    // 4 beats at 120 = 2 s; the ramp 100 -> 140 over 4 beats takes 60 / 10 ln (1.4) s; then 140.
    const double rampTime = 6.0 * std::log (1.4);
    EXPECT_NEAR (tempo.toTime (4.0), 2.0, 1e-12);
    EXPECT_NEAR (tempo.toTime (8.0), 2.0 + rampTime, 1e-12);
    EXPECT_NEAR (tempo.toTime (12.0), 2.0 + rampTime + 4.0 * 60.0 / 140.0, 1e-12);
    // The start point holds, so 120 lasts right up to beat 4 without drifting toward 100. At beat
    // 6 the ramp from 100 to 140 is halfway, which is 120 again.
    EXPECT_NEAR (tempo.getBpmAtBeat (3.999), 120.0, 1e-12);
    EXPECT_NEAR (tempo.getBpmAtBeat (6.0), 120.0, 1e-12);
    EXPECT_NEAR (tempo.toBeats (tempo.toTime (6.0)), 6.0, 1e-12);

    // Removing the ramp point leaves 120 up to beat 8; clips are not moved.
    undo.beginNewTransaction();
    // Having a transaction of its own, the removal is taken back alone by the first undo below.
    EXPECT_TRUE (tempo.removeTempo (1));
    ASSERT_EQ (tempo.getNumTempos(), 2);
    // 8 beats at 120 take 4 s; the next 1.4 beats at 140 take 0.6 s.
    EXPECT_NEAR (tempo.toTime (8.0), 4.0, 1e-12);
    EXPECT_NEAR (tempo.toTime (9.4), 4.0 + 1.4 * 60.0 / 140.0, 1e-12);

    undo.undo();
    EXPECT_EQ (tempo.getNumTempos(), 3);
    EXPECT_NEAR (tempo.toTime (8.0), 2.0 + rampTime, 1e-12);
    // Both inserts share the first transaction, so this step removes them together and leaves just
    // the start point.
    undo.undo();
    EXPECT_EQ (tempo.getNumTempos(), 1);
    EXPECT_NEAR (tempo.toTime (8.0), 4.0, 1e-12);
}

TEST (TempoSequence, UnusableTemposAndPositionsAreRefused)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto& tempo = edit->getTempoSequence();
    ASSERT_EQ (tempo.insertTempo (4.0, 90.0, 1.0f), 1);

    struct Case
    {
        double beat, bpm;
        float curve;
    };
    // Beat 0 is taken by the start point. The rows at beat 2 use a free position, so only their
    // tempo or curve can cause the refusal.
    const Case refused[] = {
        { nan, 100.0, 1.0f }, { inf, 100.0, 1.0f }, { -inf, 100.0, 1.0f }, { 0.0, 100.0, 1.0f },
        { -2.0, 100.0, 1.0f }, { 2.0, nan, 1.0f }, { 2.0, inf, 1.0f }, { 2.0, 0.0, 1.0f },
        { 2.0, -60.0, 1.0f }, { 2.0, 100.0, std::nanf ("") }, { 4.0, 100.0, 1.0f }, // a point lies there
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (juce::String (c.beat) + " beats, " + juce::String (c.bpm) + " BPM");
        EXPECT_EQ (tempo.insertTempo (c.beat, c.bpm, c.curve), -1);
    }
    for (const double bpm : { nan, inf, 0.0, -120.0 })
        EXPECT_FALSE (tempo.setStartBpm (bpm)) << bpm;
    EXPECT_FALSE (tempo.setStartCurve (std::nanf ("")));
    // The start point cannot be removed, and with two points index 2 is one past the end.
    EXPECT_FALSE (tempo.removeTempo (0));
    EXPECT_FALSE (tempo.removeTempo (2));
    EXPECT_FALSE (tempo.removeTempo (-1));

    // A refused call must leave the map as it was: the start at its initial 120 and the one point
    // at 90.
    ASSERT_EQ (tempo.getNumTempos(), 2);
    EXPECT_DOUBLE_EQ (tempo.getStartBpm(), 120.0);
    EXPECT_DOUBLE_EQ (tempo.getTempo (1).bpm, 90.0);

    // Usable but out-of-range values are clamped.
    EXPECT_EQ (tempo.insertTempo (6.0, 5000.0, 3.0f), 2);
    EXPECT_DOUBLE_EQ (tempo.getTempo (2).bpm, TempoSequence::maxBpm);
    EXPECT_FLOAT_EQ (tempo.getTempo (2).curve, 1.0f);
}

TEST (TempoSequence, PointsSurviveSavingAndDamagedPointsAreLeftOut)
{
    TestEngine t;
    auto edit = t.newEdit();
    makeRamp (edit->getTempoSequence());
    ASSERT_EQ (edit->getTempoSequence().insertTempo (12.0, 90.0, 1.0f), 2);

    auto reloaded = t.editFrom (toXml (*edit));
    auto& tempo = reloaded->getTempoSequence();
    ASSERT_EQ (tempo.getNumTempos(), 3);
    EXPECT_NEAR (tempo.toTime (8.0), rampSeconds (8.0), 1e-12);
    EXPECT_DOUBLE_EQ (tempo.getTempo (2).bpm, 90.0);

    // A point with a negative tempo in the file is skipped; the ramp then runs to the next one.
    auto xml = toXml (*edit).replace ("bpm=\"60.0\"", "bpm=\"-60\"");
    // String::replace returns the text unchanged when nothing matches, so this proves the damage
    // was done before the result is judged.
    ASSERT_TRUE (xml.contains ("bpm=\"-60\""));
    auto damaged = t.editFrom (xml);
    auto& damagedTempo = damaged->getTempoSequence();
    ASSERT_EQ (damagedTempo.getNumTempos(), 2);
    EXPECT_DOUBLE_EQ (damagedTempo.getTempo (1).startBeat, 12.0);
    // Without beat 8 the start ramps from 120 to 90 over 12 beats, so beat 6 lies halfway, at 105.
    EXPECT_NEAR (damagedTempo.getBpmAtBeat (6.0), 105.0, 1e-12);
}

TEST (TempoSequence, ConversionsNeitherAllocateNorLockWhileTheMapIsEdited)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto& tempo = edit->getTempoSequence();
    makeRamp (tempo);

    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> heapCalls { 0 }, locks { 0 }, badValues { 0 };
    std::thread reader ([&] {
        while (! done.load())
        {
            // Covers one pass over the beats; its counts are added to the totals while it is still
            // in scope.
            const orvel::test::ScopedRealtimeCheck check;
            for (double beat = 0.0; beat < 16.0; beat += 0.5)
            {
                // The range test below is written negated so that a NaN, for which both
                // comparisons are false, counts as bad too.
                const double seconds = tempo.toTime (beat);
                // Every published map runs at 60..140 BPM: between 0.43 and 1 s a beat.
                if (! (seconds >= beat * 60.0 / 140.0 - 1e-9 && seconds <= beat + 1e-9))
                    ++badValues;
            }
            heapCalls += check.allocations();
            locks += check.locks();
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // Beat 4 lies between the start and beat 8, so this point gets index 1. The removal below
        // takes out the same point and frees its beat for the next round.
        tempo.insertTempo (4.0, 140.0, 0.0f);
        tempo.setStartBpm (i % 2 == 0 ? 100.0 : 120.0);
        tempo.removeTempo (1);
    }
    // The reader uses the sequence and the counters by reference, so it must be joined before the
    // counts are read and the edit goes out of scope.
    done = true;
    reader.join();

    EXPECT_EQ (heapCalls.load(), 0u);
    EXPECT_EQ (locks.load(), 0u);
    EXPECT_EQ (badValues.load(), 0u);
}

} // namespace tempoSequenceTest
