/*
 * Decides when the canvas is rebuilt from the project's graph and carries selection and view
 * across the rebuild. A signature over node addresses and cable records is compared with the one
 * last shown: if equal, the boxes stay and are only redrawn, otherwise they are made anew and
 * reselected by node id. Code that changes canvas and project together calls noteInStep afterwards
 * to avoid that rebuild. Code that replaces nodes calls detachFromNodes first, as the boxes point
 * at them. The rest answers selection and clicks by docking, clearing or opening panels.
 */
#include "ui/main/nodes/CanvasSync.h"

#include "ui/canvas/parts/NodeCanvasFrameTick.h"
#include "ui/main/nodes/HostedPluginLoads.h"
#include "ui/main/nodes/NodeActions.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/framework/Announce.h"

#include <cmath>
#include <cstdint>

namespace orvel
{

namespace
{
/** A fingerprint of what the canvas shows of a graph: the node objects and their cable records. */
juce::uint64 mainCanvasGraphSignature (const std::vector<std::unique_ptr<CompositionNode>>& nodes)
{
    // Starting from a non-zero value keeps the signature of an empty graph apart from the 0 that
    // stands for nothing shown. Each step xors and then multiplies, so the order of nodes and
    // cables counts too.
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    for (const auto& node : nodes)
    {
        if (node == nullptr)
            continue;
        // The address and not the id: an undo step that replaces an object under the same id must
        // change the signature, or a box would go on pointing at the old object.
        mix ((juce::uint64) reinterpret_cast<std::uintptr_t> (node.get()));
        for (const auto& c : node->getOutputs())
        {
            mix (c.sourceId.hash());
            mix (c.targetId.hash());
            // Source port in the high half, target port in the low: ports 1 and 2 give
            // 0x100000002, ports 2 and 1 give 0x200000001. The cast to 32 bits stops a negative
            // target port from spilling into the high half.
            mix ((juce::uint64) (juce::uint32) c.sourcePort << 32 | (juce::uint32) c.targetPort);
        }
        mix (0x5a5a5a5aull); // ends this node's records
    }
    return h;
}
} // namespace

CanvasSync::CanvasSync (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

void CanvasSync::detachFromNodes()
{
    if (canvas == nullptr)
        return;
    // An empty canvas leaves the noted ids alone. When detachFromNodes ran before the nodes were
    // replaced, refresh calls it again on the emptied canvas, and clearing here would lose the
    // selection.
    if (! canvas->getNodeBoxes().empty())
    {
        keptSelection.clear();
        for (auto* box : canvas->getSelectedBoxes())
            if (box != canvas->getPrimarySelection() && box->getNode() != nullptr)
                keptSelection.push_back (box->getNode()->getId());
        if (auto* primary = canvas->getPrimarySelection(); primary != nullptr && primary->getNode() != nullptr)
            keptSelection.push_back (primary->getNode()->getId());
    }
    canvas->clear();
    // Makes the next refresh rebuild, even if the graph comes back unchanged.
    shownGraphSignature = 0;
}

void CanvasSync::refresh (bool evenIfUnchanged)
{
    if (canvas == nullptr)
        return;

    const auto signature = mainCanvasGraphSignature (project->getNodes());
    if (! evenIfUnchanged && signature == shownGraphSignature)
    {
        // The same graph, edited: a resting canvas takes its frames again so that its boxes
        // show the edit (what a box shows of its node's settings changes only through edits).
        canvas->getFrameTick().requestFrames();
        return;
    }

    // The boxes are made anew; the selection follows the nodes by id (an undo step replaces
    // the node objects but keeps their ids).
    detachFromNodes();
    shownGraphSignature = signature;
    canvas->showGraph (project->getNodes());

    // addToSelection makes the last added box the primary one, which is why it is kept last.
    for (const auto& id : keptSelection)
        if (auto* node = project->findNode (id))
            if (auto* box = canvas->findComponentForNode (node))
                canvas->addToSelection (box);
    // The ids are used once. Nodes that no longer exist were skipped above and are forgotten here.
    keptSelection.clear();
}

void CanvasSync::restoreViewport()
{
    if (canvas == nullptr)
        return;
    // Centring or fitting needs a real size, so the request is kept until restoreViewportIfPending
    // is called at a layout.
    if (! canvas->hasBeenLaidOut() || canvas->getWidth() <= 0 || canvas->getHeight() <= 0)
    {
        viewportPending = true;
        return;
    }
    viewportPending = false;

    const auto& view = project->getCanvasView();
    // A legacy view holds a pan offset, which is applied as it is; a newer one holds the centre
    // point. A project without a saved view is fitted whole.
    if (view.hasView && view.legacyPan)
        canvas->setViewState ({ view.panX, view.panY }, view.zoom);
    else if (view.hasView)
        canvas->centreOn ({ view.centreX, view.centreY }, view.zoom);
    else
        canvas->fitAll();
}

void CanvasSync::restoreViewportIfPending()
{
    if (viewportPending)
        restoreViewport();
}

void CanvasSync::noteInStep()
{
    // Only the number is updated and no box is touched, so the caller must already have brought
    // canvas and project to the same state.
    shownGraphSignature = mainCanvasGraphSignature (project->getNodes());
}

void CanvasSync::showAddedNode (CompositionNode& node)
{
    constexpr float nudge = 30.0f;
    constexpr int maximumNudges = 1000;
    const auto coversAnother = [this, &node]
    {
        for (const auto& other : project->getNodes())
            if (other.get() != &node && std::abs (other->posX - node.posX) < 1.0f && std::abs (other->posY - node.posY) < 1.0f)
                return true;
        return false;
    };
    // With boxes at (100, 100) and (130, 130), a node added at (100, 100) moves twice and ends at
    // (160, 160). Positions less than 1 apart on both axes count as the same, and the limit ends
    // the loop in any case.
    for (int n = 0; n < maximumNudges && coversAnother(); ++n)
    {
        node.posX += nudge;
        node.posY += nudge;
    }
    // The nudges changed only the node, so the boxes must be moved before the bounds are tested
    // below.
    canvas->updateNodePositions();

    auto* box = canvas->findComponentForNode (&node);
    if (box == nullptr || canvas->getWidth() <= 0 || canvas->getHeight() <= 0)
        return;
    // The view stays put if it already holds the whole box. Otherwise it centres on the middle of
    // the box, hence half its width and height.
    if (! canvas->getLocalBounds().contains (box->getBoundsInParent()))
        canvas->setViewCentre ({ node.posX + (float) box->getWidth() * 0.5f, node.posY + (float) box->getHeight() * 0.5f });
}

//==============================================================================
void CanvasSync::selectionChanged (CompositionNode* node)
{
    const auto selected = canvas != nullptr ? canvas->getSelectedBoxes().size() : (size_t) 0;
    if (node == nullptr)
    {
        ctx.setStatusText ("Ready");
        if (ctx.isEditorDocked())
            ctx.setEditorPanel (nullptr);
        // Done for an empty selection whatever is docked, while the editor is cleared only if it
        // is the docked panel.
        ctx.undockPanel();
    }
    else if (selected < 2)
    {
        ctx.setStatusText ("Selected: " + NodeComponent::titleForNode (node));
        announce ("Selected " + (node->displayName.isNotEmpty() ? node->displayName : node->name));
        ctx.showEditorForNode (node);
    }
    else
    {
        // No single node can be edited now, so a docked editor goes; a docked mixer panel stays.
        ctx.setStatusText (juce::String ((int) selected) + " nodes selected");
        if (ctx.isEditorDocked())
        {
            ctx.setEditorPanel (nullptr);
            ctx.undockPanel();
        }
    }
}

void CanvasSync::canvasBackgroundClicked()
{
    if (ctx.isMixerDocked() || ctx.isEditorDocked())
    {
        // The editor is let go before undocking; a docked mixer only needs the undocking.
        if (ctx.isEditorDocked())
            ctx.setEditorPanel (nullptr);
        ctx.undockPanel();
    }
}

void CanvasSync::nodeDoubleClicked (CompositionNode* node)
{
    if (node == nullptr)
        return;
    if (dynamic_cast<GroupNode*> (node) != nullptr && canvas != nullptr)
    {
        // The editor is cleared before the canvas changes to the group's inside.
        ctx.setEditorPanel (nullptr);
        canvas->enterGroupView (node->getId().toString());
        ctx.setStatusText ("Inside: " + NodeComponent::titleForNode (node));
    }
    else if (auto* plugin = dynamic_cast<PluginNode*> (node); plugin != nullptr && plugin->internalType.isEmpty())
        actions.pluginLoads().openPluginWindow (*plugin);
    else
        ctx.showEditorForNode (node);
}

} // namespace orvel
