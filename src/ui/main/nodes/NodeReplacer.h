#pragma once

#include "ui/main/NodeCatalogue.h"
#include "ui/main/nodes/NodeActionsPart.h"

namespace orvel
{

/** "Replace with...": a node of another kind in the place of a node, keeping its position, its
    group and the cables whose kinds still match. Message thread only. */
class NodeReplacer : private NodeActionsPart
{
public:
    NodeReplacer (NodeActions& owner, NodeActionsContext& context);

    /** Puts a node of the kind of a "Replace with..." id in the place of the node with that id,
        keeping position, group and the cables whose kinds still match. The new node is made
        first: when it cannot be made the old one stays. */
    void replaceNode (const juce::Uuid& nodeId, int id, const HostedPluginLists& lists);
    void buildReplaceMenu (juce::PopupMenu& menu, const CompositionNode& node) const;
};

} // namespace orvel
