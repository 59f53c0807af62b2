// Reconnecting a loaded project: the node graph recreated from its saved trees is joined to the
// engine edit restored from its own state. Plug-ins are bound to Plugin nodes by identifier,
// every node kind is rewired, tracks are routed into effects, split tracks, sidechains, Mixer
// channels, bus sends and MIDI taps come back, the playback graph is rebuilt once and the tracks
// no node owns are removed. Also the Mixer channel synchronisation other routing changes call. Serves file loads and undo or
// redo restores alike.

#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "base/TextFormat.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "composition/sources/Generator.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Rhythm.h"
#include "composition/nodes/Sequencer.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/transformers/Transformer.h"
#include "base/Logger.h"
#include "core/project/file/PluginIdentifier.h"
#include "audio/MixerChannelPlugin.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/EditItemID.h"
#include "engine/Engine.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/RackInstance.h"
#include "engine/model/RackType.h"
#include "engine/model/RackTypeList.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "mastering/MasteringChainPlugin.h"

#include <algorithm>
#include <memory>

namespace orvel
{

namespace
{

/** Whether a hosted plug-in's identifier agrees with a node's saved one as a loose pass asks. */
bool partsMatch (OrvelProject::PluginMatch match, const PluginIdentifierParts& wanted, const PluginIdentifierParts& found)
{
    if (wanted.name.isEmpty() || found.name.isEmpty() || wanted.name != found.name)
        return false;

    switch (match)
    {
        case OrvelProject::PluginMatch::formatNameUid: return wanted.format == found.format && wanted.uid == found.uid;
        case OrvelProject::PluginMatch::nameUid:       return wanted.uid == found.uid;
        case OrvelProject::PluginMatch::nameFormat:    return wanted.format == found.format;
        case OrvelProject::PluginMatch::name:          return true;
        case OrvelProject::PluginMatch::identifier:    break;
    }
    return false;
}

bool pluginMatches (OrvelProject::PluginMatch match, const PluginNode& node, engine::Plugin& plugin)
{
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (&plugin);

    if (match == OrvelProject::PluginMatch::identifier)
    {
        if (node.internalType.isNotEmpty())
            return plugin.getPluginType() == node.pluginIdentifier;
        return hosted != nullptr && hosted->getIdentifierString() == node.pluginIdentifier;
    }

    if (node.internalType.isNotEmpty() || hosted == nullptr)
        return false;

    return partsMatch (match, parsePluginIdentifier (node.pluginIdentifier),
                       parsePluginIdentifier (hosted->getIdentifierString()));
}

/** The track names a node without a track reference of its own owns: its name, and the lane
    tracks of a sampler with lanes (name + " L" + k and "~" + name + " L" + k, k from 1 to 4). */
bool isNamedTrackOfNode (const juce::String& trackName, const juce::String& nodeName)
{
    return OrvelProject::isWaveformTrackName (trackName, nodeName);
}

/** The plug-ins a track plays, in list order: its own, and for a rack instance the plug-ins of
    its rack (a plug-in whose outputs are split over several tracks lives in a rack). */
std::vector<engine::Plugin*> pluginsPlayedBy (engine::AudioTrack& track)
{
    std::vector<engine::Plugin*> result;
    for (auto* plugin : track.getPluginList())
    {
        result.push_back (plugin);
        if (auto* instance = dynamic_cast<engine::RackInstance*> (plugin))
            if (auto* rack = instance->getType())
                for (auto* inner : rack->getPlugins())
                    result.push_back (inner);
    }
    return result;
}

bool holdsSongPlugin (engine::AudioTrack& track)
{
    for (auto* plugin : pluginsPlayedBy (track))
        if (plugin->state.hasProperty ("songRole"))
            return true;
    return false;
}

bool holdsHostedPlugin (engine::AudioTrack& track)
{
    for (auto* plugin : pluginsPlayedBy (track))
        if (dynamic_cast<engine::ExternalPlugin*> (plugin) != nullptr)
            return true;
    return false;
}
} // namespace

const char* OrvelProject::getPluginMatchName (PluginMatch match) noexcept
{
    switch (match)
    {
        case PluginMatch::identifier:    return "identifier";
        case PluginMatch::formatNameUid: return "format/name/uid";
        case PluginMatch::nameUid:       return "name/uid";
        case PluginMatch::nameFormat:    return "name/format";
        case PluginMatch::name:          return "name";
    }
    return "";
}

//==============================================================================
void OrvelProject::reconnectNodesAfterLoad()
{
    markGraphChanged();

    // With the playback context freed and its reallocation held back, the wiring below costs no
    // graph rebuilds: the context is compiled once, at the end.
    std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
    const bool wasReconnecting = reconnecting;
    if (edit != nullptr)
    {
        edit->getTransport().freePlaybackContext();
        inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());
        reconnecting = true;
        ensureMasterTrack();
    }

    int highestPair = 0;
    for (const auto& node : nodes)
    {
        highestPair = std::max (highestPair, node->outputBus);
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
            for (const auto& [pluginPair, devicePair] : pluginNode->pairOutputs)
                highestPair = std::max (highestPair, devicePair);
    }
    openOutputChannelsUpToPair (highestPair);

    rebuildInputConnections();
    bindPluginsToNodes();
    restoreLibrarySamples();

    for (const auto& node : nodes)
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
            applyInstrumentStateToPlugin (*pluginNode);

    rewireNodesAfterLoad();
    restoreHoldingTracks();
    rerouteTracksIntoEffects();
    restoreSplitTracksAfterLoad();
    rerouteLegacyOutputDevices();
    repairMainMixOutputsAfterLoad();
    reapplySidechains();
    syncMixerChannels();
    reconnectBusSendsAfterLoad();
    rebuildMidiTaps();

    // Tracks no node owns go, and the mastering chain gets its saved settings, while the context
    // is still freed: the one compile below then sees both.
    removeStaleTracksAndGroupChildren();
    restoreMasteringChainState();

    // Plugin nodes now have their plug-ins: their parameters become targets, and level sources
    // listen to their input nodes' tracks again.
    {
        const juce::ScopedLock lock (getGraphLock());
        for (const auto& node : nodes)
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()); pluginNode != nullptr && pluginNode->getPlugin() != nullptr)
                registerModTargetsForNode (pluginNode);
    }
    attachLevelSourcesToNodes();

    if (edit != nullptr)
    {
        edit->setPlayInStopEnabled (true);
        reconnecting = wasReconnecting;
        setJustReconnected (true);
        // The rebuild's allocation waits for the inhibitor; releasing it compiles once, also
        // when wiring steps above asked for allocations of their own.
        rebuildPlaybackGraph();
        inhibitor.reset();
    }

    // The song's plug-ins take their places on the reconnected tracks, and what the load left
    // stale is built again.
    if (songController != nullptr && songController->isSongPlaybackEnabled())
    {
        songController->refreshLibrary();
        songController->prepareSongRouting();
        songController->requestRebuild();
    }

    ORVEL_LOG_INFO ("Nodes reconnected after load");
}

//==============================================================================
void OrvelProject::rebuildInputConnections()
{
    for (const auto& node : nodes)
    {
        // A copy: adding to a node's own input list must not disturb this walk over its outputs.
        const auto outputs = node->getOutputs();
        for (const auto& connection : outputs)
            if (auto* target = findNode (connection.targetId))
                target->addInputConnection ({ node->getId(), connection.targetId, connection.sourcePort,
                                              connection.targetPort });
    }
}

//==============================================================================
void OrvelProject::bindPluginsToNodes()
{
    if (edit == nullptr)
        return;

    const auto tracks = edit->getAudioTracks();

    std::vector<PluginNode*> pending;
    for (const auto& node : nodes)
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()); pluginNode != nullptr && pluginNode->pluginIdentifier.isNotEmpty())
            pending.push_back (pluginNode);

    std::set<const engine::Plugin*> bound;

    for (const auto match : { PluginMatch::identifier, PluginMatch::formatNameUid, PluginMatch::nameUid,
                              PluginMatch::nameFormat, PluginMatch::name })
    {
        std::vector<PluginNode*> stillPending;

        for (auto* node : pending)
        {
            engine::Plugin::Ptr found;
            engine::AudioTrack* foundTrack = nullptr;

            for (auto* track : tracks)
            {
                for (auto* plugin : pluginsPlayedBy (*track))
                    if (bound.count (plugin) == 0 && pluginMatches (match, *node, *plugin))
                    {
                        found = plugin;
                        foundTrack = track;
                        break;
                    }
                if (found != nullptr)
                    break;
            }

            if (found != nullptr)
                bindNodeToPlugin (*node, *found, *foundTrack, match, bound);
            else
                stillPending.push_back (node);
        }

        pending.swap (stillPending);
        if (pending.empty())
            return;
    }

    juce::StringArray present;
    for (auto* track : tracks)
        for (auto* plugin : pluginsPlayedBy (*track))
            if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin))
                present.add (track->getName() + ": " + hosted->getIdentifierString()
                             + (bound.count (plugin) != 0 ? " (bound)" : ""));

    for (auto* node : pending)
        ORVEL_LOG_ERROR ("Could not find plugin for identifier: %s (node '%s')", node->pluginIdentifier.toRawUTF8(),
                         node->name.toRawUTF8());

    ORVEL_LOG_ERROR ("External plugins present on tracks: %s",
                     present.isEmpty() ? "none" : present.joinIntoString ("; ").toRawUTF8());
}

void OrvelProject::bindNodeToPlugin (PluginNode& node, engine::Plugin& plugin, engine::AudioTrack& track,
                                     PluginMatch match, std::set<const engine::Plugin*>& bound)
{
    const auto savedIdentifier = node.pluginIdentifier;

    node.setPlugin (&plugin);
    node.setTrack (&track);
    bound.insert (&plugin);

    if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (&plugin))
    {
        const bool async = hosted->isInitialisingAsync();
        const bool hasInstance = hosted->getAudioPluginInstance() != nullptr;

        // A plug-in that failed to load keeps the identity the project saved, so saving again
        // loses nothing; a match by name alone is too loose to rename the node's identity.
        if ((! hasInstance && ! async) || match == PluginMatch::name)
            node.pluginIdentifier = savedIdentifier;

        // Re-enabled in case it was switched off, except a hosted effect the user bypassed.
        hosted->setEnabled (! (node.effect && node.isBypassed()));
        ORVEL_LOG_INFO ("Reconnected external plugin node to: %s on track: %s (matched %s, async=%s, hasInstance=%s, isSynth=%s)",
                        hosted->getName().toRawUTF8(), track.getName().toRawUTF8(), getPluginMatchName (match),
                        yesNo (async), yesNo (hasInstance), yesNo (hosted->isSynth()));
        return;
    }

    ORVEL_LOG_INFO ("Reconnected internal plugin node to: %s on track: %s", plugin.getName().toRawUTF8(),
                    track.getName().toRawUTF8());
}

//==============================================================================
void OrvelProject::rewireNodesAfterLoad()
{
    for (const auto& node : nodes)
    {
        auto* n = node.get();

        if (auto* pattern = dynamic_cast<Pattern*> (n))
        {
            if (! pattern->getOutputs().empty())
                wireUpPattern (pattern);
        }
        else if (auto* rhythm = dynamic_cast<Rhythm*> (n))
        {
            if (! rhythm->getOutputs().empty())
                wireUpRhythm (rhythm);
        }
        else if (dynamic_cast<Generator*> (n) != nullptr || dynamic_cast<LiveCode*> (n) != nullptr)
        {
            wireUpNodeForPlayback (n);
        }
        else if (auto* transformer = dynamic_cast<Transformer*> (n))
        {
            wireUpTransformer (transformer);
        }
        else if (auto* pluginNode = dynamic_cast<PluginNode*> (n))
        {
            assignToMasterClock (*pluginNode);
            if (auto* track = pluginNode->getTrack())
                if (auto* volume = track->getPluginList().getVolumePlugin())
                {
                    volume->setVolumeDb (pluginNode->getGainDb());
                    volume->setPan (pluginNode->getPan());
                }
        }
        else if (auto* sequencer = dynamic_cast<Sequencer*> (n))
        {
            reconnectSequencerTarget (sequencer);
        }
        else if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (n))
        {
            midiOutput->openDevice();
        }
        else if (dynamic_cast<Waveform*> (n) != nullptr)
        {
            wireUpWaveform (n);
            updateWaveformRouting (n);
        }
        else if (dynamic_cast<Slicer*> (n) != nullptr)
        {
            wireUpSlicer (n);
            updateSlicerRouting (n);
        }
        else if (dynamic_cast<Granular*> (n) != nullptr)
        {
            wireUpGranular (n);
            updateGranularRouting (n);
        }
        else if (auto* input = dynamic_cast<AudioInputNode*> (n); input != nullptr && input->getTrack() == nullptr)
        {
            wireUpAudioInput (input);
        }
    }
}

void OrvelProject::restoreLibrarySamples()
{
    const auto& library = waveLibrary != nullptr ? *waveLibrary : WaveLibrary::getProcessLibrary();
    for (const auto& node : nodes)
    {
        // A library load names the node after the wave; a wave coming back with its project
        // leaves the saved name alone.
        const auto savedName = node->name;
        // A wave the library does not hold (factory content missing or older) leaves the node
        // without audio, which it then says.
        const auto restore = [&library] (auto& sampleNode)
        {
            if (sampleNode.sample.presetWaveId.isNotEmpty() && ! library.restorePresetWave (sampleNode))
                sampleNode.sample.missingAudio = WaveLibrary::nameForId (sampleNode.sample.presetWaveId) + " (factory wave)";
        };
        if (auto* waveform = dynamic_cast<Waveform*> (node.get()))
            restore (*waveform);
        else if (auto* slicer = dynamic_cast<Slicer*> (node.get()))
            restore (*slicer);
        else if (auto* granular = dynamic_cast<Granular*> (node.get()))
            restore (*granular);
        node->name = savedName;
    }
}

//==============================================================================
void OrvelProject::rerouteTracksIntoEffects()
{
    for (const auto& node : nodes)
    {
        auto* source = dynamic_cast<PluginNode*> (node.get());
        if (source == nullptr || source->midiEffect)
            continue;

        for (const auto& connection : source->getOutputs())
        {
            // Only the main audio output into the effect's main input moves a track: a MIDI
            // output, an extra output pair or a sidechain key is wired by its own step.
            if (connection.sourcePort != 0 || connection.targetPort != 0)
                continue;

            auto* target = dynamic_cast<PluginNode*> (findNode (connection.targetId));
            if (target == nullptr || ! target->effect)
                continue;

            auto* sourceTrack = source->getTrack();
            auto* targetTrack = target->getTrack();
            if (sourceTrack == nullptr || targetTrack == nullptr || sourceTrack == targetTrack)
                continue;

            routeTrackToTrack (sourceTrack, targetTrack);
            targetTrack->setMute (false);
        }
    }
}

//==============================================================================
void OrvelProject::syncMixerChannels()
{
    if (edit == nullptr)
        return;

    MixerNode* mixer = nullptr;
    for (const auto& node : nodes)
        if ((mixer = dynamic_cast<MixerNode*> (node.get())) != nullptr)
            break;
    if (mixer == nullptr)
        return;

    // A copy: the steps below add plug-ins and sends, never cables, but the walk must not
    // depend on that.
    const auto inputs = mixer->getInputs();

    bool anySolo = false;
    for (const auto& connection : inputs)
        anySolo = anySolo || mixer->getChannelState (connection.targetPort).soloed;

    for (const auto& connection : inputs)
    {
        const int port = connection.targetPort;
        const auto channel = mixer->getChannelState (port);
        const int slot = juce::jlimit (0, MixerChannelPlugin::numSlots - 1, port);

        for (const auto& [source, sourcePort] : resolveConnectionSources (connection))
        {
            const auto tracks = getTracksForOutputPort (source, sourcePort);
            for (auto* track : tracks)
            {
                ensureMixerChannelPlugin (track);
                if (auto* channelPlugin = getMixerChannelPlugin (track))
                {
                    channelPlugin->setSlotActive (port, true);
                    channelPlugin->setSlotGainDb (slot, channel.volumeDb);
                    channelPlugin->setSlotPan (slot, channel.pan);
                    channelPlugin->setSlotMuted (slot, channel.muted);
                    channelPlugin->setSlotSoloed (slot, channel.soloed);
                    channelPlugin->setAnySolo (anySolo);
                }

                if (! track->getOutput().feedsTrack() && ! track->getOutput().resolvesToDevice())
                    routeTrackToOutput (track);
            }

            if (! tracks.empty() && port < mixer->channelCount)
                insertBusSendPlugins (source);
        }
    }

    mixer->pruneUnconnectedChannels();
}

//==============================================================================
void OrvelProject::rebuildMidiTaps()
{
    {
        const juce::ScopedLock lock (getGraphLock());
        midiTaps.clear();
    }

    for (const auto& node : nodes)
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr)
            continue;

        const bool placedMidiEffect = pluginNode->midiEffect
                                      && pluginNode->midiEffectHosting != PluginNode::MidiEffectHosting::NotConnected;
        const bool producesMidi = ! pluginNode->midiEffect && pluginNode->getPlugin() != nullptr && pluginNode->producesMidi();
        if (placedMidiEffect || producesMidi)
            updateMidiTap (pluginNode);
    }

    for (const auto& node : nodes)
        if (auto* ccOut = dynamic_cast<MidiCCOutNode*> (node.get()))
            wireUpMidiCCOut (ccOut);
}

//==============================================================================
void OrvelProject::removeStaleTracksAndGroupChildren()
{
    for (const auto& node : nodes)
    {
        auto* group = dynamic_cast<GroupNode*> (node.get());
        if (group == nullptr)
            continue;

        const auto children = group->getChildren();
        for (const auto& childId : children)
        {
            const bool exists = std::any_of (nodes.begin(), nodes.end(),
                                             [&childId] (const auto& n) { return n->getIdText() == childId; });
            if (! exists)
            {
                group->removeChild (childId);
                ORVEL_LOG_INFO ("Removed stale group child reference: %s", childId.toRawUTF8());
            }
        }
    }

    if (edit == nullptr)
        return;

    const auto tracks = edit->getAudioTracks();

    std::set<const engine::AudioTrack*> keep;
    keep.insert (getMasterTrack());
    keep.insert (getBusReturnTrack (0));
    keep.insert (getBusReturnTrack (1));

    for (auto* track : tracks)
        if (isSplitTrack (track) && splitTrackOwner (track) != nullptr)
            keep.insert (track);

    for (const auto& node : nodes)
    {
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            keep.insert (pluginNode->holdingTrack.get());
            if (pluginNode->getTrack() != nullptr)
            {
                keep.insert (pluginNode->getTrack());
                continue;
            }
        }
        else if (auto* input = dynamic_cast<AudioInputNode*> (node.get()))
        {
            keep.insert (input->getTrack());
            continue;
        }

        // A sample node keeps the tracks marked as its own, every other node (and a sample node's
        // unmarked tracks, as an older version saved them) those of its name.
        for (auto* track : tracks)
        {
            const auto owner = sampleTrackOwner (*track);
            if (owner == node->getId() || (owner.isNull() && isNamedTrackOfNode (track->getName(), node->name)))
                keep.insert (track);
        }
    }
    keep.erase (nullptr);

    std::vector<engine::AudioTrack*> orphans;
    for (int i = tracks.size(); --i >= 0;)
    {
        auto* track = tracks.getUnchecked (i);
        if (keep.count (track) != 0)
            continue;

        // The Song's own tracks: its part tracks carry plug-ins tagged with their role, its MIDI
        // tracks are known by name while a Song controller is installed.
        if (holdsSongPlugin (*track) || (hosts.song != nullptr && track->getName().startsWith ("~Song MIDI ")))
            continue;

        // A split track only reads a rack whose plug-in state lives on in the rack itself and
        // on the track that feeds it.
        if (! isSplitTrack (track) && holdsHostedPlugin (*track))
        {
            ORVEL_LOG_WARN ("Keeping unmatched track '%s': it still hosts an external plugin; not deleting to avoid losing third-party plugin state",
                            track->getName().toRawUTF8());
            continue;
        }

        ORVEL_LOG_INFO ("Removing orphaned track: '%s'", track->getName().toRawUTF8());
        orphans.push_back (track);
    }

    for (auto* track : orphans)
        edit->deleteTrack (track);

    // A rack no node's plug-in lives in and no track plays is what a node taken away by a
    // restored snapshot left behind.
    std::set<const engine::RackType*> played;
    for (auto* track : edit->getAudioTracks())
        for (auto* plugin : track->getPluginList())
            if (auto* instance = dynamic_cast<engine::RackInstance*> (plugin))
                played.insert (instance->getType());
    for (auto* rack : edit->getRackList().getTypes())
    {
        const bool holdsNodePlugin = std::any_of (nodes.begin(), nodes.end(), [rack] (const auto& node)
        {
            auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
            return pluginNode != nullptr && pluginNode->getPlugin() != nullptr && rack->containsPlugin (pluginNode->getPlugin());
        });
        if (holdsNodePlugin || played.count (rack) != 0)
            continue;
        ORVEL_LOG_INFO ("Removing orphaned rack: '%s'", rack->getName().toRawUTF8());
        edit->getRackList().removeRackType (rack);
    }

    rerouteTracksIntoMissingTracks();
}

void OrvelProject::rerouteTracksIntoMissingTracks()
{
    // A track whose output names a track that is gone would play nowhere, silently, in every
    // later save: it goes to the master track instead, muted when its node has no way to the
    // Mixer (as when the node it fed is removed).
    auto* master = getMasterTrack();
    juce::StringArray rerouted;

    for (auto* track : edit->getAudioTracks())
    {
        const auto id = engine::EditItemID::fromVar (track->getOutput().getOutputName());
        if (! id.isValid() || track->getOutput().getDestinationTrack() != nullptr)
            continue;

        if (master != nullptr && master != track)
            routeTrackToTrack (track, master);
        else
            track->getOutput().setOutputToDefaultDevice();
        rerouted.add (track->getName());

        for (const auto& node : nodes)
            if (findTrackForNode (node.get()) == track)
            {
                track->setMute (! reachesMixer (node.get(), 0));
                break;
            }
    }

    if (! rerouted.isEmpty())
        ORVEL_LOG_WARN ("Routed %d track(s) whose destination track no longer exists to '%s': %s", rerouted.size(),
                        master != nullptr ? master->getName().toRawUTF8() : "the default output",
                        rerouted.joinIntoString (", ").toRawUTF8());
}

//==============================================================================
void OrvelProject::restoreMasteringChainState()
{
    for (const auto& node : nodes)
    {
        auto* mixer = dynamic_cast<MixerNode*> (node.get());
        if (mixer == nullptr)
            continue;

        const auto saved = mixer->getMasteringChain();
        if (saved.isValid())
        {
            ensureMasterTrack();
            if (auto* chain = getMasteringChainPlugin())
            {
                if (chain->restoreStateTree (saved))
                {
                    ORVEL_LOG_INFO ("Restored mastering chain state from MixerNode");
                }
                else
                {
                    const int version = saved.getProperty ("engineVersion", 1);
                    const auto why = version > 2 ? "was saved by a newer version of Orvel (engine version " + juce::String (version) + ")"
                                                 : juce::String ("could not be read");
                    loadNotices.addIfNotAlreadyThere ("The mastering chain " + why + ": it plays with the factory settings and is kept "
                                                      "in the project file as it was saved until you change it.");
                }
            }
        }
        return; // only the first Mixer node counts
    }
}

} // namespace orvel
