#include "core/project/OrvelProject.h"

#include "core/control/MidiCCBindingManager.h"
#include "core/control/OscService.h"
#include "core/project/file/ProjectFileLimits.h"

#include "audio/MidiTapPlugin.h"
#include "composition/sources/Generator.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/nodes/PluginNode.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/TempoModTarget.h"
#include "composition/sources/Rhythm.h"
#include "composition/nodes/Sequencer.h"
#include "composition/transformers/Transformer.h"
#include "core/seams/EnvelopeTrigger.h"
#include "core/services/Logger.h"
#include "core/project/OrvelProjectTimers.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "core/project/file/ProjectFilePaths.h"
#include "core/scenes/SceneManager.h"
#include "core/project/playback/ProjectLinkHost.h"
#include "core/project/playback/SectionArrangementPlayer.h"
#include "core/services/UserTempRoot.h"
#include "engine/model/AudioTrack.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/model/EditFileOperations.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/RackInstance.h"
#include "engine/model/RackType.h"
#include "engine/model/RackTypeList.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/SilencingMarker.h"
#include "song/SongArrangement.h"
#include "song/SongMidiInputQueue.h"
#include "song/controller/SongController.h"
#include "song/playback/SongPlaybackPlugin.h"
#include "core/project/ProjectSongControllerAccess.h"

#include <algorithm>

namespace orvel
{

namespace
{
/** True when nothing but the track's own volume-and-pan and level-meter stages is left on it. */
bool holdsOnlyTrackStages (engine::AudioTrack& track)
{
    for (auto* plugin : track.getPluginList())
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) == nullptr
            && dynamic_cast<engine::LevelMeterPlugin*> (plugin) == nullptr)
            return false;
    return true;
}

void deleteTrackIfEmpty (engine::Edit& edit, engine::AudioTrack* track)
{
    if (track != nullptr && edit.containsTrack (track) && holdsOnlyTrackStages (*track))
        edit.deleteTrack (track);
}
} // namespace

//==============================================================================
OrvelProject::OrvelProject (engine::Engine& e)
    : engine (e),
      tempAudioFolder (makeTempAudioFolder())
{
    // The clock hooks drain this project's MIDI taps and drive its MIDI clock outputs unless
    // another MIDI service is installed.
    hosts.midi = &ownMidiPass;
    hosts.conductor = &conductor;
    // The edit's Link session is reached through the project's own Link service.
    linkHost = std::make_unique<ProjectLinkHost> (*this);
    hosts.link = linkHost.get();

    // The project's own modulation matrix serves the clock hooks, note delivery, the project
    // tree and the transport bar until something else is installed in its place.
    modulationMatrix = std::make_unique<ModulationMatrix>();
    modulationGlue = std::make_unique<ProjectModulationGlue> (*this, *modulationMatrix);
    registerTempoModTarget();
    hosts.modulation = modulationGlue.get();
    envelopeTrigger = modulationGlue.get();
    treeSections.modulationMatrix = modulationGlue.get();
    modulationSources = modulationGlue.get();

    // The project's own scenes: its clock hooks advance their transitions, its transport stops
    // them and its file carries them.
    sceneManager = std::make_unique<SceneManager> (*this);
    hosts.scenes = sceneManager.get();
    treeSections.sceneManager = sceneManager.get();

    // The project's own section arrangement: edited under the graph lock, which the clock's
    // steps hold while they read it.
    ownArrangement = std::make_unique<SongArrangement>();
    ownArrangement->setEditLock (&getGraphLock());
    ownArrangement->onChanged = [this] { updateArrangementEndBeat(); };
    songArrangement = ownArrangement.get();
    treeSections.songArrangement = ownArrangement.get();
    arrangementPlayer = std::make_unique<SectionArrangementPlayer> (*this, *ownArrangement);
    hosts.arrangement = arrangementPlayer.get();

    metronome = std::make_unique<Metronome>();
    metronome->setEnabled (false);
    metronome->setGain (Metronome::defaultGain);
    metronome->setTempo (defaultTempo);
    metronome->setBeatsPerBar (std::max (1, clock.getBeatsPerBar()));

    createDefaultEdit();

    // The Song workspace: made once the edit exists; it serves the transport and owns the
    // project's "SongDocument" child.
    songController = std::make_unique<song::SongController> (std::make_shared<ProjectSongControllerAccess> (*this));
    hosts.song = songController.get();
    treeSections.songDocument = songController.get();

    engine.getDeviceManager().addChangeListener (this);
    engine.getPluginManager().knownPluginList.addChangeListener (this);
    installClockHooks();
}

OrvelProject::~OrvelProject()
{
    engine.getPluginManager().knownPluginList.removeChangeListener (this);
    engine.getDeviceManager().removeChangeListener (this);
    stopProjectTimers();
    shutdownPlayback();

    // The song controller goes while everything it reads is still here: its destructor detaches
    // the song's plug-ins, queues and builds from the project, the nodes and the edit. Nothing
    // may reach it afterwards, so the hosts and the file slot forget it first.
    {
        const juce::ScopedLock lock (getGraphLock());
        if (hosts.song == songController.get())
            hosts.song = nullptr;
    }
    if (treeSections.songDocument == songController.get())
        treeSections.songDocument = nullptr;
    songController.reset();

    setLinkMode (0);

    if (edit != nullptr)
    {
        edit->getTransport().stop (false, false, true);
        edit->getTransport().freePlaybackContext();
    }

    // The clock is stopped, so nothing else can reach the nodes any more; the lock is taken all
    // the same so that every node is destroyed the same way.
    {
        const juce::ScopedLock lock (getGraphLock());
        clock.clearNodes();
        destroyAllNodesLocked();
    }

    // Sources listening to track level meters let go of them before the edit goes.
    modulationMatrix->clear();

    releaseCurrentEdit (true);

    if (tempAudioFolder != juce::File() && tempAudioFolder.exists())
        tempAudioFolder.deleteRecursively();
}

juce::File OrvelProject::makeTempAudioFolder()
{
    const auto root = UserTempRoot::get();
    if (root == juce::File())
        return {};

    return root.getChildFile ("orvel_waves").getChildFile ("p_" + juce::Uuid().toString().substring (0, 8));
}

//==============================================================================
CompositionNode* OrvelProject::addNode (std::unique_ptr<CompositionNode> node)
{
    if (node == nullptr)
        return nullptr;

    auto* added = node.get();
    added->nodeMutex = &getGraphLock();
    added->changeCounter = &routingGeneration;
    added->wavesFolder = tempAudioFolder.getFullPathName();

    {
        const juce::ScopedLock lock (getGraphLock());
        if (auto* generator = dynamic_cast<Generator*> (added))
            generator->setConductor (&conductor);
        nodes.push_back (std::move (node));
    }

    registerModTargetsForNode (added);
    if (auto* pluginNode = dynamic_cast<PluginNode*> (added))
        if (dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin()) != nullptr)
            deferredRegisterPluginTargetsWhenReady (added->getId(), pluginTargetAttempts);

    markGraphChanged();
    if (callbackTimer != nullptr)
        callbackTimer->wake(); // a Plugin node's gain and pan, a MIDI output's clock
    return added;
}

CompositionNode* OrvelProject::findNode (const juce::Uuid& id) const
{
    for (const auto& node : nodes)
        if (node->getId() == id)
            return node.get();
    return nullptr;
}

void OrvelProject::markGraphChanged() noexcept
{
    graphChanged.store (true);
    routingGeneration.fetch_add (1);
    markGranularBindingsDirty();
}

void OrvelProject::markGranularBindingsDirty() noexcept
{
    if (modulationGlue != nullptr)
        modulationGlue->markGranularBindingsDirty();
}

void OrvelProject::clearSinksAndCallbacks (CompositionNode& node)
{
    if (auto* pattern = dynamic_cast<Pattern*> (&node))
        pattern->onNoteEvent = nullptr;
    else if (auto* rhythm = dynamic_cast<Rhythm*> (&node))
        rhythm->onNoteEvent = nullptr;
    else if (auto* generator = dynamic_cast<Generator*> (&node))
        generator->onNoteEvent = nullptr;
    else if (auto* liveCode = dynamic_cast<LiveCode*> (&node))
        liveCode->onNoteEvent = nullptr;
    else if (auto* transformer = dynamic_cast<Transformer*> (&node))
        transformer->onNoteEvent = nullptr;

    node.onLoopCompleted = nullptr;
}

void OrvelProject::unlinkSequencers (CompositionNode& node)
{
    // A Sequencer being removed stops switching its target; Sequencers that drive the node
    // being removed lose their target. Graph lock held.
    if (auto* sequencer = dynamic_cast<Sequencer*> (&node))
    {
        if (auto* target = findNode (sequencer->targetNodeId))
            target->onLoopCompleted = nullptr;
        sequencer->targetNodeId = juce::Uuid::null();
        sequencer->targetNumStates.store (0);
    }

    for (const auto& other : nodes)
        if (auto* sequencer = dynamic_cast<Sequencer*> (other.get()); sequencer != nullptr && sequencer != &node)
            if (sequencer->targetNodeId == node.getId())
            {
                sequencer->targetNodeId = juce::Uuid::null();
                sequencer->targetNumStates.store (0);
            }
}

void OrvelProject::removeNode (CompositionNode* node)
{
    if (node == nullptr)
        return;

    const auto found = std::find_if (nodes.begin(), nodes.end(), [node] (const auto& n) { return n.get() == node; });
    if (found == nodes.end())
        return;

    markGraphChanged();

    // Its targets and every route to them go, and level sources stop listening to its track,
    // while the node still exists (the source keeps the node id).
    {
        const juce::ScopedLock lock (getGraphLock());
        unregisterModTargetsForNode (node);
    }
    detachLevelSourcesFrom (*node);

    // No plug-in may stay keyed from a track that goes, and tracks that played into an effect's
    // track find their outputs again (asked while the effect's cables still exist).
    juce::ReferenceCountedArray<engine::AudioTrack> splitTracks;
    clearSidechainsKeyedFromTrack (findTrackForNode (node));
    if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
    {
        for (int pair = 1; pair <= pluginNode->getExtraOutputPairCount(); ++pair)
            if (auto* split = findSplitTrack (pluginNode, pair))
            {
                clearSidechainsKeyedFromTrack (split);
                splitTracks.add (split);
            }

        if (pluginNode->effect && ! pluginNode->midiEffect)
            rerouteTracksFeedingDeletedTrack (pluginNode->getTrack());
    }

    engine::AudioTrack::Ptr track, holdingTrack;
    engine::Plugin::Ptr plugin, midiTap;
    bool isPluginNode = false;
    std::unique_ptr<CompositionNode> removed;

    // First make the node unreachable for the clock thread: it is no longer ticked, emits
    // nothing, no connection leads to it, the routing table forgets it and it leaves the node
    // list. Only then may the engine delete its track, so no delivery can reach a deleted track.
    {
        const juce::ScopedLock lock (getGraphLock());

        clock.removeNode (node);
        clearSinksAndCallbacks (*node);

        if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
        {
            isPluginNode = true;
            pluginNode->reset();
            plugin = pluginNode->getPlugin();
            track = pluginNode->getTrack();
            if (track == nullptr && plugin != nullptr)
                track = plugin->getOwnerTrack();
            if (pluginNode->midiEffect)
                holdingTrack = pluginNode->holdingTrack;

            pluginNode->setTrack (nullptr);
            pluginNode->holdingTrack = nullptr;

            if (auto tapped = midiTaps.find (node->getId()); tapped != midiTaps.end())
            {
                midiTap = std::move (tapped->second);
                midiTaps.erase (tapped);
            }
        }

        // A MIDI output ends what it started on its device.
        if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (node))
            midiOutput->reset();

        unlinkSequencers (*node);

        for (const auto& other : nodes)
            if (other.get() != node)
            {
                other->removeOutputConnectionsTo (node->getId());
                other->removeInputConnectionsFrom (node->getId());
            }

        const auto position = std::find_if (nodes.begin(), nodes.end(), [node] (const auto& n) { return n.get() == node; });
        removed = std::move (*position);
        nodes.erase (position);

        router.clear();
        // No binding may outlive the node, its player or its plug-in.
        if (modulationGlue != nullptr)
            modulationGlue->forgetBindings();
        markGraphChanged();
    }

    // Its cables are gone: a MIDI effect that fed it (or reached an instrument through it) is
    // placed anew, so none is left on the track of an instrument that no longer exists.
    updateAllMidiEffectHosting();

    if (edit != nullptr && isPluginNode)
    {
        const engine::TransportControl::ReallocationInhibitor inhibitor (edit->getTransport());

        // The plug-in's MIDI tap goes with it, switched off or not, or the track would never
        // count as empty.
        if (plugin != nullptr && midiTap == nullptr)
            if (auto* owner = plugin->getOwnerTrack())
            {
                auto& list = owner->getPluginList();
                if (const int index = list.indexOf (plugin.get()); index >= 0 && index + 1 < list.size())
                    if (auto* next = list.begin()[index + 1]; dynamic_cast<MidiTapPlugin*> (next) != nullptr)
                        midiTap = next;
            }
        if (midiTap != nullptr)
        {
            if (auto* tap = dynamic_cast<MidiTapPlugin*> (midiTap.get()))
                tap->setActive (false);
            midiTap->deleteFromParent();
        }

        if (plugin != nullptr)
        {
            // A plug-in wrapped for split tracks goes with its rack and the rack's instances.
            if (auto* rack = edit->getRackList().findRackContaining (*plugin))
            {
                const engine::RackType::Ptr keep (rack);
                plugin->deleteFromParent();
                if (track != nullptr)
                    for (auto* p : track->getPluginList().getPlugins())
                        if (auto* instance = dynamic_cast<engine::RackInstance*> (p); instance != nullptr && instance->getType() == rack)
                            track->getPluginList().removePlugin (instance);
                if (rack->getPlugins().isEmpty())
                    edit->getRackList().removeRackType (rack);
            }
            else
            {
                plugin->deleteFromParent();
            }
        }

        deleteTrackIfEmpty (*edit, track.get());
        if (holdingTrack != track)
            deleteTrackIfEmpty (*edit, holdingTrack.get());
        for (auto* split : splitTracks)
            edit->deleteTrack (split);
    }

    // Sample sources and audio inputs own tracks by name or by reference; they go now that
    // nothing can reach them.
    if (edit != nullptr)
    {
        const engine::TransportControl::ReallocationInhibitor inhibitor (edit->getTransport());
        unwireOwnedTracks (*removed);
        edit->getTransport().ensureContextAllocated (true);
    }

    {
        const juce::ScopedLock lock (getGraphLock());
        removed.reset();
    }
}

void OrvelProject::unwireOwnedTracks (CompositionNode& node)
{
    if (dynamic_cast<Waveform*> (&node) != nullptr)
        unwireWaveform (node);
    else if (dynamic_cast<Slicer*> (&node) != nullptr)
        unwireSlicer (node);
    else if (dynamic_cast<Granular*> (&node) != nullptr)
        unwireGranular (node);
    else if (dynamic_cast<AudioInputNode*> (&node) != nullptr)
        unwireAudioInput (&node);
}

//==============================================================================
void OrvelProject::destroyAllNodesLocked()
{
    if (modulationGlue != nullptr)
        modulationGlue->forgetBindings();
    samplePlayers.clear();
    while (! nodes.empty())
        nodes.pop_back();
    router.clear();
}

void OrvelProject::clearProject()
{
    // Link is off while the edit is replaced and comes back on the new one.
    const int previousLinkMode = linkMode.load();
    setLinkMode (0);
    shutdownPlayback();
    clock.resetPosition();

    for (const auto& node : nodes)
    {
        {
            const juce::ScopedLock lock (getGraphLock());
            clearSinksAndCallbacks (*node);
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
            {
                pluginNode->reset();
                pluginNode->setTrack (nullptr);
            }
        }
        clock.removeNode (node.get());
    }

    if (edit != nullptr)
    {
        edit->getTransport().stop (false, false, true);
        edit->getTransport().freePlaybackContext();
    }

    {
        const juce::ScopedLock lock (getGraphLock());
        unregisterAllNodeTargets();
        destroyAllNodesLocked();
    }
    markGraphChanged();

    forgetProjectDocument();
    createDefaultEdit();
    setLinkMode (previousLinkMode);
    projectFile = juce::File();
    failedLoadFile = juce::File();
    ORVEL_LOG_INFO ("Project cleared");
}

void OrvelProject::removeAllNodes()
{
    shutdownPlayback();

    std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (edit != nullptr)
    {
        edit->getTransport().freePlaybackContext();
        inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());
    }

    for (const auto& node : nodes)
    {
        {
            const juce::ScopedLock lock (getGraphLock());
            clearSinksAndCallbacks (*node);
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
            {
                pluginNode->reset();
                pluginNode->setTrack (nullptr);
            }
        }
        if (edit != nullptr && dynamic_cast<AudioInputNode*> (node.get()) == nullptr)
            unwireOwnedTracks (*node);
        clock.removeNode (node.get());
    }

    {
        const juce::ScopedLock lock (getGraphLock());
        unregisterAllNodeTargets();
        destroyAllNodesLocked();
    }
    markGraphChanged();
    // The sources and routes went with the nodes they modulated; the tempo target keeps its range.
    modulationMatrix->clear();
    registerTempoModTarget();
}

void OrvelProject::resetForLoad()
{
    shutdownPlayback();

    {
        const juce::ScopedLock lock (getGraphLock());
        clock.clearNodes();
        unregisterAllNodeTargets();
        destroyAllNodesLocked();
    }
    markGraphChanged();

    forgetProjectDocument();
    releaseCurrentEdit (false);
    createDefaultEdit();
}

void OrvelProject::forgetProjectDocument()
{
    // Owners are emptied the way a project tree without their child would leave them; the matrix
    // and the scenes, which keep their content then, read an empty tree of their own type.
    for (auto* section : { treeSections.modulationMatrix, treeSections.sceneManager })
        if (section != nullptr)
            section->fromValueTree (juce::ValueTree (section->toValueTree().getType()));
    if (treeSections.songArrangement != nullptr)
        treeSections.songArrangement->clear();
    if (treeSections.songDocument != nullptr)
        treeSections.songDocument->fromValueTree ({});
    if (ccBindings != nullptr)
        ccBindings->fromValueTree ({});
    if (oscService != nullptr)
        oscService->fromValueTree ({});
    retainedChildren.clear();

    // The project's own matrix starts empty, with a fresh tempo target (its range is cleared below).
    modulationMatrix->clear();
    registerTempoModTarget();

    storeMasterKey (false, 0, "Major");
    projectDetails.clear();
    {
        const juce::ScopedLock lock (getGraphLock());
        if (tempoModTarget != nullptr)
            tempoModTarget->setDriftRange ({});
        if (hosts.arrangement != nullptr)
            hosts.arrangement->resetPlayback();
    }
    updateArrangementEndBeat();
}

void OrvelProject::shutdownPlayback()
{
    if (pollTimer != nullptr)
        pollTimer->stop();

    // The Stop button's own path: the engine transport, the clock, the MIDI clock outputs, the
    // metronome, pending scene recalls and sounding notes all stop, so nothing keeps running
    // against an edit or graph that is about to change while the project says it stopped.
    stopPlayback();

    std::map<juce::Uuid, engine::Plugin::Ptr> taken;
    {
        const juce::ScopedLock lock (getGraphLock());
        taken.swap (midiTaps);
    }

    for (auto& [nodeId, tap] : taken)
    {
        if (auto* midiTap = dynamic_cast<MidiTapPlugin*> (tap.get()))
            midiTap->setActive (false);
        if (edit != nullptr && tap != nullptr)
            tap->deleteFromParent();
    }
}

void OrvelProject::setMidiTap (const juce::Uuid& nodeId, engine::Plugin::Ptr tap)
{
    {
        const juce::ScopedLock lock (getGraphLock());
        midiTaps[nodeId] = std::move (tap);
    }
    if (callbackTimer != nullptr)
        callbackTimer->wake();
}

//==============================================================================
void OrvelProject::createDefaultEdit()
{
    releaseCurrentEdit (false);

    const auto file = engine.getTemporaryFileManager().getTempFile ("Untitled.tracktionedit");

    juce::ValueTree state;
    if (file.existsAsFile())
        if (auto xml = juce::parseXML (file))
            state = juce::ValueTree::fromXml (*xml);

    engine::Edit::Options options { engine };
    options.editState = state;
    options.editProjectItemID = engine::ProjectItemID::createNewID (1);
    options.role = engine::Edit::EditRole::forEditing;
    options.numUndoLevelsToStore = 30;
    options.editFileRetriever = [file] { return file; };
    options.defaultMasterVolumeDb = defaultMasterVolumeDb;
    options.filePathResolver = [waves = tempAudioFolder, search = file.getParentDirectory()] (const juce::String& path)
    {
        return resolveProjectFilePath (path, waves, search);
    };

    edit = engine::Edit::createEdit (options);

    if (edit != nullptr)
    {
        edit->setMaximumAudioTracks (ProjectFileLimits::maxTracks);
        edit->setPlayInStopEnabled (true);
        disableEngineAudioInputs();
        edit->getTransport().ensureContextAllocated (false);
    }

    refreshTransportCache();
    applyLinkSession();
}

void OrvelProject::detachEditFromNodes()
{
    for (const auto& node : nodes)
    {
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            pluginNode->setPlugin (nullptr);
            pluginNode->setTrack (nullptr);
            pluginNode->holdingTrack = nullptr;
        }
        else if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (node.get()))
        {
            midiOutput->setSongInputQueue (nullptr, {});
        }
    }
}

void OrvelProject::releaseCurrentEdit (bool keepTempCopy)
{
    if (edit == nullptr)
        return;

    if (songController != nullptr)
        songController->detachSongPlugins();
    if (modulationGlue != nullptr)
        modulationGlue->releaseModulatedPlugins();

    // Link reports nothing more into a project whose edit is going.
    detachLinkSession();
    edit->getTransport().stop (false, false, true);
    edit->getTransport().freePlaybackContext();

    if (keepTempCopy && edit->getEditFile().existsAsFile())
        if (! engine::EditFileOperations (*edit).save (false, true, false))
            ORVEL_LOG_WARN ("Could not save the Edit's temp copy: %s", edit->getEditFile().getFullPathName().toRawUTF8());

    {
        const juce::ScopedLock lock (getGraphLock());
        setSongMidiInputQueue (nullptr);
        cachedTransport.store (nullptr);
        detachEditFromNodes();
        midiTaps.clear();
        samplePlayers.clear();
        router.clear();
        if (modulationGlue != nullptr)
            modulationGlue->forgetBindings();
        markGraphChanged();
    }

    clearTrackReferences();
    edit.reset();
}

//==============================================================================
void OrvelProject::setSongMidiInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue)
{
    const juce::ScopedLock lock (getGraphLock());

    if (queue == songQueue)
        return;

    clockSongQueue.store (nullptr);

    if (songQueue != nullptr)
    {
        songQueue->setActive (false);
        songQueue->bumpGeneration();
    }

    songQueue = std::move (queue);

    if (songQueue != nullptr)
    {
        songQueue->setActive (true);
        clockSongQueue.store (songQueue.get());
    }
}

void OrvelProject::sendAllNotesOffToSongQueue()
{
    const song::SilencingMarker::Scope silencing;
    if (songQueue == nullptr)
        return;

    songQueue->bumpGeneration();
    const double beat = clock.getBeat();
    const std::uint8_t marker = song::SilencingMarker::isSet() ? 1 : 0;
    for (int channel = 1; channel <= 16; ++channel)
    {
        songQueue->push (juce::MidiMessage::controllerEvent (channel, 64, 0), marker, beat);
        songQueue->push (juce::MidiMessage::allNotesOff (channel), marker, beat);
    }
}

void OrvelProject::setSongPluginInputQueue (const juce::Uuid& nodeId, std::shared_ptr<song::SongMidiInputQueue> queue)
{
    const juce::ScopedLock lock (getGraphLock());

    if (auto* pluginNode = dynamic_cast<PluginNode*> (findNode (nodeId)))
        pluginNode->setSongInputQueue (std::move (queue), [this] { return clock.getBeat(); });
}

void OrvelProject::setSongMidiOutputTrack (const juce::Uuid& nodeId, engine::AudioTrack* track)
{
    const juce::ScopedLock lock (getGraphLock());

    auto* output = dynamic_cast<MidiOutputNode*> (findNode (nodeId));
    if (output == nullptr)
        return;

    std::shared_ptr<song::SongMidiInputQueue> queue;
    if (track != nullptr)
        for (auto* plugin : track->getPluginList())
            if (auto* playback = dynamic_cast<song::SongPlaybackPlugin*> (plugin))
                if (plugin->state.getProperty ("songRole", "midi").toString() == "midi")
                {
                    queue = playback->getMidiInputQueue();
                    break;
                }

    output->setSongInputQueue (std::move (queue), [this] { return clock.getBeat(); });
}

//==============================================================================
void OrvelProject::routeNoteEvent (CompositionNode* source, const NoteEvent& event, int port, int hops)
{
    router.route (source, event, port, hops);
}

void OrvelProject::routeNoteEventSlow (CompositionNode* source, const NoteEvent& event, int port, int hops)
{
    router.routeSlow (source, event, port, hops);
}

void OrvelProject::rebuildNoteRoutingTable()
{
    router.rebuild();
}

std::function<void (const NoteEvent&)> OrvelProject::makeNoteSink (CompositionNode& source)
{
    return [this, &source] (const NoteEvent& event)
    {
        routeNoteEvent (&source, event, -1, NoteRouter::getCurrentHopCount());
    };
}

void OrvelProject::setEnvelopeTrigger (EnvelopeTrigger* trigger)
{
    const juce::ScopedLock lock (getGraphLock());
    envelopeTrigger = trigger;
}

} // namespace orvel
