// The master track with its mastering chain, the two bus return tracks, output pairs and the
// routing of every track's output to "~Master" or to a pair of device channels.

#include "core/project/OrvelProject.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/services/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"
#include "engine/devices/WaveOutputDevice.h"
#include "mastering/MasteringChainPlugin.h"

#include <algorithm>

namespace orvel
{

namespace
{
// Tracks are recognised as the master by this exact name: ensureMasterTrack() adopts the first
// track that bears it, and feedsNonMasterTrack() and refreshOutputPairRouting() compare against
// it. Changing the text would make masters in saved edits go unrecognised.
const juce::String masterTrackName ("~Master");

/** A track of the project's own (the master, a bus return): made even in an edit full of tracks
    no node owns yet (a file being opened), which go once the nodes are wired. */
engine::AudioTrack* insertProjectTrack (engine::Edit& edit)
{
    // The limit is raised for this one insertion and put back before returning, also when the
    // insertion fails. With a limit of 16 and 20 tracks in the edit it becomes 21 for the call;
    // std::max keeps a higher limit from being lowered.
    const int maximum = edit.getMaximumAudioTracks();
    edit.setMaximumAudioTracks (std::max (maximum, edit.getNumAudioTracks() + 1));
    auto* created = edit.insertNewAudioTrack();
    edit.setMaximumAudioTracks (maximum);
    return created;
}

// Pair 0 is the main mix, and pair p starts at zero-based device channel 2p. The highest pair, 7,
// therefore starts at channel 14 and is shown as "Out 15/16".
constexpr int maxOutputPair = 7;

// The chain is recognised by its type, and the first one in the list wins. Null is a normal
// result, since creating the plug-in can fail.
MasteringChainPlugin* findMasteringChain (engine::AudioTrack& track)
{
    for (auto* plugin : track.getPluginList())
        if (auto* chain = dynamic_cast<MasteringChainPlugin*> (plugin))
            return chain;
    return nullptr;
}

/** Inserts a bypassed mastering chain before the track's last plug-in (at 0 on a short list). */
void insertMasteringChain (engine::Edit& edit, engine::AudioTrack& track)
{
    auto created = edit.getPluginCache().createNewPlugin (MasteringChainPlugin::xmlTypeName, {});
    if (created == nullptr)
        return;
    auto& list = track.getPluginList();
    // The index is worked out before the insertion: in a list of four the chain goes in at 3 and
    // the former last plug-in moves to 4.
    list.insertPlugin (created, list.size() < 2 ? 0 : list.size() - 1, nullptr);
    if (auto* chain = dynamic_cast<MasteringChainPlugin*> (created.get()))
        chain->setChainBypassed (true);
}

// Matches on the left channel alone, so pair 2 is the device whose left channel is 4. Disabled
// devices are returned too: openOutputChannelsUpToPair() needs them in order to enable them, while
// getOutputDeviceForPair() does its own check for what can play.
engine::WaveOutputDevice* findDeviceOfPair (engine::DeviceManager& dm, int pair)
{
    for (int i = 0; i < dm.getNumWaveOutputDevices(); ++i)
        if (auto* device = dm.getWaveOutputDevice (i); device != nullptr && device->getLeftChannel() == 2 * pair)
            return device;
    return nullptr;
}

// The project remembers its master and bus returns as pointers, which can outlast the tracks. The
// getters ask the edit whether it still holds the pointer before they hand it out.
bool trackIsStillInEdit (const engine::Edit* edit, const engine::AudioTrack* track)
{
    return edit != nullptr && track != nullptr && edit->containsTrack (track);
}
} // namespace

// Forgets the pointers and leaves the tracks in the edit. With masterTrack null, the next
// ensureBusReturnTracks() goes through ensureMasterTrack(), which finds the tracks again by name.
void OrvelProject::clearTrackReferences() noexcept
{
    masterTrack = nullptr;
    busReturnTrack0 = nullptr;
    busReturnTrack1 = nullptr;
}

//==============================================================================
void OrvelProject::ensureMasterTrack()
{
    // Adopts a track named "~Master" or makes one, so repeated calls do not add a second. Both
    // ways end by handing the chain the metronome and ensuring the bus returns; if no track can be
    // made, the method leaves before either step.
    if (edit == nullptr)
        return;

    bool found = false;
    for (auto* track : edit->getAudioTracks())
    {
        if (track->getName() != masterTrackName)
            continue;

        found = true;
        masterTrack = track;
        if (findMasteringChain (*track) != nullptr)
        {
            ORVEL_LOG_INFO ("Found existing ~Master track with MasteringChainPlugin");
        }
        else
        {
            insertMasteringChain (*edit, *track);
            ORVEL_LOG_INFO ("Inserted MasteringChainPlugin on existing ~Master track");
        }
        break;
    }

    if (! found)
    {
        auto* created = insertProjectTrack (*edit);
        if (created == nullptr)
        {
            reportTrackLimit (masterTrackName);
            return;
        }

        // This has to be set before the loop below and before ensureBusReturnTracks().
        // routeTrackToOutput() finds the master through this pointer, and ensureBusReturnTracks()
        // would call back into this method if it were still null.
        masterTrack = created;
        created->setName (masterTrackName);
        // The master is where the main mix leaves for the device, so it plays to the default
        // device while the tracks rerouted below feed it.
        created->getOutput().setOutputToDefaultDevice (true);
        insertMasteringChain (*edit, *created);

        // Tracks that played straight to the device on the main mix now go through "~Master":
        // those on a named device and those on the default device (an empty output, all a track
        // made before "~Master" could get). Helper tracks stay where they are, except the split
        // tracks of output pairs, which follow the same routing as node tracks.
        for (auto* track : edit->getAudioTracks())
            if (track != created && (! track->getName().startsWith ("~") || splitTrackOwner (track) != nullptr)
                && ! track->getOutput().feedsTrack())
                routeTrackToOutput (track);

        rebuildPlaybackGraph();
        ORVEL_LOG_INFO ("Created ~Master track with MasteringChainPlugin");
    }

    // Done for an adopted master as well as a new one, so the chain gets the metronome whichever
    // way it came about. The chain may be missing if the plug-in could not be created.
    if (auto* chain = getMasteringChainPlugin())
        chain->setMetronome (metronome.get());
    ensureBusReturnTracks();
}

MasteringChainPlugin* OrvelProject::getMasteringChainPlugin() const
{
    auto* track = getMasterTrack();
    return track != nullptr ? findMasteringChain (*track) : nullptr;
}

// Null when the remembered track has left the edit, so callers must check. routeTrackToOutput()
// then falls back to the default device.
engine::AudioTrack* OrvelProject::getMasterTrack() const
{
    return trackIsStillInEdit (edit.get(), masterTrack) ? masterTrack : nullptr;
}

void OrvelProject::ensureBusReturnTracks()
{
    if (edit == nullptr)
        return;
    // New returns are routed to the master, so it must exist first. ensureMasterTrack() sets
    // masterTrack and then calls back here, where this test passes; when it cannot make the track
    // it returns without calling back, so the two methods do not call each other endlessly.
    if (masterTrack == nullptr)
    {
        ensureMasterTrack(); // also ensures the returns
        return;
    }

    // The list is copied once, before either return is made, so inserting the first track does not
    // change what is searched for the second.
    const auto tracks = edit->getAudioTracks();
    ensureBusReturnTrack (tracks, busReturnTrack0, "~BusReturn1", 0);
    ensureBusReturnTrack (tracks, busReturnTrack1, "~BusReturn2", 1);
    rebuildPlaybackGraph();
}

// Finds the return track by name and repairs it, or creates it, and stores it through the
// reference to the caller's member. If the track limit stops the creation, that member keeps its
// former value. Bus numbers start at 0 and the names at 1, so "~BusReturn1" belongs to bus 0.
void OrvelProject::ensureBusReturnTrack (const juce::Array<engine::AudioTrack*>& tracks, engine::AudioTrack*& reference,
                                         const juce::String& trackName, int bus)
{
    if (edit == nullptr)
        return;

    for (auto* track : tracks)
    {
        if (track->getName() != trackName)
            continue;

        reference = track;
        engine::AuxReturnPlugin* aux = nullptr;
        for (auto* plugin : track->getPluginList())
            if ((aux = dynamic_cast<engine::AuxReturnPlugin*> (plugin)) != nullptr)
                break;

        // A track that was found by name may still hold a return for another bus, or none. Both
        // cases are put right in place, so the track and its other plug-ins are kept.
        if (aux != nullptr && aux->getBusNumber() != bus)
        {
            ORVEL_LOG_WARN ("%s: AuxReturnPlugin has bus %d, expected %d  -  fixing", trackName.toRawUTF8(),
                            aux->getBusNumber(), bus);
            aux->setBusNumber (bus);
        }
        else if (aux == nullptr)
        {
            ORVEL_LOG_WARN ("%s: missing AuxReturnPlugin  -  inserting", trackName.toRawUTF8());
            if (auto created = edit->getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName, {}))
            {
                // Position 0 puts the return ahead of the track's other plug-ins, so the bus
                // signal passes through them, including the volume plug-in that
                // setBusReturnGainDb() adjusts.
                track->getPluginList().insertPlugin (created, 0, nullptr);
                if (auto* inserted = dynamic_cast<engine::AuxReturnPlugin*> (created.get()))
                    inserted->setBusNumber (bus);
            }
        }

        ORVEL_LOG_INFO ("Found existing %s track (muted=%s)", trackName.toRawUTF8(), track->isMuted (false) ? "yes" : "no");
        // A track that already existed keeps its output and its mute state; routing below is for a
        // newly made one.
        return;
    }

    auto* created = insertProjectTrack (*edit);
    if (created == nullptr)
    {
        reportTrackLimit (trackName);
        return;
    }

    reference = created;
    created->setName (trackName);

    if (auto plugin = edit->getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName, {}))
    {
        created->getPluginList().insertPlugin (plugin, 0, nullptr);
        auto* aux = dynamic_cast<engine::AuxReturnPlugin*> (plugin.get());
        if (aux != nullptr && aux->getBusNumber() != bus)
            aux->setBusNumber (bus);
        ORVEL_LOG_INFO ("  AuxReturn bus %d: actual busNum=%d enabled=%s", bus, aux != nullptr ? aux->getBusNumber() : -1,
                        plugin->isEnabled() ? "yes" : "no");
    }
    else
    {
        ORVEL_LOG_WARN ("Failed to create AuxReturnPlugin for bus %d", bus);
    }

    // A track that no split owner or node claims resolves to pair 0, so the return feeds "~Master"
    // and its signal goes through the mastering chain.
    routeTrackToOutput (created);

    ORVEL_LOG_INFO ("Plugin chain on '%s':", trackName.toRawUTF8());
    int index = 0;
    for (auto* plugin : created->getPluginList())
        ORVEL_LOG_INFO ("  [%d] %s", index++, plugin->getName().toRawUTF8());
    ORVEL_LOG_INFO ("Created %s track with AuxReturnPlugin (bus %d)", trackName.toRawUTF8(), bus);
}

// Takes bus 0 or 1. Any other number, or a return that has left the edit, gives null, which turns
// the gain and mute setters into no-ops.
engine::AudioTrack* OrvelProject::getBusReturnTrack (int bus) const
{
    if (edit == nullptr || (bus != 0 && bus != 1))
        return nullptr;
    auto* track = bus == 0 ? busReturnTrack0 : busReturnTrack1;
    return trackIsStillInEdit (edit.get(), track) ? track : nullptr;
}

void OrvelProject::setBusReturnGainDb (int bus, float decibels)
{
    auto* track = getBusReturnTrack (bus);
    if (track == nullptr)
        return;
    for (auto* plugin : track->getPluginList())
        if (auto* volume = dynamic_cast<engine::VolumeAndPanPlugin*> (plugin))
        {
            // The parameter holds a fader position, not decibels, so the value goes through the
            // fader law first. The return after it leaves later volume plug-ins on the track
            // untouched.
            volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition (decibels), juce::dontSendNotification);
            return;
        }
}

void OrvelProject::setBusReturnMute (int bus, bool muted)
{
    if (auto* track = getBusReturnTrack (bus))
        track->setMute (muted);
}

//==============================================================================
juce::String OrvelProject::getGenericOutputPairName (int pair)
{
    if (pair <= 0)
        return "Main";
    // Channels are counted from 1 for display: pair 1 gives "Out 3/4" and pair 3 gives "Out 7/8".
    return "Out " + juce::String (2 * pair + 1) + "/" + juce::String (2 * pair + 2);
}

juce::String OrvelProject::getOutputPairName (int pair) const
{
    if (pair <= 0)
        return "Main mix (mastered)";
    // The device's own name is preferred. A pair that is out of range or has no device at present
    // still gets the generic name, so a stored choice can be shown while its device is absent.
    if (pair <= maxOutputPair)
        if (auto* device = findDeviceOfPair (engine.getDeviceManager(), pair))
            return device->getName();
    return getGenericOutputPairName (pair);
}

bool OrvelProject::isOutputPairAvailable (int pair) const
{
    if (pair == 0)
        return true;
    if (pair < 0 || pair > maxOutputPair)
        return false;
    // Available means that the device is listed, even if it is disabled or its channels are
    // closed; setNodeOutputPair() opens them when the pair is chosen. getOutputDeviceForPair() is
    // the stricter test used for routing.
    return findDeviceOfPair (engine.getDeviceManager(), pair) != nullptr;
}

bool OrvelProject::hasExtraOutputPairs() const
{
    return findDeviceOfPair (engine.getDeviceManager(), 1) != nullptr;
}

// Returns a device only when the pair can be played to directly as things stand. Null covers pair
// 0, pairs above the limit, and missing, disabled or closed devices, and tells
// routeTrackToOutput() to use the main mix.
engine::WaveOutputDevice* OrvelProject::getOutputDeviceForPair (int pair) const
{
    if (pair <= 0 || pair > maxOutputPair)
        return nullptr;

    auto& dm = engine.getDeviceManager();
    auto* device = findDeviceOfPair (dm, pair);
    // The default device is refused because "~Master" plays there; a track sent to it directly
    // would bypass the mastering chain.
    if (device == nullptr || device == dm.getDefaultWaveOutputDevice() || ! device->isEnabled())
        return nullptr;

    // With no open audio device the channel check is skipped. Otherwise both channels must be
    // active; a bit beyond the end of the set reads as false, so a channel the device lacks counts
    // as closed.
    if (auto* audioDevice = dm.getAudioDeviceManager().getCurrentAudioDevice())
    {
        const auto active = audioDevice->getActiveOutputChannels();
        if (! active[device->getLeftChannel()] || ! active[device->getRightChannel()])
            return nullptr;
    }
    return device;
}

void OrvelProject::openOutputChannelsUpToPair (int pair)
{
    if (pair < 1)
        return;

    auto& dm = engine.getDeviceManager();
    auto& juceManager = dm.getAudioDeviceManager();
    auto* device = juceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    const int numOutputs = device->getOutputChannelNames().size();
    auto setup = juceManager.getAudioDeviceSetup();

    auto channels = setup.outputChannels;
    // Opens channels from 0 through the end of the pair, capped at what the device has: pair 2
    // needs channels 0 to 5, but a four-output device gets 0 to 3. Bits are only ever added, so
    // channels already open stay open.
    channels.setRange (0, std::min (2 * pair + 2, numOutputs), true);
    const int highest = channels.getHighestBit();
    // Fills gaps below the highest open channel. If 0, 1, 6 and 7 were open and pair 1 is asked
    // for, the line above gives 0 to 3 plus 6 and 7, and this one makes it 0 to 7.
    if (highest >= 0)
        channels.setRange (0, highest + 1, true);

    // Applying a setup can restart the audio device, so it is done only when the channel set
    // really changes.
    if (channels != setup.outputChannels)
    {
        // JUCE ignores outputChannels while this flag is set, so it must be cleared for the new
        // set to take effect.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels = channels;
        ORVEL_LOG_INFO ("Multi-out: opening output channels 0..%d on '%s'", channels.getHighestBit(),
                        device->getName().toRawUTF8());
        juceManager.setAudioDeviceSetup (setup, true);
        // The engine's pair list follows the new channel set at once, so the devices of the
        // pairs just opened can be enabled below.
        dm.rebuildWaveDeviceLists();
    }

    // Runs even when the channels were already open, because a pair's device can be disabled on
    // its own. Lower pairs are enabled as well, and pairs without a device are skipped.
    for (int k = 1; k <= std::min (pair, maxOutputPair); ++k)
        if (auto* output = findDeviceOfPair (dm, k); output != nullptr && ! output->isEnabled())
            dm.setWaveOutputDeviceEnabled (output->getDeviceID(), true);
}

//==============================================================================
CompositionNode* OrvelProject::findNodeForTrack (const engine::AudioTrack* track) const
{
    if (track == nullptr)
        return nullptr;
    // An owner id settles the matter: whatever findNode() returns is the answer, and neither the
    // track pointers nor the names are tried after it.
    if (const auto owner = sampleTrackOwner (*track); ! owner.isNull())
        return findNode (owner);

    // The nodes that hold their track first, so that a track is never taken for a node that only
    // shares its name; then the node of the track's name.
    for (const auto& node : nodes)
        if (auto* input = dynamic_cast<const AudioInputNode*> (node.get()); input != nullptr && input->getTrack() == track)
            return node.get();
        else if (auto* plugin = dynamic_cast<const PluginNode*> (node.get()); plugin != nullptr && plugin->getTrack() == track)
            return node.get();
    for (const auto& node : nodes)
        if (dynamic_cast<const AudioInputNode*> (node.get()) == nullptr && dynamic_cast<const PluginNode*> (node.get()) == nullptr
            && node->name == track->getName())
            return node.get();
    return nullptr;
}

// Decides the output in order: the device of the wanted pair, then "~Master", then the default
// device. It replaces whatever output the track had, so tracks meant to stay on another track must
// be kept out beforehand, and it does not rebuild the playback graph.
void OrvelProject::routeTrackToOutput (engine::AudioTrack* track)
{
    if (track == nullptr)
        return;

    int pair = 0;
    if (auto* splitOwner = splitTrackOwner (track))
    {
        const int pluginPair = splitTrackPair (track);
        const auto mapped = splitOwner->pairOutputs.find (pluginPair);
        // The plug-in's main pair follows the node's outputBus; other pairs have their own entry,
        // and no entry means the main mix. With pairOutputs holding 2 -> 3, the split track of
        // plug-in pair 2 goes to device pair 3 and that of pair 1 to "~Master".
        pair = pluginPair <= 0 ? splitOwner->outputBus : (mapped != splitOwner->pairOutputs.end() ? mapped->second : 0);
    }
    else if (auto* owner = findNodeForTrack (track))
    {
        pair = owner->outputBus;
    }

    if (auto* device = getOutputDeviceForPair (pair))
    {
        // The output is stored by device id, not by the name shown to the user.
        track->getOutput().setOutputByName (device->getDeviceID());
        return;
    }

    // The node keeps its chosen pair although the track falls back, so refreshOutputPairRouting()
    // can move the track to its device once that is usable.
    if (pair > 0)
        ORVEL_LOG_INFO ("Multi-out: output pair %d (%s) is not available; '%s' plays through the main mix", pair,
                        getGenericOutputPairName (pair).toRawUTF8(), track->getName().toRawUTF8());

    auto* master = getMasterTrack();
    // The master must not feed itself, so it takes the default device, as does a track when there
    // is no master.
    if (master != nullptr && master != track)
        track->getOutput().setOutputToTrack (master);
    else
        track->getOutput().setOutputToDefaultDevice (true);
}

void OrvelProject::routeTrackToTrack (engine::AudioTrack* source, engine::AudioTrack* destination)
{
    if (source != nullptr && destination != nullptr && source != destination)
        source->getOutput().setOutputToTrack (destination);
}

// True when the track plays into another track that is not the master. Pair routing leaves such
// tracks alone, since rerouting would cut that link; a track on a device or on "~Master" gives
// false.
bool OrvelProject::feedsNonMasterTrack (const engine::AudioTrack& track) const
{
    auto* destination = track.getOutput().getDestinationTrack();
    return destination != nullptr && destination->getName() != masterTrackName;
}

void OrvelProject::setNodeOutputPair (CompositionNode* node, int pair)
{
    if (node == nullptr || pair == node->outputBus)
        return;

    node->outputBus = std::max (pair, 0);

    // Must come before routeTrackToOutput(), which accepts a pair only when its device is enabled
    // and its channels are open.
    if (node->outputBus > 0)
        openOutputChannelsUpToPair (node->outputBus);
    // Sends that follow the output go silent off the main mix and come back on it.
    reapplyBusSendLevels (node);

    auto* track = findTrackForNode (node);
    // The new pair is already stored at this point. A track that feeds another track keeps that
    // link, and the pair counts the next time the track is routed.
    if (track == nullptr || feedsNonMasterTrack (*track))
        return;

    routeTrackToOutput (track);
    rebuildPlaybackGraph();
}

// pluginPair is a stereo output of the plug-in, devicePair the hardware pair it should play to.
// Plug-in pair 0 is the node's main output and is handled as the node's own setting.
void OrvelProject::setPluginOutputPairRouting (CompositionNode* node, int pluginPair, int devicePair)
{
    if (node == nullptr)
        return;
    if (pluginPair <= 0)
    {
        setNodeOutputPair (node, devicePair);
        return;
    }

    auto* plugin = dynamic_cast<PluginNode*> (node);
    if (plugin == nullptr)
        return;

    // The main mix is stored as no entry at all, so a missing entry compares as 0 and choosing 0
    // erases it.
    const auto found = plugin->pairOutputs.find (pluginPair);
    const int current = found != plugin->pairOutputs.end() ? found->second : 0;
    if (current == devicePair)
        return;

    if (devicePair > 0)
        plugin->pairOutputs[pluginPair] = devicePair;
    else
        plugin->pairOutputs.erase (pluginPair);

    if (devicePair > 0)
        openOutputChannelsUpToPair (devicePair);

    auto* split = findSplitTrack (plugin, pluginPair);
    // The split track need not exist yet; the mapping is kept and is read when such a track is
    // routed.
    if (split == nullptr || feedsNonMasterTrack (*split))
        return;

    routeTrackToOutput (split);
    rebuildPlaybackGraph();
}

void OrvelProject::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The list of scanned plug-ins: nodes whose plug-in a scan has just found load it.
    if (source == &engine.getPluginManager().knownPluginList)
    {
        const auto started = reloadFoundHostedPlugins();
        if (! started.empty() && onHostedPluginsFound != nullptr)
            onHostedPluginsFound (started);
        return;
    }
    // Every source other than the plug-in list is treated as a change in the output devices.
    refreshOutputPairRouting();
}

void OrvelProject::refreshOutputPairRouting()
{
    if (edit == nullptr)
        return;

    bool changed = false;
    for (auto* track : edit->getAudioTracks())
    {
        if (track->getName() == masterTrackName || feedsNonMasterTrack (*track))
            continue;

        // Tracks on a device pair follow their device; tracks on the main mix stay. A split
        // track's pair is its mapped device pair, or its owner's for the plug-in's main pair.
        bool onDevicePair = false;
        if (auto* splitOwner = splitTrackOwner (track))
        {
            const int pluginPair = splitTrackPair (track);
            const auto mapped = splitOwner->pairOutputs.find (pluginPair);
            onDevicePair = pluginPair <= 0 ? splitOwner->outputBus > 0
                                           : mapped != splitOwner->pairOutputs.end() && mapped->second > 0;
        }
        else if (auto* owner = findNodeForTrack (track))
        {
            onDevicePair = owner->outputBus > 0;
        }

        if (! onDevicePair)
            continue;

        const auto before = track->getOutput().getOutputName();
        routeTrackToOutput (track);
        if (track->getOutput().getOutputName() != before)
            ORVEL_LOG_INFO ("Multi-out: '%s' now plays to %s", track->getName().toRawUTF8(),
                            track->getOutput().getDescriptiveOutputName().toRawUTF8());
        // Set even when the output name stays the same, so the graph is rebuilt whenever a track
        // is on a device pair; the name comparison serves the log alone.
        changed = true;
    }

    if (changed)
        rebuildPlaybackGraph();
}

void OrvelProject::repairMainMixOutputsAfterLoad()
{
    auto* master = getMasterTrack();
    if (edit == nullptr || master == nullptr)
        return;

    for (auto* track : edit->getAudioTracks())
    {
        auto& output = track->getOutput();
        // Tracks that feed another track or play to a named device are already where they were
        // put. What remains plays to the default device and so misses the mastering chain.
        if (track == master || output.feedsTrack() || ! output.outputsToDefaultDevice())
            continue;

        // Only tracks the routing rules send to the main mix: a split track of a Plugin node, or
        // the track of a Plugin node (not a MIDI effect's) or Audio Input node whose audio reaches
        // the Mixer. Tracks nobody owns are left alone.
        CompositionNode* owner = splitTrackOwner (track);
        if (owner == nullptr)
        {
            for (const auto& node : nodes)
            {
                const auto* plugin = dynamic_cast<const PluginNode*> (node.get());
                const auto* input = dynamic_cast<const AudioInputNode*> (node.get());
                if ((plugin != nullptr && ! plugin->midiEffect && plugin->getTrack() == track)
                    || (input != nullptr && input->getTrack() == track))
                {
                    owner = node.get();
                    break;
                }
            }
            // This test applies to tracks matched through the nodes; a split track with an owner
            // is rerouted without asking whether it reaches the Mixer.
            if (owner == nullptr || ! reachesMixer (owner, 0))
                continue;
        }

        routeTrackToOutput (track);
        if (! output.outputsToDefaultDevice())
            ORVEL_LOG_INFO ("OrvelProject::repairMainMixOutputsAfterLoad: '%s' played to the audio device past %s; "
                            "now plays to %s",
                            track->getName().toRawUTF8(), masterTrackName.toRawUTF8(),
                            output.getDescriptiveOutputName().toRawUTF8());
    }
}

void OrvelProject::rerouteLegacyOutputDevices()
{
    if (edit == nullptr)
        return;

    for (auto* track : edit->getAudioTracks())
    {
        auto& output = track->getOutput();
        if (output.feedsTrack() || output.resolvesToDevice())
            continue;

        const auto stored = output.getOutputName();
        // Only unresolved ids with this prefix are rerouted. Other names that do not resolve are
        // kept, so the stored choice is not lost.
        if (stored.startsWith ("out_"))
        {
            ORVEL_LOG_INFO ("Re-routing '%s' from pre-3.5 output device id %s", track->getName().toRawUTF8(),
                            stored.toRawUTF8());
            routeTrackToOutput (track);
        }
    }
}

} // namespace orvel
