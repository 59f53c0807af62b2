#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** A mouse listener on each of the application's windows: a single Command-click (Ctrl here) with
    the left button on a slider, or on a component at most two levels inside one, returns the
    slider to its double-click value; on a route's depth arc it returns the depth to 0. Shift and
    Alt do not matter; the right button, a double click, touch and pen do nothing.

    It hears a window's whole tree as that window's own nested mouse listener, never as a global
    one: the framework polls the pointer for global mouse listeners ten times a second. */
class CmdClickResetListener : public juce::MouseListener
{
public:
    void mouseDown (const juce::MouseEvent& event) override;

    /** The reset itself, for a click on `component` with the given modifiers and click count;
        true when a slider or arc was changed. */
    static bool resetFor (juce::Component* component, juce::ModifierKeys mods, int clickCount, bool isMouse);

    /** Adds the process-wide listener to a top-level window (or any component) and everything
        that is or will be inside it; adding it twice changes nothing. The listener lives as long
        as the process, so a window may go without removing it. Message thread. */
    static void attachTo (juce::Component& window);
};

} // namespace orvel
