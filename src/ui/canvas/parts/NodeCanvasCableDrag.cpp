// The cable that follows the pointer from an output port until it is dropped on an input.

#include "ui/canvas/parts/NodeCanvasCableDrag.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/ConnectionRules.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"

namespace orvel
{

// Carries one cable drag from press to drop. begin() notes the source box and port and makes the
// loose cable, update() moves its end and reports the landing place, and end() looks for a target
// and passes it to complete(), which writes the connection. The lookup here first takes the
// nearest port within a box's hit radius, and only if there is none the box whose body lies under
// the point. The source box, source port and loose cable belong together: begin() sets them and
// clear() resets them, on failure as well as success.
NodeComponent* NodeCanvas::CableDrag::findInputPortAt (juce::Point<float> p, int& port) const
{
    port = -1;
    NodeComponent* best = nullptr;
    float bestDistance = 0.0f;

    for (auto it = canvas.boxes.rbegin(); it != canvas.boxes.rend(); ++it)
    {
        auto* box = it->get();
        if (! box->isVisible() || box == dragSourceBox)
            continue;
        const auto local = box->getLocalPoint (&canvas, p);
        const float radius = box->getPortHitRadius();
        for (int i = 0; i < box->getNumInputs(); ++i)
        {
            const float d = local.getDistanceFrom (box->getInputPortPosition (i));
            // The strict comparison keeps the first port found on a tie, and the walk runs from
            // the back of the box list, so the later box wins.
            if (d <= radius && (best == nullptr || d < bestDistance))
            {
                best = box;
                bestDistance = d;
                port = i;
            }
        }
    }
    if (best != nullptr)
        return best;

    // No port was close enough, so a drop on a box's body counts too. Here the first hit in the
    // reversed list is final, without comparing it with other boxes under the point.
    for (auto it = canvas.boxes.rbegin(); it != canvas.boxes.rend(); ++it)
    {
        auto* box = it->get();
        if (! box->isVisible() || box == dragSourceBox || box->getNumInputs() < 1)
            continue;
        const auto local = box->getLocalPoint (&canvas, p);
        if (! box->getLocalBounds().toFloat().contains (local))
            continue;
        // A single input needs no measuring; with two or more, the one nearest to the point is
        // taken however far away it is.
        port = 0;
        if (box->getNumInputs() >= 2)
        {
            float nearest = local.getDistanceFrom (box->getInputPortPosition (0));
            for (int i = 1; i < box->getNumInputs(); ++i)
                if (const float d = local.getDistanceFrom (box->getInputPortPosition (i)); d < nearest)
                {
                    nearest = d;
                    port = i;
                }
        }
        return box;
    }
    return nullptr;
}

//==============================================================================
void NodeCanvas::CableDrag::clear()
{
    // The cable leaves its parent before it is deleted. Callers that want to show a message must
    // do so after clear(), because it hides the toast.
    if (draggedCable != nullptr)
    {
        canvas.removeChildComponent (draggedCable.get());
        draggedCable.reset();
    }
    canvas.toast.setVisible (false);
    dragSourceBox = nullptr;
    dragSourcePort = -1;
    for (auto& box : canvas.boxes)
        box->clearCompatibleInputs();
}

void NodeCanvas::CableDrag::begin (NodeComponent* box, int outputPort)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;
    // Ends any drag still under way, so that no earlier cable or lit input remains, even when the
    // port turns out to be unavailable.
    clear();

    if (! box->isOutputPortAvailable (outputPort))
    {
        canvas.showToast ("This plug-in output is currently unavailable", true);
        return;
    }

    dragSourceBox = box;
    dragSourcePort = outputPort;
    draggedCable = std::make_unique<ConnectionComponent>();
    draggedCable->setZoom (canvas.zoom);
    draggedCable->setKind ((PortKind) ConnectionRules::outputKindOf (*box, outputPort));
    draggedCable->setSource (box, outputPort);

    for (auto& other : canvas.boxes)
    {
        std::vector<int> compatible;
        for (int i = 0; i < other->getNumInputs(); ++i)
        {
            const auto check = ConnectionRules::validateConnection (box, outputPort, other.get(), i);
            // Validation may answer with another port than the one asked about. Only inputs that
            // would take the cable themselves are marked: if asking about input 0 yields input 3,
            // input 0 stays unmarked.
            if (check.ok && check.inputPort == i)
                compatible.push_back (i);
        }
        other->setCompatibleInputs (std::move (compatible));
    }

    canvas.addAndMakeVisible (*draggedCable);
    // The loose end starts on the output port itself, so the cable has a valid end before the
    // first pointer move.
    draggedCable->setDragEnd (canvas.getLocalPoint (box, box->getOutputPortPosition (outputPort)));
    canvas.showToast (box->getPortLabel (false, outputPort) + NodeCanvas::dragHintSuffix, false);
}

void NodeCanvas::CableDrag::update (juce::Point<float> p)
{
    if (draggedCable == nullptr || dragSourceBox == nullptr)
        return;

    draggedCable->setDragEnd (p);
    // The port lit by the previous move goes dark first, since the returns below leave without
    // lighting another.
    for (auto& box : canvas.boxes)
        box->setHighlightedInputPort (-1);

    const auto sourceLabel = dragSourceBox->getPortLabel (false, dragSourcePort);
    int port = -1;
    auto* target = findInputPortAt (p, port);
    if (target == nullptr)
    {
        canvas.showToast (sourceLabel + NodeCanvas::dragHintSuffix, false);
        return;
    }

    const auto check = ConnectionRules::validateConnection (dragSourceBox, dragSourcePort, target, port);
    if (! check.ok)
    {
        canvas.showToast (check.message, true);
        return;
    }

    target->setHighlightedInputPort (check.inputPort);
    // The cable snaps to the port that would really be used. That port can lie beyond the inputs
    // the box shows now; there is then no position to snap to and the end stays at the pointer.
    if (check.inputPort < target->getNumInputs())
        draggedCable->setDragEnd (canvas.getLocalPoint (target, target->getInputPortPosition (check.inputPort)));

    auto* targetNode = target->getNode();
    juce::String where;
    // When a mixer would put the cable on another channel than the one pointed at, the toast names
    // that channel, counted from one: pointing at port 1 with port 4 as the answer gives "audio
    // channel 5".
    if (dynamic_cast<MixerNode*> (targetNode) != nullptr && check.inputPort != port)
        where = "audio channel " + juce::String (check.inputPort + 1);
    else
        where = target->getPortLabel (true, check.inputPort);
    canvas.showToast (sourceLabel + " to " + NodeComponent::titleForNode (targetNode) + " | " + where, false);
}

void NodeCanvas::CableDrag::end (juce::Point<float> p)
{
    if (draggedCable == nullptr)
        return;
    int port = -1;
    if (auto* target = findInputPortAt (p, port))
    {
        complete (target, port);
        return;
    }
    // Nothing was hit, so no connection is tried. The hint comes after clear(), which would
    // otherwise hide it.
    clear();
    canvas.showToast ("Release on an input port to connect", true);
}

// Makes the connection or gives up, and resets the drag either way. The source is copied into
// locals because it may be swapped for a group's inner node below. lastDragConnected stays false
// on every early return.
void NodeCanvas::CableDrag::complete (NodeComponent* destination, int inputPort)
{
    lastDragConnected = false;
    auto* source = dragSourceBox;
    int sourcePort = dragSourcePort;
    if (draggedCable == nullptr || destination == nullptr || source == nullptr || destination == source)
    {
        clear();
        canvas.repaint();
        return;
    }

    auto* sourceNode = source->getNode();
    auto* destinationNode = destination->getNode();
    if (sourceNode == nullptr || destinationNode == nullptr)
    {
        clear();
        canvas.repaint();
        return;
    }

    // A collapsed group box stands for the nodes inside it: a cable to it goes to its Group
    // Input, a cable from it leaves its Group Output, each on that node's lowest free port.
    bool redirected = false;
    // Gives the box of the first node of the given type inside the group, or null when the box is
    // no group box, there is no project or no such node exists. On null the caller keeps the end
    // and port it had.
    const auto boundaryBoxOf = [this] (const NodeComponent* groupBox, NodeType type) -> NodeComponent*
    {
        if (canvas.project == nullptr || dynamic_cast<const GroupNodeComponent*> (groupBox) == nullptr)
            return nullptr;
        const auto groupId = groupBox->getNode()->getIdText();
        for (const auto& n : canvas.project->getNodes())
            if (n != nullptr && n->getNodeType() == toInt (type) && n->groupId == groupId)
                return canvas.findComponentForNode (n.get());
        return nullptr;
    };
    if (auto* inputBox = boundaryBoxOf (destination, NodeType::groupInput))
    {
        destination = inputBox;
        destinationNode = inputBox->getNode();
        inputPort = ConnectionRules::lowestUnusedPort (destinationNode->getInputs(), true);
        redirected = true;
    }
    if (auto* outputBox = boundaryBoxOf (source, NodeType::groupOutput))
    {
        source = outputBox;
        sourceNode = outputBox->getNode();
        sourcePort = ConnectionRules::lowestUnusedPort (sourceNode->getOutputs(), false);
        redirected = true;
    }

    // Group boundary nodes take a fresh port for every cable.
    if (sourceNode->getNodeType() == toInt (NodeType::groupInput))
        sourcePort = ConnectionRules::lowestUnusedPort (sourceNode->getOutputs(), false);
    if (destinationNode->getNodeType() == toInt (NodeType::groupOutput))
        inputPort = ConnectionRules::lowestUnusedPort (destinationNode->getInputs(), true);

    // Checked only now, because redirecting and fresh ports may have changed both ends since the
    // pointer was last over the target.
    const auto check = ConnectionRules::validateConnection (source, sourcePort, destination, inputPort);
    if (! check.ok)
    {
        clear();
        if (check.message.isNotEmpty())
            canvas.showToast (check.message, true);
        return;
    }

    const int resolvedPort = check.inputPort;
    // The drop was on an existing channel, but the cable was given the one just past the last.
    // With 4 channels, a drop on port 1 that resolves to port 4 raises the count to 16, so that
    // port 4 exists.
    if (auto* mixer = dynamic_cast<MixerNode*> (destinationNode))
        if (inputPort < mixer->channelCount && resolvedPort == mixer->channelCount)
            mixer->channelCount = 16;

    // A sidechain input holds one cable: a new one replaces the cables there.
    if (auto* keyedEffect = ConnectionRules::plainEffect (destinationNode); keyedEffect != nullptr && keyedEffect->hasSidechainInput()
                                                             && resolvedPort == 1 && canvas.project != nullptr)
    {
        // Works on a copy of the connections, as disconnecting changes them while the loop runs.
        // The drawn cable goes first, then the connection in the project.
        const auto inputs = destinationNode->getInputs();
        for (const auto& c : inputs)
            if (c.targetPort == 1)
                if (auto* previous = canvas.project->findNode (c.sourceId))
                {
                    if (auto* previousBox = canvas.findComponentForNode (previous))
                        canvas.removeConnection (previousBox, destination, c.sourcePort, 1);
                    canvas.project->disconnectNodes (previous, destinationNode, c.sourcePort, 1, 0);
                }
    }

    auto cable = std::make_unique<ConnectionComponent>();
    cable->setZoom (canvas.zoom);
    cable->setKind ((PortKind) check.kind);
    cable->addListener (&canvas);
    canvas.addAndMakeVisible (*cable);
    // Sent behind its siblings so that the boxes stay on top of the cable.
    cable->toBack();
    cable->setSource (source, sourcePort);
    cable->setDestination (destination, resolvedPort);
    canvas.cables.push_back (std::move (cable));

    const NodeConnection record { sourceNode->getId(), destinationNode->getId(), sourcePort, resolvedPort };
    // Both nodes store the same record, with the resolved port and not the one dropped on, so the
    // two ends agree with the drawn cable.
    sourceNode->addOutputConnection (record);
    destinationNode->addInputConnection (record);
    if (canvas.project != nullptr)
        canvas.project->connectNodes (sourceNode, destinationNode, 0);

    const auto isGroupish = [] (const CompositionNode* n) { return ConnectionRules::isGroupType (*n); };
    const bool groupInvolved = redirected || isGroupish (sourceNode) || isGroupish (destinationNode);
    // A cable at a group can change what its boundary nodes carry, so their boxes refresh their
    // summaries before the cables and group view are updated.
    if (groupInvolved)
        for (auto& box : canvas.boxes)
            if (auto* n = box->getNode(); n != nullptr && (n->getNodeType() == toInt (NodeType::groupInput)
                                                            || n->getNodeType() == toInt (NodeType::groupOutput)))
                box->refreshSummary();

    canvas.refreshConnections();
    if (groupInvolved)
        canvas.updateGroupVisibility();

    // Set before the listeners are called, so that one asking lastConnected() gets the right
    // answer. The drag itself is cleared only after the call.
    lastDragConnected = true;
    canvas.listeners.call (canvas, [sourceNode, destinationNode] (Listener& l) { l.connectRequested (sourceNode, destinationNode); });

    clear();
    canvas.repaint();
}

} // namespace orvel
