/*
 * Turns the canvas selection into a group and dissolves a group again, leaving the change of the
 * graph itself to the project. Both ways hand the project the selection, rebuild the canvas from
 * the changed graph, select the outcome and show the project's status text. Dissolving has an
 * extra step up front: the editor panel and the canvas must let go of nodes that are about to be
 * removed.
 */
#include "ui/main/nodes/NodeGrouping.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "core/project/OrvelProject.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"

namespace orvel
{

NodeGrouping::NodeGrouping (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

// The project does the grouping; the window hands it the selection and the boxes' widths, then
// shows the graph again with the result selected.
void NodeGrouping::groupSelectedNodes()
{
    if (canvas == nullptr)
        return;

    juce::Array<CompositionNode*> selected;
    for (auto* box : canvas->getSelectedBoxes())
        if (box != nullptr && box->getNode() != nullptr)
            selected.add (box->getNode());

    // The project knows nodes but not boxes, so it asks for widths through this; a node without a
    // box counts with the default width.
    const auto widthOf = [this] (const CompositionNode& node)
    {
        const auto* box = canvas->findComponentForNode (&node);
        return box != nullptr ? (float) box->getWidth() : OrvelProject::defaultNodeBoxWidth;
    };
    const auto result = project->groupNodes (selected, ctx.makeNodeName ("Group"), widthOf);
    // When the project refuses, the canvas and its selection stay as they were and the status line
    // alone changes.
    if (result.done)
    {
        actions.sync().refresh (true);
        canvas->updateGroupVisibility();
        canvas->clearSelection();
        if (auto* box = canvas->findComponentForNode (result.group))
            canvas->selectOnly (box);
        actions.sync().noteInStep();
        ctx.markProjectModified();
    }
    ctx.setStatusText (result.status);
    ctx.layout();
}

void NodeGrouping::ungroupSelectedNode()
{
    if (canvas == nullptr || canvas->getPrimarySelection() == nullptr || canvas->getPrimarySelection()->getNode() == nullptr)
        return;

    auto* selected = canvas->getPrimarySelection()->getNode();
    if (dynamic_cast<GroupNode*> (selected) == nullptr)
    {
        // The project is still asked, for its status text; the panel and the canvas keep their
        // nodes.
        ctx.setStatusText (project->ungroupNode (selected).status);
        return;
    }

    // The group and its port nodes are about to go: neither the canvas nor the editor panel may
    // hold them while they do.
    if (auto* shown = ctx.editorPanel() != nullptr ? ctx.editorPanel()->getNode() : nullptr;
        shown == selected || dynamic_cast<GroupInputNode*> (shown) != nullptr || dynamic_cast<GroupOutputNode*> (shown) != nullptr)
    {
        // The test does not ask which group a port node belongs to, so a panel on another group's
        // port node closes too.
        ctx.setEditorPanel (nullptr);
        ctx.forgetDockedPanel();
    }
    actions.sync().detachFromNodes();

    // Spans just the project's change, so the transport does not reallocate halfway through it,
    // and is released before the canvas is rebuilt.
    std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (auto* edit = project->getEdit())
        inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());
    const auto result = project->ungroupNode (selected);
    inhibitor.reset();
    {
        // Ids, not pointers, are carried across the refresh; each member and its box are looked up
        // again afterwards.
        std::vector<juce::Uuid> members;
        for (auto* member : result.members)
            members.push_back (member->getId());
        actions.sync().refresh (true);
        canvas->updateGroupVisibility();
        canvas->refreshConnections();
        canvas->clearSelection();
        for (const auto& id : members)
            if (auto* box = canvas->findComponentForNode (project->findNode (id)))
                canvas->addToSelection (box);
        actions.sync().noteInStep();
        ctx.markProjectModified();
    }
    ctx.setStatusText (result.status);
    ctx.layout();
}

} // namespace orvel
