// The canvas's selected boxes and its primary one.

#include "ui/canvas/parts/NodeCanvasSelection.h"

#include "ui/canvas/parts/NodeCanvasCableLayer.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"

#include <algorithm>

namespace orvel
{

// Keeps the list of selected boxes, the primary box and each box's own selected state in step.
// Changes that are announced set the boxes first, then update the list and the primary, and only
// then refresh the cable highlights, the pill and the listeners, so those see the finished
// selection. The flag raised here is put back to its former value on return, which lets code that
// reacts to a box's state tell these changes from others.
void NodeCanvas::Selection::setBoxSelected (NodeComponent& box, bool shouldBeSelected)
{
    const juce::ScopedValueSetter<bool> changing (selectionChanging, true);
    box.setSelected (shouldBeSelected);
}

// The pill is refreshed even for a null box; listeners hear only of a box that has a node.
void NodeCanvas::Selection::sendSelectionChanged (NodeComponent* box)
{
    canvas.overlays->refreshPill();
    if (box == nullptr)
        return;
    if (auto* node = box->getNode())
        canvas.listeners.call (canvas, [node] (Listener& l) { l.selectionChanged (node); });
}

bool NodeCanvas::Selection::contains (const NodeComponent* box) const
{
    return box != nullptr && std::find (selection.begin(), selection.end(), box) != selection.end();
}

// With A and B selected and B primary, choosing B only turns A off. Null empties the selection
// without the background click that clear() reports.
void NodeCanvas::Selection::selectOnly (NodeComponent* box)
{
    for (auto* b : selection)
        if (b != box)
            setBoxSelected (*b, false);
    selection.clear();

    if (box != primary)
    {
        if (primary != nullptr)
            setBoxSelected (*primary, false);
        primary = box;
        if (box != nullptr)
            setBoxSelected (*box, true);
    }
    if (primary != nullptr)
        selection.push_back (primary);

    canvas.cableLayer->updateHighlights();
    sendSelectionChanged (primary);
}

void NodeCanvas::Selection::add (NodeComponent* box)
{
    if (box == nullptr || contains (box))
        return;
    setBoxSelected (*box, true);
    selection.push_back (box);
    primary = box;
    canvas.cableLayer->updateHighlights();
    sendSelectionChanged (box);
}

void NodeCanvas::Selection::remove (NodeComponent* box)
{
    if (box == nullptr)
        return;
    setBoxSelected (*box, false);
    selection.erase (std::remove (selection.begin(), selection.end(), box), selection.end());
    canvas.cableLayer->updateHighlights();
    canvas.overlays->refreshPill();

    // Removing a box that is not the primary sends listeners nothing. Otherwise the most recently
    // added box left becomes primary, or the canvas counts as clicked on its background.
    if (box != primary)
        return;
    if (selection.empty())
    {
        primary = nullptr;
        canvas.listeners.call (canvas, [] (Listener& l) { l.canvasBackgroundClicked(); });
    }
    else
    {
        primary = selection.back();
        sendSelectionChanged (primary);
    }
}

void NodeCanvas::Selection::clear()
{
    for (auto* b : selection)
        setBoxSelected (*b, false);
    selection.clear();
    primary = nullptr;
    canvas.cableLayer->updateHighlights();
    canvas.overlays->refreshPill();
    canvas.listeners.call (canvas, [] (Listener& l) { l.canvasBackgroundClicked(); });
}

// The box itself is not touched, only the pointers to it are dropped.
void NodeCanvas::Selection::forget (NodeComponent* box)
{
    if (auto it = std::find (selection.begin(), selection.end(), box); it != selection.end())
    {
        selection.erase (it);
        if (primary == box)
            primary = selection.empty() ? nullptr : selection.back();
    }
}

void NodeCanvas::Selection::reset() noexcept
{
    primary = nullptr;
    selection.clear();
}

} // namespace orvel
