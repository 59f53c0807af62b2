/*
 * Checks the composition clock's timing, end of run, count-in, position, node order and thread
 * behaviour. Many tests use a clock driven by hand: time is a plain number, a step is an explicit
 * call, and posted messages wait until the test runs them. Others hand beats straight to
 * processTick(), which needs no start and no time source. Counting nodes note the beats each tick
 * gave them, and hooks before and after the tick show what else ran. Two tests use real threads to
 * check removal and stopping against a concurrent tick.
 */
#include "composition/nodes/CompositionNode.h"
#include "composition/clock/PolyrhythmClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace polyrhythmClockTest
{

using orvel::CompositionNode;
using orvel::PolyrhythmClock;

namespace
{
/** Records every tick it gets; an optional action runs inside the tick. */
class CountingNode : public CompositionNode
{
public:
    CountingNode() : CompositionNode (3) {}

    // The delta is recorded before the action runs, so a tick counts even if its action changes
    // the clock's nodes. The counter is atomic because a test may read it while a timer thread
    // ticks; the vector is not, so read it when no tick can be running.
    void tick (double deltaBeats) override
    {
        deltas.push_back (deltaBeats);
        ticks.fetch_add (1);
        if (onTick)
            onTick();
    }

    void reset() override {}

    std::vector<double> deltas;
    std::atomic<int> ticks { 0 };
    std::function<void()> onTick;
};

/** A clock driven by hand: fake milliseconds, no timer thread, messages queued for the test. */
struct ManualClock
{
    // The callbacks capture this object's address, so a ManualClock must stay where it was built;
    // a copy's clock would still use the original's time and message list.
    ManualClock()
    {
        clock.setTimeSource ([this] { return nowMs; });
        clock.setMessagePoster ([this] (std::function<void()> f) { messages.push_back (std::move (f)); });
        clock.setUsesTimerThread (false);
    }

    // Time moves first, then the clock gets one callback. Zero or a negative number imitates a
    // repeated reading or a counter that went back.
    void advanceTimeAndStep (std::int64_t ms)
    {
        nowMs += ms;
        clock.timerStep();
    }

    // The list is moved out before the calls, so a message that posts another one adds to the new
    // list and does not disturb this loop. The clear() puts the moved-from vector into a known
    // empty state.
    void runMessages()
    {
        auto pending = std::move (messages);
        messages.clear();
        for (auto& m : pending)
            m();
    }

    // The time and the message list are declared before the clock, so they exist before it and
    // outlive it.
    std::int64_t nowMs = 1000;
    std::vector<std::function<void()>> messages;
    PolyrhythmClock clock { 120.0 };
};
} // namespace

//==============================================================================
TEST (PolyrhythmClockTiming, OneMillisecondAt120BpmIsTwoThousandthsOfABeat)
{
    ManualClock m;
    CountingNode node;
    m.clock.assignNode (&node, 0);
    m.clock.start();

    // 120 beats a minute are 2 beats a second, so 1 ms is 0.002 beats.
    m.advanceTimeAndStep (1);
    EXPECT_DOUBLE_EQ (m.clock.getBeat(), 0.002);
    ASSERT_EQ (node.deltas.size(), 1u);
    EXPECT_DOUBLE_EQ (node.deltas[0], 0.002);
}

TEST (PolyrhythmClockTiming, LateCallbackCatchesUpInStepsOfAtMost8Ms)
{
    ManualClock m;
    CountingNode node;
    std::vector<double> preTickSeconds, postTickBeats;
    m.clock.onPreTick = [&] (double, double seconds) { preTickSeconds.push_back (seconds); };
    m.clock.onPostTick = [&] (double beat) { postTickBeats.push_back (beat); };
    m.clock.assignNode (&node, 0);
    m.clock.start();

    // 20 ms are split into 8 + 8 + 4 ms, which is 0.016 + 0.016 + 0.008 beats. The hooks run for
    // each part: the pre-tick hook gets that part's length in seconds, the post-tick hook the beat
    // reached.
    m.advanceTimeAndStep (20);

    ASSERT_EQ (node.deltas.size(), 3u);
    EXPECT_DOUBLE_EQ (node.deltas[0], 0.016);
    EXPECT_DOUBLE_EQ (node.deltas[1], 0.016);
    EXPECT_DOUBLE_EQ (node.deltas[2], 0.008);
    ASSERT_EQ (preTickSeconds.size(), 3u);
    EXPECT_DOUBLE_EQ (preTickSeconds[0], 0.008);
    EXPECT_DOUBLE_EQ (preTickSeconds[2], 0.004);
    ASSERT_EQ (postTickBeats.size(), 3u);
    EXPECT_DOUBLE_EQ (postTickBeats[2], 0.04);
}

TEST (PolyrhythmClockTiming, NoTimePassedOrTimeBackwardsMakesNoStep)
{
    ManualClock m;
    CountingNode node;
    m.clock.assignNode (&node, 0);
    m.clock.start();

    m.advanceTimeAndStep (1);
    m.advanceTimeAndStep (0);    // a second callback within the same millisecond
    EXPECT_EQ (node.ticks.load(), 1);

    // The backward reading still becomes the new reference. The next 2 ms are measured from 951,
    // not from 1001, and add 0.004 to the 0.002 beats already played.
    m.advanceTimeAndStep (-50);  // the counter went back: one callback without a step
    EXPECT_EQ (node.ticks.load(), 1);

    m.advanceTimeAndStep (2);    // timing continues from the new time
    EXPECT_EQ (node.ticks.load(), 2);
    EXPECT_DOUBLE_EQ (m.clock.getBeat(), 0.006);
}

TEST (PolyrhythmClockTiming, AStalledThreadCatchesUpAtMostOneSecond)
{
    ManualClock m;
    CountingNode node;
    m.clock.assignNode (&node, 0);
    m.clock.start();

    m.advanceTimeAndStep (60 * 60 * 1000);   // an hour
    // One second in 8 ms steps makes 125 ticks and 2 beats at 120 BPM. The rest of the hour is
    // dropped and not made up by later callbacks.
    EXPECT_EQ (node.ticks.load(), (int) (PolyrhythmClock::maxCatchUpMs / PolyrhythmClock::maxStepMs));
    EXPECT_DOUBLE_EQ (m.clock.getBeat(), 2.0);
}

TEST (PolyrhythmClockTiming, StoppedClockDoesNotStep)
{
    ManualClock m;
    CountingNode node;
    m.clock.assignNode (&node, 0);
    // Covers a clock that was never started; the second half covers one that was started and
    // stopped again.
    m.advanceTimeAndStep (5);
    EXPECT_EQ (node.ticks.load(), 0);

    m.clock.start();
    m.clock.stop();
    m.advanceTimeAndStep (5);
    EXPECT_EQ (node.ticks.load(), 0);
    EXPECT_FALSE (m.clock.isRunning());
}

TEST (PolyrhythmClockTempo, IsClampedTo20To999)
{
    PolyrhythmClock clock (120.0);
    // Each pair is the tempo set and the tempo expected back. The limits themselves are valid
    // values.
    const std::pair<double, double> cases[] = { { 10.0, 20.0 }, { 1500.0, 999.0 }, { 20.0, 20.0 }, { 133.5, 133.5 } };
    for (const auto& [in, out] : cases)
    {
        clock.setTempo (in);
        EXPECT_EQ (clock.getTempo(), out) << in;
    }
    EXPECT_EQ (clock.getBeatsPerBar(), 4);
}

//==============================================================================
TEST (PolyrhythmClockRun, ReachingTheEndBeatTicksNothingAndStopsOnTheMessageThread)
{
    ManualClock m;
    CountingNode node;
    int postTicks = 0, stoppedCalls = 0;
    m.clock.onPostTick = [&] (double) { ++postTicks; };
    m.clock.onStoppedAtEnd = [&] { ++stoppedCalls; };
    m.clock.assignNode (&node, 0);
    m.clock.setEndBeat (16.0);
    m.clock.startFrom (15.999);

    // The beat is set to the end exactly, not to 16.001, and the step that gets there calls
    // neither the nodes nor the post-tick hook.
    m.advanceTimeAndStep (1);   // 15.999 + 0.002 passes 16
    EXPECT_DOUBLE_EQ (m.clock.getBeat(), 16.0);
    EXPECT_EQ (node.ticks.load(), 0);
    EXPECT_EQ (postTicks, 0);
    EXPECT_TRUE (m.clock.isRunning());   // until the message thread gets to it

    // The clock still counts as running here, so further callbacks do arrive. Posting at each of
    // them would call onStoppedAtEnd more than once.
    m.advanceTimeAndStep (1);   // later callbacks stay at the end and post nothing more
    EXPECT_DOUBLE_EQ (m.clock.getBeat(), 16.0);
    ASSERT_EQ (m.messages.size(), 1u);

    // Running the posted message is what stops the clock and then reports it, once.
    m.runMessages();
    EXPECT_FALSE (m.clock.isRunning());
    EXPECT_EQ (stoppedCalls, 1);
}

TEST (PolyrhythmClockRun, WithoutAPositiveEndBeatTheClockNeverStopsByItself)
{
    // Zero and negative values both mean no end. Here 100 steps of 8 ms make 1.6 beats, well past
    // either value.
    for (double end : { -1.0, 0.0 })
    {
        ManualClock m;
        m.clock.setEndBeat (end);
        m.clock.start();
        for (int i = 0; i < 100; ++i)
            m.advanceTimeAndStep (8);
        EXPECT_NEAR (m.clock.getBeat(), 1.6, 1e-12);
        EXPECT_TRUE (m.messages.empty());
        EXPECT_TRUE (m.clock.isRunning());
    }
}

TEST (PolyrhythmClockRun, EndMessageAfterTheClockIsGoneDoesNothing)
{
    // Declared outside the block so that the posted message outlives the clock it was posted by.
    std::vector<std::function<void()>> messages;
    {
        auto clock = std::make_unique<PolyrhythmClock> (120.0);
        clock->setMessagePoster ([&] (std::function<void()> f) { messages.push_back (std::move (f)); });
        clock->setEndBeat (0.001);
        // One step of 0.002 passes the end at 0.001 and posts the message, without the clock
        // having been started.
        clock->processTick (0.002);
    }
    ASSERT_EQ (messages.size(), 1u);
    messages.front()();   // must not touch the destroyed clock
}

TEST (PolyrhythmClockRun, CountInCallsOnlyThePostTickHook)
{
    ManualClock m;
    CountingNode node;
    std::vector<double> preBeats, postBeats;
    m.clock.onPreTick = [&] (double beat, double) { preBeats.push_back (beat); };
    m.clock.onPostTick = [&] (double beat) { postBeats.push_back (beat); };
    m.clock.assignNode (&node, 0);
    m.clock.startFrom (-4.0);

    // Each step adds 0.016 beats, so after 249 steps the beat is -4 + 3.984 = -0.016. The
    // post-tick hook has run each time and therefore has to cope with negative beats.
    for (int i = 0; i < 249; ++i)   // 249 x 8 ms = 3.984 beats: still below 0
        m.advanceTimeAndStep (8);

    EXPECT_TRUE (preBeats.empty());
    EXPECT_EQ (node.ticks.load(), 0);
    ASSERT_EQ (postBeats.size(), 249u);
    EXPECT_DOUBLE_EQ (postBeats.front(), -3.984);
    EXPECT_LT (postBeats.back(), 0.0);

    m.advanceTimeAndStep (8);   // reaches 0
    EXPECT_EQ (preBeats.size(), 1u);
    EXPECT_EQ (node.ticks.load(), 1);
}

//==============================================================================
TEST (PolyrhythmClockPosition, PendingNudgesAddUpBeforeTheNextStep)
{
    PolyrhythmClock clock (120.0);
    // A request leaves the beat alone until the next step, which takes the sum of the waiting
    // requests: 0.5 + 0.5 + 0 + 0.002 = 1.002.
    clock.requestNudge (0.5);
    clock.requestNudge (0.5);
    clock.requestNudge (0.0);
    EXPECT_EQ (clock.getBeat(), 0.0);

    clock.processTick (0.002);
    EXPECT_DOUBLE_EQ (clock.getBeat(), 1.002);

    clock.processTick (0.002);   // taken once only
    EXPECT_DOUBLE_EQ (clock.getBeat(), 1.004);
}

TEST (PolyrhythmClockPosition, PhasesFollowRatioAndOffset)
{
    PolyrhythmClock clock (120.0);
    // addClock() returns the index of the new clock. Index 0 is the master at 1:1, which exists
    // from construction. A new clock's phase begins at its offset.
    const int threeTwo = clock.addClock ("3:2", 3, 2, 0.5);
    EXPECT_EQ (clock.getClocks()[(size_t) threeTwo].phase, 0.5);

    // A phase is the beat times the ratio plus the offset, reduced to the range from 0 up to 1.
    // Negative beats wrap upwards, so the phase stays non-negative.
    clock.setPosition (2.25);   // 1.5 x 2.25 + 0.5 = 3.875
    EXPECT_DOUBLE_EQ (clock.getClocks()[(size_t) threeTwo].phase, 0.875);
    EXPECT_EQ (clock.getBeat(), 2.25);

    clock.setPosition (-0.25);  // master: -0.25 -> 0.75; 3:2: -0.375 + 0.5 = 0.125
    EXPECT_DOUBLE_EQ (clock.getClocks()[0].phase, 0.75);
    EXPECT_DOUBLE_EQ (clock.getClocks()[(size_t) threeTwo].phase, 0.125);

    // Unlike requestNudge(), this moves the beat at once. The 3:2 clock moves by 1.5 x 0.5 = 0.75,
    // from 0.125 to 0.875.
    clock.nudge (0.5);          // master phase 0.75 + 0.5 wraps to 0.25
    EXPECT_DOUBLE_EQ (clock.getBeat(), 0.25);
    EXPECT_DOUBLE_EQ (clock.getClocks()[0].phase, 0.25);
    EXPECT_DOUBLE_EQ (clock.getClocks()[(size_t) threeTwo].phase, 0.875);

    // 0.875 + 0.75 = 1.625, which leaves 0.625.
    clock.processTick (0.5);    // 3:2 advances 0.75 and wraps
    EXPECT_DOUBLE_EQ (clock.getClocks()[(size_t) threeTwo].phase, 0.625);

    // Phases return to the offset, not to zero.
    clock.resetPosition();
    EXPECT_EQ (clock.getBeat(), 0.0);
    EXPECT_EQ (clock.getClocks()[(size_t) threeTwo].phase, 0.5);
}

//==============================================================================
TEST (PolyrhythmClockNodes, NodesAreTickedInClockThenAssignmentOrderWithTheClocksShare)
{
    PolyrhythmClock clock (120.0);
    const int fast = clock.addClock ("3:2", 3, 2, 0.0);

    std::vector<std::string> order;
    CountingNode a, b, c;
    a.onTick = [&] { order.push_back ("a"); };
    b.onTick = [&] { order.push_back ("b"); };
    c.onTick = [&] { order.push_back ("c"); };
    // The node on the faster clock is assigned first on purpose, so the expected order a, b, c can
    // only come from the clock index and not from the time of assignment.
    clock.assignNode (&c, fast);
    clock.assignNode (&a, 0);
    clock.assignNode (&b, 0);

    // Assigning copies the clock's ratio into the node.
    EXPECT_EQ (c.ratioNum, 3);
    EXPECT_EQ (c.ratioDen, 2);
    EXPECT_EQ (a.ratioNum, 1);

    clock.processTick (0.016);
    EXPECT_EQ (order, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_DOUBLE_EQ (a.deltas[0], 0.016);
    // The node gets its clock's share of the step: 0.016 x 3 / 2 = 0.024 beats.
    EXPECT_DOUBLE_EQ (c.deltas[0], 0.024);
}

TEST (PolyrhythmClockNodes, AssignMovesRemoveAndClearForget)
{
    PolyrhythmClock clock (120.0);
    const int other = clock.addClock ("1:2", 1, 2, 0.0);
    CountingNode node, stranger;

    clock.assignNode (&node, 0);
    // Had the node stayed on both clocks, it would be ticked twice, once with 0.01 and once with
    // 0.005.
    clock.assignNode (&node, other);   // moves, not copies
    clock.processTick (0.01);
    EXPECT_EQ (node.ticks.load(), 1);
    EXPECT_DOUBLE_EQ (node.deltas[0], 0.005);

    // The node leaves its old clock although the new index does not exist, and keeps the ratio it
    // had last.
    clock.assignNode (&node, 7);       // invalid index: only removed
    clock.processTick (0.01);
    EXPECT_EQ (node.ticks.load(), 1);
    EXPECT_EQ (node.ratioNum, 1);
    EXPECT_EQ (node.ratioDen, 2);

    clock.removeNode (&stranger);      // held by no clock: nothing happens
    clock.assignNode (&node, 0);
    clock.clearNodes();
    clock.processTick (0.01);
    EXPECT_EQ (node.ticks.load(), 1);
}

TEST (PolyrhythmClockNodes, NodeRemovedDuringAStepIsNotTickedAfterwards)
{
    PolyrhythmClock clock (120.0);
    CountingNode first, second, third;
    // The removal happens in the middle of the walk over the clock's nodes. The walk must neither
    // tick the removed node nor skip the one that moves up into its place.
    first.onTick = [&] { clock.removeNode (&second); };   // the graph lock is recursive
    clock.assignNode (&first, 0);
    clock.assignNode (&second, 0);
    clock.assignNode (&third, 0);

    clock.processTick (0.01);
    EXPECT_EQ (first.ticks.load(), 1);
    EXPECT_EQ (second.ticks.load(), 0);
    EXPECT_EQ (third.ticks.load(), 1);
}

TEST (PolyrhythmClockNodes, AddingAClockDuringAStepAbandonsTheRestOfItsTicks)
{
    PolyrhythmClock clock (120.0);
    CountingNode first, second;
    int postTicks = 0;
    clock.onPostTick = [&] (double) { ++postTicks; };
    // Adding a clock changes the list that the step is walking through. The remaining nodes miss
    // this step, but the post-tick hook still runs.
    first.onTick = [&] { clock.addClock ("late", 2, 1, 0.0); };
    clock.assignNode (&first, 0);
    clock.assignNode (&second, 0);

    clock.processTick (0.01);
    EXPECT_EQ (first.ticks.load(), 1);
    EXPECT_EQ (second.ticks.load(), 0);
    EXPECT_EQ (postTicks, 1);

    // Without this the next step would add another clock and be cut short again before the second
    // node.
    first.onTick = nullptr;
    clock.processTick (0.01);
    EXPECT_EQ (second.ticks.load(), 1);
}

//==============================================================================
TEST (PolyrhythmClockThreads, ARemovedNodeIsNeverTickedAfterRemoveReturns)
{
    struct GuardedNode : CompositionNode
    {
        GuardedNode() : CompositionNode (3) {}
        void tick (double) override
        {
            // The flag is set after removeNode() has returned, so a tick that sees it ran too
            // late.
            if (removed.load())
                violations->fetch_add (1);
        }
        void reset() override {}
        std::atomic<bool> removed { false };
        std::atomic<int>* violations = nullptr;
    };

    PolyrhythmClock clock (120.0);
    std::atomic<int> violations { 0 };
    std::atomic<bool> done { false };

    // Ticks without pause, so that assignments and removals keep meeting a step in progress.
    std::thread ticker ([&]
    {
        while (! done.load())
            clock.processTick (0.002);
    });

    std::vector<std::unique_ptr<GuardedNode>> live, removedNodes;
    for (int round = 0; round < 3000; ++round)
    {
        auto node = std::make_unique<GuardedNode>();
        node->violations = &violations;
        clock.assignNode (node.get(), 0);
        live.push_back (std::move (node));

        if (live.size() > 20)
        {
            // Moving the pointer out leaves an empty slot, and the size stays the same. Both index
            // expressions therefore give the same element, for example 140 % 21 = 14 in round 20.
            auto victim = std::move (live[(size_t) (round * 7) % live.size()]);
            live.erase (live.begin() + (long) ((size_t) (round * 7) % live.size()));
            clock.removeNode (victim.get());
            victim->removed.store (true);
            // Removed nodes are kept alive, so a late tick would find the flag set and be counted
            // instead of reading freed memory.
            removedNodes.push_back (std::move (victim));
        }
    }

    done.store (true);
    // The ticking thread has to end before the nodes are destroyed on leaving the test.
    ticker.join();
    EXPECT_EQ (violations.load(), 0);
    // Removals begin once 21 nodes are live, in round 20, which gives 2980 of them.
    EXPECT_GT (removedNodes.size(), 2900u);
}

TEST (PolyrhythmClockThreads, RealTimerAdvancesTheBeatAndStopWaitsForIt)
{
    PolyrhythmClock clock (600.0);   // 0.01 beats per millisecond
    CountingNode node;
    clock.assignNode (&node, 0);
    clock.start();
    clock.start();   // already running: nothing happens

    // The deadline keeps the test from hanging if the timer never advances; 0.1 beats need about
    // 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (clock.getBeat() < 0.1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    clock.stop();
    EXPECT_GE (clock.getBeat(), 0.1);
    EXPECT_FALSE (clock.isRunning());

    // A tick still under way after stop() would raise the count during the 20 ms pause.
    const int ticksAtStop = node.ticks.load();
    EXPECT_GT (ticksAtStop, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (node.ticks.load(), ticksAtStop);
}

TEST (PolyrhythmClockTiming, ElapsedSecondsCountPlayedBeatsAtEachStepsTempo)
{
    ManualClock m;
    auto& clock = m.clock;
    EXPECT_EQ (clock.getElapsedSeconds(), 0.0);

    clock.processTick (4.0); // 2 s at 120 BPM
    EXPECT_DOUBLE_EQ (clock.getElapsedSeconds(), 2.0);
    // Seconds are added up step by step, so the new tempo does not revalue the 2 s already
    // counted.
    clock.setTempo (60.0);
    clock.processTick (1.0); // 1 s more at 60 BPM
    EXPECT_DOUBLE_EQ (clock.getElapsedSeconds(), 3.0);

    // A set position has no tempo history: 6 beats at 60 BPM make 6 s, replacing the 3 s counted
    // so far.
    clock.setPosition (6.0); // set from the beat at the current tempo
    EXPECT_DOUBLE_EQ (clock.getElapsedSeconds(), 6.0);
    clock.resetPosition();
    EXPECT_EQ (clock.getElapsedSeconds(), 0.0);

    // A count-in adds nothing until beat 0 is passed, and then only the part after it.
    clock.setPosition (-2.0);
    EXPECT_EQ (clock.getElapsedSeconds(), 0.0);
    clock.processTick (1.5);
    EXPECT_EQ (clock.getElapsedSeconds(), 0.0);
    clock.processTick (1.0); // from -0.5 to 0.5
    EXPECT_DOUBLE_EQ (clock.getElapsedSeconds(), 0.5);
}

} // namespace polyrhythmClockTest
