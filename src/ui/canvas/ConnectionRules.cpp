// The rules of a cable between two boxes' ports.

#include "ui/canvas/ConnectionRules.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"

#include <set>

namespace orvel
{

// Compares the node's type number, not its class. validateConnection() uses the answer to waive
// the upper port limit for a group end, and the kind match and duplicate check when either end is
// a group.
bool ConnectionRules::isGroupType (const CompositionNode& node) noexcept
{
    const int t = node.getNodeType();
    return t == toInt (NodeType::group) || t == toInt (NodeType::groupInput) || t == toInt (NodeType::groupOutput);
}

const PluginNode* ConnectionRules::plainEffect (const CompositionNode* node)
{
    // dynamic_cast turns a null pointer into null, so a null node needs no test of its own. A
    // single extra output pair is enough to rule a plug-in out.
    auto* plugin = dynamic_cast<const PluginNode*> (node);
    if (plugin == nullptr || ! plugin->effect || plugin->midiEffect || plugin->getPlugin() == nullptr
        || plugin->getExtraOutputPairCount() != 0)
        return nullptr;
    return plugin;
}

int ConnectionRules::outputKindOf (const NodeComponent& box, int outputPort)
{
    // A group box answers from its own port list; other boxes are asked through their node, and a
    // box without a node counts as kind 0, notes.
    if (auto* groupBox = dynamic_cast<const GroupNodeComponent*> (&box))
        return toInt (groupBox->getOutputPortKind (outputPort));
    auto* node = box.getNode();
    return node != nullptr ? toInt (node->getOutputPortKind (outputPort)) : 0;
}

// Checks the ports, reroutes the requested input, compares kinds, then looks at occupied Mixer
// channels and duplicates. The order matters because the later tests must see the input the cable
// would really use. ok stays false until the end, so an early return is a refusal.
ConnectionCheck ConnectionRules::validateConnection (NodeComponent* source, int outputPort,
                                                    NodeComponent* destination, int inputPort)
{
    ConnectionCheck check;
    check.inputPort = inputPort;

    // The only refusal that leaves the message empty.
    if (source == nullptr || destination == nullptr || source->getNode() == nullptr || destination->getNode() == nullptr)
        return check;

    if (source == destination)
    {
        check.message = "A node cannot connect to itself";
        return check;
    }

    auto& from = *source->getNode();
    auto& to = *destination->getNode();
    const bool fromGroup = isGroupType (from);
    const bool toGroup = isGroupType (to);

    // Ports count from 0, so a box with 2 outputs offers 0 and 1. A group end has no upper limit
    // in this test.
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
    if (auto* noteEffect = plainEffect (&to); noteEffect != nullptr && noteEffect->hasMidiInput()
                                                 && kind == toInt (PortKind::notes) && ! fromGroup)
        inputPort = noteEffect->hasSidechainInput() ? 2 : 1;

    // A control cable switches the states of a node that has a state input.
    if (kind == toInt (PortKind::control) && to.acceptsSequencer() && destinationInputs > 1)
        inputPort = 1;

    // Audio into a recording node lands on its recording input.
    bool recording = false;
    // A slicer records on input 1, other recording nodes on input 0, whichever input was
    // requested.
    if (kind == toInt (PortKind::audio) && to.canRecordAudio())
    {
        inputPort = toSlicer ? 1 : 0;
        recording = true;
    }

    // Read after the rerouting, so this is the kind of the final input. The two overrides below
    // replace the node's own answer; the audio one comes last and wins on a slicer's input 1.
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
    // A group output takes on the kind of the input it reaches, so a cable from a group to a
    // control input is reported as kind 2.
    if (fromGroup)
        kind = expected;

    // A taken channel moves the cable to the lowest free one: with 4 channels and 0 and 1 in use,
    // a request for 1 becomes 2. With all 4 in use it becomes 4, one past the last channel; from
    // 16 channels on, the cable is refused instead.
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

    // Compares the resolved input, so a repeated cable that was moved to another Mixer channel
    // does not count as a duplicate.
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

// Ports 0, 1 and 3 in use give 2, and an empty list gives 0. Repeated ports collapse in the set,
// and negative ones have no effect because the count starts at 0.
int ConnectionRules::lowestUnusedPort (const std::vector<NodeConnection>& connections, bool targetSide)
{
    std::set<int> used;
    for (const auto& c : connections)
        used.insert (targetSide ? c.targetPort : c.sourcePort);
    int n = 0;
    while (used.count (n) != 0)
        ++n;
    return n;
}

} // namespace orvel
