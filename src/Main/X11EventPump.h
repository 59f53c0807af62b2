#pragma once

#include <juce_events/juce_events.h>

namespace orvel
{

/** Delivers X events that Xlib has already read off the display connection.

    The framework's Linux message loop wakes for the display only when its socket is readable.
    Any X round trip made outside the display callback (raising the window for a handed-over
    launch, a repaint's synchronisation) can read waiting events into Xlib's own queue; the
    socket then stays quiet and those events (a close request, a key press) wait until the next
    one arrives, which on an idle screen can be never. This timer hands the display callback a
    turn a few times a second; that callback returns at once when Xlib holds nothing.
    Message thread. */
class X11EventPump : private juce::Timer
{
public:
    static constexpr int intervalMs = 100;

    X11EventPump();
    ~X11EventPump() override;

    /** The event loop's descriptor for the X server connection, or -1 when none is registered. */
    static int findDisplayDescriptor();

    /** Gives the display callback one turn now; false when no X connection is registered. */
    bool pumpOnce();

private:
    void timerCallback() override;

    int displayFd = -1;
};

} // namespace orvel
