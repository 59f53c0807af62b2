/*
 * Turns note events into OSC messages and stores the node's addresses, host and port. A delivery
 * reads the two address strings, so saving and restoring hold the graph mutex around them, while
 * the service pointer and the port are atomics. Restoring does not touch the service, so a new
 * node sends nothing until one is set.
 */
#include "composition/nodes/io/OscOutputNode.h"

#include "base/TreeValues.h"

#include <cmath>

namespace orvel
{

namespace
{
namespace OscOutputNodeKeys
{
const juce::Identifier targetHost ("targetHost");
const juce::Identifier oscTargetPort ("oscTargetPort");
const juce::Identifier noteAddress ("noteAddress");
const juce::Identifier noteOffAddress ("noteOffAddress");
} // namespace OscOutputNodeKeys
} // namespace

OscOutputNode::OscOutputNode()
    : CompositionNode (toInt (NodeType::oscOutput))
{
}

void OscOutputNode::sendNoteEvent (const NoteEvent& event)
{
    // Loaded once, so the null test and the sends use the same pointer even if the service is
    // changed meanwhile.
    auto* target = service.load();
    if (target == nullptr || event.pitch < 0 || event.pitch > 127 || ! std::isfinite (event.velocity))
        return;

    // Building an OSCAddressPattern from a malformed address throws; catching it here keeps the
    // exception out of the delivering thread and skips the count below.
    try
    {
        // Pitch 60 with velocity 0 takes the note-off branch, as in the MIDI convention, and its
        // message carries the pitch alone.
        if (event.isNoteOn && event.velocity > 0.0f)
            target->send (juce::OSCMessage (juce::OSCAddressPattern (noteAddress),
                                            (juce::int32) event.pitch, event.velocity));
        else
            target->send (juce::OSCMessage (juce::OSCAddressPattern (noteOffAddress), (juce::int32) event.pitch));
    }
    catch (const juce::OSCFormatError&)
    {
        return;   // an address the OSC layer refuses sends nothing
    }

    activityCount.fetch_add (1, std::memory_order_relaxed);
}

juce::ValueTree OscOutputNode::saveState() const
{
    // Keeps restoreState from replacing the strings while they are copied into the tree.
    const GraphReadLock lock (nodeMutex);

    auto tree = CompositionNode::saveState();
    tree.setProperty (OscOutputNodeKeys::targetHost, targetHost, nullptr);
    tree.setProperty (OscOutputNodeKeys::oscTargetPort, (int) oscTargetPort.load(), nullptr);
    tree.setProperty (OscOutputNodeKeys::noteAddress, noteAddress, nullptr);
    tree.setProperty (OscOutputNodeKeys::noteOffAddress, noteOffAddress, nullptr);
    return tree;
}

void OscOutputNode::restoreState (const juce::ValueTree& tree)
{
    // The clock thread sends with these addresses: a live node changes them whole, under the lock.
    const GraphLock lock (nodeMutex);

    CompositionNode::restoreState (tree);
    targetHost = readTreeString (tree, OscOutputNodeKeys::targetHost);
    oscTargetPort = readClampedInt (tree, OscOutputNodeKeys::oscTargetPort, 9001, 1024, 65535);
    noteAddress = readTreeString (tree, OscOutputNodeKeys::noteAddress, "/note");
    noteOffAddress = readTreeString (tree, OscOutputNodeKeys::noteOffAddress, "/noteoff");
}

} // namespace orvel
