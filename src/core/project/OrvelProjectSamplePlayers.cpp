// Slicer and Granular nodes in the engine: each has an audio track of its own, named after the
// node and marked with its id, whose first plug-in is its player. The player gets the node's audio
// as immutable snapshots and its notes from the note router, which finds it in the project's
// player table. A track is muted until the node has a cable, then plays into the first effect its
// cables lead to, or to its output. The marks every sample node's tracks carry are kept here too.

#include "core/project/OrvelProject.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"

#include <cmath>

namespace orvel
{

namespace
{
// Both keys are properties on the engine track's own state tree, written together by
// markSampleTrack. The first holds the owning node's id as text, the second a lane number. A track
// lacking the first key is treated as unmarked and matched by name instead, so renaming either key
// would send every marked track down that path.
const juce::Identifier sampleNodeKey ("orvelSampleNode"), sampleLaneKey ("orvelSampleLane");

// Returns the first plug-in of the asked type in list order, or null when the track has none. The
// plug-in stays owned by the track, so the pointer must not outlive it.
template <typename PlayerClass>
PlayerClass* firstPlayerOn (const engine::AudioTrack& track)
{
    for (auto* plugin : track.getPluginList())
        if (auto* player = dynamic_cast<PlayerClass*> (plugin))
            return player;
    return nullptr;
}

// Takes the first match in the edit's track order, which is enough for Slicer and Granular nodes
// because wiring gives each a single track. A Waveform can own several lane tracks and would get
// just one of them.
engine::AudioTrack* firstOwnTrack (engine::Edit& edit, const CompositionNode& node)
{
    for (auto* track : edit.getAudioTracks())
        if (OrvelProject::isSampleTrackOf (*track, node))
            return track;
    return nullptr;
}

/** Appends an audio track named after the node and marked as its own, with a new player of that
    type at its head. */
engine::AudioTrack* appendPlayerTrack (engine::Edit& edit, const CompositionNode& node, const char* playerType)
{
    auto* track = edit.insertNewAudioTrack();
    // Null reaches the caller, which reports it as the track limit.
    if (track == nullptr)
        return nullptr;

    track->setName (node.name);
    // Marked at once, so later lookups go by id: renaming the node, or giving two nodes the same
    // name, does not change which track belongs to which.
    OrvelProject::markSampleTrack (*track, node, 0);
    // If no player can be created the bare track is still returned, so callers look the player up
    // again and stop when there is none.
    if (auto player = edit.getPluginCache().createNewPlugin (playerType))
        track->getPluginList().insertPlugin (player, 0);
    return track;
}

/** A node parameter's value with its modulation, within the parameter's range. */
void storeEffectiveParameter (const CompositionNode& node, const char* parameterId, void (GranularPlugin::*setter) (float) noexcept,
                              GranularPlugin& player)
{
    // An id the node has no parameter for leaves the player's own value untouched.
    if (auto* parameter = node.findParameter (parameterId))
    {
        // Modulation can yield a NaN or an infinity, which must not reach the audio code: the
        // parameter's default replaces it, while a finite value such as 0.5 passes unchanged.
        const float value = parameter->getEffectiveValue();
        (player.*setter) (std::isfinite (value) ? value : parameter->defaultValue);
    }
}
} // namespace

//==============================================================================
bool OrvelProject::isSampleSource (const CompositionNode& node)
{
    return dynamic_cast<const Waveform*> (&node) != nullptr || dynamic_cast<const Slicer*> (&node) != nullptr
        || dynamic_cast<const Granular*> (&node) != nullptr;
}

// Both properties are set without an undo manager, so marking a track adds no undo step of its
// own.
void OrvelProject::markSampleTrack (engine::AudioTrack& track, const CompositionNode& owner, int lane)
{
    track.state.setProperty (sampleNodeKey, owner.getIdText(), nullptr);
    track.state.setProperty (sampleLaneKey, lane, nullptr);
}

// A null id means the track carries no mark. Callers test for that before falling back to names,
// as the removal of stale tracks does.
juce::Uuid OrvelProject::sampleTrackOwner (const engine::AudioTrack& track)
{
    const auto text = track.state[sampleNodeKey].toString();
    return text.isEmpty() ? juce::Uuid::null() : juce::Uuid (text);
}

bool OrvelProject::isSampleTrackOf (const engine::AudioTrack& track, const CompositionNode& node)
{
    // The mark settles the question alone. A track marked for another node is refused even when
    // its name equals this node's.
    if (track.state.hasProperty (sampleNodeKey))
        return sampleTrackOwner (track) == node.getId();

    // An unmarked track, saved before tracks carried their owner: found as it was then, by name.
    if (dynamic_cast<const Waveform*> (&node) != nullptr)
        return isWaveformTrack (track, node.name);
    // For an unmarked track the name is not enough, since a plug-in's track may share it: it must
    // also hold the kind of player this node uses.
    if (track.getName() != node.name)
        return false;
    if (dynamic_cast<const Slicer*> (&node) != nullptr)
        return firstPlayerOn<SlicerPlugin> (track) != nullptr;
    if (dynamic_cast<const Granular*> (&node) != nullptr)
        return firstPlayerOn<GranularPlugin> (track) != nullptr;
    return false;
}

// Returns a lane from 0 to Waveform::numLanes - 1, or -1 when the node is no Waveform, the track
// is not its own, or the stored lane is out of range.
int OrvelProject::waveformLaneOf (const engine::AudioTrack& track, const CompositionNode& node)
{
    const auto* waveform = dynamic_cast<const Waveform*> (&node);
    if (waveform == nullptr || ! isSampleTrackOf (track, node))
        return -1;
    if (track.state.hasProperty (sampleLaneKey))
    {
        const int lane = track.state[sampleLaneKey];
        // A stored lane is not second-guessed by name: with a lane equal to numLanes the answer is
        // -1, even if the track's name would have given a valid one.
        return juce::isPositiveAndBelow (lane, Waveform::numLanes) ? lane : -1;
    }
    // Unmarked tracks have just their name to tell the lane, and how it is read depends on whether
    // the node's output routing is 1.
    return waveformLaneOfTrack (track.getName(), node.name, waveform->outputRouting == 1);
}

//==============================================================================
engine::Plugin* OrvelProject::findSamplePlayer (const juce::Uuid& nodeId) const
{
    // Takes no lock, while the table is changed under the graph lock: a caller on another thread
    // has to hold that lock for as long as it uses the result. The pointer is borrowed from the
    // table's reference.
    const auto found = samplePlayers.find (nodeId);
    return found != samplePlayers.end() ? found->second.get() : nullptr;
}

// Registers a node's player in place of any earlier one; a null player removes the entry.
void OrvelProject::setSamplePlayer (const juce::Uuid& nodeId, engine::Plugin::Ptr player)
{
    // Declared outside the locked block so that the table's reference to the old player is dropped
    // after the lock is released. If it is the last one, the plug-in's destruction does not hold
    // up threads waiting for the graph.
    engine::Plugin::Ptr replaced;
    {
        const juce::ScopedLock lock (getGraphLock());
        // Indexing creates an empty entry for an unknown id, which is why a null player has to be
        // erased again below.
        auto& slot = samplePlayers[nodeId];
        replaced = std::move (slot);
        slot = std::move (player);
        if (slot == nullptr)
            samplePlayers.erase (nodeId);
        // The routing table picks the new player up at its next build.
        routingGeneration.fetch_add (1);
    }
    markGranularBindingsDirty();
}

// Removes the node's tracks that hold a player of the given kind, in three stages: collect the
// tracks, let go of their players under the graph lock, then delete the tracks. The order matters,
// as deleting first would leave the table and bindings pointing at players whose track is gone.
void OrvelProject::deleteSamplePlayerTracks (const CompositionNode& node, bool granular)
{
    if (edit == nullptr)
        return;

    const auto holdsPlayer = [granular] (engine::AudioTrack& track)
    {
        // Ownership alone does not tell the player's kind, so this keeps a Slicer's unwiring from
        // deleting a track that holds only a Granular player, and the reverse.
        return granular ? firstPlayerOn<GranularPlugin> (track) != nullptr : firstPlayerOn<SlicerPlugin> (track) != nullptr;
    };

    juce::Array<engine::AudioTrack*> doomed;
    const auto tracks = edit->getAudioTracks();
    for (int i = tracks.size(); --i >= 0;)
        if (isSampleTrackOf (*tracks[i], node) && holdsPlayer (*tracks[i]))
            doomed.add (tracks[i]);
    // With no track to delete, the table, the router and the modulation bindings stay as they are.
    if (doomed.isEmpty())
        return;

    // Nothing on the clock thread may reach these players once their tracks go: the routing
    // table and the modulation bindings let go of them under the graph lock first.
    juce::Array<engine::Plugin::Ptr> released;
    {
        const juce::ScopedLock lock (getGraphLock());
        for (auto entry = samplePlayers.begin(); entry != samplePlayers.end();)
        {
            // Entries are chosen by the track their player sits on, not by node id. Those whose
            // player is null or on no track go too, so stale entries left by other nodes are swept
            // out in the same pass.
            auto* owner = entry->second != nullptr ? entry->second->getOwnerTrack() : nullptr;
            if (owner == nullptr || doomed.contains (owner))
            {
                // The references live on in this array until the method returns, so no player is
                // destroyed under the lock or before its track has been deleted.
                released.add (std::move (entry->second));
                // Erasing invalidates the iterator, so the walk continues from the one erase
                // returns.
                entry = samplePlayers.erase (entry);
            }
            else
            {
                ++entry;
            }
        }
        router.clear();
        if (modulationGlue != nullptr)
            modulationGlue->forgetBindings();
        routingGeneration.fetch_add (1);
    }
    markGranularBindingsDirty();

    for (auto* track : doomed)
    {
        // Has to come before the deletion, while the track pointer is still valid for finding the
        // sidechains it keys.
        clearSidechainsKeyedFromTrack (track);
        edit->deleteTrack (track);
    }
}

//==============================================================================
void OrvelProject::unwireGranular (const CompositionNode& node)
{
    markGraphChanged();
    deleteSamplePlayerTracks (node, true);
}

void OrvelProject::unwireSlicer (const CompositionNode& node)
{
    routingGeneration.fetch_add (1);
    deleteSamplePlayerTracks (node, false);
}

// Builds the node's track and player from scratch and leaves the track muted. Unmuting and routing
// are the work of updateGranularRouting, which therefore has to follow, as it does when nodes are
// rewired after a load.
void OrvelProject::wireUpGranular (CompositionNode* node)
{
    markGraphChanged();
    auto* granular = dynamic_cast<Granular*> (node);
    if (granular == nullptr)
        return;

    assignToMasterClock (*granular);
    if (edit == nullptr)
        return;

    // Wiring a node again replaces its track: without this, each call would add another one marked
    // with the same id.
    unwireGranular (*granular);

    auto* track = appendPlayerTrack (*edit, *granular, GranularPlugin::xmlTypeName);
    if (track == nullptr)
    {
        reportTrackLimit (granular->name);
        return;
    }

    // Silent until the node gets a cable.
    track->setMute (true);
    edit->getTransport().ensureContextAllocated (true);

    auto* player = firstPlayerOn<GranularPlugin> (*track);
    if (player == nullptr)
        return;

    player->setAudioSnapshot (loadNodeAudioSnapshot (granular->getSnapshotSlot()));
    // setMode asks the player to cut its grains only when the mode changes.
    player->setMode (granular->granularMode.load());
    player->setEnvelopeType (granular->envelopeType.load());
    // The eight values are pushed once here so that the player starts from the node's settings and
    // current modulation instead of its own initial values.
    storeEffectiveParameter (*granular, "position", &GranularPlugin::setPosition, *player);
    storeEffectiveParameter (*granular, "grainSize", &GranularPlugin::setGrainSize, *player);
    storeEffectiveParameter (*granular, "density", &GranularPlugin::setDensity, *player);
    storeEffectiveParameter (*granular, "scatter", &GranularPlugin::setScatter, *player);
    storeEffectiveParameter (*granular, "pitch", &GranularPlugin::setPitch, *player);
    storeEffectiveParameter (*granular, "panSpread", &GranularPlugin::setPanSpread, *player);
    storeEffectiveParameter (*granular, "reverseProb", &GranularPlugin::setReverseProbability, *player);
    storeEffectiveParameter (*granular, "gain", &GranularPlugin::setGain, *player);
    // Registered last: this makes the player visible to the note router, which should not find it
    // before its audio, mode and parameters are in place.
    setSamplePlayer (granular->getId(), player);

    ORVEL_LOG_INFO ("wireUpGranular: configured GranularPlugin on track '%s', buffer=%d samples",
                    track->getName().toRawUTF8(), granular->getAudioBuffer()->getNumSamples());
}

// Follows the same steps as wireUpGranular, with the audio snapshot as the one thing the player
// needs. The track stays muted until updateSlicerRouting finds a cable.
void OrvelProject::wireUpSlicer (CompositionNode* node)
{
    routingGeneration.fetch_add (1);
    auto* slicer = dynamic_cast<Slicer*> (node);
    if (slicer == nullptr)
        return;

    assignToMasterClock (*slicer);
    if (edit == nullptr)
        return;

    unwireSlicer (*slicer);

    auto* track = appendPlayerTrack (*edit, *slicer, SlicerPlugin::xmlTypeName);
    if (track == nullptr)
    {
        reportTrackLimit (slicer->name);
        return;
    }

    auto* player = firstPlayerOn<SlicerPlugin> (*track);
    if (player == nullptr)
        ORVEL_LOG_ERROR ("wireUpSlicer: no SlicerPlugin found on track '%s' after insertion!", track->getName().toRawUTF8());

    track->setMute (true);
    edit->getTransport().ensureContextAllocated (true);

    // Tested after the mute above, so that a track left without a player is silent as well.
    if (player == nullptr)
        return;

    player->setAudioSnapshot (loadNodeAudioSnapshot (slicer->getSnapshotSlot()));
    setSamplePlayer (slicer->getId(), player);
    ORVEL_LOG_INFO ("wireUpSlicer: configured SlicerPlugin on track '%s', %d slices", track->getName().toRawUTF8(),
                    (int) slicer->getSlices().size());
}

//==============================================================================
namespace
{
/** The routing both sample players share once their player has been fed: muted without cables,
    else into the first effect the cables lead to, or to the output. */
template <typename RouteToTrack, typename RouteToOutput, typename IsSkipped, typename FindNode>
bool routeSamplePlayerTrack (CompositionNode& node, engine::AudioTrack& track, RouteToTrack&& routeToTrack,
                             RouteToOutput&& routeToOutput, IsSkipped&& isSkipped, FindNode&& findTarget)
{
    // False tells the caller to stop, as a muted track needs neither Mixer channels nor fresh
    // audio.
    if (node.getOutputs().empty())
    {
        track.setMute (true);
        return false;
    }

    track.setMute (false);

    for (const auto& c : node.getOutputs())
    {
        // Sidechain keys and MIDI inputs are connections too, but do not decide where the node's
        // main audio goes.
        if (isSkipped (c))
            continue;
        // A target that no longer exists, or is not a plug-in node, gives null here and the search
        // moves on to the next cable. Instrument plug-ins are passed over by the test below.
        auto* effect = dynamic_cast<PluginNode*> (findTarget (c.targetId));
        if (effect == nullptr || ! effect->effect)
            continue;

        // An effect without a track of its own yet: the track plays on the main mix (through
        // "~Master", not straight to the device) until a later update finds the effect's track.
        if (auto* effectTrack = effect->getTrack())
        {
            routeToTrack (&track, effectTrack);
            // The sound now passes through the effect's track, so a mute left on it would silence
            // this node as well.
            effectTrack->setMute (false);
        }
        else
        {
            routeToOutput (&track);
        }
        // A track has one destination, so the first effect wins. With cables to the Mixer, effect
        // A and effect B in that order, the Mixer is passed over, the track goes into A and B is
        // not looked at.
        return true;
    }

    // Reached when no cable leads to an effect, for instance when the node is connected straight
    // to the Mixer.
    routeToOutput (&track);
    return true;
}
} // namespace

// Needs the track wireUpGranular made; without one it logs a warning and changes no routing. Feeds
// the player, routes its track, then brings the Mixer channels up to date.
void OrvelProject::updateGranularRouting (CompositionNode* node)
{
    markGraphChanged();
    auto* granular = dynamic_cast<Granular*> (node);
    if (granular == nullptr || edit == nullptr)
        return;

    auto* track = firstOwnTrack (*edit, *granular);
    if (track == nullptr)
    {
        ORVEL_LOG_WARN ("updateGranularRouting: no track found for '%s'", granular->name.toRawUTF8());
        return;
    }

    auto* player = firstPlayerOn<GranularPlugin> (*track);
    // Fed before routing, because a node without cables returns early below and would otherwise
    // keep its old audio.
    if (player != nullptr)
        player->setAudioSnapshot (loadNodeAudioSnapshot (granular->getSnapshotSlot()));

    if (! routeSamplePlayerTrack (
            *granular, *track, [this] (auto* s, auto* d) { routeTrackToTrack (s, d); },
            [this] (auto* t) { routeTrackToOutput (t); },
            [this] (const NodeConnection& c) { return isSidechainConnection (c) || isMidiInputConnection (c); },
            [this] (const juce::Uuid& id) { return findNode (id); }))
        return;

    // Must follow the routing: it works from the tracks' current outputs, and sends to the output
    // those that feed neither a track nor a device.
    syncMixerChannels();
    edit->getTransport().ensureContextAllocated (true);
    // The snapshot is read from its slot afresh, so one published since the first feed is picked
    // up.
    if (player != nullptr)
        player->setAudioSnapshot (loadNodeAudioSnapshot (granular->getSnapshotSlot()));
}

// The Slicer's counterpart of updateGranularRouting. It differs in feeding the player up front
// only when that player has no slices; otherwise the audio is refreshed at the end, once the node
// is known to have cables.
void OrvelProject::updateSlicerRouting (CompositionNode* node)
{
    auto* slicer = dynamic_cast<Slicer*> (node);
    if (slicer == nullptr || edit == nullptr)
        return;

    auto* track = firstOwnTrack (*edit, *slicer);
    if (track == nullptr)
    {
        ORVEL_LOG_WARN ("updateSlicerRouting: no track found for '%s'", slicer->name.toRawUTF8());
        return;
    }

    auto* player = firstPlayerOn<SlicerPlugin> (*track);
    if (player != nullptr)
    {
        // No slices means the player has nothing to play for a note, so the node's snapshot is
        // handed over again before the track is routed.
        if (player->getNumSlices() == 0)
        {
            ORVEL_LOG_WARN ("updateSlicerRouting: SlicerPlugin on '%s' has 0 slices  -  re-setting audio data",
                            slicer->name.toRawUTF8());
            player->setAudioSnapshot (loadNodeAudioSnapshot (slicer->getSnapshotSlot()));
        }
        ORVEL_LOG_INFO ("updateSlicerRouting: '%s' plugin has %d slices, buffer=%d samples", slicer->name.toRawUTF8(),
                        player->getNumSlices(), slicer->getAudioBuffer()->getNumSamples());
    }

    if (! routeSamplePlayerTrack (
            *slicer, *track, [this] (auto* s, auto* d) { routeTrackToTrack (s, d); },
            [this] (auto* t) { routeTrackToOutput (t); },
            [this] (const NodeConnection& c) { return isSidechainConnection (c) || isMidiInputConnection (c); },
            [this] (const juce::Uuid& id) { return findNode (id); }))
        return;

    syncMixerChannels();
    edit->getTransport().ensureContextAllocated (true);
    // Covers a player that already had slices and so was not fed above: it receives the node's
    // current snapshot here.
    if (player != nullptr)
        player->setAudioSnapshot (loadNodeAudioSnapshot (slicer->getSnapshotSlot()));
}

} // namespace orvel
