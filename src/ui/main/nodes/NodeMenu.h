#pragma once

#include "ui/main/nodes/NodeActionsPart.h"

namespace orvel
{

/** A node's context menu on the canvas and what its items do. Message thread only. */
class NodeMenu : private NodeActionsPart
{
public:
    NodeMenu (NodeActions& owner, NodeActionsContext& context);

    /** The node menu's "Mute FX sends on aux out" item and its output pair items: pair p of the
        plug-in's output pair k has the id 100 + 16 k + p. */
    static constexpr int muteFxSendsMenuItem = 99, firstOutputPairMenuItem = 100, outputPairsPerPluginPair = 16,
                         maxRoutedPluginPair = 15;

    /** Shows the menu at the node's box. */
    void nodeContextMenuRequested (CompositionNode* node);
    /** A node's context menu: Connect, Delete, Disconnect, Edit; Bypass, Insert into Cable and
        Remove from Chain where they apply; "Replace with..." when it has items. Empty without a box. */
    juce::PopupMenu buildNodeMenu (CompositionNode& node);
    /** One output submenu of the node menu: the device pairs for the plug-in's output pair k (0:
        the node's main out), the current one ticked. */
    void addOutputPairItems (juce::PopupMenu& menu, int pluginPair, int currentPair);
    /** Carries out a node context-menu result for the node with that id (nothing once it is gone). */
    void applyNodeMenuChoice (const juce::Uuid& nodeId, int result, const juce::Array<juce::PluginDescription>& known);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeMenu)
};

} // namespace orvel
