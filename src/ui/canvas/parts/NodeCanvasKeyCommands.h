#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** The canvas's own keys, read through the keyboard shortcut manager while the canvas has the
    focus: Escape ends a cable drag; the node picker, deleting the selection (Backspace too when
    no command has it), leaving a group, resetting the view, the minimap, and connecting or
    disconnecting the primary box. A key it does not use is left to the window. Part of the
    canvas; message thread only. */
class NodeCanvas::KeyCommands
{
public:
    explicit KeyCommands (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    /** Runs the key's command; whether the key was used. */
    bool keyPressed (const juce::KeyPress&);

private:
    NodeCanvas& canvas;

    JUCE_DECLARE_NON_COPYABLE (KeyCommands)
};

} // namespace orvel
