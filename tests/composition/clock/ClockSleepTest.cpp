#include "composition/sources/PatternTestSupport.h"

#include "composition/clock/PolyrhythmClock.h"
#include "composition/nodes/MixerNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

// The clock sleeps from one due step to the next instead of stepping every millisecond: these
// tests drive it as its thread does (sleep what it asks for, then step) on a fake time source.
namespace clockSleepTest
{

using orvel::CompositionNode;
using orvel::NoteEvent;
using orvel::Pattern;
using orvel::PolyrhythmClock;
using orvel::test::makeNote;

namespace
{
constexpr double tempo = 120.0;
constexpr double msPerBeat = 60000.0 / tempo;
constexpr double msPerSampleAt48k = 1000.0 / 48000.0;

/** A node whose kind cannot say when it is due (the base answer). */
class SilentNode : public CompositionNode
{
public:
    SilentNode() : CompositionNode (3) {}
    void tick (double) override {}
    void reset() override {}
};

struct Emitted
{
    double ms;   // fake time of the step that sent it, from the start
    int pitch;
    bool on;
};

/** A clock on fake time with one Pattern on the master clock, recording what the Pattern sends. */
struct SleepingClock
{
    explicit SleepingClock (const std::function<void (Pattern&)>& setUp)
    {
        clock.setTimeSource ([this] { return nowMs; });
        clock.setMessagePoster ([] (std::function<void()>) {});
        clock.setUsesTimerThread (false);
        pattern.nodeMutex = &clock.getStateLock();
        setUp (pattern);
        pattern.onNoteEvent = [this] (const NoteEvent& e) { emitted.push_back ({ nowMs - startMs, e.pitch, e.isNoteOn }); };
        clock.assignNode (&pattern, 0);
        clock.start();
    }

    /** As the clock thread: sleeps what the clock asks for (or a fixed step), then steps. */
    void runFor (double ms, double fixedStepMs = 0.0)
    {
        while (nowMs - startMs < ms)
        {
            nowMs += fixedStepMs > 0.0 ? fixedStepMs : clock.millisecondsUntilNextStep();
            clock.timerStep();
            ++wakes;
        }
    }

    double startMs = 1000.0, nowMs = startMs;
    int wakes = 0;
    std::vector<Emitted> emitted;
    Pattern pattern;
    PolyrhythmClock clock { tempo };
};

struct SparseCase
{
    const char* name;
    std::vector<orvel::PatternNote> notes;
    float speed;
    double timingOffset;   // given to every note
    int loopEnds;          // in one second
    std::vector<Emitted> expected;   // exact times of one second
};
} // namespace

//==============================================================================
TEST (PolyrhythmClockSleep, ASparsePatternWakesTheClockForItsNotesOnlyAndEachLandsOnItsSample)
{
    // At 120 BPM a beat is 500 ms; a one-beat state of notes played for one second.
    const std::vector<SparseCase> cases {
        { "two notes a beat", { makeNote (0.25, 0.2, 60), makeNote (0.75, 0.2, 64) }, 1.0f, 0.0, 2,
          { { 125.0, 60, true }, { 225.0, 60, false }, { 375.0, 64, true }, { 475.0, 64, false },
            { 625.0, 60, true }, { 725.0, 60, false }, { 875.0, 64, true }, { 975.0, 64, false } } },
        { "a lane at double speed", { makeNote (0.25, 0.5, 67) }, 2.0f, 0.0, 4,
          { { 62.5, 67, true }, { 187.5, 67, false }, { 312.5, 67, true }, { 437.5, 67, false },
            { 562.5, 67, true }, { 687.5, 67, false }, { 812.5, 67, true }, { 937.5, 67, false } } },
        { "delayed note-ons", { makeNote (0.1, 0.2, 72) }, 1.0f, 0.1, 2,
          { { 100.0, 72, true }, { 200.0, 72, false }, { 600.0, 72, true }, { 700.0, 72, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SleepingClock sleeping ([&c] (Pattern& p)
        {
            for (auto n : c.notes)
            {
                n.timingOffset = c.timingOffset;
                p.addNote (n);
            }
            p.states[0].length = 1.0;
            p.lanes[0].speedRatio = c.speed;
        });
        SleepingClock everyMs ([&c] (Pattern& p)
        {
            for (auto n : c.notes)
            {
                n.timingOffset = c.timingOffset;
                p.addNote (n);
            }
            p.states[0].length = 1.0;
            p.lanes[0].speedRatio = c.speed;
        });

        sleeping.runFor (1000.0);
        everyMs.runFor (1000.0, 1.0);

        // Each event within a sample after its exact time (a clock stepping every millisecond is
        // up to a millisecond late), and the same events in the same order as that clock's.
        ASSERT_EQ (sleeping.emitted.size(), c.expected.size());
        ASSERT_EQ (everyMs.emitted.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (sleeping.emitted[i].pitch, c.expected[i].pitch);
            EXPECT_EQ (sleeping.emitted[i].on, c.expected[i].on);
            EXPECT_GE (sleeping.emitted[i].ms, c.expected[i].ms - 1.0e-9);
            EXPECT_LT (sleeping.emitted[i].ms, c.expected[i].ms + msPerSampleAt48k);
            EXPECT_EQ (everyMs.emitted[i].pitch, c.expected[i].pitch);
            EXPECT_EQ (everyMs.emitted[i].on, c.expected[i].on);
        }

        // One wake-up per distinct event time and loop end, not a thousand.
        EXPECT_EQ (everyMs.wakes, 1000);
        EXPECT_LE (sleeping.wakes, (int) c.expected.size() + c.loopEnds + 2);
        EXPECT_NEAR (sleeping.clock.getBeat(), 1000.0 / msPerBeat, 0.05);
    }
}

TEST (PolyrhythmClockSleep, WhatCannotSayWhenItIsDueMakesTheClockStepEveryMillisecond)
{
    struct Case
    {
        const char* name;
        std::function<void (SleepingClock&)> setUp;
    };
    const std::vector<Case> cases {
        { "a reverse lane", [] (SleepingClock& s) { s.pattern.lanes[0].direction = 1; } },
        { "a pendulum lane", [] (SleepingClock& s) { s.pattern.lanes[0].direction = 2; } },
        { "a node kind that cannot say", [] (SleepingClock& s) { static SilentNode node; s.clock.assignNode (&node, 0); } },
        { "hooks that do not report", [] (SleepingClock& s) { s.clock.onPostTick = [] (double) {}; } },
        { "hooks that need every step",
          [] (SleepingClock& s)
          {
              s.clock.onPostTick = [] (double) {};
              s.clock.beatsUntilHooksDue = [] (double) { return CompositionNode::dueUnknown; };
          } },
        { "a nudge waiting", [] (SleepingClock& s) { s.clock.requestNudge (0.25); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SleepingClock s ([] (Pattern& p)
        {
            p.addNote (makeNote (0.5, 0.25, 60));
            p.states[0].length = 1.0;
        });
        s.runFor (10.0);   // past the first note at beat 0
        c.setUp (s);
        EXPECT_EQ (s.clock.millisecondsUntilNextStep(), (double) PolyrhythmClock::timerIntervalMs);
        s.clock.clearNodes();
    }
}

TEST (PolyrhythmClockSleep, ReportedDueTimesAtClockRatiosHooksAndTheEndBeat)
{
    SleepingClock s ([] (Pattern& p)
    {
        p.addNote (makeNote (0.5, 0.25, 60));
        p.states[0].length = 1.0;
    });
    // At beat 0: the note at half a beat is due in 250 ms.
    EXPECT_NEAR (s.clock.beatsUntilNextDue(), 0.5, 1.0e-12);

    // On a clock at half the master's rate, half a beat of that clock is a whole master beat.
    const int half = s.clock.addClock ("Half", 1, 2, 0.0);
    s.clock.assignNode (&s.pattern, half);
    EXPECT_NEAR (s.clock.beatsUntilNextDue(), 1.0, 1.0e-12);

    // The hooks and the end beat report sooner steps.
    s.clock.onPostTick = [] (double) {};
    s.clock.beatsUntilHooksDue = [] (double) { return 0.25; };
    EXPECT_NEAR (s.clock.beatsUntilNextDue(), 0.25, 1.0e-12);
    s.clock.setEndBeat (0.125);
    EXPECT_NEAR (s.clock.beatsUntilNextDue(), 0.125, 1.0e-12);
    EXPECT_NEAR (s.clock.millisecondsUntilNextStep(), 62.5, 0.05);

    // Nothing due: the clock still steps twice within what a wake-up may catch up.
    s.clock.setEndBeat (-1.0);
    s.clock.beatsUntilHooksDue = [] (double) { return CompositionNode::dueNever; };
    orvel::MixerNode mixer;
    s.clock.clearNodes();
    s.clock.assignNode (&mixer, 0);
    EXPECT_EQ (s.clock.beatsUntilNextDue(), CompositionNode::dueNever);
    EXPECT_EQ (s.clock.millisecondsUntilNextStep(), 0.5 * (double) PolyrhythmClock::maxCatchUpMs);
    s.clock.clearNodes();
}

TEST (PolyrhythmClockSleep, ANoteAddedWhileTheClockSleepsIsPlayedOnTime)
{
    // The real clock thread: an empty four-beat state sleeps to its loop end, 2 s away; a note
    // added 100 ms ahead of the playhead wakes it through the graph lock's guard.
    PolyrhythmClock clock (tempo);
    Pattern pattern;
    pattern.nodeMutex = &clock.getStateLock();
    pattern.states[0].length = 4.0;

    juce::WaitableEvent played;
    std::atomic<double> playedAtMs { 0.0 };
    pattern.onNoteEvent = [&] (const NoteEvent& e)
    {
        if (e.isNoteOn && playedAtMs.load() == 0.0)
        {
            playedAtMs.store (juce::Time::getMillisecondCounterHiRes());
            played.signal();
        }
    };
    clock.assignNode (&pattern, 0);
    clock.start();

    // Wait until the clock has stepped and gone to sleep.
    while (clock.getWakeCount() < 2)
        juce::Thread::yield();

    double addedAtMs = 0.0, dueAtMs = 0.0;
    {
        const CompositionNode::GraphLock lock (pattern.nodeMutex);
        const double position = pattern.lanes[0].position;
        addedAtMs = juce::Time::getMillisecondCounterHiRes();
        dueAtMs = addedAtMs + 0.2 * msPerBeat - (clock.getBeat() - position) * msPerBeat;
        auto& notes = pattern.states[0].notes;
        notes.push_back (makeNote (position + 0.2, 0.1, 60));
    }

    ASSERT_TRUE (played.wait (10000));
    clock.stop();
    // Without the wake the note would sound at the loop end, seconds late; the margin only
    // allows for a loaded machine.
    EXPECT_LT (playedAtMs.load() - dueAtMs, 500.0);
    EXPECT_GE (playedAtMs.load(), addedAtMs);
}

} // namespace clockSleepTest
