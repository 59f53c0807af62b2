#include "ui/main/MainComponent.h"
#include "ui/main/AudioRecordingSession.h"
#include "ui/main/LiveMidiInput.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "core/services/Logger.h"
#include "ui/framework/Announce.h"

#include <cstdint>

namespace orvel
{

namespace
{
/** A fingerprint of what the canvas shows of a graph: the node objects and their cable records. */
juce::uint64 mainCanvasGraphSignature (const std::vector<std::unique_ptr<CompositionNode>>& nodes)
{
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    for (const auto& node : nodes)
    {
        if (node == nullptr)
            continue;
        mix ((juce::uint64) reinterpret_cast<std::uintptr_t> (node.get()));
        for (const auto& c : node->getOutputs())
        {
            mix (c.sourceId.hash());
            mix (c.targetId.hash());
            mix ((juce::uint64) (juce::uint32) c.sourcePort << 32 | (juce::uint32) c.targetPort);
        }
        mix (0x5a5a5a5aull); // ends this node's records
    }
    return h;
}
} // namespace

void MainComponent::detachCanvasFromNodes()
{
    if (canvas == nullptr)
        return;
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
    shownGraphSignature = 0;
}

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
    if (! canvas->hasBeenLaidOut() || canvas->getWidth() <= 0 || canvas->getHeight() <= 0)
    {
        canvasViewportPending = true;
        return;
    }
    canvasViewportPending = false;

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
    if (node != nullptr)
        setStatusText ("Selected: " + NodeComponent::titleForNode (node));
}

void MainComponent::nodeDoubleClicked (CompositionNode* node)
{
    if (node == nullptr || dynamic_cast<MixerNode*> (node) != nullptr)
        return;
    if (dynamic_cast<GroupNode*> (node) != nullptr && canvas != nullptr)
    {
        canvas->enterGroupView (node->getId().toString());
        setStatusText ("Inside: " + NodeComponent::titleForNode (node));
    }
    // Editor panels and plug-in windows open here once they are part of the window.
}

void MainComponent::deleteNodeRequested (CompositionNode* node)
{
    if (node == nullptr || canvas == nullptr)
        return;
    if (dynamic_cast<MixerNode*> (node) != nullptr)
    {
        setStatusText ("The Mixer cannot be deleted");
        return;
    }
    getLiveInput().forgetNode (node);
    if (getAudioRecording().getTarget() == node)
        getAudioRecording().stop();
    canvas->removeNode (node);
    project->removeNode (node);
    shownGraphSignature = mainCanvasGraphSignature (project->getNodes());
    markProjectModified();
}

void MainComponent::disconnectRequested (CompositionNode* source, CompositionNode* destination, int sourcePort, int destinationPort)
{
    if (source == nullptr || destination == nullptr)
        return;
    project->disconnectNodes (source, destination, sourcePort, destinationPort, 0);
    // The canvas takes the cable away itself right after this call, so it already shows the new
    // graph: rebuilding it now would delete the cable that is calling.
    shownGraphSignature = mainCanvasGraphSignature (project->getNodes());
    markProjectModified();
}

void MainComponent::connectRequested (CompositionNode* source, CompositionNode* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    announce (NodeComponent::titleForNode (source) + " connected to " + NodeComponent::titleForNode (destination));
    shownGraphSignature = mainCanvasGraphSignature (project->getNodes());
    markProjectModified();
}

void MainComponent::nodesMoved (CompositionNode*)
{
    markProjectModified();
}

void MainComponent::beginCompoundEdit()
{
    undoHistory.beginCoalescing();
}

void MainComponent::endCompoundEdit()
{
    undoHistory.endCoalescing();
}

} // namespace orvel
