// The canvas's own keys.

#include "ui/canvas/parts/NodeCanvasKeyCommands.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/commands/KeyboardShortcutManager.h"

namespace orvel
{

namespace
{
// True only when Shift, Ctrl, Alt and Command are all up.
bool canvasPlainKey (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    return ! m.isShiftDown() && ! m.isCtrlDown() && ! m.isAltDown() && ! m.isCommandDown();
}
} // namespace

bool NodeCanvas::KeyCommands::keyPressed (const juce::KeyPress& key)
{
    // Stays empty when there is no shortcut manager; the keys that are checked directly, Escape
    // and Backspace, still work then.
    juce::String command = canvas.shortcuts != nullptr ? canvas.shortcuts->getCommandForKeyPress (key) : juce::String();

    // Comes before the commands, so during a cable drag a plain Escape cancels the drag even if a
    // command is bound to it. With no drag the key goes on to its command.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && canvasPlainKey (key) && canvas.cableDrag->isDragging())
    {
        canvas.cancelCableDrag();
        return true;
    }

    // Both commands open the same picker; the argument is true only for "findGraphNode". With no
    // callback set the key falls through and ends up unused.
    if ((command == "showNodePalette" || command == "findGraphNode") && canvas.onShowNodePicker)
    {
        canvas.onShowNodePicker (command == "findGraphNode");
        return true;
    }

    // Backspace deletes too, unless a command is bound to it (Delete is the command's own key).
    if (command.isEmpty() && canvasPlainKey (key) && key.getKeyCode() == juce::KeyPress::backspaceKey)
        command = "deleteNode";

    // Outside a group this command does nothing here, and the key is left for others.
    if (command == "exitGroupView" && canvas.viewedGroupId.isNotEmpty())
    {
        canvas.exitGroupView();
        return true;
    }

    if (command == "deleteNode" && ! canvas.getSelectedBoxes().empty())
    {
        // The nodes are collected before any listener is called, because a listener that deletes a
        // node may change the selection this list is read from.
        std::vector<CompositionNode*> doomed;
        if (canvas.getSelectedBoxes().size() >= 2)
        {
            const auto copy = canvas.getSelectedBoxes();
            for (auto* box : copy)
                if (box->getNode() != nullptr)
                    doomed.push_back (box->getNode());
        }
        else if (canvas.getPrimarySelection() != nullptr && canvas.getPrimarySelection()->getNode() != nullptr)
        {
            // With a single selected box the node comes from the primary selection, not from the
            // selection list.
            doomed.push_back (canvas.getPrimarySelection()->getNode());
        }
        for (auto* node : doomed)
            canvas.listeners.call (canvas, [node] (Listener& l) { l.deleteNodeRequested (node); });
        // The key counts as used even when no selected box had a node and no request was sent.
        return true;
    }

    if (command == "resetView")
    {
        canvas.resetView();
        return true;
    }
    if (command == "toggleMinimap")
    {
        canvas.toggleMinimap();
        return true;
    }
    // Needs a primary box with a node, as does disconnecting below; without one the key is
    // reported as unused.
    if (command == "connectNode" && canvas.getPrimarySelection() != nullptr && canvas.getPrimarySelection()->getNode() != nullptr)
    {
        auto* node = canvas.getPrimarySelection()->getNode();
        canvas.listeners.call (canvas, [node] (Listener& l) { l.connectNodeRequested (node); });
        return true;
    }
    if (command == "disconnectNode" && canvas.getPrimarySelection() != nullptr && canvas.getPrimarySelection()->getNode() != nullptr)
    {
        auto* node = canvas.getPrimarySelection()->getNode();
        canvas.listeners.call (canvas, [node] (Listener& l) { l.disconnectNodeRequested (node); });
        return true;
    }
    return false;
}

} // namespace orvel
