#pragma once

#include "ui/main/nodes/NodeActionsPart.h"

namespace orvel
{

/** Where a new node goes on the canvas and what it is called, so that new nodes neither cover
    each other nor share a name. Message thread only. */
class NodePlacement : private NodeActionsPart
{
public:
    NodePlacement (NodeActions& owner, NodeActionsContext& context);

    /** Right of the selected box with a 40 px gap, else cascading down and to the right; a place
        that would cover a box or lie out of view gives way to the nearest free place in view. */
    juce::Point<float> getPositionForNewNode() const;
    /** base + " " + the lowest number n >= 1 whose name no node has. */
    juce::String makeNodeName (const juce::String& base) const;
};

} // namespace orvel
