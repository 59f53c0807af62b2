/*
 * Keeps the node canvas in step with the project's graph and carries out what the user does on it:
 * selecting, using menus, bypassing, routing, opening plug-in windows and deleting. The project
 * owns the nodes and the canvas boxes refer to them, so a rebuild first saves the selection by id
 * and then clears the boxes. Work that runs after a menu, a dialog or a timer carries node ids and
 * looks the node up again. Deletion edits graph and canvas together, then records the new graph
 * signature, so the next refresh finds nothing to rebuild.
 */
#include "ui/main/MainComponent.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/input/LiveMidiInput.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "core/project/OrvelProject.h"
#include "core/seams/ChannelPairLabel.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/ExternalPlugin.h"
#include "song/controller/SongController.h"
#include "ui/editors/NodeEditorPanel.h"
#include "base/DelayedCall.h"
#include "base/Logger.h"
#include "ui/framework/Announce.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/mixer/OutputPairItems.h"

#include <cstdint>
#include <set>

namespace orvel
{

namespace
{
/** A fingerprint of what the canvas shows of a graph: the node objects and their cable records. */
juce::uint64 mainCanvasGraphSignature (const std::vector<std::unique_ptr<CompositionNode>>& nodes)
{
    // Each value is folded in by xor and multiply, so order counts: the same nodes in another
    // order give another result. Names, positions and bypass state are not mixed in; a change to
    // those alone does not make refreshCanvas rebuild.
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    for (const auto& node : nodes)
    {
        if (node == nullptr)
            continue;
        // The address is used, not the id: when an undo step puts new objects under the old ids,
        // the signature must change, or the boxes would go on pointing at the replaced nodes.
        mix ((juce::uint64) reinterpret_cast<std::uintptr_t> (node.get()));
        for (const auto& c : node->getOutputs())
        {
            mix (c.sourceId.hash());
            mix (c.targetId.hash());
            // Both ports share one word: source port 1 and target port 2 give 0x100000002. The
            // casts to 32 bits keep a negative port from spreading its sign bits into the other
            // half.
            mix ((juce::uint64) (juce::uint32) c.sourcePort << 32 | (juce::uint32) c.targetPort);
        }
        mix (0x5a5a5a5aull); // ends this node's records
    }
    return h;
}
} // namespace

// Must run while the nodes still exist, since it reads their ids from the boxes. It may be called
// ahead of a graph change; refreshCanvas calls it again and then restores the selection saved
// here.
void MainComponent::detachCanvasFromNodes()
{
    if (canvas == nullptr)
        return;
    // With no boxes there is nothing to read, and a selection kept by an earlier call must
    // survive. Without this test, the second of two calls in a row would wipe the ids saved by the
    // first.
    if (! canvas->getNodeBoxes().empty())
    {
        keptCanvasSelection.clear();
        for (auto* box : canvas->getSelectedBoxes())
            if (box != canvas->getPrimarySelection() && box->getNode() != nullptr)
                keptCanvasSelection.push_back (box->getNode()->getId());
        if (auto* primary = canvas->getPrimarySelection(); primary != nullptr && primary->getNode() != nullptr)
            keptCanvasSelection.push_back (primary->getNode()->getId());
    }
    canvas->clear();
    // Forgets the shown graph, so the next refreshCanvas rebuilds even if the project has not
    // changed.
    shownGraphSignature = 0;
}

// Rebuilds the boxes when the graph signature differs from the shown one, or regardless of it when
// evenIfUnchanged is true. Kept ids whose node or box is gone are dropped from the selection
// without notice.
void MainComponent::refreshCanvas (bool evenIfUnchanged)
{
    if (canvas == nullptr)
        return;

    const auto signature = mainCanvasGraphSignature (project->getNodes());
    if (! evenIfUnchanged && signature == shownGraphSignature)
        return;

    // The boxes are made anew; the selection follows the nodes by id (an undo step replaces
    // the node objects but keeps their ids).
    detachCanvasFromNodes();
    // Set after the detach, which resets it to 0.
    shownGraphSignature = signature;
    canvas->showGraph (project->getNodes());

    // addToSelection makes the last added box the primary one, which is why it is kept last.
    for (const auto& id : keptCanvasSelection)
        if (auto* node = project->findNode (id))
            if (auto* box = canvas->findComponentForNode (node))
                canvas->addToSelection (box);
    keptCanvasSelection.clear();
}

void MainComponent::restoreCanvasViewport()
{
    if (canvas == nullptr)
        return;
    // Without a size a view can be neither centred nor fitted. The request is only noted in the
    // flag; a later call, once the canvas is laid out, does the work and clears it.
    if (! canvas->hasBeenLaidOut() || canvas->getWidth() <= 0 || canvas->getHeight() <= 0)
    {
        canvasViewportPending = true;
        return;
    }
    canvasViewportPending = false;

    // Three cases: a view stored as a pan offset is applied as it stands, one stored as a centre
    // point is centred on, and a project with no stored view gets the whole graph fitted.
    const auto& view = project->getCanvasView();
    if (view.hasView && view.legacyPan)
        canvas->setViewState ({ view.panX, view.panY }, view.zoom);
    else if (view.hasView)
        canvas->centreOn ({ view.centreX, view.centreY }, view.zoom);
    else
        canvas->fitAll();
}

//==============================================================================
void MainComponent::selectionChanged (CompositionNode* node)
{
    // Counted from the canvas because the argument names just one node. With no canvas the count
    // is 0, so a non-null node is treated as a single selection.
    const auto selected = canvas != nullptr ? canvas->getSelectedBoxes().size() : (size_t) 0;
    if (node == nullptr)
    {
        setStatusText ("Ready");
        if (getDockedPanel() == DockedPanel::editor)
            setEditorPanel (nullptr);
        // An empty selection closes whatever panel is docked, the mixer included; the multiple
        // selection below closes the editor alone.
        setDockedPanel (DockedPanel::none);
    }
    else if (selected < 2)
    {
        setStatusText ("Selected: " + NodeComponent::titleForNode (node));
        announce ("Selected " + (node->displayName.isNotEmpty() ? node->displayName : node->name));
        showEditorForNode (node);
    }
    else
    {
        setStatusText (juce::String ((int) selected) + " nodes selected");
        if (getDockedPanel() == DockedPanel::editor)
        {
            setEditorPanel (nullptr);
            setDockedPanel (DockedPanel::none);
        }
    }
}

void MainComponent::canvasContextMenuRequested (juce::Point<float> canvasPoint)
{
    showCanvasNodePicker (canvasPoint, false, false);
}

void MainComponent::canvasBackgroundClicked()
{
    // Just the mixer and the editor give way to a background click; another docked panel stays
    // open.
    if (getDockedPanel() == DockedPanel::mixer || getDockedPanel() == DockedPanel::editor)
    {
        if (getDockedPanel() == DockedPanel::editor)
            setEditorPanel (nullptr);
        setDockedPanel (DockedPanel::none);
    }
}

void MainComponent::nodeContextMenuRequested (CompositionNode* node)
{
    if (node == nullptr || canvas == nullptr)
        return;
    auto* box = canvas->findComponentForNode (node);
    if (box == nullptr)
        return;

    auto menu = buildNodeMenu (*node);
    const auto known = getKnownPluginDescriptions();
    const juce::Component::SafePointer<MainComponent> self (this);
    // The menu answers later, when the node may be deleted or replaced, so the callback holds its
    // id and not the pointer. The plug-in list is likewise the one taken when the menu was opened.
    const auto nodeId = node->getId();
    menu.showMenuAsync (menuOptionsFor (*box), [self, nodeId, known] (int result)
    {
        if (self != nullptr)
            self->applyNodeMenuChoice (nodeId, result, known);
    });
}

// The item ids are a contract with applyNodeMenuChoice, which switches on the same numbers; change
// both together. A node without a box on the canvas gets an empty menu.
juce::PopupMenu MainComponent::buildNodeMenu (CompositionNode& node)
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
    // The tick means "bypassed". A transformer stores the opposite, enabled, hence the negation. A
    // plug-in gets the item if it is an effect.
    if (transformer != nullptr)
        menu.addItem (10, "Bypass", true, ! transformer->enabled);
    else if (plugin != nullptr && plugin->effect)
        menu.addItem (10, "Bypass", true, plugin->isBypassed());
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
        // The count is 0 for a node that is no plug-in, so plugin is non-null in this branch. The
        // loop includes its upper bound: 3 extra pairs give k = 0 to 3, the main out and three
        // more, unless maxRoutedPluginPair is lower.
        if (extraPairs >= 1)
        {
            for (int k = 0; k <= std::min (extraPairs, maxRoutedPluginPair); ++k)
            {
                juce::PopupMenu pairs;
                const auto routed = plugin->pairOutputs.find (k);
                // Pair 0 is the node's own output bus. For the others, a pair with no entry in
                // pairOutputs is shown as routed to 0.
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

    juce::PopupMenu replace;
    buildReplaceMenu (replace, node);
    if (replace.getNumItems() > 0)
    {
        menu.addSeparator();
        menu.addSubMenu ("Replace with...", replace);
    }
    return menu;
}

// Gives each plug-in pair its own block of item ids, outputPairsPerPluginPair wide. With that
// width called N, plug-in pair 2 starts at firstOutputPairMenuItem + 2N, and applyNodeMenuChoice
// gets both numbers back by division and remainder.
void MainComponent::addOutputPairItems (juce::PopupMenu& menu, int pluginPair, int currentPair)
{
    auto* p = project;
    // The namespace must be spelled out: inside the class the plain name finds this method and
    // hides the free function.
    orvel::addOutputPairItems (menu, firstOutputPairMenuItem + outputPairsPerPluginPair * pluginPair, currentPair,
                               [p] (int pair) { return p->getOutputPairName (pair); },
                               [p] (int pair) { return p->isOutputPairAvailable (pair); });
}

void MainComponent::applyNodeMenuChoice (const juce::Uuid& nodeId, int result, const juce::Array<juce::PluginDescription>& known)
{
    auto* node = project->findNode (nodeId);
    // A result of 0 means the menu was dismissed. The node may also have gone while the menu was
    // open.
    if (node == nullptr || result <= 0)
        return;

    switch (result)
    {
        case 1: connectNodeRequested (node); return;
        case 2: deleteNodeRequested (node); return;
        case 3: disconnectNodeRequested (node); return;
        case 4: nodeDoubleClicked (node); return;
        case 11:
        case 12:
            if (canvas != nullptr)
                if (auto* box = canvas->findComponentForNode (node))
                {
                    // Cable and box are looked up afresh, as the canvas may have changed since the
                    // menu offered the item. If no cable lies under the node now, nothing happens.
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
                    // The graph lock covers the flip alone and is released before the repaint and
                    // the status text.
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
            setStatusText ((bypassed ? "Bypassed: " : "Active: ") + shown);
            markProjectModified();
            return;
        }
        case muteFxSendsMenuItem:
            project->setMuteFxSendsOnAuxOut (node, ! node->sendsFollowOutput);
            markProjectModified();
            return;
        default: break;
    }
    if (result >= firstOutputPairMenuItem && result < 1000)
    {
        // Undoes the numbering of addOutputPairItems. With N = outputPairsPerPluginPair, r = 2N +
        // 3 means plug-in pair 2 to output pair 3, given N above 3. Other nodes have a single
        // output, so just the remainder is used for them.
        const int r = result - firstOutputPairMenuItem;
        if (dynamic_cast<PluginNode*> (node) != nullptr)
            project->setPluginOutputPairRouting (node, r / outputPairsPerPluginPair, r % outputPairsPerPluginPair);
        else
            project->setNodeOutputPair (node, r % outputPairsPerPluginPair);
        if (canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (node))
                box->repaint();
        markProjectModified();
        return;
    }
    if (result >= NodeCatalogue::replaceOffset)
        replaceNode (nodeId, result, HostedPluginLists::fromKnownList (known));
}

// Groups are entered, plug-ins without an internalType open their own window, and other nodes get
// the editor panel. A group also falls through to the editor when there is no canvas.
void MainComponent::nodeDoubleClicked (CompositionNode* node)
{
    if (node == nullptr)
        return;
    if (dynamic_cast<GroupNode*> (node) != nullptr && canvas != nullptr)
    {
        setEditorPanel (nullptr);
        canvas->enterGroupView (node->getId().toString());
        setStatusText ("Inside: " + NodeComponent::titleForNode (node));
    }
    else if (auto* plugin = dynamic_cast<PluginNode*> (node); plugin != nullptr && plugin->internalType.isEmpty())
        openPluginWindow (*plugin);
    else
        showEditorForNode (node);
}

// Shows the window at once if the instance is ready; otherwise it polls through checkPluginLoad,
// starting the attempt count at 0.
void MainComponent::openPluginWindow (PluginNode& node)
{
    if (node.getPlugin() == nullptr)
        return;
    if (isPluginInstanceReady (node))
    {
        showPluginWindow (node);
        return;
    }
    setStatusText ("Loading " + node.name + "...");
    checkPluginLoad (node.getId(), std::make_shared<int> (0));
}

// Waits one interval, checks, and starts itself again until the plug-in is ready, gone or out of
// attempts. The counter is shared, so that it carries on from one delayed call to the next.
void MainComponent::checkPluginLoad (juce::Uuid nodeId, std::shared_ptr<int> attempts)
{
    const juce::Component::SafePointer<MainComponent> self (this);
    DelayedCall::start (pluginLoadCheckIntervalMs, [self, nodeId, attempts]
    {
        if (self == nullptr)
            return;
        // Node and plug-in are found again each time: either may have gone meanwhile.
        auto* node = dynamic_cast<PluginNode*> (self->getProject().findNode (nodeId));
        if (node == nullptr || node->getPlugin() == nullptr)
            return;
        if (self->isPluginInstanceReady (*node))
        {
            self->showPluginWindow (*node);
            self->setStatusText ("Ready");
            return;
        }
        // With pluginLoadChecks at 3, the counter reads 0, 1 and 2 at the three checks; the first
        // two start another wait and the third goes on to report the error.
        if ((*attempts)++ < pluginLoadChecks - 1)
        {
            self->checkPluginLoad (nodeId, attempts);
            return;
        }
        const auto error = self->pluginLoadError (*node);
        self->setStatusText (node->name + ": " + (error.isNotEmpty() ? error : juce::String ("Plugin failed to load")));
    });
}

void MainComponent::deleteNodeRequested (CompositionNode* node)
{
    if (node != nullptr)
        deleteNodesAskingFirst ({ node->getId() });
}

// Walks the given nodes and, for groups, their children at any depth, using a work list instead of
// recursion.
juce::StringArray MainComponent::songPartsPlayingThrough (const std::vector<juce::Uuid>& ids) const
{
    juce::StringArray parts;
    std::set<juce::Uuid> seen;
    auto pending = ids;
    auto& song = project->getSongController();
    while (! pending.empty())
    {
        const auto id = pending.back();
        pending.pop_back();
        if (! seen.insert (id).second)
            continue;   // a group that lists itself (damaged data) is walked once
        parts.addArray (song.getPartsPlayingThrough (id));
        if (const auto* group = dynamic_cast<const GroupNode*> (project->findNode (id)))
            for (const auto& child : group->getChildren())
                pending.push_back (juce::Uuid (child));
    }
    // A part playing through several of the nodes is named once. The comparison respects case, so
    // "Lead" and "lead" both stay.
    parts.removeDuplicates (false);
    return parts;
}

// May return before anything is deleted: if song parts are affected, the deletion waits for the
// dialog's answer. Callers must not count on the nodes being gone afterwards.
void MainComponent::deleteNodesAskingFirst (const std::vector<juce::Uuid>& ids)
{
    const auto parts = songPartsPlayingThrough (ids);
    if (parts.isEmpty())
    {
        deleteNodesNow (ids);
        return;
    }

    const auto* only = ids.size() == 1 ? project->findNode (ids.front()) : nullptr;
    const auto what = only != nullptr ? only->name : juce::String ((int) ids.size()) + " nodes";
    // Parts Bass and Lead become "Bass", "Lead", each in its own quotes.
    const auto quoted = "\"" + parts.joinIntoString ("\", \"") + "\"";
    const auto message = (parts.size() == 1 ? "The song's part " + quoted + " plays through "
                                            : "The song's parts " + quoted + " play through ")
                         + (only != nullptr ? what : juce::String ("these nodes")) + ". After the delete "
                         + (parts.size() == 1 ? "it has" : "they have")
                         + " no output and stays silent; the rest of the song plays on. Undo brings the node back.";
    juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Delete " + what + "?")
                                      .withMessage (message)
                                      .withButton ("Delete")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (this),
                                  [safeThis, ids] (int result)
                                  {
                                      // "Delete" answers 1; "Cancel" and Escape 0.
                                      if (auto* self = safeThis.getComponent(); self != nullptr && result == 1)
                                          self->deleteNodesNow (ids);
                                  });
}

// Ids are looked up one at a time because deleting a group also deletes its children; an id
// further down the list may then be gone and is skipped.
void MainComponent::deleteNodesNow (const std::vector<juce::Uuid>& ids)
{
    for (const auto& id : ids)
        if (auto* node = project->findNode (id))
        {
            std::set<juce::String> groupsWalked;
            deleteNodeWalk (node, groupsWalked);
        }
}

// Deletes a node, a group's children before the group itself, and joins its neighbours where their
// kinds match. The steps are ordered: release whoever holds the node, bridge, remove the old
// cables, then remove box and node.
void MainComponent::deleteNodeWalk (CompositionNode* node, std::set<juce::String>& groupsWalked)
{
    if (node == nullptr || canvas == nullptr || project->findNode (node->getId()) != node)
        return;
    if (dynamic_cast<MixerNode*> (node) != nullptr)
    {
        setStatusText ("Cannot delete the Mixer node");
        return;
    }

    if (auto* group = dynamic_cast<GroupNode*> (node))
    {
        // A group that lists itself, or groups that list each other (damaged data), are walked once.
        if (! groupsWalked.insert (group->getId().toString()).second)
            return;
        // A copy of the child list, so that changes made during the walk do not disturb the loop.
        const auto children = group->getChildren();
        for (const auto& childId : children)
            if (auto* child = project->findNode (juce::Uuid (childId)); child != nullptr && child != node)
            {
                // With its groupId cleared, the child's own deletion skips the search for an
                // owning group below and leaves this group's list alone.
                child->groupId = {};
                deleteNodeWalk (child, groupsWalked);
            }
        if (project->findNode (group->getId()) != group)
            return;
    }

    const auto nodeId = node->getId();
    if (node->groupId.isNotEmpty())
        for (const auto& n : project->getNodes())
            if (auto* owner = dynamic_cast<GroupNode*> (n.get()); owner != nullptr && owner->hasChild (nodeId.toString()))
            {
                owner->removeChild (nodeId.toString());
                break;
            }

    // Live input and recording let go of the node before it is removed, since both may refer to it
    // by pointer.
    getLiveInput().forgetNode (node);
    if (getAudioRecording().getTarget() == node)
        getAudioRecording().stop();

    // Copied now because the messages at the end need the name after the node has left the
    // project.
    const auto name = node->name;
    detachMixerFromEdit();
    // Held until the node is out of the project, so that bridging, cable removal and node removal
    // all take place under the one inhibitor. It is released before the mixer is refreshed.
    std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (auto* edit = project->getEdit())
        inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());

    // Neighbours are collected before any cable changes. For A to X to B, deleting X gives source
    // A and target B; two sources and two targets can give up to four bridges.
    std::vector<CompositionNode*> sources, targets;
    for (const auto& c : node->getInputs())
        if (auto* s = project->findNode (c.sourceId))
            sources.push_back (s);
    for (const auto& c : node->getOutputs())
        if (auto* t = project->findNode (c.targetId))
            targets.push_back (t);

    // Bridging: what fed the node now feeds what it fed, where the kinds agree.
    for (auto* source : sources)
        for (auto* target : targets)
        {
            // A source whose output the deleted node converted, say into audio, cannot feed a
            // target that takes audio, so that pair stays unlinked.
            if (source->getOutputKind() != target->getInputKind())
                continue;
            bool alreadyLinked = false;
            for (const auto& c : source->getOutputs())
                if (c.targetId == target->getId())
                    alreadyLinked = true;
            if (alreadyLinked)
                continue;
            // The mixer is joined through connectNodeToMixer, which takes a plug-in; a source of
            // another type is not bridged to it.
            if (dynamic_cast<MixerNode*> (target) != nullptr)
            {
                if (auto* plugin = dynamic_cast<PluginNode*> (source))
                    connectNodeToMixer (plugin);
                continue;
            }
            // One link is recorded at both ends, in the project and on the canvas, and these must
            // agree. Bridges use port 0 on both sides, whatever ports the old cables had.
            const NodeConnection record { source->getId(), target->getId(), 0, 0 };
            source->addOutputConnection (record);
            target->addInputConnection (record);
            project->connectNodes (source, target, 0);
            auto* sourceBox = canvas->findComponentForNode (source);
            auto* targetBox = canvas->findComponentForNode (target);
            if (sourceBox != nullptr && targetBox != nullptr)
                canvas->addConnection (sourceBox, targetBox, 0, 0);
        }

    if (auto* mixer = dynamic_cast<MixerNode*> (mixerNode))
    {
        // Ports are gathered first, so removeChannel does not change the list of inputs while it
        // is being read.
        std::vector<int> ports;
        for (const auto& c : mixer->getInputs())
            if (c.sourceId == nodeId)
                ports.push_back (c.targetPort);
        for (const int port : ports)
            mixer->removeChannel (port);
    }
    for (auto* source : sources)
        source->removeOutputConnectionsTo (nodeId);
    for (auto* target : targets)
        target->removeInputConnectionsFrom (nodeId);
    // Done apart from the targets, which come from the node's own output records and may not
    // include the mixer.
    if (mixerNode != nullptr)
        mixerNode->removeInputConnectionsFrom (nodeId);

    // The panel keeps a pointer to its node, so it is closed before the node goes.
    if (getEditorPanel() != nullptr && getEditorPanel()->getNode() == node)
    {
        setEditorPanel (nullptr);
        panelDock.dock (DockedPanel::none);
    }

    canvas->removeNode (node);
    project->removeNode (node);
    inhibitor.reset();
    refreshMixer();
    noteCanvasInStep();
    markProjectModified();
    setStatusText ("Deleted: " + name);
    announce (name + " deleted");
    resized();
}

// Records the present graph as shown without drawing anything. Call it only after the canvas has
// been given the same changes as the project; otherwise refreshCanvas takes the outdated boxes for
// current and skips the rebuild.
void MainComponent::noteCanvasInStep()
{
    shownGraphSignature = mainCanvasGraphSignature (project->getNodes());
}

// Moving changes neither nodes nor cables, so no rebuild is needed and the project is just marked
// as modified.
void MainComponent::nodesMoved (CompositionNode*)
{
    markProjectModified();
}

// Pair each call with endCompoundEdit; the undo history coalesces the edits made in between.
void MainComponent::beginCompoundEdit()
{
    undoHistory.beginCoalescing();
}

void MainComponent::endCompoundEdit()
{
    undoHistory.endCoalescing();
}

} // namespace orvel
