/*
 * Filters incoming OSC notes by address and passes the matches to a callback. The node listens to
 * one service at a time and holds it by raw pointer, so the service must stay alive until the node
 * has detached. Saved state covers the two addresses but not the attachment.
 */
#include "composition/nodes/io/OscInputNode.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace
{
namespace OscInputNodeKeys
{
const juce::Identifier noteAddress ("noteAddress");
const juce::Identifier noteOffAddress ("noteOffAddress");
} // namespace OscInputNodeKeys
} // namespace

OscInputNode::OscInputNode()
    : CompositionNode (toInt (NodeType::oscInput))
{
}

OscInputNode::~OscInputNode()
{
    // Without this the service would keep a listener pointer to a destroyed node.
    detachFromService();
}

void OscInputNode::attachToService (OscConnection* newService)
{
    // Leaving first means that attaching to the same service again does not add the node twice.
    if (service != nullptr)
        service->removeListener (this);

    service = newService;
    if (service != nullptr)
        service->addListener (this);
}

void OscInputNode::detachFromService()
{
    if (service != nullptr)
    {
        service->removeListener (this);
        service = nullptr;
    }
}

void OscInputNode::handleOscNote (const juce::String& address, int pitch, bool isNoteOn, float velocity)
{
    if (address != (isNoteOn ? noteAddress : noteOffAddress))
        return;

    // A matching message counts even when no callback is set.
    activityCount.fetch_add (1, std::memory_order_relaxed);
    if (noteCallback)
        noteCallback (*this, pitch, velocity, isNoteOn);
}

juce::ValueTree OscInputNode::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (OscInputNodeKeys::noteAddress, noteAddress, nullptr);
    tree.setProperty (OscInputNodeKeys::noteOffAddress, noteOffAddress, nullptr);
    return tree;
}

void OscInputNode::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);
    noteAddress = readTreeString (tree, OscInputNodeKeys::noteAddress, "/note");
    noteOffAddress = readTreeString (tree, OscInputNodeKeys::noteOffAddress, "/noteoff");
}

} // namespace orvel
