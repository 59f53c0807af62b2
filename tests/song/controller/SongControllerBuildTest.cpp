// Build passes of the song controller on a stepped clock, with a compiler and native render jobs
// the test controls: which clips a pass builds, how results install or are dropped, and where
// render jobs end.

#include "FakeControllerProject.h"
#include "support/PostedMessages.h"

#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/model/SongTempoLane.h"
#include "support/ScopedEnv.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace orvel::test::songControllerBuildTest
{
using namespace orvel::song;

namespace
{
// An upper bound for a slow machine, not a delay: each wait that uses it ends as soon as its
// condition holds.
constexpr auto generousWait = std::chrono::seconds (30);

/** A compiler whose calls the test can hold and release; records what it was asked. */
struct FakeCompiler
{
    struct Call
    {
        juce::Uuid clipId;
        CompileOptions options;
        double recipeLength = 0.0;
    };

    // Runs on a build thread and blocks there while `hold` is set, until a release or the cancel
    // flag ends the wait. The result is then chosen in a fixed order: cancelled first, then the
    // failure a test asked for, then an empty performance with the recipe's revision and length.
    // The mutex is given up while waiting, so the test can read the counts and release calls
    // meanwhile.
    CompileResult compile (const SongRecipe& recipe, const CompileOptions& options, const std::atomic<bool>& cancel)
    {
        std::unique_lock<std::mutex> lock (mutex);
        calls.push_back ({ options.clipId, options, recipe.lengthBeats });
        ++running;
        // Wakes waitForRunning(), which then knows that this call has been recorded and is inside.
        changed.notify_all();
        // The cancel flag is set without a notification: it is polled.
        while (! changed.wait_for (lock, std::chrono::milliseconds (2), [&] { return ! hold || released > 0 || cancel.load(); }))
        {
        }
        // One release lets one call through. Since it is a count, a release given before the call
        // starts is kept for it.
        if (released > 0)
            --released;
        --running;
        if (cancel.load())
            return { CompileStatus::cancelled, nullptr, "cancelled" };
        if (failWith.has_value())
            return { *failWith, nullptr, failMessage };

        auto performance = std::make_shared<PerformanceRevision>();
        performance->recipeRevision = recipe.revision;
        performance->lengthBeats = recipe.lengthBeats;
        return { CompileStatus::ok, performance, {} };
    }

    void release()
    {
        std::lock_guard<std::mutex> lock (mutex);
        ++released;
        changed.notify_all();
    }

    // Counts calls that are inside compile() now, not calls made so far; false after the time
    // limit.
    bool waitForRunning (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, generousWait, [&] { return running >= count; });
    }

    size_t callCount()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return calls.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    bool hold = false;
    int released = 0;
    int running = 0;
    std::optional<CompileStatus> failWith;
    juce::String failMessage;
};

/** What the fake render jobs report to the test. */
struct RenderLog
{
    // Guards the fields below, which render threads and the test both touch. The log is held by
    // shared_ptr because a job can outlive the controller that made it.
    std::mutex mutex;
    std::condition_variable changed;
    // `prepared` counts constructed jobs and `rendering` entered render() calls. `inFlight` rises
    // in the constructor and falls when render() ends, so a job that has not begun to render
    // counts too, and `mostInFlight` keeps its peak. `released` is a stock of permits, one used
    // per finished render.
    int prepared = 0, rendering = 0, inFlight = 0, mostInFlight = 0, released = 0, destroyed = 0;
    std::vector<std::thread::id> destroyingThreads;
    juce::File lastFolder;
    double lastRate = 0.0;
};

class FakeRenderJob final : public NativeRenderJob
{
public:
    FakeRenderJob (std::shared_ptr<RenderLog> l, const juce::File& folder, double rate) : log (std::move (l))
    {
        std::lock_guard<std::mutex> lock (log->mutex);
        ++log->prepared;
        log->lastFolder = folder;
        log->lastRate = rate;
        log->inFlight += 1;
        log->mostInFlight = std::max (log->mostInFlight, log->inFlight);
    }

    // The thread matters as much as the count: tests compare it with their own, the message
    // thread, since a job must end there.
    ~FakeRenderJob() override
    {
        std::lock_guard<std::mutex> lock (log->mutex);
        ++log->destroyed;
        log->destroyingThreads.push_back (std::this_thread::get_id());
    }

    juce::String getError() const override { return {}; }

    // Waits like the fake compiler, but returns ok even when the cancel flag ended the wait, so it
    // is up to the controller to drop the result of a cancelled render.
    CompileResult render (const std::atomic<bool>* cancelFlag) override
    {
        const auto& cancel = *cancelFlag;
        std::unique_lock<std::mutex> lock (log->mutex);
        ++log->rendering;
        log->changed.notify_all();
        while (! log->changed.wait_for (lock, std::chrono::milliseconds (2), [&] { return log->released > 0 || cancel.load(); }))
        {
        }
        if (log->released > 0)
            --log->released;
        log->inFlight -= 1;

        auto performance = std::make_shared<PerformanceRevision>();
        // Only a path; nothing is written there.
        performance->audioFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("render.wav");
        performance->sampleRate = 48000.0;
        performance->numSamples = 48000;
        return { CompileStatus::ok, performance, {} };
    }

private:
    std::shared_ptr<RenderLog> log;
};

struct SongControllerBuilds : ::testing::Test
{
    SongControllerBuilds()
    {
        install (*controller);
        auto& d = document();
        SongPart part;
        part.name = "Keys";
        part.endpointNodeId = juce::Uuid(); // a node the project does not hold: clips compile
        d.parts = { part };
    }

    ~SongControllerBuilds() override
    {
        // Held builds end through the cancel flag; what they posted is handled before the test goes.
        controller.reset();
        pumpPostedMessages();
    }

    void install (SongController& c)
    {
        // The compiler and the log are captured by shared_ptr because worker threads may still use
        // them after the controller is gone. The steps that capture `this` read or write the
        // fixture, so the fixture must outlive the controller.
        auto& state = c.getImpl();
        state.nowMs = [this] { return nowMs; };
        state.compileRecipe = [compiler = compiler] (const SongRecipe& r, const CompileOptions& o, const std::atomic<bool>& cancel)
        { return compiler->compile (r, o, cancel); };
        state.makeNativeJob = [log = renderLog] (const SongRecipe&, const CompileOptions&, const juce::File& folder, double rate)
        { return std::make_shared<FakeRenderJob> (log, folder, rate); };
        // The pipeline alone: routing and playback are recorded, not run.
        state.preparePlaybackStep = [this] (bool reroute) { playbackPreparations.push_back (reroute); };
        state.updatePlaybackStatusStep = nullptr;
        state.hasPlaybackProblemStep = [this] { return playbackProblem; };
    }

    SongController::Impl& impl() { return controller->getImpl(); }
    SongDocument& document() { return controller->getDocument(); }

    /** A clip of the part with a recipe of its own. */
    juce::Uuid addClip (double start, double length, bool needsAudio = false)
    {
        auto& d = document();
        SongRecipe recipe;
        recipe.name = "Recipe " + juce::String (d.recipes.size() + 1);
        recipe.lengthBeats = length;
        // This property sends the clip to a native render job instead of the compiler.
        if (needsAudio)
            recipe.graph.setProperty ("requiresAudio", true, nullptr);
        SongClip clip;
        clip.name = "Clip " + juce::String (d.clips.size() + 1);
        clip.partId = d.parts.front().id;
        clip.recipeId = recipe.id;
        clip.startBeat = start;
        clip.lengthBeats = length;
        d.recipes.push_back (recipe);
        d.clips.push_back (clip);
        // Returned as an id because the next addClip() may move the stored clips and leave
        // references to them dangling.
        return clip.id;
    }

    // The id must belong to a clip in the document, since the lookup is dereferenced unchecked.
    SongClip& clip (const juce::Uuid& id) { return *document().findClip (id); }

    void tickAfter (double ms)
    {
        nowMs += ms;
        impl().tick();
    }

    /** A pass now: an edit, then the heartbeat 100 ms later. */
    void runPass()
    {
        // commitEdit() makes a pass due 100 ms later, and each further edit moves that time, so
        // the tick after it runs exactly at the due time.
        controller->commitEdit (false);
        tickAfter (100.0);
    }

    /** Handles posted messages until the condition holds (false when it never does). */
    template <typename Condition>
    static bool pumpUntil (Condition condition)
    {
        return pumpPostedMessagesUntil (condition, std::chrono::duration_cast<std::chrono::milliseconds> (generousWait));
    }

    bool waitUntilIdle()
    {
        // Results are installed by messages posted to this thread, so the queue has to be pumped:
        // simply sleeping would never empty pendingBuilds.
        return pumpUntil ([this] { return impl().pendingBuilds.empty(); });
    }

    // Above zero, since a buildDueMs of 0 stands for no pass due.
    double nowMs = 1000.0;
    std::vector<bool> playbackPreparations;
    bool playbackProblem = false;
    std::shared_ptr<FakeCompiler> compiler = std::make_shared<FakeCompiler>();
    std::shared_ptr<RenderLog> renderLog = std::make_shared<RenderLog>();
    std::shared_ptr<FakeControllerProject> project = std::make_shared<FakeControllerProject>();
    std::unique_ptr<SongController> controller = std::make_unique<SongController> (project);
};
} // namespace

TEST_F (SongControllerBuilds, ABurstOfEditsRunsOnePassThatCompilesTheClipAndInstallsIt)
{
    const auto id = addClip (6.0, 8.0);
    clip (id).sourceOffsetBeats = 2.0;

    controller->commitEdit (false);
    tickAfter (20.0);
    controller->commitEdit (false);
    tickAfter (30.0);
    controller->commitEdit (false);
    // The clock went 1000, 1020, 1050 with an edit at each, so the pass is due at 1150. This tick
    // is at 1149, one millisecond early; the next one runs the pass.
    tickAfter (99.0);
    EXPECT_EQ (impl().buildPassCount, 0);
    tickAfter (1.0);
    EXPECT_EQ (impl().buildPassCount, 1);
    EXPECT_EQ (controller->getStatusText(), "Preparing 1 song variations");
    EXPECT_EQ (controller->getClipStatusText (id), "Preparing");
    EXPECT_TRUE (playbackPreparations.empty()); // not while a build is pending

    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (compiler->callCount(), 1u);
    const auto& options = compiler->calls.front().options;
    EXPECT_EQ (options.destinationNodeId, document().parts.front().endpointNodeId);
    EXPECT_EQ (options.clipId, id);
    // Start 6.0 minus source offset 2.0: the song beat at which the recipe's own beat 0 falls.
    EXPECT_DOUBLE_EQ (options.songStartBeat, 4.0);
    EXPECT_EQ (options.maxEvents, 1000000u);
    EXPECT_EQ (options.lockedPerformance, nullptr);

    EXPECT_EQ (clip (id).status, SongClip::Status::Ready);
    ASSERT_NE (clip (id).performance, nullptr);
    EXPECT_EQ (controller->getClipStatusText (id), "Ready");
    EXPECT_EQ (controller->getStatusText(), "Song ready");
    // One preparation, made after the pending build was handled, and without a reroute.
    EXPECT_EQ (playbackPreparations, std::vector<bool> { false });

    // Up to date: the next pass builds nothing.
    runPass();
    EXPECT_TRUE (waitUntilIdle());
    EXPECT_EQ (compiler->callCount(), 1u);
}

TEST_F (SongControllerBuilds, APlaybackProblemKeepsTheStatusFromSayingReady)
{
    playbackProblem = true;
    addClip (0.0, 4.0);
    runPass();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (compiler->callCount(), 1u);
    EXPECT_NE (controller->getStatusText(), "Song ready");
}

TEST_F (SongControllerBuilds, ALengthEditDuringTheBuildDropsTheResultAndPassesAgain)
{
    compiler->hold = true;
    const auto id = addClip (0.0, 8.0);
    runPass();
    ASSERT_TRUE (compiler->waitForRunning (1));

    clip (id).lengthBeats = 12.0;
    controller->commitEdit (false);
    // The edit was at 1100, so its pass is due at 1200; at 1110 the held result comes back first,
    // with no tick in between.
    nowMs += 10.0; // the edit's own pass is not due yet
    compiler->release();
    ASSERT_TRUE (waitUntilIdle());

    // The result was made for the old length: dropped, and a new pass is due.
    EXPECT_EQ (clip (id).performance, nullptr);
    EXPECT_EQ (clip (id).status, SongClip::Status::Preparing);
    EXPECT_GT (impl().buildDueMs, 0.0);

    // Given ahead of time: the second compile finds the permit waiting and does not hold. The tick
    // then lands on 1210, past the edit's due time.
    compiler->release();
    tickAfter (100.0);
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (compiler->callCount(), 2u);
    EXPECT_EQ (clip (id).status, SongClip::Status::Ready);
    // The installed key is the one for the new length, so a further pass would find the clip up to
    // date.
    EXPECT_EQ (impl().installedKeys[id], impl().makeBuildKey (clip (id), *document().findRecipe (clip (id).recipeId)));
}

TEST_F (SongControllerBuilds, AFailedBuildWaitsForItsKeyToChange)
{
    struct Case
    {
        CompileStatus status;
        SongClip::Status clipStatus;
        const char* text;
    };
    for (const auto& c : { Case { CompileStatus::failed, SongClip::Status::UpdateFailed, "Update failed" },
                           Case { CompileStatus::captureRequired, SongClip::Status::CaptureRequired, "Capture required" },
                           Case { CompileStatus::unsupported, SongClip::Status::UpdateFailed, "Update failed" } })
    {
        SCOPED_TRACE (c.text);
        document().clips.clear();
        document().recipes.clear();
        // Cleared because the counts below start from zero in each case; nothing is pending here,
        // so no build thread is using the list.
        compiler->calls.clear();
        compiler->failWith = c.status;
        compiler->failMessage = "no notes to play";
        const auto id = addClip (0.0, 4.0);

        runPass();
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_EQ (clip (id).status, c.clipStatus);
        EXPECT_EQ (clip (id).diagnostic, "no notes to play");
        EXPECT_EQ (controller->getClipStatusText (id), c.text);
        EXPECT_EQ (controller->getStatusText(), clip (id).name + ": no notes to play");

        // The same key has already failed once, so this pass must not try again: the count stays
        // at 1 although an edit was committed.
        runPass();
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_EQ (compiler->callCount(), 1u);

        // A tempo change is a new key: built again.
        compiler->failWith.reset();
        // Added to, not set, so in each case the tempo differs from the one the failed build was
        // made for.
        document().tempo += 10.0;
        runPass();
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_EQ (compiler->callCount(), 2u);
        EXPECT_EQ (clip (id).status, SongClip::Status::Ready);
    }
}

// The tempo lane stays out of the build keys, and the mixer lane goes into those of both clips.
// The call counts show it: 2 after the first pass, still 2 after the tempo lane, 4 after the mixer
// lane, 6 after one of its points moves.
TEST_F (SongControllerBuilds, ATempoLaneEditRebuildsNothingAndAMixerLaneEditEveryClip)
{
    addClip (0.0, 4.0);
    addClip (4.0, 4.0);
    runPass();
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (compiler->callCount(), 2u);

    SongAutomationLane tempo;
    tempo.address = songTempoAddress();
    AutomationEnvelope envelope;
    envelope.points = { { 0.0, 0.3f }, { 4.0, 0.6f } };
    tempo.envelopes = { envelope };
    document().automationLanes.push_back (tempo);
    runPass();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (compiler->callCount(), 2u);

    SongAutomationLane mixer;
    mixer.address = { juce::Uuid(), "channel:volume", juce::Uuid::null() };
    mixer.envelopes = { envelope };
    document().automationLanes.push_back (mixer);
    runPass();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (compiler->callCount(), 4u);
    // Each compile gets its own copy of every lane, the tempo lane included.
    ASSERT_EQ (compiler->calls.back().options.songAutomation.size(), 2u);
    EXPECT_EQ (compiler->calls.back().options.songAutomation.back().address, mixer.address);

    // Moving one of its points rebuilds them again.
    document().automationLanes.back().envelopes.front().points.back().value = 0.9f;
    runPass();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (compiler->callCount(), 6u);
}

TEST_F (SongControllerBuilds, NativeRendersStartOneAPassAndNeverMoreThanTwoAtOnce)
{
    const auto a = addClip (0.0, 4.0, true);
    const auto b = addClip (4.0, 4.0, true);
    const auto c = addClip (8.0, 4.0, true);

    // Renders go under the private per-user temporary root, never the shared system folder.
    const TempFolder runtime;
    {
        // In force for this pass only, which is when the render folder is worked out; the
        // temporary folder is declared outside the block so that it still exists for the checks.
        const ScopedEnv env ("XDG_RUNTIME_DIR", runtime.get().getFullPathName());
        runPass();
    }
    EXPECT_EQ (renderLog->prepared, 1);
    // Two more clips wait for a render, but a pass starts one and then asks for another pass 33 ms
    // later, which spreads the preparation over several ticks.
    EXPECT_TRUE (impl().buildsDeferred);
    EXPECT_DOUBLE_EQ (impl().buildDueMs, nowMs + 33.0);
    EXPECT_EQ (renderLog->lastFolder, runtime.get().getChildFile ("orvel/orvel_waves/song"));
    EXPECT_DOUBLE_EQ (renderLog->lastRate, 48000.0);

    tickAfter (33.0);
    EXPECT_EQ (renderLog->prepared, 2);
    EXPECT_EQ (impl().nativeJobs.size(), 2u);
    EXPECT_DOUBLE_EQ (impl().buildDueMs, 0.0); // two in flight: nothing more is scheduled

    tickAfter (100.0);
    EXPECT_EQ (renderLog->prepared, 2);

    // One render finishes: its install asks for a pass, which starts the third.
    {
        // One permit for two waiting renders: either may take it, so the test counts jobs and does
        // not ask which clip finished.
        std::lock_guard<std::mutex> lock (renderLog->mutex);
        renderLog->released = 1;
        renderLog->changed.notify_all();
    }
    ASSERT_TRUE (pumpUntil ([this] { return impl().nativeJobs.size() == 1; }));
    EXPECT_GT (impl().buildDueMs, 0.0);
    tickAfter (100.0);
    EXPECT_EQ (renderLog->prepared, 3);

    {
        std::lock_guard<std::mutex> lock (renderLog->mutex);
        renderLog->released = 2;
        renderLog->changed.notify_all();
    }
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (renderLog->mostInFlight, 2);
    for (const auto& id : { a, b, c })
    {
        EXPECT_EQ (clip (id).status, SongClip::Status::Ready);
        ASSERT_NE (clip (id).performance, nullptr);
        // The installed copy says which tempo the audio was made for.
        EXPECT_DOUBLE_EQ ((double) clip (id).performance->controls.getProperty ("tempo"), document().tempo);
        EXPECT_EQ (controller->getClipStatusText (id), "Frozen audio");
    }

    // Every job ended on the message thread.
    ASSERT_TRUE (pumpUntil ([this] { return renderLog->destroyed == 3; }));
    for (const auto& thread : renderLog->destroyingThreads)
        EXPECT_EQ (thread, std::this_thread::get_id());
}

TEST_F (SongControllerBuilds, RendersInFlightAtADetachDoNotHoldBackLaterRenders)
{
    addClip (0.0, 4.0, true);
    addClip (4.0, 4.0, true);
    runPass();
    tickAfter (33.0);
    ASSERT_EQ (renderLog->prepared, 2);

    controller->detachSongPlugins(); // both renders end cancelled, their results dropped
    pumpPostedMessages();
    EXPECT_TRUE (impl().nativeJobs.empty());

    {
        // More permits than there can be jobs, set without a notification because render() polls.
        std::lock_guard<std::mutex> lock (renderLog->mutex);
        renderLog->released = 10;
    }
    runPass();
    // With the two old renders still counted, the limit of two would have kept this one from
    // starting.
    EXPECT_EQ (renderLog->prepared, 3);
}

// Four locked clips, two of them rebuilt. Recorded audio and a compiled performance are kept as
// they are; audio rendered from the recipe is rendered again, and a clip with no performance at
// all is compiled. The recordedAudio property is what separates the first clip from the third.
TEST_F (SongControllerBuilds, LockedClipsAreRebuiltOnlyWithoutAPerformanceOrFromRenderedAudio)
{
    auto withAudio = [] (bool recorded)
    {
        auto performance = std::make_shared<PerformanceRevision>();
        performance->audioFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("take.wav");
        if (recorded)
            performance->controls.setProperty ("recordedAudio", true, nullptr);
        return performance;
    };

    const auto recorded = addClip (0.0, 4.0);
    clip (recorded).performance = withAudio (true);
    const auto compiled = addClip (4.0, 4.0);
    clip (compiled).performance = std::make_shared<PerformanceRevision>();
    const auto rendered = addClip (8.0, 4.0);
    clip (rendered).performance = withAudio (false);
    const auto unprepared = addClip (12.0, 4.0);
    for (const auto& id : { recorded, compiled, rendered, unprepared })
        clip (id).lockedNotes = true;

    {
        std::lock_guard<std::mutex> lock (renderLog->mutex);
        renderLog->released = 10;
    }
    runPass();
    tickAfter (100.0); // the deferred render, if any
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (renderLog->prepared, 1); // the rendered clip, rendered again
    ASSERT_EQ (compiler->callCount(), 1u);
    EXPECT_EQ (compiler->calls.front().clipId, unprepared);
    EXPECT_EQ (clip (rendered).status, SongClip::Status::Ready);
    // The tempo property is set on install and the hand-made performance had none, so its presence
    // proves that the new render replaced it.
    EXPECT_NE (clip (rendered).performance->controls.getProperty ("tempo"), juce::var());
    EXPECT_TRUE ((bool) clip (recorded).performance->controls.getProperty ("recordedAudio"));
}

TEST_F (SongControllerBuilds, LiveMutedAndOrphanedClipsAreSkippedAndAutomationLengthensTheRecipe)
{
    const auto live = addClip (0.0, 4.0);
    clip (live).live = true;
    const auto muted = addClip (4.0, 4.0);
    clip (muted).muted = true;
    const auto orphan = addClip (8.0, 4.0);
    clip (orphan).recipeId = juce::Uuid();
    const auto built = addClip (12.0, 8.0);
    clip (built).sourceOffsetBeats = 2.0;
    // Shorter than the clip needs: the clip reads from source beat 2 for 8 beats, to beat 10. With
    // a composition lane over it, the recipe is compiled to 10 beats instead of its own 4.
    document().findRecipe (clip (built).recipeId)->lengthBeats = 4.0;

    // A composition parameter automated over the clip.
    ParameterDescriptor descriptor;
    // The null last field makes the address apply to every clip; the owner need not be a node in
    // the project.
    descriptor.address = { juce::Uuid(), "rate", juce::Uuid::null() };
    descriptor.label = "Rate";
    descriptor.scope = ParameterScope::Composition;
    impl().parameterRegistry.add (descriptor);
    SongAutomationLane lane;
    lane.address = descriptor.address;
    document().automationLanes.push_back (lane);

    runPass();
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (compiler->callCount(), 1u);
    EXPECT_EQ (compiler->calls.front().clipId, built);
    EXPECT_DOUBLE_EQ (compiler->calls.front().recipeLength, 10.0);
    EXPECT_EQ (clip (live).status, SongClip::Status::Preparing);
}

// Both recipes are 4 beats and both clips 8 beats from source beat 0, so a compiled length of 8
// means the lane counted for that clip and 4 means that it did not. For clip A's own lane that is
// 8 for A and 4 for B.
TEST_F (SongControllerBuilds, OnlyAnEnabledCompositionLaneOfTheClipOrOfEveryClipLengthensItsRecipe)
{
    const auto a = addClip (0.0, 8.0);
    const auto b = addClip (8.0, 8.0);
    for (const auto& id : { a, b })
        document().findRecipe (clip (id).recipeId)->lengthBeats = 4.0;

    ParameterDescriptor rate;
    rate.address = { juce::Uuid(), "rate", juce::Uuid::null() };
    rate.label = "Rate";
    rate.scope = ParameterScope::Composition;
    impl().parameterRegistry.add (rate);
    ParameterDescriptor gain;
    gain.address = { juce::Uuid(), "gain", juce::Uuid::null() };
    gain.label = "Gain";
    gain.scope = ParameterScope::Live;
    impl().parameterRegistry.add (gain);

    struct Case
    {
        const char* label;
        ParameterAddress address;
        bool enabled;
        double lengthA, lengthB;
    };
    const Case cases[] = {
        { "every clip's", rate.address, true, 8.0, 8.0 },
        { "clip A's", { rate.address.ownerId, "rate", a }, true, 8.0, 4.0 },
        { "clip B's", { rate.address.ownerId, "rate", b }, true, 4.0, 8.0 },
        { "disabled", rate.address, false, 4.0, 4.0 },
        { "a live control's", gain.address, true, 4.0, 4.0 },
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.label);
        SongAutomationLane lane; // a fresh lane id changes every clip's key, so both build again
        lane.address = row.address;
        lane.enabled = row.enabled;
        document().automationLanes = { lane };
        const auto before = compiler->callCount();
        runPass();
        ASSERT_TRUE (waitUntilIdle());
        ASSERT_EQ (compiler->callCount(), before + 2);
        // Keyed by clip because the two builds may reach the compiler in either order.
        std::map<juce::Uuid, double> lengths;
        for (size_t i = before; i < before + 2; ++i)
            lengths[compiler->calls[i].clipId] = compiler->calls[i].recipeLength;
        EXPECT_DOUBLE_EQ (lengths[a], row.lengthA);
        EXPECT_DOUBLE_EQ (lengths[b], row.lengthB);
    }
}

TEST_F (SongControllerBuilds, AResultArrivingAfterTheControllerWentIsIgnoredAndItsJobEndsOnTheMessageThread)
{
    addClip (0.0, 4.0, true);
    runPass();
    ASSERT_EQ (renderLog->prepared, 1);

    {
        // Waits until the job is inside render(), so that the controller goes while a render is
        // running and not before it began.
        std::unique_lock<std::mutex> lock (renderLog->mutex);
        ASSERT_TRUE (renderLog->changed.wait_for (lock, generousWait, [this] { return renderLog->rendering == 1; }));
    }

    // The render ends through the cancel flag while the controller is torn down; its posted call
    // finds the controller gone and only releases the job.
    controller.reset();
    // The render may have ended, but the posted call still holds the job and no message has been
    // handled since.
    EXPECT_EQ (renderLog->destroyed, 0);
    ASSERT_TRUE (pumpUntil ([this] { return renderLog->destroyed == 1; }));
    EXPECT_EQ (renderLog->destroyingThreads.front(), std::this_thread::get_id());
}

TEST_F (SongControllerBuilds, AResultOfAnEarlierGenerationIsDropped)
{
    compiler->hold = true;
    const auto id = addClip (0.0, 4.0);
    runPass();
    ASSERT_TRUE (compiler->waitForRunning (1));
    const auto key = impl().makeBuildKey (clip (id), *document().findRecipe (clip (id).recipeId));
    const auto generation = impl().buildGeneration;
    compiler->release();
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (clip (id).status, SongClip::Status::Ready);

    // A late result of another generation changes nothing.
    auto stale = std::make_shared<PerformanceRevision>();
    const auto installed = clip (id).performance;
    // Same clip, same key, an ok status: the generation is the only thing that does not match, so
    // it alone must cause the drop.
    impl().installBuildResult (id, generation + 1, 1, key, { CompileStatus::ok, stale, {} }, false);
    EXPECT_EQ (clip (id).performance, installed);
    // A result for a clip that is gone asks for a pass.
    impl().buildDueMs = 0.0;
    // The generation matches here, and it is the unknown clip id that leaves the result without a
    // place.
    impl().installBuildResult (juce::Uuid(), generation, 1, key, { CompileStatus::ok, stale, {} }, false);
    EXPECT_GT (impl().buildDueMs, 0.0);
}

} // namespace orvel::test::songControllerBuildTest
