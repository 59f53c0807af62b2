/*
 * Sets up the controller's state and keeps it running: the background builds, the tempo map, the
 * saved document and the keys that tell whether a clip's build is still current. Edits call
 * requestRebuild, which sets a due time; the timer's tick then calls launchBuilds, whose pool jobs
 * post their results back to the message thread. Anything that replaces the document first goes
 * through detachSongPlugins, which ends the jobs and removes the plug-ins while the old document
 * can still be searched. The document's revision ties it together: the tempo map, the lane
 * signature and an unreadable saved song each remember the revision they belong to.
 */
#include "song/controller/SongControllerImpl.h"

#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "song/automation/SongBridgeProject.h"
#include "song/compiler/SongCompiler.h"
#include "song/controller/SongControllerProject.h"
#include "song/model/SongTempoLane.h"
#include "song/model/SongTempoPointMap.h"
#include "song/playback/SongMidiOutputPlugin.h"
#include "song/playback/SongNativeAudioJob.h"

#include <charconv>
#include <cmath>
#include <string>

namespace orvel::song
{
namespace
{
constexpr int tickIntervalMs = 30;
// Counted from the latest request and checked once per tick, so a build starts at the first tick
// at or after 100 ms, not exactly then.
constexpr double rebuildDelayMs = 100.0;
constexpr double tempoFollowThreshold = 0.001;
constexpr double clockFollowThreshold = 0.01;
constexpr double flatTempoTolerance = 1.0e-6;

/** A fresh document as the controller starts with: a random id, revision 1, Song mode off. */
SongDocument makeDefaultDocument()
{
    SongDocument fresh;
    fresh.id = juce::Uuid();
    return fresh;
}

// Every point is compared with the first one, not with its neighbour, so a slow drift in tiny
// steps still counts as varied. A map with fewer than two points is constant.
bool isVaried (const SongTempoPointMap& map)
{
    const auto& points = map.getPoints();
    if (points.size() < 2)
        return false;

    for (const auto& point : points)
        if (std::abs (point.bpm - points.front().bpm) > flatTempoTolerance)
            return true;
    return false;
}

/** Appends the value in fixed notation with 9 decimals, the text juce::String (value, 9, false)
    gives, without the stream that makes that slow. */
void appendFixed9 (std::string& out, double value)
{
    char text[64];
    // 120.0 becomes "120.000000000". Nine decimals of a very large value can overflow the buffer,
    // which to_chars reports through ec instead of writing past the end.
    const auto written = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, 9);
    // JUCE writes at most 48 characters; a value that long keeps JUCE's own text.
    if (written.ec != std::errc() || written.ptr - text > 48)
        out += juce::String (value, 9, false).toStdString();
    else
        out.append (text, written.ptr);
}

void appendInteger (std::string& out, juce::int64 value)
{
    // The longest 64-bit value, with its minus sign, takes 20 characters, so the conversion cannot
    // run out of room and its error code is not checked.
    char text[24];
    const auto written = std::to_chars (text, text + sizeof (text), value);
    out.append (text, written.ptr);
}

/** The 32 lower-case hexadecimal digits of juce::Uuid::toString. */
void appendUuid (std::string& out, const juce::Uuid& id)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto* bytes = id.getRawData();
    // High half of the byte first: 0x3f gives "3" and then "f".
    for (size_t i = 0; i < 16; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}
} // namespace

//==============================================================================
SongController::Impl::Impl (SongController& o, std::shared_ptr<SongControllerProject> p)
    : owner (o), project (std::move (p)), bridgeProject (project->makeBridgeProject()), document (makeDefaultDocument())
{
    // The bridge holds on to the registry and the bridge project, and it is made once here;
    // detachSongPlugins only shuts it down, so the callbacks set below stay in place for the next
    // document.
    parameterBridge = std::make_unique<SongParameterBridge> (bridgeProject, parameterRegistry);

    // The editing and build code reach routing and playback through these steps.
    preparePlaybackStep = [this] (bool reroute) { preparePlayback (reroute); };
    updatePlaybackStatusStep = [this] { updatePlaybackStatus(); };
    applyLoopStep = [this] { applyLoopToTransport(); };
    applyMuteAndSoloStep = [this] { applyPartMuteSolo(); };
    hasPlaybackProblemStep = [this] { return getPlaybackProblem().isNotEmpty(); };

    // Captures nothing: launchBuilds hands each pool job its own copy, which then works only on
    // the recipe, options and flag it is given.
    compileRecipe = [] (const SongRecipe& recipe, const CompileOptions& options, const std::atomic<bool>& cancelFlag)
    { return SongCompiler::compile (recipe, options, &cancelFlag); };
    // Without an engine makeNativeJob stays empty; launchBuilds and freezeClip test for that and
    // report that native rendering needs an engine.
    if (auto* engine = project->getEngine())
        makeNativeJob = [engine] (const SongRecipe& recipe, const CompileOptions& options, const juce::File& folder,
                                  double sampleRate) -> std::shared_ptr<NativeRenderJob>
        { return SongNativeAudioJob::prepare (*engine, recipe, options, folder, sampleRate); };
    stuckBuildWarning = [] (const juce::String& text) { ORVEL_LOG_WARN ("%s", text.toRawUTF8()); };

    // A control asking for its lane gets one (clip-owned when the address names an occurrence).
    parameterRegistry.onShowAutomation = [this] (const ParameterAddress& address)
    { addAutomationLane (address, address.occurrenceId); };
    parameterRegistry.onGesture = [this] (const ParameterAddress& address, ParameterGesturePhase phase, float value,
                                          ParameterChangeOrigin origin) { recordGesture (address, phase, origin, value); };

    parameterBridge->onPreparationFinished = [this]
    {
        if (! document.enabled)
            return;

        // A failed preparation also drops the waiting start, so playback does not begin later on
        // its own after the error has been shown.
        if (const auto error = parameterBridge->getPreparationError(); error.isNotEmpty())
        {
            pendingPlaybackStart = false;
            statusText = error;
        }
        else
        {
            // With a build still pending or due, playback is left to installBuildResult, which
            // prepares it once the last pending build is in.
            if (pendingBuilds.empty() && buildDueMs <= 0.0)
                preparePlayback (false);
            updatePlaybackStatus();
        }
        notifyChanged();
    };
}

// Ends every queued and running job and forgets its result. The flag stays raised afterwards;
// launchBuilds and freezeClip swap in a fresh one before they queue new work, and the old jobs
// keep the raised flag.
void SongController::Impl::cancelBuilds()
{
    // Every job polls the cancel flag; none may outlive the state it reads.
    cancel->store (true);
    waitForBuildPool();

    // A finished job may already have posted its result to the message thread. It carries the old
    // generation number, so installBuildResult returns before touching the new state.
    buildGeneration += 1;
    pendingBuilds.clear();
    nativeJobs.clear(); // their results belong to the old generation and are dropped
    buildDueMs = 0.0;
}

SongController::Impl::~Impl()
{
    // Posted results hold a plain pointer to this object and look at this flag before using it, so
    // it must drop before the members go. The wait below then keeps the members alive until the
    // last pool job has ended.
    alive->store (false);
    cancel->store (true);
    stopTimer();
    waitForBuildPool();
}

void SongController::Impl::waitForBuildPool()
{
    // The wait has no limit: a running job owns engine objects and the state it reads. A build
    // stuck in a plug-in's block is named in the log for as long as it holds the wait.
    while (! buildPool.removeAllJobs (true, stuckBuildWarningPeriodMs))
    {
        // Empty when the job holding the wait came from queueJob, which does not register a clip
        // name; the general text is used then.
        const auto names = runningBuilds->getNames();
        const auto text = names.isEmpty() ? juce::String ("Still waiting for a song background job to end")
                                          : "Still waiting for the song build of clip \"" + names.joinIntoString ("\", \"")
                                                + "\" to end";
        if (stuckBuildWarning)
            stuckBuildWarning (text);
    }
}

// Called on a pool thread just before the compile or render, while the thread waiting for the pool
// may be reading the names; the lock covers both sides.
void SongController::Impl::RunningBuilds::add (const juce::Uuid& clipId, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    clips.emplace (clipId, name);
}

void SongController::Impl::RunningBuilds::remove (const juce::Uuid& clipId)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Erases by iterator, so one call takes away one entry at most, and an unknown id is ignored.
    if (const auto found = clips.find (clipId); found != clips.end())
        clips.erase (found);
}

// Hands out a copy, so the warning text is built and logged without holding the lock that the jobs
// need to finish.
juce::StringArray SongController::Impl::RunningBuilds::getNames() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    juce::StringArray names;
    for (const auto& [clipId, name] : clips)
        names.add (name);
    return names;
}

//==============================================================================
void SongController::Impl::notifyChanged()
{
    // The version goes up first, so a listener that compares versions in onChanged already sees
    // the new one.
    project->incrementStateVersion();
    if (owner.onChanged)
        owner.onChanged();
}

void SongController::Impl::startTicking()
{
    // Starting a running JUCE timer resets its countdown; without this test, calls arriving faster
    // than every 30 ms would keep putting the tick off.
    if (! isTimerRunning())
        startTimer (tickIntervalMs);
}

// Needs the plug-in and track maps still filled and the document they were made for still in
// place, since a track's endpoint node is found through its part. That is why detachSongPlugins
// calls it before clearing the maps.
void SongController::Impl::removeSongMidiHooks()
{
    project->setSongMidiInputQueue (nullptr);

    for (const auto& [nodeId, plugin] : songInputPlugins)
        if (! nodeId.isNull())
            project->setSongPluginInputQueue (nodeId, nullptr);

    for (const auto& [partId, track] : songMidiTracks)
        if (const auto* part = document.findPart (partId))
            project->setSongMidiOutputTrack (part->endpointNodeId, nullptr);
}

// Takes everything the song added out of the edit and returns the controller to a state in which
// another document can be loaded. Callers replace the document only after this returns, because
// running jobs and the hooks still refer to the old one.
void SongController::Impl::detachSongPlugins()
{
    stopTimer();
    // Raised well before cancelBuilds waits, so running jobs can begin to wind down while playback
    // is being released.
    cancel->store (true);

    // The playback context goes before the plug-ins it may be running are deleted. With none of
    // these present, playback is left alone.
    if (! partPlaybackPlugins.empty() || ! songInputPlugins.empty() || ! capturePlugins.empty())
        project->freePlaybackContext();

    removeSongMidiHooks();

    cancelBuilds();
    pendingPlaybackStart = false;
    buildsDeferred = false;
    // Zero matches no fresh document, which starts at revision 1. Otherwise a new document that
    // happened to have the old one's revision number would get the old lanes' signature in its
    // keys.
    laneSignatureRevision = 0;
    laneSignature = {};
    failedKeys.clear();
    recordingToSong = false;

    for (auto& [nodeId, plugin] : songInputPlugins)
        plugin->deleteFromParent();
    songInputPlugins.clear();

    for (auto& [partId, plugin] : partPlaybackPlugins)
    {
        plugin->active.store (false);
        plugin->stopMidiCapture();
        plugin->deleteFromParent();
    }
    partPlaybackPlugins.clear();

    for (auto& [partId, plugin] : partAudioPlugins)
    {
        plugin->active.store (false);
        plugin->deleteFromParent();
    }
    partAudioPlugins.clear();

    dropTakeCaptures();
    for (auto& [partId, plugin] : capturePlugins)
        plugin->deleteFromParent();
    capturePlugins.clear();

    // Each sender lets go of its MIDI Output node first, so the node gets its silence at once and
    // not whenever the edit drops its last reference to the plug-in.
    for (auto& [partId, plugin] : midiOutputPlugins)
    {
        if (auto* sender = dynamic_cast<SongMidiOutputPlugin*> (plugin.get()))
            sender->setOutputNode (nullptr);
        plugin->deleteFromParent();
    }
    midiOutputPlugins.clear();

    // A track may already have left the edit by another way, so only tracks it still contains are
    // deleted.
    if (auto* edit = bridgeProject->getEdit())
        for (auto& [partId, track] : songMidiTracks)
            if (edit->containsTrack (track))
                edit->deleteTrack (track);
    songMidiTracks.clear();

    parameterBridge->shutdown();
}

//==============================================================================
void SongController::Impl::createSong()
{
    // Only a song without sections takes the project's tempo and metre and gets a first section of
    // eight bars, 32 beats at 4 beats per bar. An existing song keeps its own.
    if (document.sections.empty())
    {
        document.tempo = project->getTempo();
        document.beatsPerBar = project->getBeatsPerBar();

        document.sections.push_back (SongSection::over ("Intro", 0.0, 8.0 * document.beatsPerBar));
    }

    setSongPlaybackEnabled (true);
    // If Song mode was already on, the call above returned early without refreshing the library,
    // so it is done here.
    owner.refreshLibrary();
}

// Switches between Song and Live mode. Leaving Song mode only unhooks and deactivates the
// plug-ins; they stay in the edit for the next switch, unlike in detachSongPlugins.
void SongController::Impl::setSongPlaybackEnabled (bool on)
{
    // Done before the early return, so a waiting start is dropped even when Song mode is already
    // off.
    if (! on)
        pendingPlaybackStart = false;

    if (on == document.enabled)
        return;

    // The transport stops before the flags change, because getCurrentBeat switches from one clock
    // to the other with them.
    if (project->isTransportPlaying())
        project->stopTransport();

    document.enabled = on;
    songPlaybackActive.store (on);
    document.revision += 1;

    if (on)
    {
        project->cancelSceneRecalls();
        owner.refreshLibrary();
        prepareSongRouting();
        buildDueMs = nowMs() + rebuildDelayMs;
        startTicking();
    }
    else
    {
        statusText = "Live mode";
        removeSongMidiHooks();
        for (auto& [partId, plugin] : partPlaybackPlugins)
            plugin->active.store (false);
        releaseTakenOverControls();
        parameterBridge->restoreLiveParameters();
        for (auto& [partId, plugin] : partAudioPlugins)
            plugin->active.store (false);
    }

    // Reads the new enabled state: it installs a varied tempo map when the song comes on and takes
    // it away when it goes off.
    applyTempoMap();
    applyLoopToTransport();
    notifyChanged();
}

// Each call moves the due time, so a burst of edits ends in one pass: requests at 0, 50 and 80 ms
// launch it once, from 180 ms on.
void SongController::Impl::requestRebuild()
{
    buildDueMs = nowMs() + rebuildDelayMs;
    startTicking();
}

double SongController::Impl::getCurrentBeat() const
{
    return songPlaybackActive.load() ? project->getTransportBeat() : project->getClockBeat();
}

void SongController::Impl::applyTempoMap()
{
    // Stamped whether or not a map is installed; tick calls this again only when the document's
    // revision has moved on.
    appliedTempoRevision = document.revision;

    // The song's own map is used only with link mode 0. In other modes, or with a flat tempo,
    // control falls through to the removal below.
    if (document.enabled && project->getLinkMode() == 0)
    {
        auto map = std::make_shared<SongTempoPointMap> (buildSongTempoMap (document));
        if (isVaried (*map))
        {
            const bool playing = project->isTransportPlaying();
            // Must be read before the map is written: the same transport time would stand for
            // another beat under the new tempo.
            const auto beat = getCurrentBeat();

            // The musical position survives the new tempo: the transport moves to the beat's new time.
            if (project->writeTempoMapToEdit (*map) && playing)
                project->setTransportBeat (beat);

            project->setSongTempoMap (std::move (map));
            tempoMapActive = true;
            return;
        }
    }

    // Restores the project's plain tempo only if a song map was put in before, so a song with a
    // flat tempo does not rewrite the edit on every revision.
    if (tempoMapActive)
    {
        tempoMapActive = false;
        project->setSongTempoMap (nullptr);
        project->applyProjectTempoToEdit();
        appliedTempoRevision = document.revision;
    }
}

void SongController::Impl::tick()
{
    if (renderingOffline)
    {
        // An offline render plays the song as it stands: nothing is built, written, followed or
        // restarted until it ends.
        for (auto& [partId, plugin] : partPlaybackPlugins)
            plugin->collectRetiredSchedules();
        for (auto& [partId, plugin] : partAudioPlugins)
            plugin->collectRetiredSchedules();
        parameterBridge->collectRetiredPlans();
        return;
    }

    if (document.revision != appliedTempoRevision)
        applyTempoMap();

    // An automated bypass of the mastering chain changes the latency the edit must compensate.
    if (project->takeMasteringBypassChange())
        project->restartEditPlayback();

    const bool playing = project->isTransportPlaying();
    if (tempoMapActive && playing)
    {
        // Positive when the transport is ahead: transport at beat 12.03 and clock at 12.00 nudge
        // the clock by 0.03. Differences up to 0.01 beat, 5 ms at 120 bpm, are left alone.
        const auto drift = getCurrentBeat() - project->getClockBeat();
        if (std::abs (drift) > clockFollowThreshold)
            project->nudgeClock (drift);
    }

    // The song follows tempo changes made on the transport bar.
    if (document.enabled && std::abs (document.tempo - project->getTempo()) > tempoFollowThreshold)
    {
        // Tempo and beats per bar are part of every build key, so performances built for the old
        // tempo no longer count as current in the pass requested here.
        document.tempo = project->getTempo();
        document.beatsPerBar = project->getBeatsPerBar();
        for (const auto& recipe : document.recipes)
            document.markRecipeChanged (recipe.id);
        requestRebuild();
        notifyChanged();
    }

    // Zero means that nothing is scheduled. launchBuilds clears the time first and may set a new
    // one for native renders it had to put off.
    if (buildDueMs > 0.0 && nowMs() >= buildDueMs)
        launchBuilds();

    if (recordingToSong)
        drainTakeMidi();

    for (auto& [partId, plugin] : partPlaybackPlugins)
        plugin->collectRetiredSchedules();
    for (auto& [partId, plugin] : partAudioPlugins)
        plugin->collectRetiredSchedules();
    parameterBridge->collectRetiredPlans();
    applyRecorders();

    // The timer stops itself when nothing is left to follow, so code that creates work for tick
    // has to call startTicking.
    const bool keepRunning = ! pendingBuilds.empty() || buildDueMs > 0.0 || recordingToSong || project->isTransportPlaying();
    if (! keepRunning)
        stopTimer();
}

//==============================================================================
juce::String SongController::Impl::readDocument (const juce::ValueTree& tree)
{
    detachSongPlugins();
    readNotices.clear();
    unreadDocumentTree = {};

    // No saved song is not an error: the default document is used and an empty string is returned,
    // as after a successful read.
    if (! tree.isValid())
    {
        document = makeDefaultDocument();
        songPlaybackActive.store (false);
        return {};
    }

    if (auto error = SongDocument::fromValueTree (document, tree, &readNotices); error.isNotEmpty())
    {
        // Nothing of the song can be read: an empty song shows, and the saved one goes back to
        // the file as it was until the song is edited.
        document = makeDefaultDocument();
        songPlaybackActive.store (false);
        installedKeys.clear();
        unreadDocumentTree = tree.createCopy();
        // writeDocument compares against this number to tell whether the replacement song has been
        // edited.
        unreadDocumentRevision = document.revision;
        readNotices.add ("The song could not be read (" + error + "). It is kept in the project file as it was "
                         "saved; a new song made here replaces it.");
        return error;
    }

    songPlaybackActive.store (document.enabled);
    // The keys are made anew only after the document is loaded, since makeBuildKey reads its
    // tempo, metre and lanes. Clips left without a key are built in the next pass unless
    // launchBuilds skips them for another reason.
    installedKeys.clear();

    // Clips whose stored performance was made from their recipe's current revision are up to date.
    for (const auto& clip : document.clips)
        if (const auto* recipe = document.findRecipe (clip.recipeId))
            if (clip.performance != nullptr && clip.performance->recipeRevision == recipe->revision)
                installedKeys[clip.id] = makeBuildKey (clip, *recipe);

    return {};
}

juce::ValueTree SongController::Impl::writeDocument()
{
    // The saved tree is returned unchanged until the revision moves. Any change that raises it,
    // switching Song mode included, makes the next write drop the tree for good and store the
    // current document.
    if (unreadDocumentTree.isValid() && document.revision == unreadDocumentRevision)
        return unreadDocumentTree.createCopy();
    unreadDocumentTree = {};
    return document.toValueTree();
}

void SongController::Impl::resetDocument()
{
    detachSongPlugins();
    // Without this, a reset document at the same revision as the remembered one would write the
    // old unreadable song back.
    unreadDocumentTree = {};
    readNotices.clear();
    document = makeDefaultDocument();
    songPlaybackActive.store (false);
    installedKeys.clear();
}

//==============================================================================
namespace
{
/** FNV-1a over the bytes of values, so that a lane's content is hashed without writing it out. */
struct ContentHash
{
    juce::uint64 value = 14695981039346656037ull;

    void bytes (const void* data, size_t size) noexcept
    {
        for (size_t i = 0; i < size; ++i)
        {
            value ^= static_cast<const juce::uint8*> (data)[i];
            value *= 1099511628211ull;
        }
    }
    // Hashes the raw bytes of the value, so it suits plain numbers, flags and enums only. A type
    // with padding or pointers would hash differently for equal content; strings and ids therefore
    // have the overloads below.
    template <typename T>
    void add (const T& v) noexcept { bytes (&v, sizeof (v)); }
    // The closing zero is included, so "ab" followed by "c" does not hash like "a" followed by
    // "bc".
    void add (const juce::String& s) noexcept { bytes (s.toRawUTF8(), s.getNumBytesAsUTF8() + 1); }
    void add (const juce::Uuid& id) noexcept { bytes (id.getRawData(), 16); }
};
} // namespace

// Recomputed only when the revision differs from the cached one. launchBuilds and
// installBuildResult raise the revision without touching lanes and move the cached number along,
// which saves hashing all lanes again. Code that changes a lane must raise the revision without
// doing that, or stale builds would pass as current.
const juce::String& SongController::Impl::getLaneSignature()
{
    if (laneSignatureRevision != document.revision)
    {
        // One hash of every lane's content: a key per clip holds it, and a document may hold
        // thousands of lanes and clips, or lanes of many thousands of points.
        ContentHash hash;
        bool anyLane = false;
        for (const auto& lane : document.automationLanes)
        {
            // The song tempo lane stays out, so drawing in it does not change any clip's key.
            if (lane.address == songTempoAddress())
                continue;
            anyLane = true;
            hash.add (lane.id);
            hash.add (lane.address.toKey());
            hash.add (lane.name);
            hash.add (lane.enabled);
            // The count goes in ahead of the items, here and for the points, so moving an item
            // from one list to the next changes the hashed bytes.
            hash.add (lane.envelopes.size());
            for (const auto& e : lane.envelopes)
            {
                hash.add (e.id);
                hash.add (e.startBeat);
                hash.add (e.lengthBeats);
                hash.add (e.enabled);
                hash.add (e.points.size());
                for (const auto& p : e.points)
                {
                    hash.add (p.beat);
                    hash.add (p.value);
                    hash.add (p.interpolation);
                    hash.add (p.curve);
                    hash.add (p.curveStart);
                    hash.add (p.curveEnd);
                }
            }
        }
        // Without lanes the signature is empty and a key simply ends with the part's id. The hash
        // is written as a signed number and may carry a minus sign.
        laneSignature = anyLane ? ":" + juce::String ((juce::int64) hash.value) : juce::String();
        laneSignatureRevision = document.revision;
    }
    return laneSignature;
}

// Two equal keys mean that a build is still valid; installBuildResult makes the key again and
// discards a result whose clip changed meanwhile. Revision 3 at 120 bpm, 4 beats per bar, start
// 16, length 8, offset 0, unlooped, gives the recipe id,
// ":3:120.000000000:4:16.000000000:8.000000000:0.000000000:0:" and the part id.
juce::String SongController::Impl::makeBuildKey (const SongClip& clip, const SongRecipe& recipe)
{
    // Written into one buffer: a pass makes a key for every clip.
    const auto& lanes = getLaneSignature();
    std::string key;
    key.reserve (192 + lanes.getNumBytesAsUTF8());
    appendUuid (key, recipe.id);
    key += ':';
    appendInteger (key, recipe.revision);
    key += ':';
    appendFixed9 (key, document.tempo);
    key += ':';
    appendInteger (key, document.beatsPerBar);
    key += ':';
    appendFixed9 (key, clip.startBeat);
    key += ':';
    appendFixed9 (key, clip.lengthBeats);
    key += ':';
    appendFixed9 (key, clip.sourceOffsetBeats);
    key += clip.loop ? ":1:" : ":0:";
    appendUuid (key, clip.partId);
    key.append (lanes.toRawUTF8(), lanes.getNumBytesAsUTF8());
    return juce::String::fromUTF8 (key.data(), (int) key.size());
}

// Runs work on the build pool and then onResult on the message thread. A raised cancel flag does
// not hold onResult back, only the end of the controller does, so work has to poll the flag and
// onResult must cope with unfinished work.
void SongController::Impl::queueJob (std::function<void (const std::atomic<bool>&)> work, std::function<void()> onResult)
{
    buildPool.get().addJob ([aliveFlag = alive, cancelFlag = cancel, work = std::move (work), onResult = std::move (onResult)]() mutable
    {
        work (*cancelFlag);
        juce::MessageManager::callAsync ([aliveFlag, onResult = std::move (onResult)]
        {
            if (aliveFlag->load() && onResult)
                onResult();
        });
    });
}

} // namespace orvel::song
