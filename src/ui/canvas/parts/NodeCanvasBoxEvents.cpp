// What the canvas does with its boxes' gestures.

#include "ui/canvas/parts/NodeCanvasBoxEvents.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "ui/canvas/parts/NodeCanvasBoxLayout.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/canvas/parts/NodeCanvasCableLayer.h"
#include "ui/canvas/parts/NodeCanvasRewiring.h"
#include "ui/canvas/parts/NodeCanvasSelection.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"

namespace orvel
{

// Turns what the boxes report into changes of the selection, the node positions and the cables.
// Clicks act on the selection, double-clicks and context clicks reach the listeners as nodes
// rather than boxes, and drops and port drags are handed on to the rewiring and cable-drag parts.
// A move is the one gesture worked out here: the box has already moved on screen, and its node,
// its group's members and their cables follow.
void NodeCanvas::BoxEvents::nodeClicked (NodeComponent* box)
{
    if (! canvas.selection->isChanging())
        canvas.selectOnly (box);
}

void NodeCanvas::BoxEvents::nodeContextMenu (NodeComponent* box)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;
    // Selecting first means a listener that opens a menu already finds this box as the selection.
    canvas.selectOnly (box);
    auto* node = box->getNode();
    canvas.listeners.call (canvas, [node] (NodeCanvas::Listener& l) { l.nodeContextMenuRequested (node); });
}

void NodeCanvas::BoxEvents::nodeDoubleClicked (NodeComponent* box)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;
    auto* node = box->getNode();
    canvas.listeners.call (canvas, [node] (NodeCanvas::Listener& l) { l.nodeDoubleClicked (node); });
}

void NodeCanvas::BoxEvents::nodeMoved (NodeComponent* box)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;

    auto* node = box->getNode();
    // The box sits where the drawn (whole-pixel) pan placed it.
    const auto position = (box->getPosition().toFloat() - Viewport::drawnPan (canvas.pan)) / canvas.zoom;
    // The position above undoes what BoxLayout::place does: with a drawn pan of 10 and a zoom of
    // 0.5, a box at x 110 belongs to canvas x 200. If posX was 180, delta.x is 20. It must be
    // taken before the node's position is overwritten.
    const auto delta = position - juce::Point<float> (node->posX, node->posY);
    node->posX = position.x;
    node->posY = position.y;

    std::vector<NodeComponent*> moved { box };
    if (auto* group = dynamic_cast<GroupNode*> (node))
    {
        for (const auto& childId : group->getChildren())
            for (auto& other : canvas.boxes)
                if (other.get() != box && other->getNode() != nullptr && other->getNode()->getIdText() == childId)
                {
                    // Members shift by the delta in canvas units and are then placed from their
                    // nodes, so their distances to the group hold at every zoom.
                    auto* member = other->getNode();
                    member->posX += delta.x;
                    member->posY += delta.y;
                    canvas.boxLayout->place (*other);
                    moved.push_back (other.get());
                    break;
                }
    }
    // Only the cables at the moved boxes change shape.
    canvas.cableLayer->refreshAt (moved);
}

void NodeCanvas::BoxEvents::nodeDragEnded (NodeComponent* box) { canvas.rewiring->boxDropped (box); }
void NodeCanvas::BoxEvents::portDragStarted (NodeComponent* box, int outputPort) { canvas.cableDrag->begin (box, outputPort); }
void NodeCanvas::BoxEvents::portDragged (NodeComponent*, juce::Point<float> p)   { canvas.cableDrag->update (p); }
void NodeCanvas::BoxEvents::portDragEnded (NodeComponent*, juce::Point<float> p) { canvas.cableDrag->end (p); }

} // namespace orvel
