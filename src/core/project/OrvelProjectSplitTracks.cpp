// Split tracks: every extra stereo output pair of a multi-output plug-in that is used gets a
// track of its own. The plug-in is wrapped in a rack once; its node's track plays rack pins 1/2
// and each split track plays another instance of the same rack reading only its pair's pins.

#include "core/project/OrvelProject.h"

#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/seams/ChannelPairLabel.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/RackInstance.h"
#include "engine/model/RackType.h"
#include "engine/model/RackTypeList.h"
#include "engine/playback/TransportControl.h"

#include <set>

namespace orvel
{

namespace
{
// Split tracks are recognised by name alone: this prefix, the short node id, then the channel
// label. Renaming a track or changing the format breaks the link to its node and pair.
const juce::String splitPrefix = "~Split ";

/** The first eight characters of the node's saved id text. */
juce::String shortIdOf (const CompositionNode& node)
{
    return node.getIdText().substring (0, 8);
}
} // namespace

// Maps an output port to a stereo pair, 0 being the main one. If a node that is not a MIDI effect
// produces MIDI, ports 0 and 1 both give 0 and port 2 gives 2 - 2 + 1 = pair 1; otherwise port 1
// is already pair 1.
int OrvelProject::pluginPairForPort (const PluginNode& node, int port)
{
    const int firstExtraPort = (! node.midiEffect && node.producesMidi()) ? 2 : 1;
    return port < firstExtraPort ? 0 : port - firstExtraPort + 1;
}

bool OrvelProject::isSplitTrack (const engine::AudioTrack* track)
{
    return track != nullptr && track->getName().startsWith (splitPrefix);
}

PluginNode* OrvelProject::splitTrackOwner (const engine::AudioTrack* track) const
{
    if (! isSplitTrack (track))
        return nullptr;

    // A name such as "~Split 1a2b3c4d 3/4" leaves "1a2b3c4d" once the prefix and everything from
    // the next space on are cut.
    const auto token = track->getName().substring (splitPrefix.length()).upToFirstOccurrenceOf (" ", false, false);
    if (token.isEmpty())
        return nullptr;

    // Only the short ids are compared, so if two Plugin nodes share one, the first in the list is
    // returned.
    for (const auto& node : nodes)
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
            if (shortIdOf (*plugin) == token)
                return plugin;
    return nullptr;
}

int OrvelProject::splitTrackPair (const engine::AudioTrack* track)
{
    if (! isSplitTrack (track))
        return 0;

    const auto label = track->getName().fromLastOccurrenceOf (" ", false, false);
    const int firstChannel = label.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    // The first channel gives the pair: "3/4" gives (3 - 1) / 2 = 1 and "5/6" gives 2. A label
    // with no leading number reads as 0 and, like channels 1 and 2, means no split pair.
    return firstChannel > 2 ? (firstChannel - 1) / 2 : 0;
}

juce::String OrvelProject::splitTrackName (const CompositionNode& node, int pair)
{
    return splitPrefix + shortIdOf (node) + " " + channelPairLabel (pair);
}

engine::AudioTrack* OrvelProject::findSplitTrack (const CompositionNode* node, int pair) const
{
    if (node == nullptr || edit == nullptr)
        return nullptr;

    const auto wanted = splitTrackName (*node, pair);
    for (auto* track : edit->getAudioTracks())
        if (track->getName() == wanted)
            return track;
    return nullptr;
}

engine::AudioTrack* OrvelProject::getTrackForOutputPort (CompositionNode* node, int port) const
{
    if (node == nullptr)
        return nullptr;

    if (auto* plugin = dynamic_cast<PluginNode*> (node))
    {
        // A pair that has no split track falls through to the node's own track at the end.
        if (const int pair = pluginPairForPort (*plugin, port); pair > 0)
            if (auto* split = findSplitTrack (plugin, pair))
                return split;
    }
    else if (dynamic_cast<GroupOutputNode*> (node) != nullptr)
    {
        // For a group output, the sources behind the port are resolved and the first one that
        // yields a track wins. Skipping the node itself keeps the recursion from re-entering with
        // the same node.
        const NodeConnection through { node->getId(), {}, port, 0 };
        for (const auto& [source, sourcePort] : resolveConnectionSources (through))
            if (source != node)
                if (auto* track = getTrackForOutputPort (source, sourcePort))
                    return track;
        return nullptr;
    }
    else if (auto* waveform = dynamic_cast<Waveform*> (node); waveform != nullptr && waveform->outputRouting == 1)
    {
        const auto lanes = getWaveformTracksForPort (*waveform, port);
        return lanes.empty() ? nullptr : lanes.front();
    }

    return findTrackForNode (node);
}

std::vector<engine::AudioTrack*> OrvelProject::getTracksForOutputPort (CompositionNode* node, int port) const
{
    // A Waveform can give several lanes here, whatever its outputRouting, where
    // getTrackForOutputPort returns one track at most.
    if (node != nullptr && dynamic_cast<Waveform*> (node) != nullptr)
        return getWaveformTracksForPort (*node, port);
    if (auto* track = getTrackForOutputPort (node, port))
        return { track };
    return {};
}

// Returns the rack that holds the node's plug-in, creating it on first use so that all splits of
// the node share it. A call that finds the rack already there leaves the transport, the sidechain
// and the track's plug-in list alone.
engine::RackType::Ptr OrvelProject::wrapPluginInRack (PluginNode* node)
{
    if (node == nullptr || edit == nullptr || node->getPlugin() == nullptr)
        return {};

    auto* plugin = node->getPlugin();
    if (auto* existing = edit->getRackList().findRackContaining (*plugin))
        return existing;

    auto* track = node->getTrack();
    if (track == nullptr)
        return {};

    if (plugin->getSidechainSourceID().isValid())
    {
        ORVEL_LOG_WARN ("Bus split: clearing sidechain on '%s' before rack-wrapping", node->name.toRawUTF8());
        clearSidechain (node);
    }

    // Read before wrapping, so that the rack instance can take the plug-in's place in the chain.
    // An index of -1 becomes 0.
    const int position = juce::jmax (0, track->getPluginList().indexOf (plugin));
    edit->getTransport().stop (false, false, true);

    auto rack = engine::RackType::createTypeToWrapPlugins ({ plugin }, *edit);
    if (rack == nullptr)
    {
        ORVEL_LOG_WARN ("Bus split: failed to wrap '%s' in a rack", node->name.toRawUTF8());
        return {};
    }

    if (auto instance = engine::RackInstance::create (*rack))
    {
        track->getPluginList().insertPlugin (instance, position);
        instance->setInputPins (1, 2);
        instance->setOutputPins (1, 2);
        instance->setDryLevel (0.0f);
        instance->setWetLevel (1.0f);
    }

    ORVEL_LOG_INFO ("Bus split: wrapped '%s' in rack '%s' (%d output pins)", node->name.toRawUTF8(),
                    rack->getName().toRawUTF8(), rack->getOutputNames().size());
    return rack;
}

// Repeated calls return the same track, found by name. With checkPairCount false the node's own
// pair count is not consulted, but a new split still needs the rack to have enough pins.
engine::AudioTrack* OrvelProject::ensureSplitTrack (PluginNode* node, int pair, bool checkPairCount)
{
    if (pair <= 0 || node == nullptr || edit == nullptr)
        return nullptr;

    if (checkPairCount && node->getExtraOutputPairCount() < pair)
    {
        ORVEL_LOG_WARN ("Bus split: '%s' has no pair %d", node->name.toRawUTF8(), pair);
        return nullptr;
    }

    if (auto* existing = findSplitTrack (node, pair))
        return existing;

    auto rack = wrapPluginInRack (node);
    if (rack == nullptr)
        return nullptr;

    const int outputPins = rack->getOutputNames().size();
    // One output name is not counted as audio. Pair 1 plays pins 3 and 4, so it needs 2 * 1 + 2 =
    // 4 audio pins, which means five names.
    const int audioPins = outputPins < 2 ? 0 : outputPins - 1;
    if (audioPins < 2 * pair + 2)
    {
        ORVEL_LOG_WARN ("Bus split: rack for '%s' has %d audio output pins, pair %d needs %d", node->name.toRawUTF8(),
                        audioPins, pair, 2 * pair + 2);
        return nullptr;
    }

    auto* track = edit->insertNewAudioTrack();
    if (track == nullptr)
    {
        reportTrackLimit (splitTrackName (*node, pair));
        return nullptr;
    }

    track->setName (splitTrackName (*node, pair));
    auto instance = engine::RackInstance::create (*rack);
    if (instance != nullptr && track->getPluginList().insertPlugin (instance, 0))
    {
        instance->setOutputPins (2 * pair + 1, 2 * pair + 2);
        // With no input pins the split track feeds nothing into the shared rack; it only reads its
        // pair, such as pins 5 and 6 for pair 2.
        instance->setInputPins (engine::RackInstance::noPin, engine::RackInstance::noPin);
        instance->setDryLevel (0.0f);
        instance->setWetLevel (1.0f);
        routeTrackToOutput (track);
        ORVEL_LOG_INFO ("Bus split: created '%s' (pair %d) - rack pins %d/%d", track->getName().toRawUTF8(), pair,
                        instance->getLeftOutputPin(), instance->getRightOutputPin());
        return track;
    }

    ORVEL_LOG_WARN ("Bus split: failed to create rack instance for pair %d", pair);
    // The track already bears the split name, so if it stayed, findSplitTrack would return a track
    // without a working rack instance.
    edit->deleteTrack (track);
    return nullptr;
}

void OrvelProject::removeSplitTrack (PluginNode* node, int pair)
{
    if (node == nullptr || edit == nullptr)
        return;

    auto* track = findSplitTrack (node, pair);
    if (track == nullptr)
        return;

    {
        // The inhibitor spans both changes and its scope closes before ensureContextAllocated, so
        // the playback graph is asked for only once the track is gone.
        const engine::TransportControl::ReallocationInhibitor inhibitor (edit->getTransport());
        clearSidechainsKeyedFromTrack (track);
        edit->deleteTrack (track);
    }
    edit->getTransport().ensureContextAllocated (true);
}

void OrvelProject::restoreSplitTracksAfterLoad()
{
    for (const auto& entry : nodes)
    {
        auto* node = dynamic_cast<PluginNode*> (entry.get());
        if (node == nullptr || node->getTrack() == nullptr)
            continue;

        // Several cables can leave the same pair, yet they share one split track.
        std::set<int> pairs;
        for (const auto& c : node->getOutputs())
            if (const int pair = pluginPairForPort (*node, c.sourcePort); pair > 0)
                pairs.insert (pair);

        for (const int pair : pairs)
        {
            auto* split = ensureSplitTrack (node, pair, false);
            if (split == nullptr)
                continue;

            // The first cable of the pair whose target node exists decides the routing, and later
            // ones are ignored. If no target is found, the split track keeps the routing it had.
            for (const auto& c : node->getOutputs())
            {
                if (pluginPairForPort (*node, c.sourcePort) != pair)
                    continue;
                auto* target = findNode (c.targetId);
                if (target == nullptr)
                    continue;

                if (auto* targetTrack = findTrackForNode (target))
                    routeTrackToTrack (split, targetTrack);
                else
                    routeTrackToOutput (split);
                break;
            }

            // Applies to a split track that was found as well as to a new one, so a mute it
            // carried is dropped.
            split->setMute (false);
            ORVEL_LOG_INFO ("Restored output pair %d split for '%s'", pair, node->name.toRawUTF8());
        }
    }

    if (edit != nullptr)
        edit->getTransport().ensureContextAllocated (true);
}

} // namespace orvel
