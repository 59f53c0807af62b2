// What follows a cable made on the canvas (engine routing, mixer channel slots, bus sends and
// returns), removing cables, the keyboard connect and disconnect menus, the programmatic connect
// used after adding a node, and sending new nodes to the Mixer or a group's output.

#include "ui/main/nodes/NodeConnections.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/MixerChannelConnector.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/framework/Announce.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <set>

namespace orvel
{

namespace
{
/** The Plugin node's track; when none is recorded, the audio track holding its plug-in is
    recorded first. */
engine::AudioTrack* connectionsResolvedTrack (PluginNode& node)
{
    // The owner is recorded through setTrack, so a later call finds it directly. The result is
    // still null when the node has no plug-in or the plug-in sits on no audio track, so callers
    // test it.
    if (node.getTrack() == nullptr)
        if (auto* plugin = node.getPlugin())
            if (auto* owner = plugin->getOwnerTrack())
                node.setTrack (owner);
    return node.getTrack();
}

// Called after tracks have been given new outputs, for return cables and for bus returns. Without
// an edit there is no transport to ask, and the call does nothing.
void connectionsReallocatePlayback (OrvelProject& project)
{
    if (auto* edit = project.getEdit())
        edit->getTransport().ensureContextAllocated (true);
}
} // namespace

NodeConnections::NodeConnections (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

//==============================================================================
void NodeConnections::connectRequested (CompositionNode* source, CompositionNode* destination)
{
    // Routing runs first and does its own null checks. It finds the ports by reading the
    // connection records, so those must already be on both nodes when this method is called.
    updateRoutingAfterConnect (source, destination);
    if (source != nullptr && destination != nullptr)
        announce (source->name + " connected to " + destination->name);
    // The canvas made the cable itself: it already shows the graph.
    actions.sync().noteInStep();
    ctx.markProjectModified();
}

// Handles two cases: a cable into the project's Mixer, which is either a channel or a return
// cable, and a cable from a Mixer into an effect, which is a bus output. The port numbers come
// from the nodes' connection records, not from arguments, so a cable that has not been recorded
// yet gets no slot or bus routing.
void NodeConnections::updateRoutingAfterConnect (CompositionNode* source, CompositionNode* destination)
{
    if (source == nullptr || destination == nullptr || project == nullptr)
        return;

    auto* mixer = dynamic_cast<MixerNode*> (destination);
    // Only the Mixer held in mixerNode gets channel and send routing. A cable into another
    // MixerNode passes this block by.
    if (mixer != nullptr && destination == mixerNode)
    {
        // Input ports from channelCount upwards are returns. With channelCount 8, port 7 is the
        // last channel and port 8 the first return. One return cable from this source is enough to
        // choose the return branch.
        bool returnCable = false;
        for (const auto& c : mixer->getInputs())
            if (c.sourceId == source->getId() && c.targetPort >= mixer->channelCount)
                returnCable = true;

        if (returnCable)
        {
            // A return gets no channel slot and no bus sends: its track goes to the output and is
            // unmuted. Playback is reallocated last, once the new route is in place.
            if (auto* plugin = dynamic_cast<PluginNode*> (source))
                if (auto* track = connectionsResolvedTrack (*plugin))
                {
                    project->routeTrackToOutput (track);
                    track->setMute (false);
                    connectionsReallocatePlayback (*project);
                }
        }
        else
        {
            if (auto* plugin = dynamic_cast<PluginNode*> (source))
            {
                // disconnectRequested mutes tracks that lose their way to the Mixer, so a new
                // cable has to unmute them again.
                if (auto* track = connectionsResolvedTrack (*plugin))
                {
                    project->routeTrackToOutput (track);
                    track->setMute (false);
                }
                // Plug-ins feeding this effect may have been muted while the effect led nowhere.
                // Only the direct inputs are unmuted here, not nodes further up the chain.
                if (plugin->effect)
                    for (const auto& c : plugin->getInputs())
                        if (auto* upstream = dynamic_cast<PluginNode*> (project->findNode (c.sourceId)))
                            if (auto* upstreamTrack = connectionsResolvedTrack (*upstream))
                                upstreamTrack->setMute (false);
            }

            // Goes through every cable from this source to the Mixer, not just the newest, because
            // each output port is asked for its own track. Running it again writes the same stored
            // values to the slots.
            for (const auto& c : mixer->getInputs())
            {
                if (c.sourceId != source->getId())
                    continue;
                auto* track = project->getTrackForOutputPort (source, c.sourcePort);
                if (track == nullptr)
                    continue;
                // The channel plug-in must be on the track before it can be fetched. It is still
                // checked for null, and a cable without one is skipped.
                project->ensureMixerChannelPlugin (track);
                auto* channel = project->getMixerChannelPlugin (track);
                if (channel == nullptr)
                    continue;
                channel->setSlotActive (c.targetPort, true);
                // The Mixer node holds the lasting channel settings and the plug-in slot takes a
                // copy. A cable on port 3 sets slot 3 to the volume, pan and mute stored for
                // channel 3.
                const auto state = mixer->getChannelState (c.targetPort);
                const int slot = juce::jlimit (0, 15, (int) c.targetPort);
                channel->setSlotGainDb (slot, state.volumeDb);
                channel->setSlotPan (slot, state.pan);
                channel->setSlotMuted (slot, state.muted);
            }

            // The send plug-ins go in before their levels are set below, so there is something for
            // the levels to act on.
            project->insertBusSendPlugins (source);

            // The sends belong to the source as a whole, so one cable supplies their levels: the
            // first one found from output port 0. A source connected only by other output ports
            // keeps the send levels it has.
            for (const auto& c : mixer->getInputs())
                if (c.sourceId == source->getId() && c.sourcePort == 0)
                {
                    const auto state = mixer->getChannelState (c.targetPort);
                    project->setBusSendLevel (source, 0, state.bfx1Send);
                    project->setBusSendLevel (source, 1, state.bfx2Send);
                    break;
                }
        }

        if (canvas != nullptr)
        {
            // The box is resized before the cables are refreshed, so that they are drawn against
            // its current size.
            if (auto* box = dynamic_cast<MixerNodeComponent*> (canvas->findComponentForNode (mixer)))
                box->updateSizeForChannels();
            canvas->refreshConnections();
        }
    }

    // Sample-source routing (Waveform, Slicer, Granular) joins here once those nodes exist.

    auto* busEffect = dynamic_cast<PluginNode*> (destination);
    // A cable from a Mixer into an effect takes a bus output through that effect. Other kinds of
    // destination need no bus routing.
    if (dynamic_cast<MixerNode*> (source) != nullptr && busEffect != nullptr && busEffect->effect)
    {
        const NodeConnection* record = nullptr;
        for (const auto& c : source->getOutputs())
            if (c.targetId == destination->getId())
            {
                record = &c;
                break;
            }
        // Output ports 0 and 1 of the Mixer are its two buses, and the port number is the bus
        // index. Other ports end the method here.
        if (record == nullptr || record->sourcePort < 0 || record->sourcePort > 1)
            return;

        const int bus = record->sourcePort;
        auto* returnTrack = project->getBusReturnTrack (bus);
        ORVEL_LOG_INFO ("Bus Out %d connection: busReturnTrack=%s", bus,
                        returnTrack != nullptr ? returnTrack->getName().toRawUTF8() : "NULL");
        if (returnTrack == nullptr)
            return;

        // The effect may have its plug-in on a track that the node has not recorded yet, so the
        // track is resolved first. Without one there is nowhere to send the bus, and the return
        // track keeps its present output.
        auto* effectTrack = connectionsResolvedTrack (*busEffect);
        if (effectTrack == nullptr)
        {
            ORVEL_LOG_WARN ("  Effect node '%s' has no track!", busEffect->name.toRawUTF8());
            return;
        }

        ORVEL_LOG_INFO ("  Routing: %s -> %s -> ~Master", returnTrack->getName().toRawUTF8(), effectTrack->getName().toRawUTF8());
        ORVEL_LOG_INFO ("  Effect track muted=%s, plugins:", effectTrack->isMuted (false) ? "yes" : "no");
        // This list is for the log only and changes nothing in the routing.
        int index = 0;
        for (auto* plugin : effectTrack->getPluginList())
            ORVEL_LOG_INFO ("    [%d] %s", index++, plugin->getName().toRawUTF8());

        // The bus return now plays into the effect's track, and that track plays to the output.
        // For a cable from port 1, bus 1's return track is the one moved. The effect track is
        // unmuted because disconnectRequested may have muted it, and playback is reallocated after
        // both routes are set.
        project->routeTrackToTrack (returnTrack, effectTrack);
        effectTrack->setMute (false);
        project->routeTrackToOutput (effectTrack);
        connectionsReallocatePlayback (*project);

        auto output = returnTrack->getOutput().getDescriptiveOutputName();
        ORVEL_LOG_INFO ("  Return track muted=%s, output=%s", returnTrack->isMuted (false) ? "yes" : "no",
                        output.isNotEmpty() ? output.toRawUTF8() : "(track-to-track)");
    }
}

//==============================================================================
void NodeConnections::disconnectRequested (CompositionNode* source, CompositionNode* destination, int sourcePort, int destinationPort)
{
    // Works in two halves around project->disconnectNodes. The code before it reads the old
    // connection records, the code after it reads what is left. Moving a check across that call
    // changes its answer. The canvas cable is not removed here: the canvas or
    // applyDisconnectChoice does that.
    if (source == nullptr || destination == nullptr || project == nullptr)
        return;

    if (auto* plugin = dynamic_cast<PluginNode*> (destination))
        plugin->reset();

    if (dynamic_cast<MixerNode*> (source) != nullptr)
        if (auto* unpluggedEffect = dynamic_cast<PluginNode*> (destination))
        {
            for (const auto& c : source->getOutputs())
                if (c.targetId == destination->getId())
                {
                    // The bus return goes back to the output, undoing the route through the effect
                    // that updateRoutingAfterConnect made.
                    if (c.sourcePort == 0 || c.sourcePort == 1)
                        if (auto* returnTrack = project->getBusReturnTrack (c.sourcePort))
                            project->routeTrackToOutput (returnTrack);
                    break;
                }
            // The cable being removed is still recorded at this point, so a size of 1 means the
            // effect is about to lose its last input. With 2 or more inputs it stays unmuted.
            if (unpluggedEffect->getInputs().size() < 2)
                if (auto* track = unpluggedEffect->getTrack())
                    track->setMute (true);
        }

    auto* mixer = dynamic_cast<MixerNode*> (destination);
    bool returnCable = false;
    if (mixer != nullptr)
    {
        // Must be worked out before the record is removed. A known port is compared with
        // channelCount directly. A negative port means it was not given, so the source's records
        // are searched for a return cable instead.
        if (destinationPort >= 0)
            returnCable = destinationPort >= mixer->channelCount;
        else
            for (const auto& c : mixer->getInputs())
                if (c.sourceId == source->getId() && c.targetPort >= mixer->channelCount)
                    returnCable = true;
    }

    project->disconnectNodes (source, destination, sourcePort, destinationPort, 0);

    // Read after the removal, so it tells whether another cable still joins the two nodes.
    // Together with returnCable it picks one of three clean-ups: one channel of several, the last
    // channel cable, or a return.
    bool stillOnMixer = false;
    if (mixer != nullptr)
        for (const auto& c : source->getOutputs())
            if (c.targetId == mixer->getId())
                stillOnMixer = true;

    if (mixer != nullptr && ! returnCable && stillOnMixer)
    {
        // The source still plays through another channel, so only the slot of the removed cable is
        // switched off and its track is left unmuted.
        auto* track = project->getTrackForOutputPort (source, sourcePort);
        if (auto* channel = track != nullptr ? project->getMixerChannelPlugin (track) : nullptr; channel != nullptr && destinationPort >= 0)
        {
            channel->setSlotActive (destinationPort, false);
            // Gain 1, centre pan, no mute and no solo leave the slot neutral, so old settings do
            // not linger in it. Ports above 15 have no such settings to reset.
            if (destinationPort <= 15)
            {
                channel->setSlotGain (destinationPort, 1.0f);
                channel->setSlotPan (destinationPort, 0.0f);
                channel->setSlotMuted (destinationPort, false);
                channel->setSlotSoloed (destinationPort, false);
            }
        }
        if (destinationPort >= 0)
            mixer->removeChannel (destinationPort);
        if (canvas != nullptr)
            canvas->refreshConnections();
    }
    else if (mixer != nullptr && ! returnCable)
    {
        // The source has no cable to the Mixer any more, so its bus sends have no use.
        project->removeBusSendPlugins (source);
        if (auto* plugin = dynamic_cast<PluginNode*> (source))
        {
            // A plug-in that still feeds an effect needs its track, so it is left alone. Otherwise
            // the node gives up its track and the track is muted.
            bool feedsEffect = false;
            for (const auto& c : plugin->getOutputs())
                if (auto* next = dynamic_cast<PluginNode*> (project->findNode (c.targetId)); next != nullptr && next->effect)
                    feedsEffect = true;
            if (! feedsEffect)
                if (auto* track = plugin->getTrack())
                {
                    // The counted pointer keeps the track alive after the node lets go of it, so
                    // that it can still be muted on the last line.
                    const engine::AudioTrack::Ptr kept (track);
                    plugin->reset();
                    plugin->setTrack (nullptr);
                    kept->setMute (true);
                }
        }
        if (canvas != nullptr)
            canvas->refreshConnections();
    }
    else if (mixer != nullptr)
    {
        // After losing a return cable, the source is muted only when nothing feeds it. An effect
        // that still has an input keeps its track unmuted.
        if (auto* plugin = dynamic_cast<PluginNode*> (source); plugin != nullptr && plugin->getInputs().empty())
            if (auto* track = plugin->getTrack())
                track->setMute (true);
        if (canvas != nullptr)
            canvas->refreshConnections();
    }

    auto* sourcePlugin = dynamic_cast<PluginNode*> (source);
    auto* destinationPlugin = dynamic_cast<PluginNode*> (destination);
    // A plug-in taken off an effect plays to the output again, but is muted unless it still
    // reaches the Mixer by another path.
    if (sourcePlugin != nullptr && destinationPlugin != nullptr && destinationPlugin->effect)
    {
        if (auto* track = sourcePlugin->getTrack())
        {
            project->routeTrackToOutput (track);
            if (! project->reachesMixer (sourcePlugin, 0))
                track->setMute (true);
        }
        // An effect with no inputs left is muted, unless it shares its track with the source. The
        // source's mute was settled just above and must not be overridden.
        if (destinationPlugin->getInputs().empty())
            if (auto* track = destinationPlugin->getTrack(); track != nullptr && track != sourcePlugin->getTrack())
                track->setMute (true);
    }

    // The canvas takes its cable away itself right after this call, so it already shows the
    // new graph: rebuilding it now would delete the cable that is calling.
    actions.sync().noteInStep();
    ctx.markProjectModified();
    ctx.setStatusText ("Disconnected: " + source->name + " -> " + destination->name);
    announce ("Disconnected " + source->name + " from " + destination->name);
}

//==============================================================================
void NodeConnections::connectNodeRequested (CompositionNode* node)
{
    if (node == nullptr || project == nullptr || canvas == nullptr)
        return;
    // The box gives the number of outputs and the place for the menu, so a node not shown on the
    // canvas gets no menu.
    auto* box = canvas->findComponentForNode (node);
    if (box == nullptr || box->getNumOutputs() < 1)
        return;

    auto choices = ConnectionMenus::buildConnectChoices (*project, *canvas, *node);
    if (choices.empty())
        return;

    auto menu = ConnectionMenus::makeConnectMenu (choices, *node, box->getNumOutputs());
    // The menu answers later, when this object or the node may be gone. The callback therefore
    // holds a weak reference, the node's id and its own copy of the choices, not raw pointers.
    const juce::WeakReference<NodeConnections> self (this);
    const auto nodeId = node->getId();
    menu.showMenuAsync (menuOptionsFor (*box), [self, nodeId, choices] (int result)
    {
        if (self != nullptr)
            self->applyConnectChoice (nodeId, choices, result);
    });
}

void NodeConnections::applyConnectChoice (const juce::Uuid& nodeId, const std::vector<ConnectionMenus::ConnectChoice>& choices, int chosen)
{
    // Menu results count from 1, and 0 means the menu was dismissed. With three choices, 3 picks
    // index 2 and 4 is refused.
    if (chosen < 1 || chosen > (int) choices.size() || project == nullptr || canvas == nullptr)
        return;
    const auto choice = choices[(size_t) chosen - 1];

    // Both nodes are looked up again by id, because either may have been deleted while the menu
    // was open.
    auto* node = project->findNode (nodeId);
    auto* target = project->findNode (choice.targetId);
    if (node == nullptr || target == nullptr)
        return;
    auto* box = canvas->findComponentForNode (node);
    auto* targetBox = canvas->findComponentForNode (target);
    if (box == nullptr || targetBox == nullptr)
        return;

    auto* targetEffect = dynamic_cast<PluginNode*> (target);
    const bool replacesSidechain = choice.targetPort == 1 && targetEffect != nullptr && targetEffect->hasSidechainInput();

    // A control output aimed at port 0 of a node that accepts a sequencer moves to port 1 when the
    // target's box has more than one input. With a single input it stays on port 0.
    int targetPort = choice.targetPort;
    if (targetPort == 0 && node->getOutputPortKind (choice.sourcePort) == PortKind::control && target->acceptsSequencer())
        targetPort = targetBox->getNumInputs() > 1 ? 1 : 0;

    if (replacesSidechain)
    {
        // A sidechain input takes one cable, so the old one goes first. The loop walks a copy of
        // the inputs, because disconnectNodes changes the node's own list.
        const auto inputs = target->getInputs();
        for (const auto& c : inputs)
            if (c.targetPort == 1)
                if (auto* previous = project->findNode (c.sourceId))
                {
                    if (auto* previousBox = canvas->findComponentForNode (previous))
                        canvas->removeConnection (previousBox, targetBox, c.sourcePort, c.targetPort);
                    project->disconnectNodes (previous, target, c.sourcePort, c.targetPort, 0);
                }
    }

    if (auto* mixer = dynamic_cast<MixerNode*> (target))
    {
        if (mixer->channelCount < 1)
            mixer->channelCount = 16;
        // Takes the lowest channel without a cable: with 0, 1 and 3 in use it is 2. When all 8 of
        // 8 channels are in use, the count is raised to 16 and channel 8 is taken. At 16 the
        // method ends before anything is recorded.
        std::set<int> used;
        for (const auto& c : mixer->getInputs())
            used.insert (c.targetPort);
        int free = -1;
        for (int channel = 0; channel < mixer->channelCount; ++channel)
            if (used.count (channel) == 0)
            {
                free = channel;
                break;
            }
        if (free < 0)
        {
            if (mixer->channelCount >= 16)
                return; // every channel is in use
            free = mixer->channelCount;
            mixer->channelCount = 16;
        }
        targetPort = free;
    }

    // The record goes on both nodes before connectRequested is called, since the routing there
    // looks the port up in the Mixer's inputs.
    const NodeConnection record { node->getId(), target->getId(), choice.sourcePort, targetPort };
    node->addOutputConnection (record);
    target->addInputConnection (record);
    project->connectNodes (node, target, 0);
    // addConnection takes the target port before the source port, while removeConnection and
    // NodeConnection take the source port first. Swapping them still compiles, as both are ints.
    canvas->addConnection (box, targetBox, targetPort, choice.sourcePort);
    canvas->refreshConnections();

    connectRequested (node, target);
    ORVEL_LOG_INFO ("Connected %s (port %d) -> %s (keyboard)", node->name.toRawUTF8(), choice.sourcePort, target->name.toRawUTF8());
}

void NodeConnections::disconnectNodeRequested (CompositionNode* node)
{
    if (node == nullptr || project == nullptr)
        return;

    auto choices = ConnectionMenus::buildDisconnectChoices (*project, *node);
    if (choices.empty())
    {
        ctx.setStatusText ("No connections");
        return;
    }

    auto menu = ConnectionMenus::makeDisconnectMenu (choices);
    // Unlike connecting, disconnecting works without a box or even a canvas: the menu then opens
    // with default options.
    auto* box = canvas != nullptr ? canvas->findComponentForNode (node) : nullptr;
    const juce::WeakReference<NodeConnections> self (this);
    menu.showMenuAsync (box != nullptr ? menuOptionsFor (*box) : juce::PopupMenu::Options(), [self, choices] (int result)
    {
        if (self != nullptr)
            self->applyDisconnectChoice (choices, result);
    });
}

void NodeConnections::applyDisconnectChoice (const std::vector<ConnectionMenus::DisconnectChoice>& choices, int chosen)
{
    // Results count from 1 as in the connect menu, and a dismissed menu gives 0. The nodes are
    // found again by id for the same reason.
    if (chosen < 1 || chosen > (int) choices.size() || project == nullptr)
        return;
    const auto choice = choices[(size_t) chosen - 1];

    auto* source = project->findNode (choice.sourceId);
    auto* target = project->findNode (choice.targetId);
    if (source == nullptr || target == nullptr)
        return;

    // The drawn cable is removed here because disconnectRequested leaves the canvas to its caller.
    if (canvas != nullptr)
    {
        auto* sourceBox = canvas->findComponentForNode (source);
        auto* targetBox = canvas->findComponentForNode (target);
        if (sourceBox != nullptr && targetBox != nullptr)
            canvas->removeConnection (sourceBox, targetBox, choice.sourcePort, choice.targetPort);
    }
    disconnectRequested (source, target, choice.sourcePort, choice.targetPort);
    ORVEL_LOG_INFO ("Disconnected %s (port %d) -> %s (port %d) (keyboard)", source->name.toRawUTF8(), choice.sourcePort,
                    target->name.toRawUTF8(), choice.targetPort);
}

//==============================================================================
void NodeConnections::connectNodes (CompositionNode* source, CompositionNode* destination)
{
    // Joins output port 0 to input port 0. It does not route tracks, announce the cable or mark
    // the project modified, so a caller that needs those steps must take them itself.
    if (source == nullptr || destination == nullptr || project == nullptr)
        return;

    const NodeConnection record { source->getId(), destination->getId(), 0, 0 };
    source->addOutputConnection (record);
    destination->addInputConnection (record);
    project->connectNodes (source, destination, 0);

    if (canvas != nullptr)
    {
        auto* sourceBox = canvas->findComponentForNode (source);
        auto* destinationBox = canvas->findComponentForNode (destination);
        if (sourceBox != nullptr && destinationBox != nullptr)
            canvas->addConnection (sourceBox, destinationBox, 0, 0);
    }
    ORVEL_LOG_INFO ("Connected %s -> %s", source->name.toRawUTF8(), destination->name.toRawUTF8());
}

//==============================================================================
// Mixer and group wiring
void NodeConnections::addNodeToCurrentGroup (CompositionNode* node)
{
    // Does nothing in the top-level view, where the viewed group id is empty. Membership is kept
    // in two places, the node's groupId and the group's list of children, and both are set here.
    if (node == nullptr || canvas == nullptr || canvas->getViewedGroupId().isEmpty())
        return;
    const auto groupId = canvas->getViewedGroupId();
    node->groupId = groupId;
    for (const auto& n : project->getNodes())
        if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->getId().toString() == groupId)
            group->addChild (node->getId().toString());
}

// Returns a free Mixer port, sentToGroupOutput when a group is in view, or -1 when there is no
// Mixer or it is full. Inside a group the cable is handled at once, while for a Mixer port the
// caller must still record and draw it.
int NodeConnections::openMixerChannelFor (CompositionNode& node)
{
    if (canvas != nullptr && canvas->getViewedGroupId().isNotEmpty())
    {
        connectNodeToGroupOutput (&node);
        return sentToGroupOutput;
    }
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (mixer == nullptr)
        return -1;
    const int port = takeFreeMixerPort (*mixer);
    if (port < 0)
    {
        ORVEL_LOG_INFO ("Mixer is full (16 channels)  -  cannot connect");
        ctx.noteNodeLeftUnconnected (node, "Mixer is full (16 channels)");
    }
    return port;
}

// For plug-in nodes, where MixerChannelConnector makes the connection and only the drawing is left
// to do here. False means there was no node, no Mixer or no free channel.
bool NodeConnections::connectNodeToMixer (PluginNode* node)
{
    if (node == nullptr)
        return false;
    if (canvas != nullptr && canvas->getViewedGroupId().isNotEmpty())
    {
        connectNodeToGroupOutput (node);
        return true;
    }
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (mixer == nullptr)
        return false;

    const auto outcome = MixerChannelConnector::connect (*project, *mixer, *node);
    if (outcome.result == MixerChannelConnector::Result::full)
    {
        ctx.noteNodeLeftUnconnected (*node, "Mixer is full (16 channels)");
        return false;
    }
    showMixerCable (*node, *mixer, outcome.port);
    return true;
}

// Draws a cable that the project already holds. Without a canvas or either box it does nothing,
// and the connection itself is not affected. The Mixer box is resized first so that the channel's
// port has its place.
void NodeConnections::showMixerCable (CompositionNode& node, MixerNode& mixer, int port)
{
    if (canvas == nullptr)
        return;
    auto* box = canvas->findComponentForNode (&node);
    auto* mixerBox = canvas->findComponentForNode (&mixer);
    if (box == nullptr || mixerBox == nullptr)
        return;
    if (auto* mixerComponent = dynamic_cast<MixerNodeComponent*> (mixerBox))
        mixerComponent->updateSizeForChannels();
    canvas->addConnection (box, mixerBox, port, 0);
}

void NodeConnections::removeMixerChannelsOf (const juce::Uuid& nodeId)
{
    if (auto* mixer = dynamic_cast<MixerNode*> (mixerNode))
    {
        // The ports are collected first, so that the list of inputs is not being walked while
        // channels are removed from the Mixer.
        std::vector<int> ports;
        for (const auto& c : mixer->getInputs())
            if (c.sourceId == nodeId)
                ports.push_back (c.targetPort);
        for (const int port : ports)
            mixer->removeChannel (port);
    }
}

int NodeConnections::takeFreeMixerPort (MixerNode& mixer)
{
    return MixerChannelConnector::takeFreePort (mixer);
}

// Counts against maxChannels, not the Mixer's present channelCount, so channels it could still
// open are included. Ports from maxChannels upwards are ignored, and two cables on one port count
// once.
int NodeConnections::countFreeMixerChannels (const MixerNode& mixer)
{
    std::set<int> used;
    for (const auto& c : mixer.getInputs())
        used.insert (c.targetPort);
    int free = 0;
    for (int p = 0; p < MixerNode::maxChannels; ++p)
        free += used.count (p) == 0 ? 1 : 0;
    return free;
}

bool NodeConnections::connectAudioSourceToMixer (CompositionNode* node)
{
    if (node == nullptr)
        return false;
    const int port = openMixerChannelFor (*node);
    // A negative port means there is no Mixer cable to make here. That is still a success when the
    // node was handed to the group output.
    if (port < 0)
        return port == sentToGroupOutput;
    // The cast needs no check: openMixerChannelFor gives a port of 0 or more only after finding
    // that mixerNode is a MixerNode.
    auto* mixer = static_cast<MixerNode*> (mixerNode);

    const NodeConnection record { node->getId(), mixer->getId(), 0, port };
    node->addOutputConnection (record);
    mixer->addInputConnection (record);
    project->connectNodes (node, mixer, 0);
    showMixerCable (*node, *mixer, port);
    // The channel slot of the node's track takes the Mixer's stored level, pan and mute.
    updateRoutingAfterConnect (node, mixer);
    ORVEL_LOG_INFO ("Connected %s -> Mixer", node->name.toRawUTF8());
    return true;
}

void NodeConnections::connectNodeToGroupOutput (CompositionNode* node)
{
    if (node == nullptr || canvas == nullptr || canvas->getViewedGroupId().isEmpty())
        return;
    const auto groupId = canvas->getViewedGroupId();
    CompositionNode* output = nullptr;
    // A group's output node is the one whose groupId matches the viewed group, and the first match
    // is used. If there is none, the node stays unconnected.
    for (const auto& n : project->getNodes())
        if (dynamic_cast<GroupOutputNode*> (n.get()) != nullptr && n->groupId == groupId)
        {
            output = n.get();
            break;
        }
    if (output == nullptr)
        return;

    std::set<int> used;
    for (const auto& c : output->getInputs())
        used.insert (c.targetPort);
    // Each cable gets an input of its own, the lowest one free. With 0, 1 and 3 in use the new
    // cable takes 2, and an output without cables gives 0. There is no upper limit.
    int port = 0;
    while (used.count (port) != 0)
        ++port;

    const NodeConnection record { node->getId(), output->getId(), 0, port };
    node->addOutputConnection (record);
    output->addInputConnection (record);
    project->connectNodes (node, output, 0);

    auto* outputBox = canvas->findComponentForNode (output);
    auto* box = canvas->findComponentForNode (node);
    // The output box is repainted even when the new node has no box yet. The cable is drawn only
    // when both boxes exist.
    if (outputBox != nullptr)
    {
        outputBox->repaint();
        if (box != nullptr)
            canvas->addConnection (box, outputBox, port, 0);
    }
    ORVEL_LOG_INFO ("Connected %s -> Group Output", node->name.toRawUTF8());
}

} // namespace orvel
