/*
 * Decides, port by port, whether a MIDI channel may pass, and keeps the settings behind that
 * answer. The state is a channel for each of the sixteen ports and a count of the ports in use,
 * all atomic. The setters and restoreState clamp what they store, so portAcceptsChannel compares
 * without range checks on the stored values. Saving writes the channels as one comma-separated
 * text, which restoring parses entry by entry.
 */
#include "composition/nodes/io/MidiSplitterNode.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace orvel
{

namespace
{
namespace MidiSplitterNodeKeys
{
const juce::Identifier numPorts ("numPorts");
const juce::Identifier portChannels ("portChannels");
} // namespace MidiSplitterNodeKeys


bool isPort (int port) noexcept { return port >= 0 && port < MidiSplitterNode::maxPorts; }
// Takes 64 bits so that a parsed entry is clamped before it is narrowed to int.
int clampChannel (std::int64_t channel) noexcept { return (int) std::clamp<std::int64_t> (channel, 0, 16); }

/** An entry of the saved channel list: an optionally signed decimal integer, surrounding blanks
    allowed, saturated to the int64 range; none for anything else. */
std::optional<std::int64_t> parseChannelEntry (const juce::String& entryText)
{
    const auto text = entryText.trim();
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    if (! p.isDigit())
        return std::nullopt;

    std::int64_t value = 0;
    // Capping after each digit keeps the next multiplication inside 64 bits however long the entry
    // is: 99999999999 stops at 2147483647, which clampChannel later turns into 16.
    while (p.isDigit())
        value = std::min<std::int64_t> (value * 10 + (p.getAndAdvance() - '0'), std::numeric_limits<int>::max());

    // Text left after the digits rejects the whole entry: "3x" gives none, not 3.
    if (! p.isEmpty())
        return std::nullopt;
    return negative ? -value : value;
}
} // namespace

MidiSplitterNode::MidiSplitterNode()
    : CompositionNode (toInt (NodeType::midiSplitter))
{
    // The array has no initialiser in the class; port 0 starts on channel 1, port 15 on channel
    // 16.
    for (int k = 0; k < maxPorts; ++k)
        portChannels[(size_t) k].store (k + 1, std::memory_order_relaxed);
}

int MidiSplitterNode::getPortChannel (int port) const noexcept
{
    return isPort (port) ? portChannels[(size_t) port].load (std::memory_order_relaxed) : 0;
}

void MidiSplitterNode::setPortChannel (int port, int channel) noexcept
{
    if (isPort (port))
        portChannels[(size_t) port].store (clampChannel (channel), std::memory_order_relaxed);
}

bool MidiSplitterNode::portAcceptsChannel (int port, int channel) const noexcept
{
    if (port < 0 || port >= numPorts.load (std::memory_order_relaxed))
        return false;

    // An "any channel" port passes every event, including one that names no channel (below 1: the
    // receiver's own) and one outside the MIDI range; a channel port passes only its channel.
    const int portChannel = portChannels[(size_t) port].load (std::memory_order_relaxed);
    return portChannel == 0 || portChannel == channel;
}

void MidiSplitterNode::setNumPorts (int count) noexcept
{
    // Lowering the count leaves the channels of the ports above it stored, so raising it again
    // brings them back.
    numPorts.store (std::clamp (count, 1, maxPorts), std::memory_order_relaxed);
}

juce::ValueTree MidiSplitterNode::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (MidiSplitterNodeKeys::numPorts, getNumPorts(), nullptr);

    juce::StringArray channels;
    for (const auto& c : portChannels)
        channels.add (juce::String (c.load (std::memory_order_relaxed)));
    tree.setProperty (MidiSplitterNodeKeys::portChannels, channels.joinIntoString (","), nullptr);
    return tree;
}

void MidiSplitterNode::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);
    setNumPorts (readTreeInt (tree, MidiSplitterNodeKeys::numPorts, defaultNumPorts));

    juce::StringArray entries;
    const auto text = readTreeString (tree, MidiSplitterNodeKeys::portChannels);
    if (text.isNotEmpty())
        entries.addTokens (text, ",", {});

    for (int k = 0; k < maxPorts; ++k)
    {
        // A missing or unreadable entry falls back to the port's default, while a readable one out
        // of range is clamped: "3,x,-2" gives channels 3, 2 and 0, then 4 for port 3.
        const auto entry = k < entries.size() ? parseChannelEntry (entries[k]) : std::nullopt;
        portChannels[(size_t) k].store (entry ? clampChannel (*entry) : k + 1, std::memory_order_relaxed);
    }
}

} // namespace orvel
