#pragma once

// Windows that a test reads back pixel by pixel, or gives the keyboard focus, must not be covered
// by the windows of other tests running side by side on a shared display, nor lose the focus to
// them.

namespace juce
{
class Component;
}

namespace orvel::test
{

/** Points DISPLAY at an X server of this process's own (with the atoms a window manager would
    have made) when the framework has not connected to a display yet; the server lives as long
    as the process. Once the framework is connected (several tests in one process) its display
    stays in use, so a test calls this before anything connects it: making the desktop (setting
    a default look-and-feel, asking displayAvailable()) connects the framework to DISPLAY.
    False when an own server was needed and could not be started. */
bool useOwnDisplayUnlessOneIsOpen();

/** Runs the message loop until the server has mapped the window of a component on the desktop
    (drawing into a window, or focusing it, before that is lost); false when it was not mapped
    within the time. */
bool waitUntilMapped (const juce::Component& window, int timeoutMs = 30000);

} // namespace orvel::test
