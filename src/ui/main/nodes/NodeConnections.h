#pragma once

#include "ui/main/ConnectionMenus.h"
#include "ui/main/nodes/NodeActionsPart.h"

#include <vector>

namespace orvel
{

class MixerNode;

/** The window's side of cables: the engine routing that follows a cable made on the canvas (the
    Mixer channel slot, bus sends and returns, a Mixer bus output into a bus effect), removing
    cables, the keyboard connect and disconnect menus, and sending new nodes to the lowest free
    Mixer channel or, inside a group view, to the Group Output. Message thread only. */
class NodeConnections : private NodeActionsPart
{
public:
    NodeConnections (NodeActions& owner, NodeActionsContext& context);

    /** The canvas made a cable: the routing follows, it is announced and recorded. */
    void connectRequested (CompositionNode* source, CompositionNode* destination);
    /** Finishes the engine routing after a cable is made: the Mixer channel slot, bus sends and
        returns, and a Mixer bus output into a bus effect. */
    void updateRoutingAfterConnect (CompositionNode* source, CompositionNode* destination);
    /** The canvas took a cable away (ports -1: every cable between the two). */
    void disconnectRequested (CompositionNode* source, CompositionNode* destination, int sourcePort, int destinationPort);
    /** Cables output 0 to input 0 (records, project wiring, canvas cable); nothing more. */
    void connectNodes (CompositionNode* source, CompositionNode* destination);

    /** The keyboard connect and disconnect menus of a node's box. */
    void connectNodeRequested (CompositionNode* node);
    void disconnectNodeRequested (CompositionNode* node);
    /** Carries out one keyboard-connect choice for the node with that id; does nothing when
        either node or its box is gone, or the choice is outside the list (index from 1). */
    void applyConnectChoice (const juce::Uuid& nodeId, const std::vector<ConnectionMenus::ConnectChoice>& choices, int chosen);
    /** The same for a keyboard-disconnect choice. */
    void applyDisconnectChoice (const std::vector<ConnectionMenus::DisconnectChoice>& choices, int chosen);

    /** Makes a new node a member of the group the canvas shows (nothing at top level). */
    void addNodeToCurrentGroup (CompositionNode* node);
    /** Sends a Plugin node to the lowest free Mixer channel (growing 8 to 16), or inside a group
        view to the Group Output. False when nothing was connected (a full Mixer says so). */
    bool connectNodeToMixer (PluginNode* node);
    /** The same for a sample source: the cable, the engine wiring of its tracks and their
        Mixer channel slot. */
    bool connectAudioSourceToMixer (CompositionNode* node);
    void connectNodeToGroupOutput (CompositionNode* node);
    static int countFreeMixerChannels (const MixerNode& mixer);
    /** Takes away the Mixer channels the node's cables feed, before the node goes. */
    void removeMixerChannelsOf (const juce::Uuid& nodeId);

private:
    /** The first step of sending a node to the Mixer: inside a group view the node goes to the
        Group Output (sentToGroupOutput); else the Mixer's channel for it, or -1 without a Mixer
        or when it is full (which the status line says). */
    int openMixerChannelFor (CompositionNode& node);
    static constexpr int sentToGroupOutput = -2;
    /** The lowest free Mixer channel, growing the Mixer from 8 to 16 channels; -1 when full. */
    static int takeFreeMixerPort (MixerNode& mixer);
    /** The canvas cable of a Mixer connection, the Mixer's box grown for its channels. */
    void showMixerCable (CompositionNode& node, MixerNode& mixer, int port);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeConnections)
};

} // namespace orvel
