/*
 * Holds the settings of a mixer node and moves them to and from a ValueTree; no audio is processed
 * in it. Channel strips live in a map keyed by input port and come into being on first use: the
 * setters and getChannelId go through entryFor, which adds a missing entry, while the const
 * getters only look. Entries are independent of cables until pruneUnconnectedChannels or saveState
 * compares them with the node's inputs. Two bus returns and one mastering chain tree complete the
 * state. restoreState replaces all of it, falling back to defaults for what a document lacks.
 */
#include "composition/nodes/MixerNode.h"

#include "base/TreeValues.h"

#include <algorithm>

namespace orvel
{

namespace
{
namespace MixerNodeKeys
{
// These names are the saved format: saveState writes them and restoreState looks them up, so a
// renamed key is no longer found in existing documents. Channels and bus returns share volumeDb
// and muted.
const juce::Identifier channelCount ("channelCount");
const juce::Identifier channelStates ("ChannelStates");
const juce::Identifier channel ("Channel");
const juce::Identifier port ("port");
const juce::Identifier id ("id");
const juce::Identifier volumeDb ("volumeDb");
const juce::Identifier pan ("pan");
const juce::Identifier muted ("muted");
const juce::Identifier soloed ("soloed");
const juce::Identifier name ("name");
const juce::Identifier bfx1Send ("bfx1Send");
const juce::Identifier bfx2Send ("bfx2Send");
const juce::Identifier busReturns ("BusReturns");
const juce::Identifier busReturn ("BusReturn");
const juce::Identifier index ("index");
const juce::Identifier masteringChain ("MasteringChain");
} // namespace MixerNodeKeys

float clampVolume (float db) noexcept { return std::clamp (db, MixerNode::minVolumeDb, MixerNode::maxVolumeDb); }
float clampPan (float pan) noexcept { return std::clamp (pan, -1.0f, 1.0f); }
float clampSend (float level) noexcept { return std::clamp (level, 0.0f, 1.0f); }

bool isChannelPort (int port) noexcept { return port >= 0 && port < MixerNode::maxChannels; }
bool isBusIndex (int index) noexcept { return index == 0 || index == 1; }

// Default settings under a newly generated random id, so two calls never describe the same
// channel.
MixerNode::ChannelState freshChannel()
{
    MixerNode::ChannelState state;
    state.id = juce::Uuid();
    return state;
}
} // namespace

MixerNode::MixerNode()
    : CompositionNode (toInt (NodeType::mixer))
{
    name = "Mixer";
}

//==============================================================================
juce::Uuid MixerNode::deriveChannelId (const juce::Uuid& mixerId, int port)
{
    // Gives the same id for the same mixer and port each time, unlike freshChannel. The change to
    // byte 0 keeps the result different from the mixer's own id, and byte 15 tells the ports
    // apart: port 0 flips it with 1, port 15 with 16. Changing these steps would change the ids of
    // channels that were loaded without one.
    std::array<juce::uint8, 16> bytes;
    std::copy_n (mixerId.getRawData(), bytes.size(), bytes.begin());
    bytes[0] ^= 0x53;
    bytes[14] ^= 0xA7;
    bytes[15] ^= (juce::uint8) (port + 1);
    return juce::Uuid (bytes.data());
}

// Finds the port's entry or adds a fresh one. The random id is drawn only on that first access and
// then stays with the entry until it is removed or overwritten.
MixerNode::ChannelState& MixerNode::entryFor (int port)
{
    auto found = channels.find (port);
    if (found == channels.end())
        found = channels.emplace (port, freshChannel()).first;
    return found->second;
}

bool MixerNode::isPortConnected (int port) const
{
    const auto& in = getInputs();
    return std::any_of (in.begin(), in.end(), [port] (const NodeConnection& c) { return c.targetPort == port; });
}

//==============================================================================
juce::Uuid MixerNode::getChannelId (int port)
{
    // The range check comes first because entryFor would otherwise add an entry for a port the
    // mixer does not have.
    if (! isChannelPort (port))
        return juce::Uuid::null();
    return entryFor (port).id;
}

// The read-only counterpart of getChannelId: a port that has no entry yet gives the null id
// instead of gaining one.
juce::Uuid MixerNode::getChannelNodeId (int port) const
{
    const auto found = channels.find (port);
    return isChannelPort (port) && found != channels.end() ? found->second.id : juce::Uuid::null();
}

MixerNode::ChannelState MixerNode::getChannelState (int port) const
{
    const auto found = channels.find (port);
    // For a port without an entry the defaults are returned but not stored, so the id in them
    // differs on each call. Use getChannelId where the id has to last.
    return found != channels.end() ? found->second : freshChannel();
}

juce::String MixerNode::getChannelName (int port) const
{
    const auto found = channels.find (port);
    return found != channels.end() ? found->second.name : juce::String();
}

void MixerNode::setChannelVolume (int port, float db)        { entryFor (port).volumeDb = clampVolume (db); }
void MixerNode::setChannelPan (int port, float newPan)       { entryFor (port).pan = clampPan (newPan); }
void MixerNode::setChannelMuted (int port, bool shouldMute)  { entryFor (port).muted = shouldMute; }
void MixerNode::setChannelSoloed (int port, bool shouldSolo) { entryFor (port).soloed = shouldSolo; }
void MixerNode::setChannelName (int port, const juce::String& newName) { entryFor (port).name = newName; }

void MixerNode::setChannelSend (int port, int bus, float level)
{
    // Checked before entryFor, so a wrong bus index does not leave a new channel entry behind.
    if (! isBusIndex (bus))
        return;

    auto& entry = entryFor (port);
    (bus == 0 ? entry.bfx1Send : entry.bfx2Send) = clampSend (level);
}

void MixerNode::restoreChannel (int port, const ChannelState& state)
{
    // Replaces the whole entry, id included, so a state read earlier with getChannelState returns
    // under its old id.
    if (isChannelPort (port))
        channels[port] = state;
}

void MixerNode::removeChannel (int port)
{
    channels.erase (port);
}

void MixerNode::pruneUnconnectedChannels()
{
    // A pruned port loses its settings and its id; if it is connected and used again, entryFor
    // starts it from defaults with a new id.
    std::erase_if (channels, [this] (const auto& entry) { return ! isPortConnected (entry.first); });
}

//==============================================================================
MixerNode::BusReturn MixerNode::getBusReturn (int index) const
{
    return isBusIndex (index) ? busReturns[(size_t) index] : BusReturn {};
}

void MixerNode::setBusReturnVolume (int index, float db)
{
    if (isBusIndex (index))
        busReturns[(size_t) index].volumeDb = clampVolume (db);
}

void MixerNode::setBusReturnMuted (int index, bool shouldMute)
{
    if (isBusIndex (index))
        busReturns[(size_t) index].muted = shouldMute;
}

void MixerNode::setMasteringChain (const juce::ValueTree& tree)
{
    // ValueTree objects share their data when assigned, so a deep copy is kept to stop the
    // caller's later edits from changing the chain. An invalid tree clears it.
    masteringChain = tree.isValid() ? tree.createCopy() : juce::ValueTree();
}

//==============================================================================
juce::ValueTree MixerNode::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (MixerNodeKeys::channelCount, channelCount, nullptr);

    juce::ValueTree states (MixerNodeKeys::channelStates);
    for (const auto& [port, state] : channels)
    {
        // Settings of a port without a cable stay in memory but are not written, so they do not
        // survive a save and reload.
        if (! isPortConnected (port))
            continue;

        juce::ValueTree child (MixerNodeKeys::channel);
        child.setProperty (MixerNodeKeys::port, port, nullptr);
        child.setProperty (MixerNodeKeys::id, state.id.toString(), nullptr);
        child.setProperty (MixerNodeKeys::volumeDb, state.volumeDb, nullptr);
        child.setProperty (MixerNodeKeys::pan, state.pan, nullptr);
        child.setProperty (MixerNodeKeys::muted, state.muted, nullptr);
        child.setProperty (MixerNodeKeys::soloed, state.soloed, nullptr);
        if (state.name.isNotEmpty())
            child.setProperty (MixerNodeKeys::name, state.name, nullptr);
        child.setProperty (MixerNodeKeys::bfx1Send, state.bfx1Send, nullptr);
        child.setProperty (MixerNodeKeys::bfx2Send, state.bfx2Send, nullptr);
        states.appendChild (child, nullptr);
    }
    tree.appendChild (states, nullptr);

    juce::ValueTree returns (MixerNodeKeys::busReturns);
    // Both returns are written, each with its index, so loading does not depend on the order of
    // the children.
    for (int i = 0; i < (int) busReturns.size(); ++i)
    {
        juce::ValueTree child (MixerNodeKeys::busReturn);
        child.setProperty (MixerNodeKeys::index, i, nullptr);
        child.setProperty (MixerNodeKeys::volumeDb, busReturns[(size_t) i].volumeDb, nullptr);
        child.setProperty (MixerNodeKeys::muted, busReturns[(size_t) i].muted, nullptr);
        returns.appendChild (child, nullptr);
    }
    tree.appendChild (returns, nullptr);

    // A ValueTree can have only one parent, so a copy is attached and the member stays free for
    // the next save.
    if (masteringChain.isValid())
        tree.appendChild (masteringChain.createCopy(), nullptr);

    return tree;
}

void MixerNode::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);

    // The panel offers 8 or 16 channels; anything else in a document is taken to the nearer of them.
    channelCount = readTreeInt (tree, MixerNodeKeys::channelCount, defaultChannelCount) > defaultChannelCount
                       ? maxChannels : defaultChannelCount;
    // More connections than channels raises the count: a stored 8 with 9 inputs becomes 16. This
    // reads the node's present inputs.
    if ((size_t) channelCount < getInputs().size())
        channelCount = maxChannels;

    // Values are clamped to the setters' ranges: a damaged document must not reach the engine
    // with a +200 dB fader or a non-finite pan.
    channels.clear();
    // A document without this child gives an invalid tree, which has nothing to iterate, and the
    // channels stay empty.
    for (const auto& child : tree.getChildWithName (MixerNodeKeys::channelStates))
    {
        // The fallback -1 fails the range check, so a child without a port is skipped.
        const int port = readTreeInt (child, MixerNodeKeys::port, -1);
        if (! isChannelPort (port))
            continue;

        ChannelState state;
        state.id = juce::Uuid (readTreeString (child, MixerNodeKeys::id));
        // Deriving the id instead of drawing a random one gives the channel the same id on every
        // load under the same mixer id.
        if (state.id.isNull())
            state.id = deriveChannelId (getId(), port);
        state.volumeDb = clampVolume (readTreeFloat (child, MixerNodeKeys::volumeDb, 0.0f));
        state.pan = clampPan (readTreeFloat (child, MixerNodeKeys::pan, 0.0f));
        state.muted = readTreeBool (child, MixerNodeKeys::muted, false);
        state.soloed = readTreeBool (child, MixerNodeKeys::soloed, false);
        state.name = readTreeString (child, MixerNodeKeys::name);
        state.bfx1Send = clampSend (readTreeFloat (child, MixerNodeKeys::bfx1Send, 0.0f));
        state.bfx2Send = clampSend (readTreeFloat (child, MixerNodeKeys::bfx2Send, 0.0f));
        // If two children name the same port, the later one wins.
        channels[port] = state;
    }

    // Reset first, so a return the document does not mention gets defaults and not the values from
    // before the load.
    busReturns = {};
    for (const auto& child : tree.getChildWithName (MixerNodeKeys::busReturns))
    {
        const int index = readTreeInt (child, MixerNodeKeys::index, -1);
        if (! isBusIndex (index))
            continue;

        busReturns[(size_t) index].volumeDb = clampVolume (readTreeFloat (child, MixerNodeKeys::volumeDb, 0.0f));
        busReturns[(size_t) index].muted = readTreeBool (child, MixerNodeKeys::muted, false);
    }

    // Without a stored chain the lookup gives an invalid tree, which clears the current one. The
    // lookup goes by type name, so a chain of another type would be saved but not found again.
    setMasteringChain (tree.getChildWithName (MixerNodeKeys::masteringChain));
}

} // namespace orvel
