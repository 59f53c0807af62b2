#pragma once

#include "ui/canvas/NodeCanvas.h"

#include <memory>
#include <vector>

namespace orvel
{

/** The cables the canvas shows, between its boxes and (outside a group) the proxy cables of its
    group boxes: making and removing them, placing them at their boxes after a move or a new
    view, and dimming or lighting them with the selection. The lists themselves are the
    canvas's. Part of the canvas; message thread only. */
class NodeCanvas::CableLayer
{
public:
    explicit CableLayer (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    void add (NodeComponent* sourceBox, NodeComponent* destinationBox, int inputPort, int outputPort);
    void removeBetween (NodeComponent* sourceBox, NodeComponent* destinationBox);
    void remove (NodeComponent* sourceBox, NodeComponent* destinationBox, int outputPort, int inputPort);
    /** Takes one cable off a list and off the canvas. */
    void destroy (std::vector<std::unique_ptr<ConnectionComponent>>& list, size_t index);

    /** Dims every cable while anything is selected and lights those at a selected box. */
    void updateHighlights();
    /** Re-places every cable at the current zoom. */
    void refreshAll();
    /** Re-places only the cables that touch the given boxes (a drag step). */
    void refreshAt (const std::vector<NodeComponent*>& boxes);
    /** The proxy cables of the group boxes, made again from the project. */
    void rebuildGroupCables();

private:
    NodeCanvas& canvas;

    JUCE_DECLARE_NON_COPYABLE (CableLayer)
};

} // namespace orvel
