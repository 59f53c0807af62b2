#pragma once

#include "ui/main/nodes/NodeActionsPart.h"

#include <set>
#include <vector>

namespace orvel
{

/** Deleting nodes as the canvas's Delete does: what fed a node feeds what it fed where the kinds
    agree, a group goes with its members, the Mixer stays, and a delete that would silence song
    parts asks first, naming them. Message thread only. */
class NodeDeleter : private NodeActionsPart
{
public:
    NodeDeleter (NodeActions& owner, NodeActionsContext& context);

    void deleteNodeRequested (CompositionNode* node);
    /** Deletes the nodes; when song parts play through any of them (or through a node of a
        group among them), first asks, naming those parts. */
    void deleteNodesAskingFirst (const std::vector<juce::Uuid>& ids);
    /** Deletes each node still in the project, as the canvas's Delete does. */
    void deleteNodesNow (const std::vector<juce::Uuid>& ids);
    /** The song parts whose endpoint is one of the nodes or a node inside one of its groups. */
    juce::StringArray songPartsPlayingThrough (const std::vector<juce::Uuid>& ids) const;

private:
    void deleteNodeWalk (CompositionNode* node, std::set<juce::String>& groupsWalked);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeDeleter)
};

} // namespace orvel
