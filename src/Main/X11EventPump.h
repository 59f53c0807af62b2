#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** Delivers X events that Xlib has already read off the display connection.

    The framework's Linux message loop wakes for the display only when its socket is readable.
    Any X round trip made outside the display callback (raising the window for a handed-over
    launch, a repaint's synchronisation) can read waiting events into Xlib's own queue; the
    socket then stays quiet and those events (a close request, a key press) wait until the next
    one arrives, which on an idle screen can be never. The pump hands the display callback a
    turn a few times a second; that callback returns at once when Xlib holds nothing.

    Its turns come from a timer of its own, or, once it follows a window's frames, from that
    window's display refresh, which the framework runs anyway: the pump then adds no wake-up of
    its own to an idle program. Message thread. */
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

    /** Takes the turns in the frames of a window's display refresh instead of the own timer,
        at most one per interval. The window must outlive the pump or be followed no longer
        (nullptr, which starts the own timer again). */
    void followFramesOf (juce::Component* window);

    /** Whether the pump's own timer runs (false while it follows a window's frames). */
    bool usesOwnTimer() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
    void frameArrived();

    int displayFd = -1;
    juce::uint32 lastTurnMs = 0;
    juce::VBlankAttachment frames;
};

} // namespace orvel
