#include "Main/X11EventPump.h"
#include "support/PrivateXServer.h"
#include "support/SyntheticInput.h"
#include "support/X11Session.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        pumpUiMessages (10);
    return done();
}
} // namespace

// A close request that Xlib read off the connection during a round trip made outside the
// display callback (here: asking whether the window is minimised) never wakes the message
// loop by itself; the pump delivers it.
TEST (X11EventPump, DeliversAnEventXlibQueuedDuringAnotherRoundTrip)
{
    // Events of other programs on a shared display (tests run side by side) would wake the loop and
    // deliver the request anyway, so this process's windows go to an X server of its own when the
    // framework has not opened its display yet. The server outlives the framework's connection:
    // it ends with the process.
    if (X11EventPump::findDisplayDescriptor() < 0)
    {
        static PrivateXServer server;
        ASSERT_TRUE (server.isRunning()) << "Xvfb could not be started";
        ::setenv ("DISPLAY", server.getDisplayName().c_str(), 1);
        static X11Session atoms (server.getDisplayName());   // the window-manager atoms, kept while the server runs
        ASSERT_TRUE (atoms.isOpen());
    }

    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    CloseCountingWindow window;
    window.setVisible (true);
    pumpUiMessages (300);   // mapping and the first paint settle
    ASSERT_NE (window.getPeer(), nullptr);

    EXPECT_GE (X11EventPump::findDisplayDescriptor(), 0);

    const auto handle = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    X11Session x (std::getenv ("DISPLAY"));
    ASSERT_TRUE (x.isOpen());

    // Any other X event (a late paint's completion, say) wakes the loop and delivers the request
    // with it; on a loaded machine that can happen, so the setup is tried a few times.
    bool stuck = false;
    for (int attempt = 0; attempt < 5 && ! stuck; ++attempt)
    {
        window.closeRequests = 0;
        ASSERT_TRUE (x.sendDeleteRequest (handle));
        x.getWindowName (handle);   // a round trip: the server has routed the request once this returns

        juce::ignoreUnused (window.getPeer()->isMinimised());   // reads the request into Xlib's queue

        pumpUiMessages (400);
        stuck = window.closeRequests == 0;
    }
    ASSERT_TRUE (stuck) << "the request was delivered without the pump every time: the fixture shows nothing";

    X11EventPump pump;
    EXPECT_TRUE (pumpUntil ([&] { return window.closeRequests == 1; }, 5000));
}

TEST (X11EventPump, PumpingWithNothingQueuedDeliversNothing)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    CloseCountingWindow window;
    window.setVisible (true);
    pumpUiMessages (200);

    X11EventPump pump;
    EXPECT_TRUE (pump.pumpOnce());
    EXPECT_TRUE (pump.pumpOnce());
    EXPECT_EQ (window.closeRequests, 0);
}

} // namespace orvel::test
