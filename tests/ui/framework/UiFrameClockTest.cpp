/*
 * Checks the clock that hands out frames to listeners at rates of up to 60 a second. A Pump holds
 * one entry per listener, and on each tick it asks the listeners that are due whether they want a
 * frame, then calls uiFrame on those that do. Most tests own a pump and step it by hand, so
 * results are exact lists of tick numbers. Several change the subscriptions from inside a
 * callback, where entries are cleared at once but removed only after the dispatch. The last tests
 * use the shared pump and real windows, whose frames can replace the timer as the source of ticks.
 */
#include "support/SyntheticInput.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace orvel::test::uiFrameClockTest
{

using Pump = UiFrameClock::Pump;

/** A listener that records the ticks it was asked about and the ticks it drew a frame on. */
struct RecordingListener : UiFrameClock::Listener
{
    // Keeps a reference to the test's counter, so each record holds the tick number current at the
    // time of the call.
    explicit RecordingListener (const int& tickCounter) : tick (tickCounter) {}

    void uiFrame() override
    {
        frames.push_back (tick);
        // Runs after the frame is recorded, so a test can subscribe or unsubscribe in the middle
        // of a dispatch and still see this frame in the list.
        if (onFrame)
            onFrame();
    }

    bool wantsFrame() override
    {
        // Recorded before the answer, so a declined frame shows up in asked but not in frames.
        asked.push_back (tick);
        return wants;
    }

    const int& tick;
    bool wants = true;
    std::vector<int> frames;
    std::vector<int> asked;
    std::function<void()> onFrame;
};

/** A pump of the test's own, driven tick by tick. */
struct DrivenPump
{
    // Calls the timer callback directly. The counter goes up after the call, so the first tick is
    // number 0, and numbering carries on across several runs.
    void run (int ticks)
    {
        for (int i = 0; i < ticks; ++i, ++tick)
            pump.timerCallback();
    }

    Pump pump;
    int tick = 0;
};

// The ticks a listener should be called on, with the end excluded: everyNth (8, 20) gives 0, 8,
// 16.
std::vector<int> everyNth (int interval, int ticks, int firstTick = 0)
{
    std::vector<int> due;
    for (int t = firstTick; t < ticks; t += interval)
        due.push_back (t);
    return due;
}

TEST (UiFrameClock, RatesAreDueEveryWholeIntervalOfSixtyTicks)
{
    struct Case
    {
        int rate;
        int interval;
    };
    // The rate is held to 1..60 and the interval is 60 / rate rounded down: 25 gives 2, 7 gives 8,
    // and 31 and 59 both give 1. Rates of 0 and -4 count as 1, and 99 counts as 60.
    const Case cases[] = { { 60, 1 }, { 30, 2 }, { 25, 2 }, { 7, 8 }, { 1, 60 }, { 0, 60 }, { -4, 60 }, { 99, 1 }, { 59, 1 }, { 31, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate));
        DrivenPump driven;
        RecordingListener listener (driven.tick);
        driven.pump.subscribe (&listener, c.rate);
        // 130 ticks are enough for the longest interval, 60, to come round three times: at 0, 60
        // and 120.
        driven.run (130);
        EXPECT_EQ (listener.frames, everyNth (c.interval, 130));
        EXPECT_EQ (listener.asked, listener.frames); // asked only on due ticks
        driven.pump.unsubscribe (&listener);
    }
}

TEST (UiFrameClock, SubscribingAgainReplacesTheEntryAndRestartsItsCount)
{
    DrivenPump driven;
    RecordingListener listener (driven.tick);
    driven.pump.subscribe (&listener, 7);
    driven.run (3); // due at 0, next at 8
    // The new entry is due on the very next tick, 3, and does not wait for tick 8 of the old
    // count.
    driven.pump.subscribe (&listener, 30);
    EXPECT_EQ (driven.pump.getNumEntries(), 1);
    driven.run (6); // ticks 3..8: due at 3, 5, 7
    EXPECT_EQ (listener.frames, (std::vector<int> { 0, 3, 5, 7 }));
    driven.pump.unsubscribe (&listener);
}

TEST (UiFrameClock, SetRateRestartsTheCountAndSubscribesAnAbsentListener)
{
    DrivenPump driven;
    RecordingListener first (driven.tick), second (driven.tick);
    driven.pump.subscribe (&first, 30);
    driven.run (2); // due at 0; next due at 2
    driven.pump.setRate (&first, 12); // every 5 ticks, from now
    driven.pump.setRate (&second, 20); // not subscribed yet: subscribes at every 3 ticks
    // A null listener adds no entry, so the count below stays at two.
    driven.pump.setRate (nullptr, 60);
    EXPECT_EQ (driven.pump.getNumEntries(), 2);
    driven.run (10); // ticks 2..11
    // Without the restart the first listener would also have been due at 2, but the frame at 7
    // shows the new interval of 5; the next would be 12, past the end.
    EXPECT_EQ (first.frames, (std::vector<int> { 0, 2, 7 }));
    EXPECT_EQ (second.frames, (std::vector<int> { 2, 5, 8, 11 }));
    driven.pump.unsubscribe (&first);
    driven.pump.unsubscribe (&second);
}

TEST (UiFrameClock, DeclinedFrameStillAdvancesTheCount)
{
    DrivenPump driven;
    RecordingListener listener (driven.tick);
    driven.pump.subscribe (&listener, 20); // due every 3 ticks
    // Tick 0 is due and is declined, which uses up that turn: wanting frames again at tick 2
    // brings nothing until tick 3.
    listener.wants = false;
    driven.run (2);
    listener.wants = true;
    driven.run (5); // ticks 2..6: the next due tick is 3, not 2
    EXPECT_EQ (listener.asked, (std::vector<int> { 0, 3, 6 }));
    EXPECT_EQ (listener.frames, (std::vector<int> { 3, 6 }));
    driven.pump.unsubscribe (&listener);
}

TEST (UiFrameClock, NullListenersAreIgnored)
{
    Pump pump;
    pump.subscribe (nullptr, 60);
    pump.unsubscribe (nullptr);
    EXPECT_EQ (pump.getNumEntries(), 0);
    EXPECT_FALSE (pump.isTimerRunning());
}

TEST (UiFrameClock, ListenerLeavingInsideItsFrameIsRemovedAfterTheDispatch)
{
    DrivenPump driven;
    RecordingListener leaving (driven.tick), after (driven.tick);
    driven.pump.subscribe (&leaving, 60);
    driven.pump.subscribe (&after, 60);
    // A start value no count can take, so the check below also shows that the callback ran.
    int entriesSeenInside = -1;
    leaving.onFrame = [&]
    {
        driven.pump.unsubscribe (&leaving);
        entriesSeenInside = driven.pump.getNumEntries();
    };

    driven.run (3);
    EXPECT_EQ (leaving.frames, (std::vector<int> { 0 }));
    EXPECT_EQ (after.frames, (std::vector<int> { 0, 1, 2 })); // the listener behind it is not skipped
    EXPECT_EQ (entriesSeenInside, 2);                        // only cleared while dispatching
    EXPECT_EQ (driven.pump.getNumEntries(), 1);
    EXPECT_TRUE (driven.pump.isTimerRunning());
    driven.pump.unsubscribe (&after);
}

TEST (UiFrameClock, ListenerRemovedByAnotherInsideAFrameIsNotCalledAgain)
{
    DrivenPump driven;
    RecordingListener remover (driven.tick), removed (driven.tick);
    driven.pump.subscribe (&remover, 60);
    driven.pump.subscribe (&removed, 60);
    // Runs on both ticks, so the second call also shows that unsubscribing a listener already gone
    // does no harm.
    remover.onFrame = [&] { driven.pump.unsubscribe (&removed); };

    driven.run (2);
    // Both were due at tick 0, but the remover subscribed first and is called first, so the other
    // is not even asked.
    EXPECT_TRUE (removed.frames.empty());
    EXPECT_TRUE (removed.asked.empty());
    EXPECT_EQ (remover.frames, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (driven.pump.getNumEntries(), 1);
    driven.pump.unsubscribe (&remover);
}

TEST (UiFrameClock, ListenerLeavingWhileAskedGetsNoFrame)
{
    // Leaves from within wantsFrame and still answers yes, so the pump has to look at the entry
    // again after asking and before calling uiFrame.
    struct LeavingWhenAsked : RecordingListener
    {
        LeavingWhenAsked (const int& tickCounter, Pump& p) : RecordingListener (tickCounter), pump (p) {}
        bool wantsFrame() override
        {
            RecordingListener::wantsFrame();
            pump.unsubscribe (this);
            return true;
        }
        Pump& pump;
    };

    DrivenPump driven;
    LeavingWhenAsked listener (driven.tick, driven.pump);
    driven.pump.subscribe (&listener, 60);
    driven.run (2);
    EXPECT_EQ (listener.asked, (std::vector<int> { 0 }));
    EXPECT_TRUE (listener.frames.empty());
    EXPECT_EQ (driven.pump.getNumEntries(), 0);
}

TEST (UiFrameClock, ListenerAddedInsideAFrameGetsItsFirstFrameOnTheNextTick)
{
    DrivenPump driven;
    RecordingListener adder (driven.tick), added (driven.tick);
    driven.pump.subscribe (&adder, 60);
    // Many subscriptions inside one dispatch make the list grow past its capacity and move.
    std::vector<std::unique_ptr<RecordingListener>> crowd;
    // Subscribes the newcomers at tick 0 only, while the pump is still walking its list. The crowd
    // holds pointers, so the listeners keep their addresses as the vector grows.
    adder.onFrame = [&]
    {
        if (driven.tick != 0)
            return;
        driven.pump.subscribe (&added, 30);
        for (int i = 0; i < 64; ++i)
            driven.pump.subscribe (crowd.emplace_back (std::make_unique<RecordingListener> (driven.tick)).get(), 60);
    };

    driven.run (4);
    EXPECT_EQ (adder.frames, (std::vector<int> { 0, 1, 2, 3 }));
    // Subscribed during tick 0, first called at tick 1, then every second tick.
    EXPECT_EQ (added.frames, (std::vector<int> { 1, 3 }));
    for (const auto& member : crowd)
        EXPECT_EQ (member->frames, (std::vector<int> { 1, 2, 3 }));

    driven.pump.unsubscribe (&adder);
    driven.pump.unsubscribe (&added);
    for (const auto& member : crowd)
        driven.pump.unsubscribe (member.get());
    EXPECT_FALSE (driven.pump.isTimerRunning());
}

TEST (UiFrameClock, ResubscribingInsideItsOwnFrameTakesTheNewRateFromTheNextTick)
{
    DrivenPump driven;
    RecordingListener listener (driven.tick);
    driven.pump.subscribe (&listener, 60);
    // At tick 1 the listener replaces its own entry in mid-dispatch. Rate 20 means every 3 ticks,
    // counted from tick 2, so it is called at 2 and 5, and the next would be 8, past the end of
    // the run.
    listener.onFrame = [&]
    {
        if (driven.tick == 1)
            driven.pump.subscribe (&listener, 20);
    };

    driven.run (8);
    // One entry is left once the dispatch has compacted the cleared one away.
    EXPECT_EQ (driven.pump.getNumEntries(), 1);
    EXPECT_EQ (listener.frames, (std::vector<int> { 0, 1, 2, 5 }));
    driven.pump.unsubscribe (&listener);
}

TEST (UiFrameClock, TimerExistsOnlyWhileSomeoneListens)
{
    DrivenPump driven;
    RecordingListener a (driven.tick), b (driven.tick);
    EXPECT_FALSE (driven.pump.isTimerRunning());
    driven.pump.subscribe (&a, 60);
    driven.pump.subscribe (&b, 10);
    EXPECT_TRUE (driven.pump.isTimerRunning());
    // One listener is still there, so the timer has to go on.
    driven.pump.unsubscribe (&a);
    EXPECT_TRUE (driven.pump.isTimerRunning());
    driven.pump.unsubscribe (&b);
    EXPECT_FALSE (driven.pump.isTimerRunning());

    // The last listener leaving inside its own frame stops the timer once the dispatch ends.
    driven.pump.subscribe (&a, 60);
    a.onFrame = [&] { driven.pump.unsubscribe (&a); };
    driven.run (1);
    EXPECT_EQ (driven.pump.getNumEntries(), 0);
    EXPECT_FALSE (driven.pump.isTimerRunning());
}

TEST (UiFrameClock, SharedClockStopsCallingOnceTheLastListenerLeft)
{
    auto& pump = Pump::instance();
    EXPECT_EQ (&pump, &Pump::instance());
    // The shared pump outlives single tests, so an entry left behind elsewhere would spoil the
    // checks on its timer below.
    ASSERT_EQ (pump.getNumEntries(), 0);

    // Stays at 0, since real time drives this pump; only the number of recorded frames matters
    // here.
    int tick = 0;
    RecordingListener steady (tick), leaver (tick);
    pump.subscribe (&steady, 60);
    pump.subscribe (&leaver, 60);
    leaver.onFrame = [&]
    {
        // The current frame is already in the list, so the listener leaves during its third frame.
        if (leaver.frames.size() == 3)
            pump.unsubscribe (&leaver);
    };

    pumpUiMessages (300);
    pump.unsubscribe (&steady);
    const auto framesWhileListening = steady.frames.size();
    // 300 ms at 60 ticks a second would give about 18 frames; asking for 3 leaves room for a busy
    // machine.
    EXPECT_GE (framesWhileListening, 3u);
    EXPECT_EQ (leaver.frames.size(), 3u);
    EXPECT_FALSE (pump.isTimerRunning());

    // Gives a timer that was still running time to show itself through extra frames.
    pumpUiMessages (200);
    EXPECT_EQ (steady.frames.size(), framesWhileListening);
    EXPECT_EQ (leaver.frames.size(), 3u);
}


// Following a window, the clock ticks in the window's display frames: 60 ticks a second on
// average whatever the refresh rate at or above 60 Hz, never two in one frame, and a stalled
// frame is not caught up in a burst.
TEST (UiFrameClock, FramesOfAFollowedWindowTickSixtyTimesASecondAtAnyRefreshRate)
{
    struct Case
    {
        double refreshHz;
        int minTicks, maxTicks;
    };
    // Refresh rates above 60 Hz must skip some frames to stay near 60 ticks, while 59.94 Hz has
    // fewer frames to tick on, hence its lower minimum.
    for (const auto& c : { Case { 60.0, 59, 61 }, Case { 100.0, 59, 61 }, Case { 144.0, 59, 61 }, Case { 59.94, 58, 61 } })
    {
        DrivenPump driven;
        RecordingListener listener (driven.tick);
        driven.pump.subscribe (&listener, 60);
        const double frameMs = 1000.0 / c.refreshHz;
        int maxTicksPerFrame = 0;
        // Covers about one second, with a frame at both ends: at 144 Hz that is 145 frames from
        // 1000 to 2000 ms.
        for (int frame = 0; frame <= (int) c.refreshHz; ++frame)
        {
            const auto before = listener.frames.size();
            // The frame time is passed in as milliseconds, so the result does not depend on how
            // fast the test runs.
            driven.pump.frameArrived (1000.0 + frame * frameMs);
            // Counts window frames here, not pump ticks, as a frame may pass without one.
            ++driven.tick;
            maxTicksPerFrame = std::max (maxTicksPerFrame, (int) (listener.frames.size() - before));
        }
        EXPECT_GE ((int) listener.frames.size(), c.minTicks) << c.refreshHz << " Hz";
        EXPECT_LE ((int) listener.frames.size(), c.maxTicks) << c.refreshHz << " Hz";
        EXPECT_EQ (maxTicksPerFrame, 1) << c.refreshHz << " Hz";

        // Half a second without frames, then frames again: one tick, not thirty.
        const auto beforeStall = listener.frames.size();
        // The loop ended near 2000 ms, so this frame arrives after a gap of about 500 ms, worth
        // some 30 ticks.
        driven.pump.frameArrived (2500.0);
        driven.pump.frameArrived (2500.0 + frameMs);
        EXPECT_LE (listener.frames.size() - beforeStall, 2u) << c.refreshHz << " Hz";
        driven.pump.unsubscribe (&listener);
    }
}

// With a window on the desktop to follow, a listener starts no timer: the window's frames carry
// the ticks. Let go of the window, the timer carries them again.
TEST (UiFrameClock, AFollowedWindowCarriesTheTicksInsteadOfTheTimer)
{
    tolerateXErrors();
    juce::Component window;
    window.setBounds (100, 100, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);

    Pump pump;
    int tick = 0;
    RecordingListener listener (tick);
    // Naming a window is not enough to start following it; that waits for the first listener, just
    // as the timer does.
    pump.followFramesOf (&window);
    EXPECT_FALSE (pump.isFollowingFrames()) << "nobody listens yet";

    pump.subscribe (&listener, 60);
    EXPECT_TRUE (pump.isFollowingFrames());
    EXPECT_FALSE (pump.isTimerRunning());
    // Frames come from the system at their own pace, so the loop ends at three frames or after ten
    // seconds, whichever is first.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000;
    while (listener.frames.size() < 3 && juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    EXPECT_GE (listener.frames.size(), 3u) << "the window's frames never ticked the clock";

    // The listener is still subscribed, so the timer has to take over at once.
    pump.followFramesOf (nullptr);
    EXPECT_FALSE (pump.isFollowingFrames());
    EXPECT_TRUE (pump.isTimerRunning());

    pump.unsubscribe (&listener);
    EXPECT_FALSE (pump.isTimerRunning());
    window.removeFromDesktop();
}

// Animated components ask whether they show at every frame: the answer follows visibility at
// once and agrees with the framework's own, on a window and off one.
TEST (UiFrameClock, ShowingOnScreenFollowsVisibilityAtOnceAndAgreesWithTheFramework)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    juce::Component window, panel, child, offWindow;
    window.setBounds (100, 100, 200, 120);
    panel.setBounds (0, 0, 100, 100);
    child.setBounds (0, 0, 50, 50);
    panel.addAndMakeVisible (child);
    window.addAndMakeVisible (panel);
    // Visible by its own flag but on no window, which is what sets it apart from the child.
    offWindow.setVisible (true);
    window.addToDesktop (0);
    window.setVisible (true);

    struct Case
    {
        const char* step;
        std::function<void()> change;
        const juce::Component* asked;
        bool showing;
    };
    // The steps build on each other, each hidden state being undone by the step after it, so their
    // order matters.
    const Case cases[] = {
        { "shown", [] {}, &child, true },
        { "a parent hidden", [&] { panel.setVisible (false); }, &child, false },
        { "the parent back", [&] { panel.setVisible (true); }, &child, true },
        { "itself hidden", [&] { child.setVisible (false); }, &child, false },
        { "itself back", [&] { child.setVisible (true); }, &child, true },
        { "on no window", [] {}, &offWindow, false },
        { "the window hidden", [&] { window.setVisible (false); }, &child, false },
        { "the window back", [&] { window.setVisible (true); }, &child, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        c.change();
        EXPECT_EQ (UiFrameClock::isShowingOnScreen (*c.asked), c.showing);
        // Checked against the framework as well as the table, so the two answers cannot drift
        // apart.
        EXPECT_EQ (UiFrameClock::isShowingOnScreen (*c.asked), c.asked->isShowing());
    }
    window.removeFromDesktop();
}

} // namespace orvel::test::uiFrameClockTest
