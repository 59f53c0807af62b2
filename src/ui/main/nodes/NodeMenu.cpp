/*
 * Builds a node's context menu and carries out the item chosen from it. The item ids tie the two
 * halves together: small fixed numbers for the actions, a block for the output pairs, and the ids
 * from NodeCatalogue::replaceOffset up for replacements, so an id changed in one half must change
 * in the other. The menu is asynchronous; the choice comes back with the node's id, and the node,
 * its box and any cable are looked up again before anything is done.
 */
#include "ui/main/nodes/NodeMenu.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeConnections.h"
#include "ui/main/nodes/NodeDeleter.h"
#include "ui/main/nodes/NodeReplacer.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "core/project/OrvelProject.h"
#include "core/seams/ChannelPairLabel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/main/NodeCatalogue.h"
#include "ui/mixer/OutputPairItems.h"

namespace orvel
{

NodeMenu::NodeMenu (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

void NodeMenu::nodeContextMenuRequested (CompositionNode* node)
{
    if (node == nullptr || canvas == nullptr)
        return;
    auto* box = canvas->findComponentForNode (node);
    if (box == nullptr)
        return;

    auto menu = buildNodeMenu (*node);
    // Taken as the menu opens and captured by the callback, so a replacement is resolved against
    // this list even if plug-ins are added or removed while the menu is showing.
    const auto known = ctx.knownPlugins();
    const juce::WeakReference<NodeMenu> self (this);
    const auto nodeId = node->getId();
    menu.showMenuAsync (menuOptionsFor (*box), [self, nodeId, known] (int result)
    {
        if (self != nullptr)
            self->applyNodeMenuChoice (nodeId, result, known);
    });
}

juce::PopupMenu NodeMenu::buildNodeMenu (CompositionNode& node)
{
    juce::PopupMenu menu;
    auto* box = canvas != nullptr ? canvas->findComponentForNode (&node) : nullptr;
    if (box == nullptr)
        return menu;
    menu.addItem (1, "Connect");
    menu.addItem (2, "Delete");
    menu.addItem (3, "Disconnect");
    menu.addItem (4, "Edit");
    auto* transformer = dynamic_cast<Transformer*> (&node);
    auto* plugin = dynamic_cast<PluginNode*> (&node);
    // The tick means bypassed, so a transformer's enabled flag is inverted here while a plug-in's
    // state is used as it is. A plug-in that is not an effect gets no Bypass item.
    if (transformer != nullptr)
        menu.addItem (10, "Bypass", true, ! transformer->enabled);
    else if (plugin != nullptr && plugin->effect)
        menu.addItem (10, "Bypass", true, plugin->isBypassed());
    // Offered when the box lies over a cable and ports that fit are found; the cable is searched
    // for again when the item is chosen.
    if (auto* cable = canvas->findCableUnderNode (box); cable != nullptr && canvas->findInsertPorts (box, cable).ok)
        menu.addItem (11, "Insert into Cable");
    if (canvas->analyseChain (box).liftable)
        menu.addItem (12, "Remove from Chain");

    // Where the node's audio goes on the device: its main out, and for a plug-in with more
    // output pairs each of them, as the mixer strip offers it.
    if (project->hasExtraOutputPairs() && &node != mixerNode && node.getOutputKind() == PortKind::audio)
    {
        juce::PopupMenu output;
        const int extraPairs = plugin != nullptr ? plugin->getExtraOutputPairCount() : 0;
        if (extraPairs >= 1)
        {
            // Runs from the main out to the last extra pair inclusive: 2 extra pairs give the
            // submenus 0, 1 and 2. The cap of 15 keeps the highest id at 100 + 16 * 15 + 15 = 355,
            // well below the 1000 that ends the block in applyNodeMenuChoice.
            for (int k = 0; k <= std::min (extraPairs, maxRoutedPluginPair); ++k)
            {
                juce::PopupMenu pairs;
                const auto routed = plugin->pairOutputs.find (k);
                // The main out is kept in the node's outputBus, the other pairs in pairOutputs; a
                // pair without an entry there shows device pair 0 as current.
                const int current = k == 0 ? (int) node.outputBus : routed != plugin->pairOutputs.end() ? routed->second : 0;
                addOutputPairItems (pairs, k, current);
                output.addSubMenu (k == 0 ? juce::String ("Main out") : "Pair " + channelPairLabel (k), pairs);
            }
        }
        else
        {
            addOutputPairItems (output, 0, (int) node.outputBus);
        }
        output.addSeparator();
        output.addItem (muteFxSendsMenuItem, "Mute FX sends on aux out", true, node.sendsFollowOutput);
        menu.addSeparator();
        menu.addSubMenu ("Output", output);
    }

    // Filled apart from the main menu, so that neither a separator nor an empty submenu appears
    // when there is nothing to offer.
    juce::PopupMenu replace;
    actions.replacer().buildReplaceMenu (replace, node);
    if (replace.getNumItems() > 0)
    {
        menu.addSeparator();
        menu.addSubMenu ("Replace with...", replace);
    }
    return menu;
}

void NodeMenu::addOutputPairItems (juce::PopupMenu& menu, int pluginPair, int currentPair)
{
    auto* p = project;
    // Each plug-in pair owns 16 consecutive ids: pair 2 starts at 100 + 16 * 2 = 132, so device
    // pair 3 under it is 135.
    orvel::addOutputPairItems (menu, firstOutputPairMenuItem + outputPairsPerPluginPair * pluginPair, currentPair,
                               [p] (int pair) { return p->getOutputPairName (pair); },
                               [p] (int pair) { return p->isOutputPairAvailable (pair); });
}

void NodeMenu::applyNodeMenuChoice (const juce::Uuid& nodeId, int result, const juce::Array<juce::PluginDescription>& known)
{
    auto* node = project->findNode (nodeId);
    // A menu closed without a choice answers 0.
    if (node == nullptr || result <= 0)
        return;

    switch (result)
    {
        case 1: actions.connections().connectNodeRequested (node); return;
        case 2: actions.deleter().deleteNodeRequested (node); return;
        case 3: actions.connections().disconnectNodeRequested (node); return;
        case 4: actions.sync().nodeDoubleClicked (node); return;
        case 11:
        case 12:
            if (canvas != nullptr)
                if (auto* box = canvas->findComponentForNode (node))
                {
                    // The canvas may have changed while the menu was open: without a cable under
                    // the box any more, inserting does nothing.
                    if (result == 12)
                        canvas->liftNodeOutOfChain (box);
                    else if (auto* cable = canvas->findCableUnderNode (box))
                        canvas->insertNodeIntoCable (box, cable);
                }
            return;
        case 10:
        {
            bool bypassed = false;
            if (auto* transformer = dynamic_cast<Transformer*> (node))
            {
                {
                    // The flag is flipped under the graph lock, so code holding that lock sees one
                    // value throughout. The inner braces release it before the repaint and the
                    // status text.
                    const juce::ScopedLock lock (project->getGraphLock());
                    transformer->enabled = ! transformer->enabled;
                }
                bypassed = ! transformer->enabled;
            }
            else if (auto* plugin = dynamic_cast<PluginNode*> (node))
            {
                plugin->setBypassed (! plugin->isBypassed());
                bypassed = plugin->isBypassed();
            }
            else
                return;
            if (canvas != nullptr)
                if (auto* box = canvas->findComponentForNode (node))
                    box->repaint();
            const auto shown = node->displayName.isNotEmpty() ? node->displayName : node->name;
            ctx.setStatusText ((bypassed ? "Bypassed: " : "Active: ") + shown);
            ctx.markProjectModified();
            return;
        }
        case muteFxSendsMenuItem:
            // Toggles the value the node has now, not the one the menu was built with.
            project->setMuteFxSendsOnAuxOut (node, ! node->sendsFollowOutput);
            ctx.markProjectModified();
            return;
        default: break;
    }
    // Undoes the numbering of addOutputPairItems: 135 gives r = 35, and 35 / 16 = 2 is the
    // plug-in's pair while 35 % 16 = 3 is the device pair. Other nodes are offered pair 0 alone,
    // so their r is already the device pair.
    if (result >= firstOutputPairMenuItem && result < 1000)
    {
        const int r = result - firstOutputPairMenuItem;
        if (dynamic_cast<PluginNode*> (node) != nullptr)
            project->setPluginOutputPairRouting (node, r / outputPairsPerPluginPair, r % outputPairsPerPluginPair);
        else
            project->setNodeOutputPair (node, r % outputPairsPerPluginPair);
        if (canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (node))
                box->repaint();
        ctx.markProjectModified();
        return;
    }
    // Gets the id, not the pointer found above, and the project is not marked as modified here.
    if (result >= NodeCatalogue::replaceOffset)
        actions.replacer().replaceNode (nodeId, result, HostedPluginLists::fromKnownList (known));
}

} // namespace orvel
