/*
 * Places the plug-ins that carry the song on the edit's tracks: a MIDI input for each plug-in node
 * and one for the whole project, MIDI and audio playback for each part, and a track of its own for
 * each part that ends in a MIDI output. prepareSongRouting runs the pass in that order and
 * finishes with preparePlayback. It can be repeated: the maps in Impl and the role stored in each
 * plug-in's state let the ensure methods reuse what is there, and a plug-in that is on the wrong
 * track is removed and set up again on the right one.
 */
#include "song/controller/SongControllerImpl.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "song/automation/SongBridgeProject.h"
#include "song/controller/SongControllerProject.h"
#include "song/playback/SongMidiOutputPlugin.h"

#include <set>

namespace orvel::song
{
namespace
{
// Property names in a plug-in's state. They are written when a plug-in is made; later passes
// recognise it by its role and, for inputs, by its node id.
const juce::Identifier routingRoleKey ("songRole");
const juce::Identifier routingPartKey ("songPart");
const juce::Identifier routingInputNodeKey ("songInputNode");

/** The role a song playback plug-in plays; a plug-in without one plays a part's MIDI. */
juce::String getRoutingRole (const engine::Plugin& plugin)
{
    return plugin.state.getProperty (routingRoleKey, "midi").toString();
}

SongPlaybackPlugin* asRoutedSongPlugin (engine::Plugin* plugin) { return dynamic_cast<SongPlaybackPlugin*> (plugin); }

// Null when the cache makes no plug-in or one of another type; callers check for it. The counted
// pointer keeps the new plug-in alive until it is inserted into a track.
juce::ReferenceCountedObjectPtr<SongPlaybackPlugin> createRoutedSongPlugin (engine::Edit& edit)
{
    auto made = edit.getPluginCache().createNewPlugin (SongPlaybackPlugin::xmlTypeName);
    return juce::ReferenceCountedObjectPtr<SongPlaybackPlugin> (asRoutedSongPlugin (made.get()));
}

// The one text form of an id, used both when a property is written and when it is compared, and in
// the names of the MIDI tracks.
juce::String routingIdText (const juce::Uuid& id) { return id.toString(); }

/** Where a part's MIDI plays on a track that carries no hosted plug-in: after the first Granular
    or Slicer engine (they are driven by the notes), else first. */
int routingIndexAfterSampleEngine (const engine::AudioTrack& track)
{
    // With a Granular engine at index 1 the result is 2. Only the first such engine counts.
    const auto& list = track.getPluginList();
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<GranularPlugin*> (list[i]) != nullptr || dynamic_cast<SlicerPlugin*> (list[i]) != nullptr)
            return i + 1;
    return 0;
}

engine::AudioTrack* findRoutingTrackNamed (engine::Edit& edit, const juce::String& name)
{
    for (auto* track : edit.getAudioTracks())
        if (track->getName() == name)
            return track;
    return nullptr;
}
} // namespace

//==============================================================================
void SongController::Impl::prepareSongRouting()
{
    // A take needs the routing although the song is off: startRecordToSong clears document.enabled
    // before it calls this.
    if (! document.enabled && ! recordingToSong)
        return;

    auto* edit = bridgeProject->getEdit();
    if (edit == nullptr)
        return;

    ++routingPassCount;

    // 1. The song MIDI input of every plug-in node, and the project-wide one.
    std::vector<CompositionNode*> nodes;
    {
        const juce::ScopedLock lock (project->getGraphLock());
        nodes = project->getNodes();
    }

    // The ids whose input belongs to this pass. An entry of songInputPlugins that is not named
    // here is removed further down, for example when its node is gone or no longer has a track.
    std::set<juce::Uuid> named;
    for (auto* node : nodes)
    {
        if (node->getNodeType() != toInt (NodeType::plugin))
            continue;
        if (auto* track = project->findTrackForNode (node))
        {
            ensureSongInputPlugin (node->getId(), track);
            named.insert (node->getId());
        }
    }
    // The null id is the key of the project-wide input, which sits on the first audio track.
    // Without any track the call removes the old input and makes none.
    ensureSongInputPlugin (juce::Uuid::null(), project->getFirstAudioTrack());
    named.insert (juce::Uuid::null());

    for (auto it = songInputPlugins.begin(); it != songInputPlugins.end();)
    {
        if (named.count (it->first) > 0)
        {
            ++it;
            continue;
        }
        // The project lets go of the queue before the plug-in that supplied it leaves the track.
        // erase returns the next entry, which keeps the loop valid.
        project->setSongPluginInputQueue (it->first, nullptr);
        it->second->deleteFromParent();
        it = songInputPlugins.erase (it);
    }

    // 2. A run of input plug-ins at the front of a track passes flush marks on, except its last.
    std::set<engine::AudioTrack*> inputTracks;
    for (const auto& [nodeId, plugin] : songInputPlugins)
        if (auto* track = plugin->getOwnerTrack())
            inputTracks.insert (track);

    for (auto* track : inputTracks)
    {
        // For a track that holds input A, input B and then an instrument, A ends with chainedInput
        // true and B with false. The walk stops at the first plug-in that is not an input, so the
        // inputs have to lead the track.
        SongPlaybackPlugin* last = nullptr;
        for (auto* plugin : track->getPluginList())
        {
            auto* songPlugin = asRoutedSongPlugin (plugin);
            if (songPlugin == nullptr || getRoutingRole (*songPlugin) != "input")
                break;
            songPlugin->chainedInput.store (true);
            last = songPlugin;
        }
        if (last != nullptr)
            last->chainedInput.store (false);
    }

    // 3. Every part's playback plug-ins on its endpoint's track.
    for (const auto& part : document.parts)
    {
        CompositionNode* node = nullptr;
        for (auto* candidate : nodes)
            if (candidate->getId() == part.endpointNodeId)
                node = candidate;
        if (node == nullptr)
            continue;

        const bool midiOutput = node->getNodeType() == toInt (NodeType::midiOutput);
        engine::AudioTrack* track = nullptr;

        if (midiOutput)
        {
            // The track is looked for in three steps: the remembered one if the edit still
            // contains it, then one with this name, then a new one. The containsTrack check
            // matters because the remembered pointer may belong to a track that has been removed.
            // The part id in the name is what lets a track be found when the map has no entry for
            // it.
            const auto name = "~Song MIDI " + routingIdText (part.id);
            if (auto found = songMidiTracks.find (part.id); found != songMidiTracks.end() && edit->containsTrack (found->second))
                track = found->second;
            if (track == nullptr)
                track = findRoutingTrackNamed (*edit, name);
            if (track == nullptr)
            {
                track = edit->insertNewAudioTrack();
                if (track != nullptr)
                {
                    track->setName (name);
                    project->routeTrackToOutput (track);
                }
            }
            if (track != nullptr)
            {
                songMidiTracks[part.id] = track;
                track->setMute (false);
            }
        }
        else
        {
            track = project->findTrackForNode (node);
        }

        if (track == nullptr)
            continue;

        if (auto* pluginNode = dynamic_cast<PluginNode*> (node); pluginNode != nullptr && ! midiOutput)
        {
            // MIDI just before the instrument, its audio just after it.
            const int before = track->getPluginList().indexOf (pluginNode->getPlugin());
            // indexOf gives -1 when the instrument is not on this track, and max turns that into
            // the front of the list.
            ensurePartPlaybackPlugin (part, *track, partPlaybackPlugins, "midi", std::max (before, 0));
            // The index is read again because inserting the MIDI plug-in moves the instrument.
            // With the instrument at 2, MIDI goes in at 2, the instrument moves to 3 and the audio
            // plug-in goes in at 4. With the old index the audio would land in front of the
            // instrument.
            const int after = track->getPluginList().indexOf (pluginNode->getPlugin());
            ensurePartPlaybackPlugin (part, *track, partAudioPlugins, "audio", after >= 0 ? after + 1 : 0);
        }
        else
        {
            ensurePartPlaybackPlugin (part, *track, partPlaybackPlugins, "midi", routingIndexAfterSampleEngine (*track));
        }

        if (midiOutput)
        {
            juce::ReferenceCountedObjectPtr<SongMidiOutputPlugin> output (
                track->getPluginList().findFirstPluginOfType<SongMidiOutputPlugin>());

            if (output == nullptr)
            {
                auto made = edit->getPluginCache().createNewPlugin (SongMidiOutputPlugin::xmlTypeName);
                output = dynamic_cast<SongMidiOutputPlugin*> (made.get());
                if (output != nullptr)
                {
                    const auto midi = partPlaybackPlugins.find (part.id);
                    // The output goes right behind the part's MIDI plug-in, so that the notes pass
                    // through it. If that plug-in is missing from the list, -1 + 1 puts the output
                    // at the front.
                    const int after = midi != partPlaybackPlugins.end() ? track->getPluginList().indexOf (midi->second.get()) + 1 : 0;
                    track->getPluginList().insertPlugin (output.get(), after);
                }
            }
            if (output != nullptr)
            {
                // Set on every pass, so a reused output plug-in follows the node the part ends in
                // now.
                output->setOutputNode (dynamic_cast<MidiOutputNode*> (node));
                midiOutputPlugins[part.id] = output.get();
            }
            project->setSongMidiOutputTrack (node->getId(), track);
        }
    }

    // 4.
    preparePlayback (false);
}

// Makes sure that the node's input plug-in is on the given track and hands its queue to the
// project. It reuses a matching plug-in from the track before it makes a new one; a null track
// only removes the old input.
void SongController::Impl::ensureSongInputPlugin (const juce::Uuid& nodeId, engine::AudioTrack* track)
{
    const auto handOverQueue = [this, &nodeId] (std::shared_ptr<SongMidiInputQueue> queue)
    {
        if (nodeId.isNull())
            project->setSongMidiInputQueue (std::move (queue));
        else
            project->setSongPluginInputQueue (nodeId, std::move (queue));
    };

    // Also true for a null track while the plug-in still has an owner. As in the sweep of
    // prepareSongRouting, the queue is detached before the plug-in is removed.
    if (auto existing = songInputPlugins.find (nodeId);
        existing != songInputPlugins.end() && existing->second->getOwnerTrack() != track)
    {
        handOverQueue (nullptr);
        existing->second->deleteFromParent();
        songInputPlugins.erase (existing);
    }

    if (track == nullptr)
        return;

    auto& list = track->getPluginList();
    juce::ReferenceCountedObjectPtr<SongPlaybackPlugin> input;
    // The search goes by role and node id in the plug-in state, not by the map, so an input
    // already on the track is taken over even when songInputPlugins does not know it.
    for (int i = 0; i < list.size() && input == nullptr; ++i)
    {
        auto* songPlugin = asRoutedSongPlugin (list[i]);
        if (songPlugin != nullptr && getRoutingRole (*songPlugin) == "input"
            && songPlugin->state.getProperty (routingInputNodeKey).toString() == routingIdText (nodeId))
        {
            input = songPlugin;
            // Input plug-ins lead their track: one behind anything else moves to the front.
            for (int j = 0; j < i; ++j)
            {
                // Only something other than an input in front causes the move: behind an equaliser
                // the plug-in goes to index 0, behind another input it stays. Otherwise the inputs
                // of one track would change places on each pass.
                auto* before = asRoutedSongPlugin (list[j]);
                if (before == nullptr || getRoutingRole (*before) != "input")
                {
                    list.insertPlugin (input.get(), 0);
                    break;
                }
            }
        }
    }

    if (input == nullptr)
    {
        if (auto* edit = bridgeProject->getEdit())
            input = createRoutedSongPlugin (*edit);
        if (input == nullptr)
        {
            statusText = "Could not prepare Song MIDI input";
            ORVEL_LOG_WARN ("Could not prepare the song MIDI input of a track");
            return;
        }
        // Without these two properties the search above would not recognise the plug-in on the
        // next pass and would add another.
        input->state.setProperty (routingRoleKey, "input", nullptr);
        input->state.setProperty (routingInputNodeKey, routingIdText (nodeId), nullptr);
        list.insertPlugin (input.get(), 0);
    }

    input->active.store (false);
    songInputPlugins[nodeId] = input.get();
    handOverQueue (input->getMidiInputQueue());
}

// Makes sure that the map has a plug-in of this role for the part on the given track. The index
// counts only for a newly made plug-in; one that is reused keeps its place. A part on a plug-in
// node gets two calls, one for each role and map.
void SongController::Impl::ensurePartPlaybackPlugin (const SongPart& part, engine::AudioTrack& track,
                                                     std::map<juce::Uuid, juce::ReferenceCountedObjectPtr<SongPlaybackPlugin>>& map,
                                                     const juce::String& role, int index)
{
    if (auto existing = map.find (part.id); existing != map.end())
    {
        if (existing->second->getOwnerTrack() == &track)
            return;
        // The endpoint now plays on another track: the old plug-in is silenced and removed, and
        // the search below starts afresh on the new track.
        existing->second->active.store (false);
        existing->second->deleteFromParent();
        map.erase (existing);
    }

    for (auto* plugin : track.getPluginList())
    {
        if (auto* songPlugin = asRoutedSongPlugin (plugin); songPlugin != nullptr && getRoutingRole (*songPlugin) == role)
        {
            map[part.id] = songPlugin;
            return;
        }
    }

    juce::ReferenceCountedObjectPtr<SongPlaybackPlugin> made;
    if (auto* edit = bridgeProject->getEdit())
        made = createRoutedSongPlugin (*edit);
    // The part stays out of the map and the pass goes on with the others, so code that reads the
    // map must expect parts without an entry.
    if (made == nullptr)
    {
        statusText = "Could not prepare playback for " + part.name;
        ORVEL_LOG_WARN ("Could not prepare the song playback of part '%s'", part.name.toRawUTF8());
        return;
    }

    made->state.setProperty (routingRoleKey, role, nullptr);
    made->state.setProperty (routingPartKey, routingIdText (part.id), nullptr);
    track.getPluginList().insertPlugin (made.get(), index);
    map[part.id] = made;
}

} // namespace orvel::song
