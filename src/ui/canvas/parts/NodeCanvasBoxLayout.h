#pragma once

#include "ui/canvas/NodeCanvas.h"

#include <memory>

namespace orvel
{

/** Where the canvas's boxes sit: a new box for a node, placed at its node's position through
    the view (and drawn from an image of its on-screen size when zoomed out), whether a node's
    box shows in the current group view, and which box is under a point. Part of the canvas;
    message thread only. */
class NodeCanvas::BoxLayout
{
public:
    explicit BoxLayout (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    /** The box class for a node's type, placed and shown on the canvas; null for types that
        have no box. */
    std::unique_ptr<NodeComponent> create (CompositionNode* node);
    void place (NodeComponent& box) const;
    bool isVisibleInView (const CompositionNode& node) const;
    /** The first visible box, in creation order, whose on-screen bounds grown by 8 pixels hold p. */
    NodeComponent* findBoxAt (juce::Point<float> p) const;
    /** A box's bounds on screen: its bounds passed through its zoom transform. */
    static juce::Rectangle<float> screenBoundsOf (const NodeComponent& box);

private:
    NodeCanvas& canvas;

    JUCE_DECLARE_NON_COPYABLE (BoxLayout)
};

} // namespace orvel
