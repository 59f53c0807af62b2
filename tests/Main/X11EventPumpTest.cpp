#include "Main/X11EventPump.h"
#include "support/OwnDisplay.h"
#include "support/SyntheticInput.h"
#include "support/X11Session.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace orvel::test
{
namespace
{
struct CloseCountingWindow : juce::DocumentWindow
{
    CloseCountingWindow() : juce::DocumentWindow ("Pump", juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (true);
        setSize (200, 120);
    }
    void closeButtonPressed() override { ++closeRequests; }
    int closeRequests = 0;
};

/** Runs the message loop until the condition holds; false when it did not within the time. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

} // namespace

// A close request that Xlib read off the connection during a round trip made outside the
// display callback (here: asking whether the window is minimised) sits in Xlib's queue, where the
// message loop, which wakes only when the socket is readable, does not see it; one turn of the
// pump delivers it. The message loop does not run between the request and the pump, so nothing
// but the pump can deliver it.
TEST (X11EventPump, DeliversAnEventXlibQueuedDuringAnotherRoundTrip)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    CloseCountingWindow window;
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_GE (X11EventPump::findDisplayDescriptor(), 0);

    const auto handle = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    X11Session x (std::getenv ("DISPLAY"));
    ASSERT_TRUE (x.isOpen());
    ASSERT_TRUE (waitUntilMapped (window)) << "the window was never mapped";
    ASSERT_EQ (window.closeRequests, 0);

    ASSERT_TRUE (x.sendDeleteRequest (handle));
    x.getWindowName (handle);   // a round trip: the server has routed the request once this returns
    juce::ignoreUnused (window.getPeer()->isMinimised());   // reads the request into Xlib's queue
    EXPECT_EQ (window.closeRequests, 0);

    X11EventPump pump;
    ASSERT_TRUE (pump.pumpOnce());
    EXPECT_EQ (window.closeRequests, 1);

    // Its timer gives the display callback its turns while the loop runs.
    ASSERT_TRUE (x.sendDeleteRequest (handle));
    x.getWindowName (handle);
    juce::ignoreUnused (window.getPeer()->isMinimised());
    EXPECT_TRUE (pumpUntil ([&] { return window.closeRequests == 2; }, 10000));
}

// Following a window, the pump takes its turns in the window's display refresh and keeps no
// timer of its own; the event Xlib queued still arrives while the loop runs. Let go of the
// window, it runs its own timer again.
TEST (X11EventPump, FollowingAWindowDeliversInItsFramesWithoutATimerOfItsOwn)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    CloseCountingWindow window;
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);

    const auto handle = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    X11Session x (std::getenv ("DISPLAY"));
    ASSERT_TRUE (x.isOpen());
    ASSERT_TRUE (waitUntilMapped (window)) << "the window was never mapped";

    X11EventPump pump;
    EXPECT_TRUE (pump.usesOwnTimer());
    pump.followFramesOf (&window);
    EXPECT_FALSE (pump.usesOwnTimer());

    ASSERT_TRUE (x.sendDeleteRequest (handle));
    x.getWindowName (handle);
    juce::ignoreUnused (window.getPeer()->isMinimised());
    EXPECT_EQ (window.closeRequests, 0);
    EXPECT_TRUE (pumpUntil ([&] { return window.closeRequests == 1; }, 10000));

    pump.followFramesOf (nullptr);
    EXPECT_TRUE (pump.usesOwnTimer());
}

TEST (X11EventPump, PumpingWithNothingQueuedDeliversNothing)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    CloseCountingWindow window;
    window.setVisible (true);

    X11EventPump pump;
    EXPECT_TRUE (pump.pumpOnce());
    EXPECT_TRUE (pump.pumpOnce());
    EXPECT_EQ (window.closeRequests, 0);
}

} // namespace orvel::test
