// The engine plumbing of a node track that feeds the Mixer: its mixer channel plug-in, through
// which the Mixer channel's gain, pan, mute and solo act, and its two sends to the effect buses.

#include "core/project/OrvelProject.h"
#include "base/TextFormat.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/NodeConnection.h"
#include "base/Logger.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
int indexOfFirstVolumeStage (const engine::PluginList& list)
{
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (list[i]) != nullptr)
            return i;
    return list.size();
}

/** Inserts the plug-in before the first volume stage; false when the track already has one or
    none could be created. */
bool insertMixerChannelPlugin (engine::Edit& edit, engine::AudioTrack& track)
{
    auto& list = track.getPluginList();
    if (list.findFirstPluginOfType<MixerChannelPlugin>() != nullptr)
        return false;

    auto created = edit.getPluginCache().createNewPlugin (MixerChannelPlugin::xmlTypeName, {});
    if (created == nullptr)
        return false; // the track keeps playing through its own volume stage

    return list.insertPlugin (created, indexOfFirstVolumeStage (list), nullptr);
}

bool isEffectBus (int bus) noexcept
{
    return bus == 0 || bus == 1;
}

/** A plug-in or audio-input node's volume stage carries the node's own gain (and pan): once the
    channel plug-in has taken over the Mixer's part, the stage returns to those values, not to
    0 dB, or the node's gain would be lost until the project is reloaded. */
void restoreOwnVolumeStage (const CompositionNode* owner, engine::VolumeAndPanPlugin& stage, bool withPan)
{
    if (auto* pluginNode = dynamic_cast<const PluginNode*> (owner))
    {
        stage.setVolumeDb (pluginNode->getGainDb());
        if (withPan)
            stage.setPan (pluginNode->getPan());
    }
    else if (auto* input = dynamic_cast<const AudioInputNode*> (owner))
    {
        stage.setVolumeDb (input->getGainDb());
    }
}

MixerNode* findFirstMixer (const std::vector<std::unique_ptr<CompositionNode>>& nodes)
{
    for (const auto& node : nodes)
        if (auto* mixer = dynamic_cast<MixerNode*> (node.get()))
            return mixer;
    return nullptr;
}

} // namespace

//==============================================================================
MixerChannelPlugin* OrvelProject::getMixerChannelPlugin (engine::AudioTrack* track) const
{
    if (track == nullptr || edit == nullptr)
        return nullptr;
    return track->getPluginList().findFirstPluginOfType<MixerChannelPlugin>();
}

MixerChannelPlugin* OrvelProject::getMixerChannelPlugin (CompositionNode* node) const
{
    return getMixerChannelPlugin (findTrackForNode (node));
}

void OrvelProject::ensureMixerChannelPlugin (engine::AudioTrack* track)
{
    if (track == nullptr || edit == nullptr || ! insertMixerChannelPlugin (*edit, *track))
        return;

    // The channel plug-in now carries the channel's gain; the track's own faders go neutral.
    for (auto* plugin : track->getPluginList())
        if (auto* volume = dynamic_cast<engine::VolumeAndPanPlugin*> (plugin))
            volume->setVolumeDb (0.0f);

    if (auto* stage = track->getPluginList().getVolumePlugin())
    {
        auto* owner = findNodeForTrack (track);
        if (auto* waveform = dynamic_cast<Waveform*> (owner))
            stage->setVolumeDb (Waveform::laneGainToDb (waveform->getSetLaneGain (std::max (0, waveformLaneOf (*track, *waveform)))));
        else
            restoreOwnVolumeStage (owner, *stage, false);
    }
}

void OrvelProject::ensureMixerChannelPlugin (CompositionNode* node)
{
    auto* track = edit != nullptr ? findTrackForNode (node) : nullptr;
    if (track == nullptr || ! insertMixerChannelPlugin (*edit, *track))
        return;

    // The channel plug-in carries gain and pan; the node's volume stage goes to 0 dB, centre.
    if (auto* volume = track->getPluginList().findFirstPluginOfType<engine::VolumeAndPanPlugin>())
    {
        volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition (0.0f), juce::dontSendNotification);
        volume->panParam->setParameter (0.0f, juce::dontSendNotification);
        restoreOwnVolumeStage (node, *volume, true);
    }
}

void OrvelProject::removeMixerChannelPlugin (CompositionNode* node)
{
    auto* track = edit != nullptr ? findTrackForNode (node) : nullptr;
    if (track == nullptr)
        return;
    if (auto* channel = track->getPluginList().findFirstPluginOfType<MixerChannelPlugin>())
        track->getPluginList().removePlugin (engine::Plugin::Ptr (channel));
}

//==============================================================================
float OrvelProject::busSendLevelToDb (float level) noexcept
{
    if (! (level > 0.001f)) // also catches NaN
        return -100.0f;
    return std::max (-100.0f, 20.0f * std::log10 (level));
}

void OrvelProject::insertBusSendPlugins (CompositionNode* node)
{
    if (edit == nullptr)
        return;
    ensureBusReturnTracks();

    ORVEL_LOG_INFO ("insertBusSendPlugins called for node '%s' (type=%d)",
                    node != nullptr ? node->name.toRawUTF8() : "null", node != nullptr ? node->getNodeType() : -1);

    auto* track = findTrackForNode (node);
    if (track == nullptr)
    {
        ORVEL_LOG_WARN ("insertBusSendPlugins: no track found for node '%s'",
                        node != nullptr ? node->name.toRawUTF8() : "null");
        return;
    }

    auto& list = track->getPluginList();
    int existing = 0;
    for (auto* plugin : list)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin); send != nullptr && send->getBusNumber() < 2)
            ++existing;
    if (existing >= 2)
        return;

    // Before the channel plug-in, so the sends are pre-channel-fader; else before the meter.
    int index = -1;
    if (auto* channel = list.findFirstPluginOfType<MixerChannelPlugin>())
        index = list.indexOf (channel);
    else
        index = std::max (0, list.size() - 1);

    for (int bus = 0; bus < 2; ++bus)
    {
        auto created = edit->getPluginCache().createNewPlugin (engine::AuxSendPlugin::xmlTypeName, {});
        if (created == nullptr)
        {
            ORVEL_LOG_WARN ("Failed to create AuxSendPlugin for bus %d", bus);
            continue;
        }

        list.insertPlugin (created, index++, nullptr);
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (created.get()))
        {
            send->setBusNumber (bus);
            send->setGainDb (-100.0f);
            ORVEL_LOG_INFO ("  AuxSend bus %d: busNum=%d gainDb=%.1f enabled=%s", bus, send->getBusNumber(),
                            (double) send->getGainDb(), yesNo (send->isEnabled()));
        }
    }

    ORVEL_LOG_INFO ("Plugin chain on '%s' after bus send insertion:", track->getName().toRawUTF8());
    for (int i = 0; i < list.size(); ++i)
        ORVEL_LOG_INFO ("  [%d] %s (enabled=%s)", i, list[i]->getName().toRawUTF8(), yesNo (list[i]->isEnabled()));

    edit->getTransport().ensureContextAllocated (true);
    ORVEL_LOG_INFO ("Inserted AuxSendPlugins (bus 0, 1) on track '%s'", track->getName().toRawUTF8());
}

void OrvelProject::removeBusSendPlugins (CompositionNode* node)
{
    auto* track = edit != nullptr ? findTrackForNode (node) : nullptr;
    if (track == nullptr)
        return;

    auto& list = track->getPluginList();
    for (int i = list.size(); --i >= 0;)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (list[i]); send != nullptr && isEffectBus (send->getBusNumber()))
            list.removePlugin (engine::Plugin::Ptr (send));
}

void OrvelProject::setBusSendLevel (CompositionNode* node, int bus, float level)
{
    if (node == nullptr || edit == nullptr)
        return;
    if (node->sendsFollowOutput && node->outputBus != 0)
        level = 0.0f;

    auto* track = findTrackForNode (node);
    if (track == nullptr)
        return;

    for (auto* plugin : track->getPluginList())
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin); send != nullptr && send->getBusNumber() == bus)
        {
            send->setGainDb (busSendLevelToDb (level));
            return;
        }

    ORVEL_LOG_WARN ("No AuxSendPlugin found for bus %d on track '%s'", bus, track->getName().toRawUTF8());
}

void OrvelProject::reapplyBusSendLevels (CompositionNode* node)
{
    if (node == nullptr || edit == nullptr)
        return;
    auto* mixer = findFirstMixer (nodes);
    if (mixer == nullptr)
        return;

    // The channel fed by the node's main output wins over channels fed by its other ports.
    const NodeConnection* chosen = nullptr;
    for (const auto& connection : mixer->getInputs())
    {
        if (connection.sourceId != node->getId())
            continue;
        if (connection.sourcePort == 0)
        {
            chosen = &connection;
            break;
        }
        if (chosen == nullptr)
            chosen = &connection;
    }
    if (chosen == nullptr)
        return;

    const auto channel = mixer->getChannelState (chosen->targetPort);
    setBusSendLevel (node, 0, channel.bfx1Send);
    setBusSendLevel (node, 1, channel.bfx2Send);
}

void OrvelProject::setMuteFxSendsOnAuxOut (CompositionNode* node, bool shouldFollowOutput)
{
    if (node == nullptr || node->sendsFollowOutput == shouldFollowOutput)
        return;
    node->sendsFollowOutput = shouldFollowOutput;
    reapplyBusSendLevels (node);
}

void OrvelProject::reconnectBusSendsAfterLoad()
{
    ensureBusReturnTracks();

    auto* mixer = findFirstMixer (nodes);
    if (mixer == nullptr)
        return;

    // Copied: inserting sends never changes connections, but the walk must not depend on it.
    const auto inputs = mixer->getInputs();
    for (const auto& connection : inputs)
    {
        const auto channel = mixer->getChannelState (connection.targetPort);
        for (const auto& [source, port] : resolveConnectionSources (connection))
        {
            juce::ignoreUnused (port);
            // A source left without a track (a Waveform whose audio did not come back) has
            // nothing to send and has been reported where its audio failed.
            if (findTrackForNode (source) != nullptr)
                insertBusSendPlugins (source);
            setBusSendLevel (source, 0, channel.bfx1Send);
            setBusSendLevel (source, 1, channel.bfx2Send);
        }
    }

    for (int bus = 0; bus < 2; ++bus)
    {
        const auto busReturn = mixer->getBusReturn (bus);
        setBusReturnGainDb (bus, busReturn.volumeDb);
        setBusReturnMute (bus, busReturn.muted);
    }

    ORVEL_LOG_INFO ("Reconnected bus send plugins after load");
}

} // namespace orvel
