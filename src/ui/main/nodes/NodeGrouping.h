#pragma once

#include "ui/main/nodes/NodeActionsPart.h"

namespace orvel
{

/** Folds the canvas selection into a Group node and dissolves a selected Group node; both report
    in the status line and take one undo step. Message thread only. */
class NodeGrouping : private NodeActionsPart
{
public:
    NodeGrouping (NodeActions& owner, NodeActionsContext& context);

    void groupSelectedNodes();
    void ungroupSelectedNode();
};

} // namespace orvel
