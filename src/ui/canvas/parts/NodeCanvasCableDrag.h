#pragma once

#include "ui/canvas/NodeCanvas.h"

#include <memory>

namespace orvel
{

/** The cable that follows the pointer from an output port until it is dropped on an input: it
    lights the inputs that would take it, says in the canvas's toast where it would land, and on
    a drop onto an input makes the connection (in the nodes, the project and a new cable). Part
    of the canvas; message thread only. */
class NodeCanvas::CableDrag
{
public:
    explicit CableDrag (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    void begin (NodeComponent* box, int outputPort);
    void update (juce::Point<float> p);
    void end (juce::Point<float> p);
    void complete (NodeComponent* destination, int inputPort);
    /** Ends a drag: the dragged cable goes, the toast hides, no box highlights inputs. */
    void clear();

    /** The input port under p (nearest within the pick radius, else the nearest input of the box
        under p); null and port -1 when there is none. The drag source is never a target. */
    NodeComponent* findInputPortAt (juce::Point<float> p, int& port) const;

    bool isDragging() const noexcept { return draggedCable != nullptr; }
    NodeComponent* getSourceBox() const noexcept { return dragSourceBox; }
    /** Whether the last completed drag made its connection. */
    bool lastConnected() const noexcept { return lastDragConnected; }

private:
    NodeCanvas& canvas;
    std::unique_ptr<ConnectionComponent> draggedCable;
    NodeComponent* dragSourceBox = nullptr;
    int dragSourcePort = -1;
    bool lastDragConnected = false;

    JUCE_DECLARE_NON_COPYABLE (CableDrag)
};

} // namespace orvel
