#pragma once

#include "base/LazyThreadPool.h"
#include "core/seams/SceneListener.h"
#include "engine/plugins/Plugin.h"
#include "song/automation/AutomationRecorder.h"
#include "song/automation/SongParameterBridge.h"
#include "song/controller/PartScheduleBuilder.h"
#include "song/controller/SongController.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/compiler/CompileOptions.h"
#include "song/compiler/CompileResult.h"
#include "song/controller/SongLibraryEntry.h"
#include "song/controller/SongControllerProject.h"
#include "song/controller/SongTakeLog.h"
#include "song/model/SongDocument.h"
#include "song/playback/NativeRenderJob.h"
#include "song/playback/SongPlaybackPlugin.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace orvel
{
class CompositionNode;
}

namespace orvel::song
{
class SongBridgeProject;

/** The song controller's state and heartbeat. The timer (30 ms) runs only while builds are
    pending or due, a take records or the transport plays. Message thread, except the pool's
    jobs, which see only their own copies and the shared cancel flag. */
class SongController::Impl : private juce::Timer,
                             private SceneListener
{
public:
    /** A stored scene, as recipe capture reads it. */
    using SceneSnapshot = SongControllerProject::StoredScene;

    Impl (SongController& owner, std::shared_ptr<SongControllerProject> project);
    ~Impl() override;

    //==============================================================================
    // Lifecycle and notification
    void detachSongPlugins();
    /** Cancels every build: the cancel flag set, the pool's jobs waited for, pending and native
        jobs forgotten, a new build generation and no pass due; the next pass takes a fresh flag. */
    void cancelBuilds();
    void notifyChanged();
    void removeSongMidiHooks();

    //==============================================================================
    // Modes and tempo
    void createSong();
    void setSongPlaybackEnabled (bool on);
    void requestRebuild();
    void applyTempoMap();
    /** One tick of the heartbeat (the timer calls it every 30 ms while it runs). */
    void tick();
    bool isTickRunning() const { return isTimerRunning(); }
    double getCurrentBeat() const;

    //==============================================================================
    // Document
    juce::String readDocument (const juce::ValueTree& tree);
    void resetDocument();
    /** The document's tree, or the saved tree the last read could not take while the song has
        not been edited since: a song this build cannot read is saved back as it was. */
    juce::ValueTree writeDocument();
    /** The saved song tree the last read refused whole, with the document revision it left
        (invalid when the last read took its tree). */
    juce::ValueTree unreadDocumentTree;
    juce::int64 unreadDocumentRevision = 0;
    /** What the last read could not take, as sentences for the user. */
    juce::StringArray readNotices;

    //==============================================================================
    // Builds
    /** One build pass: queues a compile or a native render for every clip whose build key
        changed, at most one native render started per pass and two in flight. */
    void launchBuilds();
    /** Installs a finished build on the message thread unless it is out of date (another
        generation, clip or recipe gone, recipe revision or key moved on). */
    void installBuildResult (const juce::Uuid& clipId, juce::int64 generation, juce::int64 recipeRevision,
                             const juce::String& key, CompileResult result, bool fromFreeze);
    /** What a clip's installed performance was made from: recipe, tempo, bars, placement, loop,
        part and the automation lanes other than the song tempo lane. */
    juce::String makeBuildKey (const SongClip& clip, const SongRecipe& recipe);
    /** ":" + one 64-bit hash of the content of every lane except the song tempo lane (empty when
        there is none); cached per document revision. */
    const juce::String& getLaneSignature();
    /** Runs work on the build pool with the current cancel flag, then posts onResult to the
        message thread; the posted call does nothing once the controller is gone. */
    void queueJob (std::function<void (const std::atomic<bool>& cancel)> work, std::function<void()> onResult);

    //==============================================================================
    // Recipe capture
    /** The "SongRecipeGraph" of the nodes that feed the endpoint (and the primary source and
        its feeders when the primary does not feed it), the musical context, the modulation
        matrix and the endpoint's plug-in parameter values. stateIndex < 0 keeps the source's
        active state. Takes the graph lock. */
    juce::ValueTree captureRecipeGraph (const juce::Uuid& primarySourceId, const juce::Uuid& endpointNodeId,
                                        int stateIndex, const SceneSnapshot* scene);

    //==============================================================================
    // Library and clip editing
    void rebuildLibrary();
    void commitEdit (bool markAllRecipesChanged);
    /** Adds a clip playing a library entry's state over a range, on its endpoint's part (made
        when missing), with a recipe captured from the live project or from a scene: the clip's
        id, else null (rangeTaken when the part already has a clip there). Changes the document
        alone: the caller commits it and switches Song mode on when needed. */
    juce::Uuid addStateClip (const SongLibraryEntry& entry, double startBeat, double lengthBeats,
                             const SceneSnapshot* scene, bool& rangeTaken);
    juce::Uuid addAutomationLane (const ParameterAddress& address, const juce::Uuid& clipId);

    //==============================================================================
    // Song routing and playback (SongControllerRouting.cpp, SongControllerPlayback.cpp)
    /** Places or reuses the song plug-ins and tracks, then prepares playback. Runs only while
        Song mode is on or a take records. */
    void prepareSongRouting();
    void ensureSongInputPlugin (const juce::Uuid& nodeId, engine::AudioTrack* track);
    void ensurePartPlaybackPlugin (const SongPart& part, engine::AudioTrack& track,
                                   std::map<juce::Uuid, juce::ReferenceCountedObjectPtr<SongPlaybackPlugin>>& map,
                                   const juce::String& role, int index);
    /** Prepares song automation and installs every part's schedule; reroute runs the routing first. */
    void preparePlayback (bool reroute);
    /** Settles a "Preparing" status and begins a pending playback once nothing is busy. */
    void updatePlaybackStatus();
    /** The first reason why playback cannot start; empty when none. A clip whose part has no
        output (its endpoint node was deleted) stays silent and holds nothing up while another
        clip can play; with none that can, it is the reason. */
    juce::String getPlaybackProblem() const;
    /** Whether the part's endpoint node is in the project. */
    bool partHasOutput (const SongPart& part) const;
    /** The audible parts with unmuted clips that have no output, in document order. */
    juce::StringArray getSilentPartNames() const;
    /** "Playing song", and which parts stay silent for want of an output. */
    juce::String playingText() const;
    juce::String beginSongPlayback (double beat);
    juce::String startPlayback (double beat);
    void stopPlayback();
    void seek (double beat);
    void applyLoopToTransport();
    void applyPartMuteSolo();
    bool isBusy() const;
    /** The reader of a performance's audio for a part: made once, kept while a clip uses it. */
    PartAudioSource getAudioSource (const SongClip& clip, const PerformanceRevision& performance);
    /** Keyed by part id text + ":" + audio file path. */
    std::map<juce::String, PartAudioSource> audioReaders;
    /** The audio segments of the schedules last installed (their readers' starts are kept
        pre-read), and how long a start or seek waits for the audio at its beat. */
    std::vector<SongAudioSegment> installedSegments;
    static constexpr int preReadWaitMs = 250;
    /** Asks each segment's reader to keep the places it is read from first pre-read: the
        segment's start and, with the loop on, the loop's start inside it. */
    void preReadSegments (const std::vector<SongAudioSegment>& segments);
    /** Pre-reads what the segments under the beat play there and waits for it (bounded), so
        that playback started or moved to the beat begins without a gap. */
    void preReadAt (double beat);
    /** Routing passes run so far. */
    int routingPassCount = 0;

    //==============================================================================
    // Offline renders (SongControllerOfflineRender.cpp)
    void beginOfflineRender();
    void endOfflineRender();
    /** True between beginOfflineRender and endOfflineRender. */
    bool renderingOffline = false;

    //==============================================================================
    // Touch and Latch writing (SongControllerWriting.cpp)
    void setAutomationMode (int mode);
    /** The registry's gesture callback: feeds the address's recorder at the current beat, in the
        writing mode only when the target lane is that parameter's, then applies the recorders. */
    void recordGesture (const ParameterAddress& address, ParameterGesturePhase phase, ParameterChangeOrigin origin,
                        float plainValue);
    /** Continues Latch writing, plays held and gliding values as live overrides and moves
        finished envelopes into the target lane (one commit and onSongModified when any did). */
    void applyRecorders();
    /** Every recorder closes at the beat and goes back to Read (Return to Song, stopping). */
    void finishRecorders (double beat);
    void returnToSong();
    int automationMode = 0;
    juce::Uuid writingTargetLaneId { juce::Uuid::null() };
    std::map<juce::String, AutomationRecorder> recorders;
    /** Recorder keys whose value is playing as a live override. */
    std::set<juce::String> overriddenKeys;
    /** Controls a live surface took over from the Song while it plays (takeOverControl), by key. */
    std::map<juce::String, ParameterAddress> takenOverControls;
    bool takeOverControl (const ParameterAddress& address, float plainValue);
    /** Gives every taken-over control back to the Song's automation. */
    void releaseTakenOverControls();

    //==============================================================================
    // Record to Song (SongControllerRecording.cpp)
    juce::String startRecordToSong();
    juce::String stopRecordToSong();
    /** Song mode as it was before the take, and the parts the take's start added removed. */
    void restoreSongBeforeTake();
    /** Undoes a take that could not start; returns the message, which becomes the status. */
    juce::String abandonRecordToSong (const juce::String& message);
    /** One 60 Hz sample of the mix controls the registry lists for capture. */
    void captureMixControls();
    /** Logs a scene recall at the transport's beat while a take runs. */
    void activeSceneChanged (int index) override;
    /** Moves the MIDI the part playback plug-ins captured so far into the take log. */
    void drainTakeMidi();
    /** Unregisters the scene listener and finishes every capture, dropping the results. */
    void dropTakeCaptures();
    /** The transport position in beats at the take's tempo. */
    double getTakeBeat() const;
    bool savedSongEnabled = false;
    bool listeningToScenes = false;
    /** Sections, MIDI, mix points and scene recalls of the take. */
    SongTakeLog takeLog;
    /** The recipe graph of each endpoint, captured when the take starts. */
    std::map<juce::Uuid, juce::ValueTree> capturedGraphs;
    /** The take file of each part's audio capture. */
    std::map<juce::Uuid, juce::File> captureFiles;
    /** Parts the take's start added to the document; a take that is not committed removes them. */
    std::vector<juce::Uuid> takeAddedParts;
    /** Names a new take file in the capture folder; tests replace it. */
    std::function<juce::File (const juce::File& folder)> makeTakeFile;

    // Scene placement and arrangement conversion (SongControllerScenes.cpp)
    /** placeScene's change to the document alone, from the library as it is: no commit and no
        switch of Song mode. The section used goes to sectionId. A refusal after the first change
        leaves the document part-changed: the caller puts back the copy it keeps. */
    juce::String placeSceneFromLibrary (int sceneIndex, double startBeat, double lengthBeats, juce::Uuid& sectionId);
    juce::String convertLegacyArrangement (bool strict);
    /** The conversion; `transitions` is given for a generated arrangement (see the facade). */
    juce::String convertArrangement (bool strict, const std::vector<ArrangementTransition>* transitions);
    /** A converted section and the scene that fills it. */
    struct ScenePlacement
    {
        double startBeat = 0.0, endBeat = 0.0;
        int scene = -1;
    };
    /** Turns the listed Automation sources into song lanes over the placements (their values as
        the sources offset each section's settings); returns the sources taken over. */
    std::vector<juce::Uuid> adoptTransitions (const std::vector<ArrangementTransition>& transitions,
                                              const std::vector<ScenePlacement>& placements);
    /** Ends a scene edit that succeeded: Song mode on through its full path when it was off,
        then the commit. */
    void commitSceneEdit (bool markAllRecipesChanged);

    //==============================================================================
    SongController& owner;
    std::shared_ptr<SongControllerProject> project;
    std::shared_ptr<SongBridgeProject> bridgeProject;
    SongDocument document;
    std::atomic<bool> songPlaybackActive { false };
    SongParameterRegistry parameterRegistry;
    std::unique_ptr<SongParameterBridge> parameterBridge;
    std::map<juce::Uuid, juce::ReferenceCountedObjectPtr<SongPlaybackPlugin>> partPlaybackPlugins;
    std::map<juce::Uuid, engine::Plugin::Ptr> songInputPlugins;
    std::map<juce::Uuid, juce::ReferenceCountedObjectPtr<SongPlaybackPlugin>> partAudioPlugins;
    std::map<juce::Uuid, engine::Plugin::Ptr> capturePlugins;
    std::map<juce::Uuid, engine::AudioTrack*> songMidiTracks;
    std::map<juce::Uuid, engine::Plugin::Ptr> midiOutputPlugins;
    std::map<juce::Uuid, juce::int64> pendingBuilds;
    std::map<juce::Uuid, juce::String> installedKeys;
    std::map<juce::Uuid, juce::String> failedKeys;
    juce::int64 laneSignatureRevision = 0;
    juce::String laneSignature;
    bool buildsDeferred = false;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);
    LazyThreadPool buildPool { 2, juce::Thread::Priority::normal };
    juce::int64 buildGeneration = 1;
    juce::int64 scheduleCounter = 1;
    double buildDueMs = 0.0;
    bool recordingToSong = false, pendingPlaybackStart = false, startingPlayback = false, stoppingPlayback = false;
    double playbackStartBeat = 0.0;
    juce::String statusText;
    juce::int64 appliedTempoRevision = 0;
    bool tempoMapActive = false;

    // Library, clip editing and build pipeline
    std::vector<SongLibraryEntry> library;
    std::map<juce::Uuid, std::shared_ptr<NativeRenderJob>> nativeJobs;
    /** Compiles a recipe on a pool thread: the song compiler unless a test replaces it. */
    std::function<CompileResult (const SongRecipe&, const CompileOptions&, const std::atomic<bool>&)> compileRecipe;
    /** Makes and prepares the job of one native render (message thread): the engine's native
        audio job unless a test replaces it. */
    std::function<std::shared_ptr<NativeRenderJob> (const SongRecipe&, const CompileOptions&, const juce::File& folder,
                                                    double sampleRate)>
        makeNativeJob;

    /** Starts rendering a clip's current performance to audio (Freeze). */
    juce::String freezeClip (const juce::Uuid& clipId);

    /** Removes every job from the build pool and waits for the running ones without a limit;
        while a build holds the wait (a hosted plug-in stuck in a block), stuckBuildWarning is
        called every stuckBuildWarningPeriodMs with a text naming its clip. */
    void waitForBuildPool();
    /** Logs a WARN unless a test replaces it. */
    std::function<void (const juce::String&)> stuckBuildWarning;
    int stuckBuildWarningPeriodMs = 5000;

    /** The clips whose builds a pool thread is running now, by id with their names. */
    struct RunningBuilds
    {
        void add (const juce::Uuid& clipId, const juce::String& name);
        void remove (const juce::Uuid& clipId);
        juce::StringArray getNames() const;

        mutable std::mutex mutex;
        std::multimap<juce::Uuid, juce::String> clips;
    };
    std::shared_ptr<RunningBuilds> runningBuilds = std::make_shared<RunningBuilds>();
    /** Routing and playback steps the editing and build code runs; the routing code installs
        them and empty ones do nothing. preparePlaybackStep takes whether to route again. */
    std::function<void (bool reroute)> preparePlaybackStep;
    std::function<void()> updatePlaybackStatusStep;
    std::function<void()> applyLoopStep;
    std::function<void()> applyMuteAndSoloStep;
    /** True while routing or playback reports a problem on the status line. */
    std::function<bool()> hasPlaybackProblemStep;

    /** The millisecond clock (JUCE's high-resolution counter); tests step their own. */
    std::function<double()> nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    /** Build passes run so far. */
    int buildPassCount = 0;

private:
    void timerCallback() override { tick(); }
    void startTicking();
};

} // namespace orvel::song
