/*
 * Gets the song ready to sound, starts and stops it, and explains in words why it cannot play.
 * preparePlayback waits for the automation, sees that parts are routed, then builds a schedule per
 * routed part and installs it in that part's plugins. A start goes through startPlayback to
 * beginSongPlayback; when work is still running it is parked in pendingPlaybackStart with
 * playbackStartBeat, and updatePlaybackStatus picks it up once isBusy is false. Clip audio is
 * opened once per part and file, kept in audioReaders, and read ahead at the beats where playback
 * may begin. Several steps recognise statusText by its first words, so the wording of those
 * messages is part of the logic.
 */
#include "song/controller/SongControllerImpl.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeKinds.h"
#include "base/Logger.h"
#include "base/SampleStore.h"
#include "engine/Engine.h"
#include "engine/media/AudioFileOpener.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "engine/model/TempoSequence.h"
#include "song/automation/SongBridgeProject.h"
#include "song/controller/SongControllerProject.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace orvel::song
{
namespace
{
// Tempo differences up to this size are ignored at a start: 120 against 120.0005 keeps the
// prepared performances, 120 against 121 has them rebuilt.
constexpr double startTempoThreshold = 0.001;
const juce::String noClipPlaybackText ("Add a state or scene to the song before playback.");
// Must begin with "Preparing": updatePlaybackStatus replaces a status with that beginning once the
// work is done, and leaves other texts alone.
const juce::String preparingPlaybackText ("Preparing song before playback");

bool isAudioEndpointNode (const CompositionNode* node)
{
    if (node == nullptr)
        return false;
    const auto type = node->getNodeType();
    return type == toInt (NodeType::waveform) || type == toInt (NodeType::granular) || type == toInt (NodeType::audioInput)
           || type == toInt (NodeType::slicer);
}

// An endBeat of zero or less counts as not set, and the end of the content is used. With endBeat 0
// and content ending at beat 32 the song ends at 32; with endBeat 16 it ends at 16.
double playbackSongEnd (const SongDocument& document)
{
    return document.endBeat > 0.0 ? document.endBeat : document.getContentEndBeat();
}

/** A part sounds when it is not muted and, while any part is soloed, is soloed itself. */
bool isPartAudibleNow (const SongPart& part, bool anySolo) { return ! part.muted && (! anySolo || part.solo); }

// Muted parts count too, so a part that is both muted and soloed is silent itself and still
// silences the parts that are not soloed.
bool isAnyPartSoloed (const SongDocument& document)
{
    for (const auto& part : document.parts)
        if (part.solo)
            return true;
    return false;
}

/** Keeps preparePlayback from routing again while a routing pass it started is still running. */
thread_local bool routingFromPreparation = false;
} // namespace

//==============================================================================
bool SongController::Impl::isBusy() const
{
    // True while a build is pending or due, or the automation is being prepared. A start made in
    // that time is parked rather than refused.
    return ! pendingBuilds.empty() || buildDueMs > 0.0 || parameterBridge->isPreparing();
}

// Changes flags on the installed plugins and leaves their schedules alone, so mute and solo need
// no new build. A part can have a MIDI plugin, an audio plugin, both or neither, and both must get
// the same value.
void SongController::Impl::applyPartMuteSolo()
{
    const bool anySolo = isAnyPartSoloed (document);
    for (const auto& part : document.parts)
    {
        const bool audible = isPartAudibleNow (part, anySolo);
        if (auto midi = partPlaybackPlugins.find (part.id); midi != partPlaybackPlugins.end())
            midi->second->audible.store (audible);
        if (auto audio = partAudioPlugins.find (part.id); audio != partAudioPlugins.end())
            audio->second->audible.store (audible);
    }
}

// Returns the cached source for this part and file, or opens the file and caches the result. A
// source without a reader is cached as well, so bad audio is not opened and logged again at each
// preparation; preparePlayback drops the entry when no clip uses it any more. The part is in the
// key, so two parts playing one file get separate readers.
PartAudioSource SongController::Impl::getAudioSource (const SongClip& clip, const PerformanceRevision& performance)
{
    const auto key = clip.partId.toString() + ":" + performance.audioFile.getFullPathName();
    if (auto cached = audioReaders.find (key); cached != audioReaders.end())
        return cached->second;

    PartAudioSource source;
    source.length = performance.numSamples;

    // Only a file the sample store names is ever opened: a performance read from a document
    // could otherwise point a reader anywhere on disk.
    const StoredSampleRef ref { performance.audioReference.getProperty ("sampleHash").toString(),
                                performance.audioReference.getProperty ("sampleExt").toString() };
    const auto storeFile = getSampleStoreFile (ref);
    auto* edit = bridgeProject->getEdit();

    // Three cases end in silence here: the reference leads to no file, it leads to a different
    // file than the performance names, or the file is not on disk.
    if (storeFile == juce::File() || storeFile != performance.audioFile || ! storeFile.existsAsFile())
    {
        ORVEL_LOG_WARN ("Song clip '%s' plays silence: its audio is not a sample store file", clip.name.toRawUTF8());
        // The clip arrives as const, so it is looked up again in the document to be changed. A
        // diagnostic already there is kept, since the first reason found is the one shown.
        if (auto* target = document.findClip (clip.id); target != nullptr && target->diagnostic.isEmpty())
            target->diagnostic = "The clip's audio is missing from the sample store.";
    }
    else if (edit != nullptr)
    {
        // Opened as outside audio, as every other reader opens files: a header that lies is
        // refused or read at the length there is, and damaged samples play as silence or at
        // +12 dBFS. The file is read through once here so that the damage is named once.
        engine::AudioFileRules rules;
        // The opening rules take their channel limit from the cache's reader, so a file with more
        // channels is turned down here and not handed on to the cache.
        rules.maxChannels = engine::AudioFileCache::Reader::maxChannels;
        auto opening = engine::openAudioFile (storeFile, rules);
        juce::StringArray problems;
        if (const auto why = engine::describeUnplayable (opening, storeFile, rules); why.isNotEmpty())
        {
            problems.add ("cannot be played: " + why);
        }
        else
        {
            auto& reader = *opening.reader;
            engine::scanAudio (reader);
            // Damage is reported but does not stop the clip from playing: the reader is still
            // handed to the cache below. The scan has to come first, as it is what finds the
            // damage.
            if (const auto damage = engine::describeDamage (reader); damage.isNotEmpty())
                problems.add (damage);
            // Taken before the move below, which gives the reader away; after that the local
            // reference must not be used.
            source.sampleRate = reader.sampleRate;
            auto& cache = edit->getEngine().getAudioFileCache();
            source.reader = cache.createReader (std::move (opening.reader));
            // The tempo stored with the performance wins over the document's, because the length
            // of the tail is worked out from it. A second reader is opened just for performances
            // whose tail is longer than zero seconds.
            const double tempo = performance.controls.getProperty ("tempo", document.tempo);
            if (source.reader != nullptr && PartScheduleBuilder::tailSecondsOf (performance, source.sampleRate, tempo) > 0.0)
                source.tailReader = cache.createReader (storeFile);
        }
        if (! problems.isEmpty())
        {
            const auto text = "The clip's audio " + problems.joinIntoString (" and ") + ".";
            ORVEL_LOG_WARN ("Song clip '%s': %s (%s)", clip.name.toRawUTF8(), text.toRawUTF8(), storeFile.getFullPathName().toRawUTF8());
            if (auto* target = document.findClip (clip.id); target != nullptr && target->diagnostic.isEmpty())
                target->diagnostic = text;
        }
    }

    // Without a reader the clip is silent, but the source still leaves with a definite sample
    // rate.
    if (source.reader == nullptr)
        source.sampleRate = 44100.0;
    audioReaders[key] = source;
    return source;
}

// Leaves early while the automation is not ready or has failed, and the installed schedules then
// stay as they are. With reroute set, or when a part has no plugin yet, the work is handed to
// prepareSongRouting, which comes back here. The rest runs in a fixed order: readers are tidied
// before schedules ask for audio, and the loop is applied last.
void SongController::Impl::preparePlayback (bool reroute)
{
    if (! document.enabled)
        return;

    // 1. Song automation first: playback is prepared again when it is ready.
    parameterBridge->prepare (document);
    if (parameterBridge->isPreparing())
    {
        statusText = "Preparing song automation";
        return;
    }
    if (const auto error = parameterBridge->getPreparationError(); error.isNotEmpty())
    {
        statusText = error;
        return;
    }

    // 2. Routing ends by preparing playback itself.
    if (reroute)
    {
        prepareSongRouting();
        return;
    }
    // prepareSongRouting calls back into this method. If a part still could not be routed, the two
    // would call each other without end; with the flag set, the inner call goes on and simply
    // skips that part below.
    if (! routingFromPreparation && ! document.parts.empty())
    {
        bool unrouted = false;
        for (const auto& part : document.parts)
            unrouted = unrouted || partPlaybackPlugins.count (part.id) == 0;
        if (unrouted)
        {
            routingFromPreparation = true;
            prepareSongRouting();
            routingFromPreparation = false;
            return;
        }
    }

    // 3.
    ++scheduleCounter;

    // 4. Readers of audio no clip plays any more are let go.
    std::set<juce::String> usedKeys;
    // These keys must be put together exactly as in getAudioSource. If the two differed, readers
    // still in use would be thrown out of the cache at each preparation.
    for (const auto& clip : document.clips)
        if (clip.performance != nullptr && clip.performance->audioFile != juce::File())
            usedKeys.insert (clip.partId.toString() + ":" + clip.performance->audioFile.getFullPathName());
    for (auto it = audioReaders.begin(); it != audioReaders.end();)
        it = usedKeys.count (it->first) > 0 ? std::next (it) : audioReaders.erase (it);

    // 5.
    applyPartMuteSolo();

    // 6. Every routed part gets its new schedule.
    PartScheduleBuilder::Inputs inputs;
    // The schedules built in this pass all carry the same id.
    inputs.scheduleId = scheduleCounter;
    inputs.endBeat = playbackSongEnd (document);
    inputs.transportPlaying = project->isTransportPlaying();
    inputs.currentBeat = getCurrentBeat();
    inputs.audioFor = [this] (const SongClip& clip, const PerformanceRevision& p) { return getAudioSource (clip, p); };

    std::vector<SongAudioSegment> segments;
    for (const auto& part : document.parts)
    {
        const auto midi = partPlaybackPlugins.find (part.id);
        if (midi == partPlaybackPlugins.end())
            continue;

        inputs.audioEndpointNode = isAudioEndpointNode (bridgeProject->findNode (part.endpointNodeId));
        auto schedule = PartScheduleBuilder::build (document, part.id, inputs);
        // Copied out because the schedule is moved into the plugin further down, and both plugins
        // of a part have to switch at the same beat.
        const double switchBeat = schedule->switchBeat;
        // Copied before the audio plugin may take the originals; the copies are what the
        // read-ahead works from.
        segments.insert (segments.end(), schedule->audioSegments.begin(), schedule->audioSegments.end());

        // With an audio plugin the part's schedule is split in two: the audio plugin gets the
        // segments and passes its input through, while the MIDI plugin keeps the rest and is no
        // longer an audio endpoint. Without this split the MIDI plugin would hold the same
        // segments as well. The live ranges go to both.
        if (auto audio = partAudioPlugins.find (part.id); audio != partAudioPlugins.end())
        {
            auto audioSchedule = std::make_unique<PartPlaybackSchedule>();
            audioSchedule->scheduleId = schedule->scheduleId;
            audioSchedule->endBeat = schedule->endBeat;
            audioSchedule->audioEndpoint = true;
            audioSchedule->passThrough = true;
            audioSchedule->enabled = true;
            audioSchedule->liveRanges = schedule->liveRanges;
            audioSchedule->audioSegments = std::move (schedule->audioSegments);
            // A moved-from vector may hold anything, so it is emptied explicitly.
            schedule->audioSegments.clear();
            audio->second->installSchedule (std::move (audioSchedule), switchBeat);
            audio->second->active.store (document.enabled);
            schedule->audioEndpoint = false;
        }

        midi->second->installSchedule (std::move (schedule), switchBeat);
        midi->second->active.store (document.enabled);
    }
    preReadSegments (segments);
    // Kept for preReadAt, which needs to know at a start or seek which segments lie under a beat.
    // Moving them must come after the pre-reads are set.
    installedSegments = std::move (segments);

    // 7.
    if (const auto error = parameterBridge->beginPlayback (document); error.isNotEmpty())
        statusText = error;

    // 8.
    applyLoopToTransport();
}

// Tells each reader which frames playback may jump to: the start of each of its segments, and the
// loop start where that falls inside one. A segment from beat 8 to 16 with the loop starting at 12
// gives the frames for 8 and 12; a loop starting at 8 adds nothing, as that frame is already
// listed. Frames are grouped by reader first because several segments can share one.
void SongController::Impl::preReadSegments (const std::vector<SongAudioSegment>& segments)
{
    std::map<engine::AudioFileCache::Reader*, std::vector<juce::int64>> starts;
    const auto firstFrame = [] (const SongAudioSegment& segment, double beat)
    {
        // Negative positions become frame 0, fractions round down (1234.7 gives 1234), and a
        // position that is not finite also gives 0, since converting it to an integer would be
        // undefined.
        const double position = segment.sourcePositionAt (beat);
        return std::isfinite (position) ? (juce::int64) std::floor (std::max (0.0, position)) : (juce::int64) 0;
    };
    for (const auto& segment : segments)
    {
        if (segment.reader == nullptr)
            continue;
        auto& frames = starts[segment.reader.get()];
        frames.push_back (firstFrame (segment, segment.songStart));
        const double loopStart = document.loopStartBeat;
        if (document.loopEnabled && loopStart > segment.songStart && loopStart < segment.songStart + segment.lengthBeats)
            frames.push_back (firstFrame (segment, loopStart));
    }
    for (auto& [reader, frames] : starts)
        reader->setPreReads (frames);
}

// Asks for the audio under this beat and blocks until it is readable or the time is up. All
// requests go out before the first wait, so no reader's request is held back by another's wait.
void SongController::Impl::preReadAt (double beat)
{
    std::vector<std::pair<engine::AudioFileCache::Reader*, juce::int64>> pending;
    for (const auto& segment : installedSegments)
    {
        // The end is exclusive: a segment from 8 to 16 counts at 8 but not at 16. Written as a
        // negated test so that a beat that is NaN skips the segment too.
        if (segment.reader == nullptr || ! (beat >= segment.songStart && beat < segment.songStart + segment.lengthBeats))
            continue;
        const double position = segment.sourcePositionAt (beat);
        if (! std::isfinite (position))
            continue;
        const auto frame = (juce::int64) std::floor (std::max (0.0, position));
        segment.reader->preReadOnce (frame);
        pending.emplace_back (segment.reader.get(), frame);
    }

    // A quarter of a pre-read is enough for the window to catch up behind it.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + preReadWaitMs;
    for (const auto& [reader, frame] : pending)
    {
        // The readers share one deadline. If the budget were 100 ms and the first wait took 60,
        // the second would get 40, so many segments cannot add up to a long block.
        const auto left = (int) std::max (0.0, deadline - juce::Time::getMillisecondCounterHiRes());
        if (! reader->waitUntilReadable (frame, engine::AudioFileCache::Reader::preReadFrames / 4, left))
        {
            ORVEL_LOG_WARN ("Song playback: audio at beat %.3f was not read in time; it may start late", beat);
            // Being late is not an error: the remaining waits are dropped and the caller carries
            // on.
            break;
        }
    }
}

// Completes a start that startPlayback or beginSongPlayback had to park, and clears away
// "Preparing" messages when the work is over. While anything is busy it changes nothing, so the
// parked start survives until a later call.
void SongController::Impl::updatePlaybackStatus()
{
    if (! document.enabled)
    {
        pendingPlaybackStart = false;
        return;
    }
    if (isBusy())
        return;

    const auto problem = getPlaybackProblem();
    if (pendingPlaybackStart)
    {
        if (problem.isNotEmpty())
        {
            // Dropped before the reason is shown, so a start that failed is not tried again on the
            // next call.
            pendingPlaybackStart = false;
            statusText = problem;
        }
        else
        {
            beginSongPlayback (playbackStartBeat);
        }
        return;
    }

    if (statusText.startsWith ("Preparing"))
        statusText = problem.isNotEmpty() ? problem : (project->isTransportPlaying() ? playingText() : juce::String ("Song ready"));
}

bool SongController::Impl::partHasOutput (const SongPart& part) const
{
    return bridgeProject->findNode (part.endpointNodeId) != nullptr;
}

// Names the parts the listener would expect to hear but cannot: audible, with at least one unmuted
// clip, yet without an output. Parts silenced by mute or solo are left out, as their silence is
// intended.
juce::StringArray SongController::Impl::getSilentPartNames() const
{
    juce::StringArray names;
    const bool anySolo = isAnyPartSoloed (document);
    for (const auto& part : document.parts)
    {
        if (! isPartAudibleNow (part, anySolo) || partHasOutput (part))
            continue;
        const bool plays = std::any_of (document.clips.begin(), document.clips.end(),
                                        [&] (const SongClip& c) { return c.partId == part.id && ! c.muted; });
        if (plays)
            names.add (part.name.isNotEmpty() ? part.name : juce::String ("A part"));
    }
    return names;
}

// Must begin with "Playing song", which stopPlayback looks for when it resets the status.
juce::String SongController::Impl::playingText() const
{
    const auto silent = getSilentPartNames();
    if (silent.isEmpty())
        return "Playing song";
    return "Playing song. " + silent.joinIntoString (", ") + (silent.size() == 1 ? " has" : " have")
           + " no available output and stays silent until it is connected again.";
}

// An empty result means the song can start. A missing output matters only if no other clip can
// play, whereas a playable clip that failed or has no performance holds up the whole song. If all
// clips are muted the result is empty too, so the song starts in silence.
juce::String SongController::Impl::getPlaybackProblem() const
{
    if (! document.enabled)
        return "Song playback is off.";
    if (parameterBridge->isPreparing())
        return "Preparing song automation";
    if (const auto error = parameterBridge->getPreparationError(); error.isNotEmpty())
        return error;
    if (document.clips.empty())
        return noClipPlaybackText;

    const bool anySolo = isAnyPartSoloed (document);
    juce::String withoutOutput;
    bool anyPlayable = false;
    for (const auto& clip : document.clips)
    {
        // A clip that could not be restored stays silent; the rest of the song plays.
        if (clip.muted || clip.unrestored != nullptr)
            continue;
        const auto* part = document.findPart (clip.partId);
        // A clip whose part is not found is not skipped here; it goes on to the test below and is
        // reported as having no output.
        if (part != nullptr && ! isPartAudibleNow (*part, anySolo))
            continue;

        const auto name = clip.name.isNotEmpty() ? clip.name : juce::String ("This clip");
        if (part == nullptr || ! partHasOutput (*part))
        {
            // Silent while the rest plays; the reason only when nothing else can play.
            if (withoutOutput.isEmpty())
                withoutOutput = name + " has no available output. Reconnect its part before playback.";
            continue;
        }
        anyPlayable = true;
        if (partPlaybackPlugins.count (part->id) == 0)
            return "Could not prepare playback for " + part->name + ". Reconnect its output and try again.";
        // Live clips are done at this point: the checks below concern a prepared performance,
        // which they do not need.
        if (clip.live)
            continue;
        if (clip.status == SongClip::Status::UpdateFailed)
            return name + ": "
                   + (clip.diagnostic.isNotEmpty() ? clip.diagnostic
                                                   : juce::String ("Preparation failed. Edit the clip or choose a new variation to retry."));
        if (clip.status == SongClip::Status::CaptureRequired)
            return name + ": "
                   + (clip.diagnostic.isNotEmpty() ? clip.diagnostic : juce::String ("Use Record to Song or Freeze Audio before playback."));
        if (clip.performance == nullptr)
            return name + " has no prepared performance. Edit the clip or choose a new variation to retry.";
    }
    return anyPlayable ? juce::String() : withoutOutput;
}

// A negative beat means the current position. An empty result means either that playback began or
// that the start is parked; if a parked start fails later, the reason appears in statusText and
// not here.
juce::String SongController::Impl::startPlayback (double beat)
{
    if (! document.enabled)
        setSongPlaybackEnabled (true);

    if (document.clips.empty())
    {
        pendingPlaybackStart = false;
        statusText = noClipPlaybackText;
        return noClipPlaybackText;
    }

    // The song takes over the project's tempo, and all recipes are marked as changed so that their
    // performances are made again for it. The rebuild then makes the start below wait.
    if (std::abs (document.tempo - project->getTempo()) > startTempoThreshold)
    {
        document.tempo = project->getTempo();
        document.beatsPerBar = project->getBeatsPerBar();
        for (const auto& recipe : document.recipes)
            document.markRecipeChanged (recipe.id);
        requestRebuild();
    }

    double from = beat < 0.0 ? getCurrentBeat() : beat;
    // A start at or past the end goes back to the beginning: with the end at 32, both 32 and 40
    // start at 0. NaN fails the test for a negative beat above and is caught here.
    if (! std::isfinite (from) || from >= playbackSongEnd (document))
        from = 0.0;
    playbackStartBeat = from;

    // A problem seen now may just be out of date, so it is not returned: a rebuild is requested
    // and updatePlaybackStatus judges again when that is done.
    if (getPlaybackProblem().isNotEmpty() || isBusy())
    {
        pendingPlaybackStart = true;
        requestRebuild();
        statusText = preparingPlaybackText;
        return {};
    }

    return beginSongPlayback (playbackStartBeat);
}

juce::String SongController::Impl::beginSongPlayback (double beat)
{
    if (! document.enabled)
    {
        pendingPlaybackStart = false;
        return "Song playback is off.";
    }

    // Routing can set off new preparation and change which parts have a plugin. That is why isBusy
    // and getPlaybackProblem are asked again afterwards, although startPlayback has already asked
    // them.
    prepareSongRouting();
    if (isBusy())
    {
        pendingPlaybackStart = true;
        statusText = preparingPlaybackText;
        return {};
    }

    const auto problem = getPlaybackProblem();
    pendingPlaybackStart = false;
    if (problem.isNotEmpty())
    {
        statusText = problem;
        return problem;
    }

    for (auto& [partId, plugin] : partPlaybackPlugins)
        plugin->requestChase();
    // The Song plays its own automation again from every start.
    releaseTakenOverControls();
    // A recorder that only reads must not carry a value held from before the start.
    for (auto& [key, recorder] : recorders)
        recorder.resetIfReading();

    // Comes before the transport starts, because it waits for the audio at the start beat; once
    // playing, that audio would already be due.
    preReadAt (std::max (beat, 0.0));
    // Set just around the call, so that code running inside it can tell this start from other
    // transport changes.
    startingPlayback = true;
    project->playHostAligned (std::max (beat, 0.0));
    startingPlayback = false;

    startTicking();
    statusText = playingText();
    notifyChanged();
    return {};
}

// Recording is ended and the recorders' results are applied while the transport has not yet been
// stopped, so getCurrentBeat still gives the beat playback had reached. A parked start is
// cancelled as well, or it would begin playing after the stop.
void SongController::Impl::stopPlayback()
{
    stoppingPlayback = true;
    pendingPlaybackStart = false;
    if (recordingToSong)
        stopRecordToSong(); // its message stays on the status line
    finishRecorders (getCurrentBeat());
    applyRecorders();
    releaseTakenOverControls();
    project->stopTransport();
    stoppingPlayback = false;
    // Replaces just the playing message; an error or the message left by stopRecordToSong stays
    // visible.
    if (document.enabled && statusText.startsWith ("Playing song"))
        statusText = "Song ready";
}

// Negative and non-finite beats go to 0; a beat past the end is passed on as it is. The chase is
// requested after the move, since one asked for earlier could be used up at the old position.
void SongController::Impl::seek (double beat)
{
    const double to = std::isfinite (beat) ? std::max (beat, 0.0) : 0.0;
    preReadAt (to);
    project->setTransportPosition (to);
    for (auto& [partId, plugin] : partPlaybackPlugins)
        plugin->requestChase();
}

// Copies the document's loop to the transport. endOfflineRender relies on it to bring back the
// loop that beginOfflineRender switched off. The arrangement end is updated even when the song is
// disabled; the loop is then left alone.
void SongController::Impl::applyLoopToTransport()
{
    project->updateArrangementEndBeat();

    auto* edit = bridgeProject->getEdit();
    if (! document.enabled || edit == nullptr)
        return;

    auto& transport = edit->getTransport();
    const bool looping = document.loopEnabled;
    // Written when the value differs, and also when the state has no such property yet, so that it
    // holds an explicit value.
    if (transport.isLooping() != looping || ! transport.state.hasProperty ("looping"))
        transport.setLooping (looping);

    const auto& tempo = edit->getTempoSequence();
    // The transport takes its loop in time, not beats: at a steady 120 beats per minute, beats 4
    // to 8 become 2 to 4 seconds. An empty, reversed or non-finite range is not applied, and the
    // previous one stays.
    const double from = tempo.toTime (document.loopStartBeat), to = tempo.toTime (document.loopEndBeat);
    if (std::isfinite (from) && std::isfinite (to) && from >= 0.0 && to > from)
        transport.setLoopRange ({ from, to });
}

} // namespace orvel::song
