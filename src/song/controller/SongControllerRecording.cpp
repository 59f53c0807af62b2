/*
 * Records a live performance into the song document as one take. startRecordToSong stops the
 * transport, gives each library route a part, puts MIDI and audio captures on the parts' tracks
 * and plays from beat 0. While recordingToSong is true, scene recalls, mix values and drained MIDI
 * collect in takeLog. stopRecordToSong finishes the captures, tries the commit on a copy of the
 * document and commits to the real one only when nothing failed. A start that gives up after the
 * captures are set up, or a stop that fails, goes through restoreSongBeforeTake, so the document
 * gets back its enabled flag and loses the parts the take added.
 */
#include "song/controller/SongControllerImpl.h"

#include "composition/nodes/CompositionNode.h"
#include "base/Logger.h"
#include "base/SampleStore.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/PluginCache.h"
#include "song/automation/SongBridgeProject.h"
#include "song/controller/SongControllerProject.h"
#include "song/playback/SongAudioCapturePlugin.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{
namespace
{
const juce::String alreadyRecordingText ("A song capture is already recording.");
const juce::String noSourceText ("Connect a musical source to an instrument before recording a song.");
const juce::String folderText ("Could not create the song capture folder.");
// Ends in a space because startRecordToSong appends statusText, which holds the message of the
// last part whose capture could not be made.
const juce::String coverageText ("Could not prepare audio capture for every song part. ");
const juce::String recordingText ("Recording performance to Song");
const juce::String mixFullText ("Mix control capture is full. Stop recording; this take cannot be committed.");
const juce::String preservedText ("The capture could not be completed. The previous song was preserved. ");
const juce::String committedText ("Captured audio, MIDI and mix controls. Mix automation remains editable.");
const juce::String mixLimitReason ("The mix control capture exceeded its point limit.");
const juce::String liveInputReason ("The live MIDI input exceeded its event capacity.");
const juce::String midiCaptureReason ("The MIDI capture exceeded its event capacity.");
const juce::String assetReason ("Could not store the recorded audio asset.");
const juce::String midiLimitText ("Recording stopped: a part reached the most MIDI one song performance holds "
                                  "(1,000,000 events). The take was added up to there.");
const juce::String tooLargeReason ("The song would grow beyond what a project can save and open again: ");
constexpr double fallbackSampleRate = 48000.0;

// Null for a null pointer or a plug-in of another type, so callers check the result.
SongAudioCapturePlugin* asCapture (engine::Plugin* plugin) { return dynamic_cast<SongAudioCapturePlugin*> (plugin); }
} // namespace

// The transport position in seconds becomes beats at the take's own fixed tempo, not through the
// edit's tempo sequence: 3 s at 120 BPM is 3 * 120 / 60 = 6 beats. Without an edit the result is
// 0.
double SongController::Impl::getTakeBeat() const
{
    auto* edit = bridgeProject->getEdit();
    const double seconds = edit != nullptr ? edit->getTransport().getPosition() : 0.0;
    return seconds * takeLog.getTakeTempo() / 60.0;
}

// Scene listener callback. A change that arrives outside a take is ignored, as there is no take
// beat to log it at.
void SongController::Impl::activeSceneChanged (int index)
{
    if (recordingToSong)
        takeLog.logSceneRecall (getTakeBeat(), index);
}

// Samples the parameter registry at the current take beat. Once the log is full, later calls
// return at once, so the take goes on without mix samples; stopRecordToSong then refuses it with
// mixLimitReason.
void SongController::Impl::captureMixControls()
{
    if (! recordingToSong || takeLog.isMixFull())
        return;
    if (! takeLog.captureMix (getTakeBeat(), parameterRegistry.captureValues (false), parameterRegistry))
    {
        statusText = mixFullText;
        notifyChanged();
    }
}

// Moves what each part's playback plug-in has captured so far into takeLog under the part's id. It
// can end the take itself, so a caller must not assume that recordingToSong is still true
// afterwards.
void SongController::Impl::drainTakeMidi()
{
    std::vector<std::pair<double, juce::MidiMessage>> events;
    for (auto& [partId, plugin] : partPlaybackPlugins)
    {
        // The vector is shared by the whole loop; it is emptied so that no earlier part's events
        // are logged under this part.
        events.clear();
        if (plugin->drainCapturedMidi (events) > 0)
            takeLog.appendMidi (partId, events);
    }

    // A take whose MIDI reached the most a performance holds ends there: what is recorded goes
    // into the song, and nothing past it could be saved.
    if (recordingToSong && takeLog.hasReachedMidiLimit())
        if (stopRecordToSong().isEmpty())
        {
            // An empty result means that the take was committed, and its committedText is replaced
            // by the reason for the early end. After a failed stop the text with the failure
            // reason stays.
            statusText = midiLimitText;
            notifyChanged();
        }
}

// Finishes every audio capture without using its result. It walks capturePlugins, so it has to run
// before that map is cleared.
void SongController::Impl::dropTakeCaptures()
{
    if (listeningToScenes)
    {
        project->removeSceneListener (this);
        listeningToScenes = false;
    }
    // A dropped take that verified keeps its file; it is of no use, so it goes too.
    for (auto& [partId, plugin] : capturePlugins)
        if (auto* capture = asCapture (plugin.get()); capture != nullptr && capture->finishCapture().isEmpty())
            capture->getCommittedFile().deleteFile();
}

//==============================================================================
juce::String SongController::Impl::startRecordToSong()
{
    // 1.
    if (recordingToSong)
        return alreadyRecordingText;

    // 2. The transport stops and every build is cancelled.
    project->stopTransport();
    project->freePlaybackContext();
    cancelBuilds();

    // 3. Every library route has a part; parts made here go again unless the take commits.
    rebuildLibrary();
    // Holds the ids of the parts made for this take only. restoreSongBeforeTake erases exactly
    // these, so ids left from an earlier take must not remain.
    takeAddedParts.clear();
    for (const auto& entry : library)
    {
        // The search runs over the growing part list, so two library routes to the same endpoint
        // give one part: the first adds it and the second finds it.
        const bool known = std::any_of (document.parts.begin(), document.parts.end(),
                                        [&] (const SongPart& p) { return p.endpointNodeId == entry.endpointNodeId; });
        if (known)
            continue;
        SongPart part;
        // A default-constructed juce::Uuid is a new random id, not the null one.
        part.id = juce::Uuid();
        part.name = entry.endpointName;
        part.endpointNodeId = entry.endpointNodeId;
        part.endpointPort = 0;
        document.parts.push_back (part);
        takeAddedParts.push_back (part.id);
    }

    // 4. - 6.
    const double takeOffset = document.clips.empty() ? 0.0 : document.getContentEndBeat();
    // A take is placed after the existing content: with clips that end at beat 32 its offset is
    // 32, and in a song without clips it is 0. Beats logged during the take still count from the
    // take's own start.
    takeLog.begin (takeOffset, project->getTempo(), project->getActiveSceneIndex());
    // Each endpoint's graph is captured once, before the take plays, from the first library route
    // that reaches it. The commit reads these copies through graphFor, so edits made during the
    // take do not change them.
    capturedGraphs.clear();
    for (const auto& entry : library)
        if (capturedGraphs.count (entry.endpointNodeId) == 0)
            capturedGraphs[entry.endpointNodeId] = captureRecipeGraph (entry.sourceNodeId, entry.endpointNodeId, -1, nullptr);

    // 7. The live canvas plays the take.
    recordingToSong = true;
    // The flag is saved before it is cleared, for restoreSongBeforeTake. recordingToSong is
    // already true at this point; without it prepareSongRouting would return early, because
    // document.enabled is now false.
    savedSongEnabled = document.enabled;
    document.enabled = false;
    songPlaybackActive.store (false);

    // 8. Every part has its tracks and playback plug-ins, which capture the MIDI that passes.
    prepareSongRouting();
    // An overflow flag left from before the take would make stopRecordToSong refuse the new take
    // with liveInputReason.
    for (auto& [nodeId, plugin] : songInputPlugins)
        if (auto* input = dynamic_cast<SongPlaybackPlugin*> (plugin.get()))
            input->clearInputOverflow();
    for (auto& [partId, plugin] : partPlaybackPlugins)
    {
        // The part's stored song MIDI stays silent while its plug-in captures. The capture gets
        // the take tempo, the same one getTakeBeat uses, so that MIDI, scene and mix beats share
        // one scale.
        plugin->active.store (false);
        plugin->startMidiCapture (takeLog.getTakeTempo());
        plugin->armMidiCapture();
    }

    // 9.
    if (partPlaybackPlugins.empty())
        return abandonRecordToSong (noSourceText);

    // 10.
    parameterBridge->restoreLiveParameters();
    for (auto& [partId, plugin] : partAudioPlugins)
        plugin->active.store (false);

    // 11.
    // The rate the engine initialises the captures at, so that a take never starts "changed".
    const double playbackRate = project->getPlaybackSampleRate();
    // A reported rate of 44100 is used as it is; a rate of 0, which means unknown, becomes 48000.
    const double sampleRate = playbackRate > 0.0 ? playbackRate : fallbackSampleRate;
    const auto folder = SongAudioCapturePlugin::getCaptureFolder();
    if (folder == juce::File() || ! folder.createDirectory())
        return abandonRecordToSong (folderText);

    // 12. An audio capture on the track of every part's endpoint, after the part's playback.
    auto* edit = bridgeProject->getEdit();
    captureFiles.clear();
    std::vector<CompositionNode*> nodes;
    {
        const juce::ScopedLock lock (project->getGraphLock());
        nodes = project->getNodes();
    }
    for (const auto& part : document.parts)
    {
        const auto node = std::find_if (nodes.begin(), nodes.end(),
                                        [&] (const CompositionNode* n) { return n != nullptr && n->getId() == part.endpointNodeId; });
        auto* track = node != nodes.end() ? project->findTrackForNode (*node) : nullptr;
        // A part skipped here or further down does not end the start at once. The count after the
        // loop decides: with three playback plug-ins, two captures and one MIDI output track add
        // up to 3 and the take starts, while one capture and one track give 2 and it is abandoned.
        if (track == nullptr || edit == nullptr)
            continue;

        engine::Plugin::Ptr made = edit->getPluginCache().createNewPlugin (SongAudioCapturePlugin::xmlTypeName);
        auto* capture = asCapture (made.get());
        if (capture == nullptr)
        {
            // Not shown on its own: if the count below fails, this text is appended to
            // coverageText. When several parts fail, the last message wins.
            statusText = "Could not create the audio capture for " + part.name + ".";
            continue;
        }
        // A makeTakeFile callback, when set, chooses the file in place of the capture plug-in's
        // own naming.
        const auto file = makeTakeFile ? makeTakeFile (folder) : SongAudioCapturePlugin::makeTakeFile (folder);
        if (const auto error = capture->prepareCapture (file, 2, 0, sampleRate); error.isNotEmpty())
        {
            statusText = error;
            continue;
        }

        auto& list = track->getPluginList();
        // The capture goes right behind the part's audio plug-in, else right behind its MIDI
        // plug-in, else to the front. With the audio plug-in at index 3 the capture is inserted at
        // 4, so it sits after the instrument too.
        int index = 0;
        const auto audio = partAudioPlugins.find (part.id);
        const auto midi = partPlaybackPlugins.find (part.id);
        if (audio != partAudioPlugins.end() && list.indexOf (audio->second.get()) >= 0)
            index = list.indexOf (audio->second.get()) + 1;
        else if (midi != partPlaybackPlugins.end() && list.indexOf (midi->second.get()) >= 0)
            index = list.indexOf (midi->second.get()) + 1;
        list.insertPlugin (made, index);
        capture->startCapture (0.0);
        capturePlugins[part.id] = made;
        captureFiles[part.id] = file;
    }

    // 13. Every part is recorded, as audio or through its MIDI output.
    if (capturePlugins.size() + songMidiTracks.size() != partPlaybackPlugins.size())
        return abandonRecordToSong (coverageText + statusText);

    // 14.
    project->addSceneListener (this);
    listeningToScenes = true;
    startingPlayback = true;
    project->playHostAligned (0.0);
    startingPlayback = false;
    // The first mix sample is taken at the start, so the take has starting values even when no
    // control moves.
    captureMixControls();
    startTicking();
    statusText = recordingText;
    notifyChanged();
    return {};
}

// Undoes what startRecordToSong changed in the document: the enabled flag and the added parts.
// Both a start that is abandoned and a stop that fails use it.
void SongController::Impl::restoreSongBeforeTake()
{
    document.enabled = savedSongEnabled;
    songPlaybackActive.store (savedSongEnabled);
    // prepareSongRouting attached the hooks for the take although the song was off, so they are
    // detached again. A song that was on keeps them.
    if (! savedSongEnabled)
        removeSongMidiHooks();
    for (const auto& id : takeAddedParts)
        document.parts.erase (std::remove_if (document.parts.begin(), document.parts.end(),
                                              [&] (const SongPart& p) { return p.id == id; }),
                              document.parts.end());
    takeAddedParts.clear();
}

// Takes back a start that got as far as the routing, and returns the message so that the caller
// can return it directly. The captures are finished first, and their plug-ins leave the tracks
// after that.
juce::String SongController::Impl::abandonRecordToSong (const juce::String& message)
{
    recordingToSong = false;
    dropTakeCaptures();
    for (auto& [partId, plugin] : capturePlugins)
        plugin->deleteFromParent();
    capturePlugins.clear();
    for (auto& [partId, plugin] : partPlaybackPlugins)
        plugin->stopMidiCapture();

    restoreSongBeforeTake();

    // A new flag object is made instead of resetting the old one: whatever still holds the old
    // pointer keeps seeing the old value.
    cancel = std::make_shared<std::atomic<bool>> (false);
    preparePlayback (false);
    statusText = message;
    notifyChanged();
    return message;
}

// Returns an empty string when the take was committed or none was running, else the status text
// with the reason. Failures are collected in reason rather than returned at once, so the captures,
// plug-ins and take files are cleaned up on both paths.
juce::String SongController::Impl::stopRecordToSong()
{
    if (! recordingToSong)
        return {};

    // 1. The stop beat first, then the last mix sample; the transport stops as the controller's own.
    const double takeEndBeats = getTakeBeat();
    // Has to run while recordingToSong is true and before the transport stops, or the last sample
    // would be skipped or logged at another beat.
    captureMixControls();
    // stoppingPlayback comes back as it was however the stop ends.
    const juce::ScopedValueSetter<bool> stopping (stoppingPlayback, true);
    if (listeningToScenes)
    {
        project->removeSceneListener (this);
        listeningToScenes = false;
    }
    project->stopTransport();
    project->freePlaybackContext();

    // 2. A later failure replaces an earlier reason.
    juce::String reason;
    if (takeLog.isMixFull())
        reason = mixLimitReason;
    for (auto& [nodeId, plugin] : songInputPlugins)
        if (auto* input = dynamic_cast<SongPlaybackPlugin*> (plugin.get()); input != nullptr && input->overflowed.load())
            reason = liveInputReason;
    for (auto& [partId, plugin] : partPlaybackPlugins)
    {
        // Capture stops before the last drain, which picks up the events that arrived since
        // drainTakeMidi last ran. The overflow check follows and refuses the take even if the
        // drained events look complete.
        plugin->stopMidiCapture();
        std::vector<std::pair<double, juce::MidiMessage>> events;
        if (plugin->drainCapturedMidi (events) > 0)
            takeLog.appendMidi (partId, events);
        if (plugin->hasCaptureOverflowed())
            reason = midiCaptureReason;
    }

    // Every capture finishes first; nothing goes into the sample store before the take is
    // known to be whole and within what a song can hold.
    std::map<juce::Uuid, SongAudioCapturePlugin*> finished;
    std::vector<juce::File> takeFiles;
    for (auto& [partId, plugin] : capturePlugins)
    {
        auto* capture = asCapture (plugin.get());
        if (capture == nullptr)
            continue;
        // One failed capture refuses the whole take, but the loop goes on so that the remaining
        // captures are finished as well.
        if (const auto error = capture->finishCapture(); error.isNotEmpty())
        {
            reason = error;
            continue;
        }
        finished[partId] = capture;
        takeFiles.push_back (capture->getCommittedFile());
    }

    const int bpb = project->getBeatsPerBar();
    SongTakeLog::CommitInput input;
    input.takeEndBeats = takeEndBeats;
    input.beatsPerBar = bpb;
    input.sceneName = [this] (int index) { return project->getSceneName (index); };
    input.registry = &parameterRegistry;
    // Prefers the graph captured when the take began. An endpoint without one is captured now from
    // its library route, and one without a route gets an empty graph tree.
    input.graphFor = [this] (const SongPart& part)
    {
        if (auto found = capturedGraphs.find (part.endpointNodeId); found != capturedGraphs.end())
            return found->second;
        for (const auto& entry : library)
            if (entry.endpointNodeId == part.endpointNodeId)
                return captureRecipeGraph (entry.sourceNodeId, entry.endpointNodeId, -1, nullptr);
        return juce::ValueTree ("SongRecipeGraph");
    };
    // A part whose audio was recorded but which got no MIDI still needs an entry in the log.
    for (const auto& [partId, capture] : finished)
        takeLog.ensureMidiEntry (partId);

    // The song with the take must read back: the same limits as the reader's, tried on a copy.
    if (reason.isEmpty())
    {
        // The log is committed twice with the same input, here to a copy and later to the
        // document. The audio performances are not set yet, so nothing has to be stored for this
        // trial.
        auto trial = document;
        takeLog.commit (trial, input);
        if (const auto excess = SongDocument::checkTreeLimits (trial.toValueTree()); excess.isNotEmpty())
            reason = tooLargeReason + excess + ".";
    }

    std::map<juce::Uuid, std::shared_ptr<PerformanceRevision>> audioPerformances;
    if (reason.isEmpty())
    {
        // A store entry this stop makes goes again when the take fails after all.
        std::set<juce::String> storedBefore;
        // The names present beforehand tell new entries from shared ones. If the first part's
        // audio is stored as a new file and the second part fails, the first file is deleted; had
        // that file been there already, it would stay, since other performances may use it.
        for (const auto& entry : juce::RangedDirectoryIterator (getSampleStoreFolder(), false, "*", juce::File::findFiles))
            storedBefore.insert (entry.getFile().getFileName());

        for (const auto& [partId, capture] : finished)
        {
            auto performance = std::make_shared<PerformanceRevision>();
            if (! performance->setAudioAsset (capture->getCommittedFile(), capture->getCapturedFrames(), capture->getCaptureSampleRate()))
            {
                reason = assetReason;
                break;
            }
            performance->controls.setProperty ("recordedAudio", true, nullptr);
            performance->controls.setProperty ("tempo", takeLog.getTakeTempo(), nullptr);
            audioPerformances[partId] = performance;
        }

        if (reason.isNotEmpty())
            for (const auto& [partId, performance] : audioPerformances)
                if (storedBefore.count (performance->audioFile.getFileName()) == 0)
                    performance->audioFile.deleteFile();
    }
    // finished holds raw pointers to these plug-ins, and clearing the map may drop their last
    // reference, so it must not be used from here on. takeFiles already has the paths needed
    // below.
    for (auto& [partId, plugin] : capturePlugins)
        plugin->deleteFromParent();
    capturePlugins.clear();

    // 3.
    recordingToSong = false;
    cancel = std::make_shared<std::atomic<bool>> (false);

    // The sample store holds its own copy of every stored take, and a failed take is of no use,
    // so the take files go now (otherwise every take would stay in the temporary folder).
    for (const auto& file : takeFiles)
        if (file.existsAsFile() && ! file.deleteFile())
            ORVEL_LOG_WARN ("A Record to Song take file could not be deleted: %s", file.getFullPathName().toRawUTF8());

    // 4. Nothing of a failed take reaches the document.
    if (reason.isNotEmpty())
    {
        restoreSongBeforeTake();
        preparePlayback (false);
        statusText = preservedText + reason;
        notifyChanged();
        return statusText;
    }

    // 5. - 11.
    takeAddedParts.clear();
    // With takeAddedParts emptied, the parts made for the take stay in the document. The real
    // commit also gets the stored audio, which the trial did without.
    input.audioPerformances = audioPerformances;
    takeLog.commit (document, input);
    // The take's beats were counted at this tempo, so the project has to run at it for them to
    // fall at the recorded times.
    project->setTempo (takeLog.getTakeTempo());

    // 12.
    commitEdit (false);
    statusText = committedText;
    if (owner.onSongModified)
        owner.onSongModified();
    return {};
}

} // namespace orvel::song
