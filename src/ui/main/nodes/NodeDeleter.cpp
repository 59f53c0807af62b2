/*
 * Takes nodes out of the project, the canvas and the Mixer together, and joins up the cables on
 * either side of each one. A request first collects the song parts that play through the given
 * nodes; with none it deletes at once, otherwise an asynchronous question decides. Both ways meet
 * in deleteNodesNow, which hands each node it still finds to a recursive walk that takes a group's
 * members before the group. Nodes are named by id until the walk, because a pointer could go stale
 * while the question is open or when an earlier delete takes other nodes with it.
 */
#include "ui/main/nodes/NodeDeleter.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeConnections.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "song/controller/SongController.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/framework/Announce.h"

namespace orvel
{

NodeDeleter::NodeDeleter (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

void NodeDeleter::deleteNodeRequested (CompositionNode* node)
{
    if (node != nullptr)
        deleteNodesAskingFirst ({ node->getId() });
}

juce::StringArray NodeDeleter::songPartsPlayingThrough (const std::vector<juce::Uuid>& ids) const
{
    juce::StringArray parts;
    std::set<juce::Uuid> seen;
    // A work list instead of recursion: the members of a group join it as the group is visited, so
    // nesting of any depth is covered. With group G holding A and group H, and H holding B, the
    // ids {G} visit G, H, B, A.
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
    // Several nodes can report the same part, and the size decides between "part" and "parts" in
    // the question. The argument false keeps upper and lower case apart, so "Verse" and "verse"
    // stay two names.
    parts.removeDuplicates (false);
    return parts;
}

void NodeDeleter::deleteNodesAskingFirst (const std::vector<juce::Uuid>& ids)
{
    const auto parts = songPartsPlayingThrough (ids);
    if (parts.isEmpty())
    {
        deleteNodesNow (ids);
        return;
    }

    const auto* only = ids.size() == 1 ? project->findNode (ids.front()) : nullptr;
    const auto what = only != nullptr ? only->name : juce::String ((int) ids.size()) + " nodes";
    // The separator closes one quote and opens the next: the parts Intro and Verse become "Intro",
    // "Verse".
    const auto quoted = "\"" + parts.joinIntoString ("\", \"") + "\"";
    const auto message = (parts.size() == 1 ? "The song's part " + quoted + " plays through "
                                            : "The song's parts " + quoted + " play through ")
                         + (only != nullptr ? what : juce::String ("these nodes")) + ". After the delete "
                         + (parts.size() == 1 ? "it has" : "they have")
                         + " no output and stays silent; the rest of the song plays on. Undo brings the node back.";
    // showAsync returns before the user answers, so the callback keeps a weak reference and its
    // own copy of the ids; this object may be gone by then.
    const juce::WeakReference<NodeDeleter> safeThis (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Delete " + what + "?")
                                      .withMessage (message)
                                      .withButton ("Delete")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (&ctx.window),
                                  [safeThis, ids] (int result)
                                  {
                                      // "Delete" answers 1; "Cancel" and Escape 0.
                                      if (auto* self = safeThis.get(); self != nullptr && result == 1)
                                          self->deleteNodesNow (ids);
                                  });
}

void NodeDeleter::deleteNodesNow (const std::vector<juce::Uuid>& ids)
{
    // Each id is looked up at its turn, so a member listed after its group, and already deleted
    // with it, is skipped. The set of walked groups starts empty for each id.
    for (const auto& id : ids)
        if (auto* node = project->findNode (id))
        {
            std::set<juce::String> groupsWalked;
            deleteNodeWalk (node, groupsWalked);
        }
}

// Deletes one node, a group's members first. The order matters: the neighbours are collected and
// bridged while the node's connection records still exist, then the records are cut, then the
// panel and the box let go, and the project removes the node last. groupsWalked is shared by the
// whole recursion, which ends it for groups in a circle.
void NodeDeleter::deleteNodeWalk (CompositionNode* node, std::set<juce::String>& groupsWalked)
{
    if (node == nullptr || canvas == nullptr || project->findNode (node->getId()) != node)
        return;
    if (dynamic_cast<MixerNode*> (node) != nullptr)
    {
        ctx.setStatusText ("Cannot delete the Mixer node");
        return;
    }

    if (auto* group = dynamic_cast<GroupNode*> (node))
    {
        // A group that lists itself, or groups that list each other (damaged data), are walked once.
        if (! groupsWalked.insert (group->getId().toString()).second)
            return;
        // A copy, so the loop does not depend on the group's own list while members are being
        // deleted.
        const auto children = group->getChildren();
        for (const auto& childId : children)
            if (auto* child = project->findNode (juce::Uuid (childId)); child != nullptr && child != node)
            {
                // With the group id cleared, the member's own walk skips the search for an owner
                // below and leaves this group's list alone.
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

    ctx.letGoOfNode (*node);

    // Copied because the status line and the announcement use it after the node has left the
    // project.
    const auto name = node->name;
    ctx.detachMixerFromEdit();
    // Held across the rewiring and released after the removal, so that the transport does not
    // reallocate for the half-changed states in between. Without an edit it stays null.
    std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (auto* edit = project->getEdit())
        inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());

    // Collected up front, as the bridging adds records to these same neighbours. Two sources and
    // three targets give up to six new cables.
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
            if (source->getOutputKind() != target->getInputKind())
                continue;
            bool alreadyLinked = false;
            for (const auto& c : source->getOutputs())
                if (c.targetId == target->getId())
                    alreadyLinked = true;
            if (alreadyLinked)
                continue;
            // A Mixer target needs a channel of its own, not input 0, so a plug-in source is sent
            // there as a new node would be. Other kinds of source get no bridge to the Mixer.
            if (dynamic_cast<MixerNode*> (target) != nullptr)
            {
                if (auto* plugin = dynamic_cast<PluginNode*> (source))
                    actions.connections().connectNodeToMixer (plugin);
                continue;
            }
            // The same record goes to both ends, then the engine is wired, then the cable is
            // drawn; a missing box leaves out just the drawing.
            const NodeConnection record { source->getId(), target->getId(), 0, 0 };
            source->addOutputConnection (record);
            target->addInputConnection (record);
            project->connectNodes (source, target, 0);
            auto* sourceBox = canvas->findComponentForNode (source);
            auto* targetBox = canvas->findComponentForNode (target);
            if (sourceBox != nullptr && targetBox != nullptr)
                canvas->addConnection (sourceBox, targetBox, 0, 0);
        }

    // Has to come before the records are cut, since the channels are found through the node's
    // cables.
    actions.connections().removeMixerChannelsOf (nodeId);
    for (auto* source : sources)
        source->removeOutputConnectionsTo (nodeId);
    for (auto* target : targets)
        target->removeInputConnectionsFrom (nodeId);
    // Covers a record that the Mixer alone holds; if the Mixer was among the targets, it was
    // already cleared above.
    if (mixerNode != nullptr)
        mixerNode->removeInputConnectionsFrom (nodeId);

    if (auto* panel = ctx.editorPanel(); panel != nullptr && panel->getNode() == node)
    {
        ctx.setEditorPanel (nullptr);
        ctx.forgetDockedPanel();
    }

    // The box refers to the node, so it goes while the node still exists.
    canvas->removeNode (node);
    project->removeNode (node);
    inhibitor.reset();
    ctx.refreshMixer();
    actions.sync().noteInStep();
    ctx.markProjectModified();
    ctx.setStatusText ("Deleted: " + name);
    announce (name + " deleted");
    ctx.layout();
}

} // namespace orvel
