// Freezing a clip through the song controller with the real native render job (and a build
// pass that renders through it): its refusals,
// the whole clip rendered past a shorter performance, a freeze right after a cancel, the
// installed result, and a detach that waits for a render stuck in its instrument and names the
// clip in a warning every period until it ends.

#include "FakeControllerProject.h"
#include "song/playback/NativeRenderTestSupport.h"
#include "support/PostedMessages.h"

#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvel::test::songControllerFreezeTest
{
using namespace orvel::song;
using namespace orvel::test::nativeRender;
using compiler::note;
using compiler::RecipeGraphFixture;

namespace
{
// Runs a real SongController over a fake project. addClip writes a part, a recipe and a clip into
// the document, freezeClip or launchBuilds starts the render, and the pump helpers deliver posted
// messages until pendingBuilds is empty. The installed result may be read only after that, because
// it reaches the clip while messages are pumped. The songModified counter tells a freeze from an
// ordinary build. Expected lengths are counted in frames: at 48 kHz and 120 BPM a beat is 48000 *
// 60 / 120 = 24000 samples.
constexpr double samplesPerBeat = 48000.0 * 60.0 / 120.0;

struct SongControllerFreeze : ::testing::Test, NativeRenderFixture
{
    SongControllerFreeze()
    {
        // The engine has to be in the project before the controller is constructed on it, which is
        // why the controller is a pointer filled in here and not a plain member.
        project->engine = &t.engine;
        controller = std::make_unique<SongController> (project);
        auto& state = controller->getImpl();
        // The playback steps are cut out: preparing does nothing and no playback problem is
        // reported, so the outcome of a test depends on the build and not on a running transport.
        state.preparePlaybackStep = [] (bool) {};
        state.updatePlaybackStatusStep = nullptr;
        state.hasPlaybackProblemStep = [] { return false; };
        controller->onSongModified = [this] { ++songModified; };
    }

    ~SongControllerFreeze() override
    {
        // The controller goes first, while the members its callback writes to still exist, and
        // whatever it posted is drained after it. The gate is a static pointer to an object local
        // to one test, so it is cleared before the next test can meet it.
        controller.reset();
        pumpPostedMessages();
        TestNativeInstrument::gate = nullptr;
    }

    SongController::Impl& impl() { return controller->getImpl(); }
    SongDocument& document() { return controller->getDocument(); }

    /** A part whose endpoint is the test instrument (or the given kind of node), and a clip of
        it; the clip's recipe plays one long note. */
    juce::Uuid addClip (double clipBeats, double recipeBeats, int endpointType = 4, bool blocking = false)
    {
        RecipeGraphFixture f;
        auto state = pluginState (TestNativeInstrument::xmlTypeName);
        // With "block" set, the instrument stops at the static gate during the render, which lets
        // a test hold a job open for as long as it needs.
        state.setProperty ("block", blocking, nullptr);
        SongRecipe recipe = notesIntoPlugin (f, state, { note (0.0, 60, recipeBeats) }, recipeBeats);
        // The default 4 leaves the graph as notesIntoPlugin built it. Another value overwrites the
        // type of the destination node alone; node is a handle onto the shared tree, so setting
        // the property changes the recipe's graph itself.
        if (endpointType != 4)
            for (auto node : recipe.graph.getChildWithName ("Nodes"))
                if (node["id"].toString() == f.destinationId.toString())
                    node.setProperty ("type", endpointType, nullptr);
        recipe.name = "Recipe";

        SongPart part;
        part.name = "Keys";
        part.endpointNodeId = f.destinationId;
        SongClip clip;
        clip.name = "Verse keys";
        clip.partId = part.id;
        clip.recipeId = recipe.id;
        // The clip starts away from beat 0, so a take whose frames were counted from the start of
        // the song would not match the expected positions.
        clip.startBeat = 4.0;
        clip.lengthBeats = clipBeats;
        document().parts.push_back (part);
        document().recipes.push_back (recipe);
        document().clips.push_back (clip);
        return clip.id;
    }

    // The id must belong to a clip in the document, since the lookup is dereferenced directly.
    SongClip& clip (const juce::Uuid& id) { return *document().findClip (id); }

    template <typename Condition>
    static bool pumpUntil (Condition condition)
    {
        return pumpPostedMessagesUntil (condition);
    }

    bool waitUntilIdle()
    {
        // This is true at once when nothing was queued, so callers first check that the build was
        // accepted.
        return pumpUntil ([this] { return impl().pendingBuilds.empty(); });
    }

    // Declaration order matters: privateRoot reads the path of runtime, so the folder must be
    // constructed first, and it is then also destroyed after the variable's scope has ended.
    TempFolder runtime, linkTarget;
    ScopedEnv privateRoot { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::shared_ptr<FakeControllerProject> project = std::make_shared<FakeControllerProject>();
    std::unique_ptr<SongController> controller;
    int songModified = 0;
};
} // namespace

TEST_F (SongControllerFreeze, RefusalsNameTheReasonAndQueueNothing)
{
    struct Case
    {
        const char* name;
        std::function<juce::Uuid (SongControllerFreeze&)> setUp;
        juce::String message;
    };
    const std::vector<Case> cases {
        { "unknown clip", [] (SongControllerFreeze&) { return juce::Uuid(); }, "Select a clip to freeze." },
        { "clip being built",
          [] (SongControllerFreeze& f)
          {
              const auto id = f.addClip (4.0, 4.0);
              // An entry of the current generation, made by hand, looks like a running build
              // without starting one.
              f.impl().pendingBuilds[id] = f.impl().buildGeneration;
              return id;
          },
          "Wait for this variation to finish preparing before freezing it." },
        { "recipe missing",
          [] (SongControllerFreeze& f)
          {
              const auto id = f.addClip (4.0, 4.0);
              f.document().recipes.clear();
              return id;
          },
          "This clip has a missing source." },
        { "part missing",
          [] (SongControllerFreeze& f)
          {
              const auto id = f.addClip (4.0, 4.0);
              f.document().parts.clear();
              return id;
          },
          "This clip has a missing source." },
        { "MIDI Output endpoint", [] (SongControllerFreeze& f) { return f.addClip (4.0, 4.0, 10); },
          "This endpoint requires a hosted instrument capture" },
        // Last: the private temporary root becomes a link, which is refused.
        { "temporary root that is a link",
          [] (SongControllerFreeze& f)
          {
              const auto root = f.runtime.get().getChildFile ("orvel");
              root.deleteRecursively();
              // The directory exists behind the link beforehand, so a write that followed the link
              // would leave a file there for the final count to find.
              f.linkTarget.get().getChildFile ("orvel_waves").createDirectory();
              EXPECT_TRUE (f.linkTarget.get().createSymbolicLink (root, true));
              return f.addClip (4.0, 4.0);
          },
          "Cannot create the Song audio asset directory" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        document().clips.clear();
        document().parts.clear();
        document().recipes.clear();
        impl().pendingBuilds.clear();
        const auto id = c.setUp (*this);
        // Counted after the set-up, because the "clip being built" case already holds one entry:
        // it must stay at 1, while the other cases stay at 0.
        const auto pendingBefore = impl().pendingBuilds.size();
        const auto status = controller->getStatusText();

        EXPECT_EQ (controller->freezeClip (id), c.message);
        EXPECT_EQ (impl().pendingBuilds.size(), pendingBefore);
        EXPECT_TRUE (impl().nativeJobs.empty());
        EXPECT_EQ (controller->getStatusText(), status);
    }
    impl().pendingBuilds.clear();
    EXPECT_EQ (songModified, 0);
    // Nothing was written through the link.
    EXPECT_EQ (linkTarget.get().getChildFile ("orvel_waves").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (SongControllerFreeze, AFreezeRendersTheWholeClipAndInstallsItReadyAndNotLive)
{
    // The clip lasts 8 beats; its recipe and its performance only 4.
    const auto id = addClip (8.0, 4.0);
    auto performance = std::make_shared<PerformanceRevision>();
    performance->lengthBeats = 4.0;
    // There is no note-off, so nothing in the performance itself ends the note before the clip
    // does.
    performance->events = { { 1.0, juce::MidiMessage::noteOn (1, 60, 0.8f) } };
    clip (id).performance = performance;
    clip (id).live = true;

    ASSERT_EQ (controller->freezeClip (id), "");
    EXPECT_EQ (controller->getStatusText(), "Freezing Verse keys");
    EXPECT_EQ (impl().pendingBuilds.count (id), 1u);
    // No message has been pumped since the first freeze, so its entry is still pending and the
    // second request is refused.
    EXPECT_EQ (controller->freezeClip (id), "Wait for this variation to finish preparing before freezing it.");
    ASSERT_TRUE (waitUntilIdle());

    const auto& frozen = clip (id);
    EXPECT_EQ (frozen.status, SongClip::Status::Ready) << frozen.diagnostic;
    EXPECT_FALSE (frozen.live);
    EXPECT_EQ (songModified, 1);
    ASSERT_NE (frozen.performance, nullptr);
    // The test instrument never falls silent, so its release runs the whole 10 s past the clip.
    const int clipFrames = (int) (8.0 * samplesPerBeat), tailFrames = 10 * 48000;
    // 8 beats give 192000 frames and the 10 s tail 480000, so the take holds 672000 frames.
    EXPECT_EQ (frozen.performance->numSamples, (juce::int64) (clipFrames + tailFrames));
    EXPECT_DOUBLE_EQ ((double) frozen.performance->controls[PerformanceRevision::releaseSecondsKey], 10.0);
    const auto take = readTake (*frozen.performance);
    ASSERT_EQ (take.getNumSamples(), clipFrames + tailFrames);
    // The locked note at beat 1 sounds until the end of the clip, past the performance's length.
    EXPECT_EQ (take.getSample (0, (int) samplesPerBeat - 1), 0.0f);
    // The expected sample value is the frame number itself, here 191999, which a float holds
    // exactly.
    EXPECT_EQ (take.getSample (0, clipFrames - 1), (float) (clipFrames - 1));
    EXPECT_EQ (controller->getStatusText(), "Song ready");
}

TEST_F (SongControllerFreeze, ABuildPassRendersAClipThatNeedsAudioThroughTheRealJob)
{
    const auto id = addClip (4.0, 4.0);
    // This property on the graph is what sends the clip to a native job in launchBuilds.
    document().recipes.front().graph.setProperty ("requiresAudio", true, nullptr);

    impl().launchBuilds();
    EXPECT_EQ (impl().nativeJobs.count (id), 1u);
    ASSERT_TRUE (waitUntilIdle());

    const auto& built = clip (id);
    EXPECT_EQ (built.status, SongClip::Status::Ready) << built.diagnostic;
    ASSERT_NE (built.performance, nullptr);
    // Unlike a freeze, the build adds no tail: 4 beats are exactly 96000 frames.
    EXPECT_EQ (built.performance->numSamples, (juce::int64) (4.0 * samplesPerBeat));
    EXPECT_EQ ((double) built.performance->controls["tempo"], document().tempo);
    EXPECT_EQ (readTake (*built.performance).getNumSamples(), (int) (4.0 * samplesPerBeat));
    EXPECT_TRUE (impl().nativeJobs.empty());
    // An ordinary build is no freeze.
    EXPECT_EQ (songModified, 0);
}

TEST_F (SongControllerFreeze, AFreezeRightAfterACancelStillRuns)
{
    const auto id = addClip (4.0, 4.0);
    impl().cancelBuilds();
    ASSERT_TRUE (impl().cancel->load());

    ASSERT_EQ (controller->freezeClip (id), "");
    // A cancel flag left set would carry the earlier cancel over into the new render.
    EXPECT_FALSE (impl().cancel->load());
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (clip (id).status, SongClip::Status::Ready) << clip (id).diagnostic;
    EXPECT_EQ (songModified, 1);
}

TEST_F (SongControllerFreeze, DetachWaitsForARenderStuckInItsInstrumentAndNamesTheClipEveryPeriod)
{
    BlockGate gate;
    TestNativeInstrument::gate = &gate;
    const auto id = addClip (4.0, 4.0, 4, true);
    ASSERT_EQ (controller->freezeClip (id), "");
    // The render must be inside the instrument before the detach starts; otherwise it could be
    // cancelled earlier and no warning would be due.
    ASSERT_TRUE (gate.waitUntilEntered());

    // The wait has no limit: the render is let go only after the third warning.
    constexpr int periodMs = 30;
    std::vector<juce::String> warnings;
    std::vector<double> warnedAtMs;
    impl().stuckBuildWarningPeriodMs = periodMs;
    // The test thread is blocked inside detachSongPlugins while this runs, so the release has to
    // come from the hook itself.
    impl().stuckBuildWarning = [&] (const juce::String& text)
    {
        warnings.push_back (text);
        warnedAtMs.push_back (juce::Time::getMillisecondCounterHiRes());
        if (warnings.size() == 3)
            gate.release();
    };

    const double startMs = juce::Time::getMillisecondCounterHiRes();
    controller->detachSongPlugins();

    // More than three are allowed, since another period can pass between the release and the end
    // of the render.
    ASSERT_GE (warnings.size(), 3u);
    for (const auto& text : warnings)
        EXPECT_EQ (text, "Still waiting for the song build of clip \"Verse keys\" to end");
    double previous = startMs;
    for (const auto at : warnedAtMs)
    {
        // A tenth of the period is allowed for timer inaccuracy, so 27 ms is enough for a period
        // of 30 ms.
        EXPECT_GE (at - previous, periodMs * 0.9);
        previous = at;
    }
    EXPECT_TRUE (impl().pendingBuilds.empty());

    // The cancelled result arrives for an old generation and changes nothing.
    pumpPostedMessages();
    EXPECT_EQ (clip (id).performance, nullptr);
    EXPECT_EQ (songModified, 0);
}

} // namespace orvel::test::songControllerFreezeTest
