/*
 * Swaps a node for one of another kind in a fixed order: make or load the new node, undo the old
 * node's ties, remove it, then give its place and matching cables to the new one. The old node's
 * data is copied before anything changes, because the later steps run after it is gone. Two paths
 * meet in replaceNode: a node made here is owned here until the project takes it, while a hosted
 * plug-in comes from the loader as a plain pointer and is not handed to the project here.
 */
#include "ui/main/nodes/NodeReplacer.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/HostedPluginLoads.h"
#include "ui/main/nodes/NewNodeKinds.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeAdder.h"
#include "ui/main/nodes/NodeConnections.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/OrvelProject.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

NodeReplacer::NodeReplacer (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

void NodeReplacer::buildReplaceMenu (juce::PopupMenu& menu, const CompositionNode& node) const
{
    NodeCatalogue::addReplaceItems (menu, node, ctx.knownPlugins());
}

void NodeReplacer::replaceNode (const juce::Uuid& nodeId, int id, const HostedPluginLists& lists)
{
    auto* old = project->findNode (nodeId);
    // An id below replaceOffset is no replace choice and would give a negative addId further down.
    if (old == nullptr || canvas == nullptr || id < NodeCatalogue::replaceOffset)
        return;

    const juce::Point<float> position { old->posX, old->posY };
    const auto groupId = old->groupId;
    const auto inputs = old->getInputs();
    const auto outputs = old->getOutputs();

    // The new node first: when it cannot be made, the old one stays where it is.
    std::unique_ptr<CompositionNode> made;
    // Past the null check below, exactly one of made and loaded is set, and the rest of the method
    // tells the two paths apart by that.
    PluginNode* loaded = nullptr;
    juce::String base;
    const int addId = id - NodeCatalogue::replaceOffset;
    // addId is the id without the offset: replaceOffset + 905 gives 905, which, if no transformer
    // kind claims it, falls in the built-in range 900 to 919 of the next branch.
    if (const auto kind = NewNodeKinds::transformerKindForId (addId); kind.isNotEmpty())
    {
        auto transformer = createTransformerOfType (kind);
        base = transformer != nullptr ? transformer->name : juce::String();
        made = std::move (transformer);
    }
    else if (id >= NodeCatalogue::replaceOffset + 900 && id < NodeCatalogue::replaceOffset + 920)
    {
        const auto* item = NewNodeKinds::findItem (NodeCatalogue::builtInInstrumentItems(), addId);
        if (item == nullptr)
            item = NewNodeKinds::findItem (NodeCatalogue::builtInEffectItems(), addId);
        if (item == nullptr)
            return;
        base = item->nameBase;
        loaded = actions.pluginLoads().loadPluginKind (addId, lists, NodeCatalogue::replaceInstrumentBase, NodeCatalogue::replaceEffectBase);
        if (loaded == nullptr)
            return;
    }
    else if (id >= NodeCatalogue::replaceInstrumentBase)
    {
        // The id keeps its offset here, unlike the built-in branch above, which passes addId.
        loaded = actions.pluginLoads().loadPluginKind (id, lists, NodeCatalogue::replaceInstrumentBase, NodeCatalogue::replaceEffectBase);
        if (loaded == nullptr)
            return;
        base = loaded->name;   // the load named it after the plug-in
    }
    else
    {
        made = NewNodeKinds::makeCatalogueNode (addId);
        for (const auto& item : NodeCatalogue::sourceItems())
            if (item.id == addId)
                base = item.text;
    }
    if (made == nullptr && loaded == nullptr)
        return;

    old = project->findNode (nodeId);   // a load may have changed the node list
    if (old == nullptr)
        return;
    ctx.letGoOfNode (*old);

    // Holds off the transport's reallocation during the whole swap, until reset() below; stays
    // null when the project has no edit.
    std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (auto* edit = project->getEdit())
        inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());

    actions.connections().removeMixerChannelsOf (nodeId);
    // A cable is recorded at both ends, so the far ends must drop their record too; the old node's
    // own records go with it.
    for (const auto& c : inputs)
        if (auto* source = project->findNode (c.sourceId))
            source->removeOutputConnectionsTo (nodeId);
    for (const auto& c : outputs)
        if (auto* target = project->findNode (c.targetId))
            target->removeInputConnectionsFrom (nodeId);
    if (mixerNode != nullptr)
        mixerNode->removeInputConnectionsFrom (nodeId);

    // Membership is kept twice, in the node's groupId and in the group's child list; this clears
    // the list side.
    if (groupId.isNotEmpty())
        for (const auto& n : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->hasChild (nodeId.toString()))
            {
                group->removeChild (nodeId.toString());
                break;
            }

    // A panel showing the old node is let go before the node is removed, or it would be left
    // pointing at it.
    if (auto* panel = ctx.editorPanel(); panel != nullptr && panel->getNode() == old)
    {
        ctx.setEditorPanel (nullptr);
        ctx.forgetDockedPanel();
    }
    canvas->removeNode (old);
    project->removeNode (old);

    CompositionNode* fresh = loaded;
    if (made != nullptr)
    {
        // Named only after the removal, so the old node's name is no longer in use.
        made->name = ctx.makeNodeName (base);
        made->posX = position.x;
        made->posY = position.y;
        made->groupId = groupId;
        if (auto* transformer = dynamic_cast<Transformer*> (made.get()))
            project->wireUpTransformer (transformer);
        fresh = made.get();
        canvas->addNode (fresh);
        project->addNode (std::move (made));
        actions.adder().wireNewSampleSource (fresh);
    }
    else
    {
        loaded->name = ctx.makeNodeName (base);
        loaded->posX = position.x;
        loaded->posY = position.y;
        loaded->groupId = groupId;
        canvas->addNode (loaded);
    }

    if (groupId.isNotEmpty())
        for (const auto& n : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->getId().toString() == groupId)
            {
                group->addChild (fresh->getId().toString());
                break;
            }

    // Ties two nodes at all levels: a record at both ends, the project's connection, and a drawn
    // cable if both have boxes. addConnection takes the target port before the source port, the
    // reverse of the record.
    const auto cable = [this] (CompositionNode* from, CompositionNode* to, int sourcePort, int targetPort)
    {
        const NodeConnection record { from->getId(), to->getId(), sourcePort, targetPort };
        from->addOutputConnection (record);
        to->addInputConnection (record);
        project->connectNodes (from, to, 0);
        auto* fromBox = canvas->findComponentForNode (from);
        auto* toBox = canvas->findComponentForNode (to);
        if (fromBox != nullptr && toBox != nullptr)
            canvas->addConnection (fromBox, toBox, targetPort, sourcePort);
    };
    // The far ends are found again by id: a cable from the old node to itself finds none and is
    // dropped, as is one whose port kinds differ.
    for (const auto& c : inputs)
        if (auto* source = project->findNode (c.sourceId))
            if (source->getOutputPortKind (c.sourcePort) == fresh->getInputPortKind (c.targetPort))
                cable (source, fresh, c.sourcePort, c.targetPort);
    for (const auto& c : outputs)
        if (auto* target = project->findNode (c.targetId))
        {
            // Mixer cables are not copied: a plug-in that is neither effect nor MIDI effect gets a
            // new mixer connection, other nodes get none.
            if (target == mixerNode)
            {
                if (auto* plugin = dynamic_cast<PluginNode*> (fresh); plugin != nullptr && ! plugin->effect && ! plugin->midiEffect)
                    actions.connections().connectNodeToMixer (plugin);
            }
            else if (fresh->getOutputPortKind (c.sourcePort) == target->getInputPortKind (c.targetPort))
                cable (fresh, target, c.sourcePort, c.targetPort);
        }

    inhibitor.reset();
    actions.sync().noteInStep();
    ctx.markProjectModified();
    if (loaded != nullptr)
        actions.pluginLoads().followHostedLoad (*loaded, "Replaced with: " + fresh->name);
    else
        ctx.setStatusText ("Replaced with: " + fresh->name);
}

} // namespace orvel
