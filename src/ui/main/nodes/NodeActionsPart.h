#pragma once

#include "ui/main/nodes/NodeActionsContext.h"

namespace orvel
{

class NodeActions;

/** The common ground of the node actions' parts: the window's context, the other parts (through
    the owner that made them all) and the project, canvas and Mixer node as the window holds them. */
class NodeActionsPart
{
protected:
    NodeActionsPart (NodeActions& owner, NodeActionsContext& context);
    ~NodeActionsPart() = default;

    NodeActions& actions;
    NodeActionsContext& ctx;
    OrvelProject* const& project;
    const std::unique_ptr<NodeCanvas>& canvas;
    CompositionNode* const& mixerNode;

    JUCE_DECLARE_NON_COPYABLE (NodeActionsPart)
};

} // namespace orvel
