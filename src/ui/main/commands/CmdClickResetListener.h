#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** A global mouse listener: a single Command-click (Ctrl here) with the left button on a slider,
    or on a component at most two levels inside one, returns the slider to its double-click
    value; on a route's depth arc it returns the depth to 0. Shift and Alt do not matter; the right button, a double click, touch and pen do
    nothing. */
class CmdClickResetListener : public juce::MouseListener
{
public:
    void mouseDown (const juce::MouseEvent& event) override;

    /** The reset itself, for a click on `component` with the given modifiers and click count;
        true when a slider or arc was changed. */
    static bool resetFor (juce::Component* component, juce::ModifierKeys mods, int clickCount, bool isMouse);
};

} // namespace orvel
