/*
 * Picks a Mixer input for a plug-in node, then joins the two in the graph and in the engine. The
 * port chosen first is the key for the rest: it goes into the cable records and selects the
 * channel slot on the node's track. A node without a track still gets its cable; only the engine
 * side is skipped.
 */
#include "core/project/MixerChannelConnector.h"
#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"

#include <set>

namespace orvel
{
namespace
{

/** The node's track, taken from its plug-in's owner when the node lost it. */
engine::AudioTrack* trackOfPluginNode (PluginNode& node)
{
    // The recovered owner is stored in the node, so the later getTrack() call in connect finds it
    // too.
    if (node.getTrack() == nullptr)
        if (auto* plugin = node.getPlugin())
            if (auto* owner = plugin->getOwnerTrack())
                node.setTrack (owner);
    return node.getTrack();
}

} // namespace

int MixerChannelConnector::takeFreePort (MixerNode& mixer)
{
    // Gaps are filled first: with inputs 0, 1 and 3 cabled, the result is 2.
    std::set<int> used;
    for (const auto& c : mixer.getInputs())
        used.insert (c.targetPort);
    for (int p = 0; p < mixer.channelCount; ++p)
        if (used.count (p) == 0)
            return p;
    if (mixer.channelCount >= MixerNode::maxChannels)
        return -1;
    // The old count is the first new index: with 8 channels all taken, port is 8 and the count
    // becomes 16.
    const int port = mixer.channelCount;
    mixer.channelCount = MixerNode::maxChannels;
    return port;
}

MixerChannelConnector::Outcome MixerChannelConnector::connect (OrvelProject& project, MixerNode& mixer, PluginNode& node)
{
    // The channel is chosen before the track is touched: a full Mixer leaves the node as it was.
    const int channelsBefore = mixer.channelCount;
    const int port = takeFreePort (mixer);
    if (port < 0)
    {
        ORVEL_LOG_INFO ("MixerChannelConnector::connect: Mixer is full (16 channels), '%s' left unconnected",
                        node.name.toRawUTF8());
        return {};
    }

    if (auto* track = trackOfPluginNode (node))
    {
        project.routeTrackToOutput (track);
        track->setMute (false);
    }

    // Both ends hold the same record; takeFreePort sees this port as used only through the Mixer's
    // copy.
    const NodeConnection record { node.getId(), mixer.getId(), 0, port };
    node.addOutputConnection (record);
    mixer.addInputConnection (record);

    if (auto* track = node.getTrack())
    {
        project.ensureMixerChannelPlugin (track);
        if (auto* channel = project.getMixerChannelPlugin (track))
        {
            channel->setSlotActive (port, true);
            // The slot takes over the values the Mixer already holds for this channel.
            const auto state = mixer.getChannelState (port);
            const int slot = juce::jlimit (0, MixerNode::maxChannels - 1, port);
            channel->setSlotGainDb (slot, state.volumeDb);
            channel->setSlotPan (slot, state.pan);
            channel->setSlotMuted (slot, state.muted);
        }
    }

    // Only nodes cabled directly into the effect are unmuted, not those further up a chain.
    if (node.effect)
        for (const auto& c : node.getInputs())
            if (auto* upstream = dynamic_cast<PluginNode*> (project.findNode (c.sourceId)))
                if (auto* track = trackOfPluginNode (*upstream))
                {
                    track->setMute (false);
                    ORVEL_LOG_INFO ("Unmuted upstream '%s' for effect -> mixer connection", upstream->name.toRawUTF8());
                }

    ORVEL_LOG_INFO ("Connected %s -> Mixer", node.name.toRawUTF8());
    return { mixer.channelCount > channelsBefore ? Result::grown : Result::connected, port };
}

} // namespace orvel
