/*
 * Gives a test process an X display of its own and waits for windows to show on it. The display is
 * chosen by changing DISPLAY, which only helps before the framework has connected, so an open
 * connection ends the function early. The server and session are function statics, started at most
 * once.
 */
#include "support/OwnDisplay.h"

#include "Main/X11EventPump.h"
#include "support/PostedMessages.h"
#include "support/PrivateXServer.h"
#include "support/X11Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>

namespace orvel::test
{

bool useOwnDisplayUnlessOneIsOpen()
{
    if (X11EventPump::findDisplayDescriptor() >= 0)
        return true;

    // The size of the shared display the test script starts.
    static PrivateXServer server (1920, 1080);
    if (! server.isRunning())
        return false;
    ::setenv ("DISPLAY", server.getDisplayName().c_str(), 1);
    static X11Session atoms (server.getDisplayName());
    return atoms.isOpen();
}

bool waitUntilMapped (const juce::Component& window, int timeoutMs)
{
    auto* peer = window.getPeer();
    const auto* display = std::getenv ("DISPLAY");
    if (peer == nullptr || display == nullptr)
        return false;
    const X11Session x (display);
    if (! x.isOpen())
        return false;
    const auto handle = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto isMapped = [&]
    {
        const auto windows = x.listWindows();
        return std::find (windows.begin(), windows.end(), handle) != windows.end();
    };
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // The server's window list is fetched anew on each pass, and the deadline is checked only
    // after a miss, so a window already mapped succeeds even with a timeout of 0.
    while (! isMapped())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        // The map request goes out with the framework's next flush of its connection.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

} // namespace orvel::test
