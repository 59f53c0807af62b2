#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** What the canvas does with its boxes' gestures: a click selects, a double-click or a context
    click goes to the canvas's listeners, a move stores the node's position (a group's members
    move along) and re-places the cables at it, a drop may rewire, and a drag from an output port
    drags a new cable. Every box of the canvas reports to it. Part of the canvas; message thread
    only. */
class NodeCanvas::BoxEvents final : public NodeComponent::Listener
{
public:
    explicit BoxEvents (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    void nodeMoved (NodeComponent*) override;
    void nodeClicked (NodeComponent*) override;
    void nodeDoubleClicked (NodeComponent*) override;
    void nodeDragEnded (NodeComponent*) override;
    void nodeContextMenu (NodeComponent*) override;
    void portDragStarted (NodeComponent* box, int outputPort) override;
    void portDragged (NodeComponent* box, juce::Point<float> positionInParent) override;
    void portDragEnded (NodeComponent* box, juce::Point<float> positionInParent) override;

private:
    NodeCanvas& canvas;

    JUCE_DECLARE_NON_COPYABLE (BoxEvents)
};

} // namespace orvel
