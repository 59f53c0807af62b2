/*
 * Filters live MIDI by channel and device and turns accepted notes into events for the graph. The
 * caller asks acceptsMessage first and then takeLiveNote, which doesn't apply the node's own
 * filters. The stored port identifier and name work together: resolveDevice uses both to find the
 * port among those present now.
 */
#include "composition/nodes/io/MidiInputNode.h"

#include "composition/midi/MidiPortResolver.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace MidiInputNodeKeys
{
const juce::Identifier midiChannel ("midiChannel");
const juce::Identifier midiDevice ("midiDevice");
const juce::Identifier midiDeviceName ("midiDeviceName");
} // namespace MidiInputNodeKeys

bool isMidiChannel (int channel) noexcept { return channel >= 1 && channel <= 16; }
} // namespace

MidiInputNode::MidiInputNode()
    : CompositionNode (toInt (NodeType::midiInput))
{
}

bool MidiInputNode::acceptsMessage (int messageChannel, const juce::String& messageDevice) const
{
    // Tested before the filter, so that a node set to 0 (any channel) doesn't let an invalid
    // channel through.
    if (! isMidiChannel (messageChannel))
        return false;

    const bool channelMatches = midiChannel == 0 || midiChannel == messageChannel;
    const bool deviceMatches = midiDevice.isEmpty() || messageDevice.isEmpty() || midiDevice == messageDevice;
    return channelMatches && deviceMatches;
}

bool MidiInputNode::acceptsMessage (int messageChannel, const juce::String& messageDevice,
                                    const juce::Array<juce::MidiDeviceInfo>& presentPorts) const
{
    // With either text empty, or no port list to search, there is nothing to resolve, so the plain
    // comparison decides.
    if (midiDevice.isEmpty() || messageDevice.isEmpty() || presentPorts.isEmpty())
        return acceptsMessage (messageChannel, messageDevice);
    // The empty device text makes the first call test the channel alone; the device is then
    // compared by its resolved identifier.
    return acceptsMessage (messageChannel, {}) && resolveDevice (presentPorts) == messageDevice;
}

std::optional<NoteEvent> MidiInputNode::takeLiveNote (int pitch, float velocity, int messageChannel, bool isNoteOn)
{
    // A NaN velocity has to be refused here, because the clamp below would pass it on unchanged.
    if (pitch < 0 || pitch > 127 || ! isMidiChannel (messageChannel) || ! std::isfinite (velocity))
        return std::nullopt;

    activityCount.fetch_add (1, std::memory_order_relaxed);
    return NoteEvent::live (pitch, std::clamp (velocity, 0.0f, 1.0f), messageChannel, isNoteOn);
}

juce::ValueTree MidiInputNode::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (MidiInputNodeKeys::midiChannel, midiChannel, nullptr);
    if (midiDevice.isNotEmpty())
        tree.setProperty (MidiInputNodeKeys::midiDevice, midiDevice, nullptr);
    // The name only helps to find a chosen port again, so it isn't written without an identifier.
    if (midiDevice.isNotEmpty() && midiDeviceName.isNotEmpty())
        tree.setProperty (MidiInputNodeKeys::midiDeviceName, midiDeviceName, nullptr);
    return tree;
}

void MidiInputNode::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);
    // Out-of-range channels are pulled in: 20 becomes 16, while -3 becomes 0 and so means any
    // channel.
    midiChannel = std::clamp (readTreeInt (tree, MidiInputNodeKeys::midiChannel, 0), 0, 16);
    midiDevice = readTreeString (tree, MidiInputNodeKeys::midiDevice);
    midiDeviceName = readTreeString (tree, MidiInputNodeKeys::midiDeviceName);
}

juce::String MidiInputNode::resolveDevice (const juce::Array<juce::MidiDeviceInfo>& present) const
{
    // An empty identifier means any device, so it must not be resolved to one particular port.
    return midiDevice.isEmpty() ? juce::String() : MidiPortResolver::resolve (present, midiDevice, midiDeviceName);
}

} // namespace orvel
