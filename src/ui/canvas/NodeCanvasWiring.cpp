// Wiring on the canvas: the connection check, the hit tests of boxes and input ports, and the
// cable that follows the pointer from an output port until it is dropped on an input.

#include "ui/canvas/NodeCanvas.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"

#include <algorithm>
#include <set>

namespace orvel
{

namespace
{
bool wiringIsGroupType (const CompositionNode& node) noexcept
{
    const int t = node.getNodeType();
    return t == toInt (NodeType::group) || t == toInt (NodeType::groupInput) || t == toInt (NodeType::groupOutput);
}

/** An effect whose plug-in exists and plays on one output pair (the kind with sidechain and MIDI inputs). */
const PluginNode* wiringPlainEffect (const CompositionNode* node)
{
    auto* plugin = dynamic_cast<const PluginNode*> (node);
    if (plugin == nullptr || ! plugin->effect || plugin->midiEffect || plugin->getPlugin() == nullptr
        || plugin->getExtraOutputPairCount() != 0)
        return nullptr;
    return plugin;
}
} // namespace

juce::Rectangle<float> NodeCanvas::screenBoundsOf (const NodeComponent& box)
{
    return box.getLocalBounds().toFloat().transformedBy (box.getTransform().translated ((float) box.getX(), (float) box.getY()));
}

int NodeCanvas::outputKindOf (const NodeComponent& box, int outputPort)
{
    if (auto* groupBox = dynamic_cast<const GroupNodeComponent*> (&box))
        return toInt (groupBox->getOutputPortKind (outputPort));
    auto* node = box.getNode();
    return node != nullptr ? toInt (node->getOutputPortKind (outputPort)) : 0;
}

//==============================================================================
NodeCanvas::ConnectionCheck NodeCanvas::validateConnection (NodeComponent* source, int outputPort,
                                                            NodeComponent* destination, int inputPort) const
{
    ConnectionCheck check;
    check.inputPort = inputPort;

    if (source == nullptr || destination == nullptr || source->getNode() == nullptr || destination->getNode() == nullptr)
        return check;

    if (source == destination)
    {
        check.message = "A node cannot connect to itself";
        return check;
    }

    auto& from = *source->getNode();
    auto& to = *destination->getNode();
    const bool fromGroup = wiringIsGroupType (from);
    const bool toGroup = wiringIsGroupType (to);

    if (outputPort < 0 || (! fromGroup && outputPort >= source->getNumOutputs()))
    {
        check.message = "This output is unavailable";
        return check;
    }
    if (inputPort < 0 || (! toGroup && inputPort >= destination->getNumInputs()))
    {
        check.message = "This input is unavailable";
        return check;
    }

    int kind = outputKindOf (*source, outputPort);
    if (! source->isOutputPortAvailable (outputPort))
    {
        check.message = "This output is not currently offered by the plug-in";
        return check;
    }

    const bool toSlicer = to.getNodeType() == toInt (NodeType::slicer);
    const int destinationInputs = destination->getNumInputs();

    // Notes dropped anywhere on an effect that takes MIDI go to its MIDI input.
    if (auto* noteEffect = wiringPlainEffect (&to); noteEffect != nullptr && noteEffect->hasMidiInput()
                                                 && kind == toInt (PortKind::notes) && ! fromGroup)
        inputPort = noteEffect->hasSidechainInput() ? 2 : 1;

    // A control cable switches the states of a node that has a state input.
    if (kind == toInt (PortKind::control) && to.acceptsSequencer() && destinationInputs > 1)
        inputPort = 1;

    // Audio into a recording node lands on its recording input.
    bool recording = false;
    if (kind == toInt (PortKind::audio) && to.canRecordAudio())
    {
        inputPort = toSlicer ? 1 : 0;
        recording = true;
    }

    int expected = toInt (to.getInputPortKind (inputPort));
    if (to.acceptsSequencer() && inputPort == 1 && destinationInputs > 1)
        expected = toInt (PortKind::control);
    if (recording || (toSlicer && inputPort == 1))
        expected = toInt (PortKind::audio);

    if (! fromGroup && ! toGroup && kind != expected)
    {
        check.inputPort = inputPort;
        check.message = source->getPortLabel (false, outputPort) + " cannot connect to "
                      + destination->getPortLabel (true, inputPort);
        return check;
    }
    if (fromGroup)
        kind = expected;

    if (auto* mixer = dynamic_cast<const MixerNode*> (&to); mixer != nullptr && inputPort < mixer->channelCount)
    {
        std::set<int> used;
        for (const auto& c : mixer->getInputs())
            used.insert (c.targetPort);
        if (used.count (inputPort) != 0)
        {
            int free = -1;
            for (int channel = 0; channel < mixer->channelCount; ++channel)
                if (used.count (channel) == 0)
                {
                    free = channel;
                    break;
                }
            if (free >= 0)
                inputPort = free;
            else if (mixer->channelCount >= 16)
            {
                check.inputPort = inputPort;
                check.message = "All 16 mixer channels are connected";
                return check;
            }
            else
                inputPort = mixer->channelCount;
        }
    }

    if (! fromGroup && ! toGroup)
        for (const auto& c : to.getInputs())
            if (c.sourceId == from.getId() && c.sourcePort == outputPort && c.targetPort == inputPort)
            {
                check.inputPort = inputPort;
                check.message = "These ports are already connected";
                return check;
            }

    check.ok = true;
    check.inputPort = inputPort;
    check.kind = kind;
    return check;
}

int NodeCanvas::lowestUnusedPort (const std::vector<NodeConnection>& connections, bool targetSide)
{
    std::set<int> used;
    for (const auto& c : connections)
        used.insert (targetSide ? c.targetPort : c.sourcePort);
    int n = 0;
    while (used.count (n) != 0)
        ++n;
    return n;
}

//==============================================================================
NodeComponent* NodeCanvas::findNodeBoxAt (juce::Point<float> p) const
{
    for (const auto& box : boxes)
        if (box->isVisible() && screenBoundsOf (*box).expanded (boxPickMargin).contains (p))
            return box.get();
    return nullptr;
}

NodeComponent* NodeCanvas::findInputPortAt (juce::Point<float> p, int& port) const
{
    port = -1;
    NodeComponent* best = nullptr;
    float bestDistance = 0.0f;

    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
    {
        auto* box = it->get();
        if (! box->isVisible() || box == dragSourceBox)
            continue;
        const auto local = box->getLocalPoint (this, p);
        const float radius = box->getPortHitRadius();
        for (int i = 0; i < box->getNumInputs(); ++i)
        {
            const float d = local.getDistanceFrom (box->getInputPortPosition (i));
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

    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
    {
        auto* box = it->get();
        if (! box->isVisible() || box == dragSourceBox || box->getNumInputs() < 1)
            continue;
        const auto local = box->getLocalPoint (this, p);
        if (! box->getLocalBounds().toFloat().contains (local))
            continue;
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
void NodeCanvas::clearCableDrag()
{
    if (draggedCable != nullptr)
    {
        removeChildComponent (draggedCable.get());
        draggedCable.reset();
    }
    toast.setVisible (false);
    dragSourceBox = nullptr;
    dragSourcePort = -1;
    for (auto& box : boxes)
        box->clearCompatibleInputs();
}

void NodeCanvas::portDragStarted (NodeComponent* box, int outputPort) { beginCableDrag (box, outputPort); }
void NodeCanvas::portDragged (NodeComponent*, juce::Point<float> p)   { updateCableDrag (p); }
void NodeCanvas::portDragEnded (NodeComponent*, juce::Point<float> p) { endCableDrag (p); }

void NodeCanvas::beginCableDrag (NodeComponent* box, int outputPort)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;
    clearCableDrag();

    if (! box->isOutputPortAvailable (outputPort))
    {
        showToast ("This plug-in output is currently unavailable", true);
        return;
    }

    dragSourceBox = box;
    dragSourcePort = outputPort;
    draggedCable = std::make_unique<ConnectionComponent>();
    draggedCable->setZoom (zoom);
    draggedCable->setKind ((PortKind) outputKindOf (*box, outputPort));
    draggedCable->setSource (box, outputPort);

    for (auto& other : boxes)
    {
        std::vector<int> compatible;
        for (int i = 0; i < other->getNumInputs(); ++i)
        {
            const auto check = validateConnection (box, outputPort, other.get(), i);
            if (check.ok && check.inputPort == i)
                compatible.push_back (i);
        }
        other->setCompatibleInputs (std::move (compatible));
    }

    addAndMakeVisible (*draggedCable);
    draggedCable->setDragEnd (getLocalPoint (box, box->getOutputPortPosition (outputPort)));
    showToast (box->getPortLabel (false, outputPort) + dragHintSuffix, false);
}

void NodeCanvas::updateCableDrag (juce::Point<float> p)
{
    if (draggedCable == nullptr || dragSourceBox == nullptr)
        return;

    draggedCable->setDragEnd (p);
    for (auto& box : boxes)
        box->setHighlightedInputPort (-1);

    const auto sourceLabel = dragSourceBox->getPortLabel (false, dragSourcePort);
    int port = -1;
    auto* target = findInputPortAt (p, port);
    if (target == nullptr)
    {
        showToast (sourceLabel + dragHintSuffix, false);
        return;
    }

    const auto check = validateConnection (dragSourceBox, dragSourcePort, target, port);
    if (! check.ok)
    {
        showToast (check.message, true);
        return;
    }

    target->setHighlightedInputPort (check.inputPort);
    if (check.inputPort < target->getNumInputs())
        draggedCable->setDragEnd (getLocalPoint (target, target->getInputPortPosition (check.inputPort)));

    auto* targetNode = target->getNode();
    juce::String where;
    if (dynamic_cast<MixerNode*> (targetNode) != nullptr && check.inputPort != port)
        where = "audio channel " + juce::String (check.inputPort + 1);
    else
        where = target->getPortLabel (true, check.inputPort);
    showToast (sourceLabel + " to " + NodeComponent::titleForNode (targetNode) + " | " + where, false);
}

void NodeCanvas::endCableDrag (juce::Point<float> p)
{
    if (draggedCable == nullptr)
        return;
    int port = -1;
    if (auto* target = findInputPortAt (p, port))
    {
        completeConnectionDrag (target, port);
        return;
    }
    cancelCableDrag();
    showToast ("Release on an input port to connect", true);
}

void NodeCanvas::cancelCableDrag()
{
    clearCableDrag();
}

void NodeCanvas::completeConnectionDrag (NodeComponent* destination, int inputPort)
{
    lastDragConnected = false;
    auto* source = dragSourceBox;
    int sourcePort = dragSourcePort;
    if (draggedCable == nullptr || destination == nullptr || source == nullptr || destination == source)
    {
        clearCableDrag();
        repaint();
        return;
    }

    auto* sourceNode = source->getNode();
    auto* destinationNode = destination->getNode();
    if (sourceNode == nullptr || destinationNode == nullptr)
    {
        clearCableDrag();
        repaint();
        return;
    }

    // A collapsed group box stands for the nodes inside it: a cable to it goes to its Group
    // Input, a cable from it leaves its Group Output, each on that node's lowest free port.
    bool redirected = false;
    const auto boundaryBoxOf = [this] (const NodeComponent* groupBox, NodeType type) -> NodeComponent*
    {
        if (project == nullptr || dynamic_cast<const GroupNodeComponent*> (groupBox) == nullptr)
            return nullptr;
        const auto groupId = groupBox->getNode()->getIdText();
        for (const auto& n : project->getNodes())
            if (n != nullptr && n->getNodeType() == toInt (type) && n->groupId == groupId)
                return findComponentForNode (n.get());
        return nullptr;
    };
    if (auto* inputBox = boundaryBoxOf (destination, NodeType::groupInput))
    {
        destination = inputBox;
        destinationNode = inputBox->getNode();
        inputPort = lowestUnusedPort (destinationNode->getInputs(), true);
        redirected = true;
    }
    if (auto* outputBox = boundaryBoxOf (source, NodeType::groupOutput))
    {
        source = outputBox;
        sourceNode = outputBox->getNode();
        sourcePort = lowestUnusedPort (sourceNode->getOutputs(), false);
        redirected = true;
    }

    // Group boundary nodes take a fresh port for every cable.
    if (sourceNode->getNodeType() == toInt (NodeType::groupInput))
        sourcePort = lowestUnusedPort (sourceNode->getOutputs(), false);
    if (destinationNode->getNodeType() == toInt (NodeType::groupOutput))
        inputPort = lowestUnusedPort (destinationNode->getInputs(), true);

    const auto check = validateConnection (source, sourcePort, destination, inputPort);
    if (! check.ok)
    {
        clearCableDrag();
        if (check.message.isNotEmpty())
            showToast (check.message, true);
        return;
    }

    const int resolvedPort = check.inputPort;
    if (auto* mixer = dynamic_cast<MixerNode*> (destinationNode))
        if (inputPort < mixer->channelCount && resolvedPort == mixer->channelCount)
            mixer->channelCount = 16;

    // A sidechain input holds one cable: a new one replaces the cables there.
    if (auto* keyedEffect = wiringPlainEffect (destinationNode); keyedEffect != nullptr && keyedEffect->hasSidechainInput()
                                                             && resolvedPort == 1 && project != nullptr)
    {
        const auto inputs = destinationNode->getInputs();
        for (const auto& c : inputs)
            if (c.targetPort == 1)
                if (auto* previous = project->findNode (c.sourceId))
                {
                    if (auto* previousBox = findComponentForNode (previous))
                        removeConnection (previousBox, destination, c.sourcePort, 1);
                    project->disconnectNodes (previous, destinationNode, c.sourcePort, 1, 0);
                }
    }

    auto cable = std::make_unique<ConnectionComponent>();
    cable->setZoom (zoom);
    cable->setKind ((PortKind) check.kind);
    cable->addListener (this);
    addAndMakeVisible (*cable);
    cable->toBack();
    cable->setSource (source, sourcePort);
    cable->setDestination (destination, resolvedPort);
    cables.push_back (std::move (cable));

    const NodeConnection record { sourceNode->getId(), destinationNode->getId(), sourcePort, resolvedPort };
    sourceNode->addOutputConnection (record);
    destinationNode->addInputConnection (record);
    if (project != nullptr)
        project->connectNodes (sourceNode, destinationNode, 0);

    const auto isGroupish = [] (const CompositionNode* n) { return wiringIsGroupType (*n); };
    const bool groupInvolved = redirected || isGroupish (sourceNode) || isGroupish (destinationNode);
    if (groupInvolved)
        for (auto& box : boxes)
            if (auto* n = box->getNode(); n != nullptr && (n->getNodeType() == toInt (NodeType::groupInput)
                                                            || n->getNodeType() == toInt (NodeType::groupOutput)))
                box->refreshSummary();

    refreshConnections();
    if (groupInvolved)
        updateGroupVisibility();

    lastDragConnected = true;
    listeners.call (*this, [sourceNode, destinationNode] (Listener& l) { l.connectRequested (sourceNode, destinationNode); });

    clearCableDrag();
    repaint();
}

} // namespace orvel
