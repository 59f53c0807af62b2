#pragma once

#include "composition/nodes/CompositionNode.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>

namespace orvel
{

/** The master output of the graph. Each numbered audio input port is a mixer channel (volume,
    pan, mute, solo, name and two bus-effect sends); two bus-effect returns have a volume and a
    mute; and the mastering chain's settings and session ride along as an opaque tree.

    The node processes no audio itself: the audio wiring pushes the channel settings into the
    engine's mixer-channel plug-ins. Message thread only, no locking. */
class MixerNode : public CompositionNode
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int defaultChannelCount = 8;
    static constexpr float minVolumeDb = -60.0f;
    static constexpr float maxVolumeDb = 6.0f;

    struct ChannelState
    {
        juce::Uuid id;            // stable identity; song automation addresses "channel:" + id text
        float volumeDb = 0.0f;    // -60..+6
        float pan = 0.0f;         // -1 (left) .. +1 (right)
        bool muted = false;
        bool soloed = false;
        juce::String name;        // empty = none
        float bfx1Send = 0.0f;    // 0..1
        float bfx2Send = 0.0f;    // 0..1
    };

    struct BusReturn
    {
        float volumeDb = 0.0f;
        bool muted = false;
    };

    MixerNode();

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    /** The channel's id for ports 0..15 (an entry with a fresh id is created when the port has
        none); the null id for any other port. */
    juce::Uuid getChannelId (int port);
    /** The id stored for ports 0..15; the null id for a port without an entry or outside them
        (none is created). */
    juce::Uuid getChannelNodeId (int port) const;
    /** A copy of the port's entry, or a default state with a fresh id that is not stored. */
    ChannelState getChannelState (int port) const;
    /** The entry's name, or empty when the port has no entry (none is created). */
    juce::String getChannelName (int port) const;
    bool hasChannel (int port) const { return channels.count (port) != 0; }
    const std::map<int, ChannelState>& getChannels() const noexcept { return channels; }

    // The setters create a default entry for the port when it has none.
    void setChannelVolume (int port, float db);
    void setChannelPan (int port, float pan);
    void setChannelMuted (int port, bool muted);
    void setChannelSoloed (int port, bool soloed);
    void setChannelName (int port, const juce::String& name);
    /** bus 0 sets the send to bus effect 1, bus 1 to bus effect 2; other bus numbers change nothing. */
    void setChannelSend (int port, int bus, float level);

    /** Puts back a whole entry, its id included, for ports 0..15; other ports change nothing. For
        a channel whose cable is taken down and made again, so it stays the same channel. */
    void restoreChannel (int port, const ChannelState& state);
    void removeChannel (int port);
    /** Erases every entry whose port no input connection targets. */
    void pruneUnconnectedChannels();

    /** Bus return 0 or 1; any other index answers 0 dB, not muted. */
    BusReturn getBusReturn (int index) const;
    void setBusReturnVolume (int index, float db);
    void setBusReturnMuted (int index, bool muted);

    /** The stored "MasteringChain" tree (invalid when none); never read here. */
    juce::ValueTree getMasteringChain() const { return masteringChain; }
    /** Keeps a deep copy, so the node's tree never shares nodes with the caller's document. */
    void setMasteringChain (const juce::ValueTree& tree);

    /** The id a channel gets when its saved entry has none: derived from the Mixer's own id and
        the port, so it is the same on every load. */
    static juce::Uuid deriveChannelId (const juce::Uuid& mixerId, int port);

    /** Channels shown by the mixer panel: 8 or 16. Read and written directly by the panel and the
        audio wiring. */
    std::int32_t channelCount = defaultChannelCount;

private:
    ChannelState& entryFor (int port);
    bool isPortConnected (int port) const;

    std::map<int, ChannelState> channels;
    std::array<BusReturn, 2> busReturns {};
    juce::ValueTree masteringChain;
};

} // namespace orvel
