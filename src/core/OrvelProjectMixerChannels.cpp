// The engine plumbing of a node track that feeds the Mixer: its mixer channel plug-in, through
// which the Mixer channel's gain, pan, mute and solo act, and its two sends to the effect buses.

#include "core/OrvelProject.h"

#include "audio/MixerChannelPlugin.h"
#include "core/Logger.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/PluginCache.h"
#include "engine/PluginList.h"
#include "engine/VolumeAndPanPlugin.h"
#include "engine/VolumeFaderLaw.h"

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

} // namespace orvel
