// The road of a clip from placement to playback in a real project: placing a Pattern state turns
// Song mode on, the heartbeat builds the clip 100 ms later, the installed performance is routed
// to the instrument's track and the song starts from its first beat.

#include "core/project/ConnectionTestSupport.h"
#include "support/PostedMessages.h"

#include "composition/sources/Pattern.h"
#include "composition/transformers/TransposeTransformer.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvel::test::songPlaybackMainRoadTest
{
using namespace orvel::song;

namespace
{
struct SongMainRoad : ConnectionTest
{
    SongController& controller() { return project->getSongController(); }
    SongController::Impl& impl() { return controller().getImpl(); }

    template <typename Condition>
    static bool pumpUntil (Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pumpPostedMessages();
            std::this_thread::yield();
        }
        return true;
    }

    ~SongMainRoad() override
    {
        if (project->isPlaying())
            project->stop();
    }

    /** Onset times (seconds) of a render: where the 5 ms RMS jumps to at least twice the level
        before it, above the threshold and at least 200 ms after the previous onset. */
    static std::vector<double> onsets (const juce::AudioBuffer<float>& out, double rate, float threshold)
    {
        const int window = (int) (rate * 0.005);
        std::vector<double> found;
        float previous = 0.0f;
        for (int start = 0; start + window <= out.getNumSamples(); start += window)
        {
            const float level = out.getRMSLevel (0, start, window);
            const double time = start / rate;
            if (level > threshold && level > 2.0f * previous && (found.empty() || time - found.back() > 0.2))
                found.push_back (time);
            previous = level;
        }
        return found;
    }

    /** Starts the song at beat 0 and renders it offline, the clock following the render. */
    juce::AudioBuffer<float> renderSong (double seconds, double rate)
    {
        double clockMs = 0.0;
        driveClockFrom (*project, clockMs);
        EXPECT_EQ (controller().startPlayback (0.0), "");
        engine::OfflineRenderer renderer (*project->getEdit(), engine::test::renderOptions (seconds, rate, 64));
        EXPECT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
        juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
        out.clear();
        while (! renderer.isFinished())
        {
            clockMs = (double) renderer.getSamplesRendered() * 1000.0 / rate;
            project->getClock().timerStep();
            renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
        }
        controller().stopPlayback();
        return out;
    }

    double nowMs = 1000.0;
};
} // namespace

TEST_F (SongMainRoad, APlacedPatternStateIsBuiltRoutedAndPlayedFromTheStart)
{
    auto* pattern = add<Pattern> ("Pattern");
    for (int i = 0; i < 4; ++i)
        pattern->addNote (compiler::note (i, 60 + 2 * i));
    auto* transpose = add<TransposeTransformer> ("Transpose");
    auto* keys = addPluginNode ("Keys", "4osc");
    connect (*pattern, 0, *transpose, 0);
    connect (*transpose, 0, *keys, 0);
    impl().nowMs = [this] { return nowMs; };
    controller().refreshLibrary();

    SongLibraryEntry entry;
    for (const auto& e : controller().getLibraryEntries())
        if (e.sourceNodeId == pattern->getId() && e.stateIndex == 0)
            entry = e;
    ASSERT_EQ (entry.sourceNodeId, pattern->getId());

    const auto clipId = controller().placeState (entry, 0.0, 8.0);
    ASSERT_FALSE (clipId.isNull());
    EXPECT_TRUE (controller().isSongPlaybackEnabled());

    // One pass, 100 ms after the placement.
    const int passes = impl().buildPassCount;
    nowMs += 99.0;
    impl().tick();
    EXPECT_EQ (impl().buildPassCount, passes);
    nowMs += 2.0;
    impl().tick();
    EXPECT_EQ (impl().buildPassCount, passes + 1);
    EXPECT_EQ (controller().getStatusText(), "Preparing 1 song variations");

    ASSERT_TRUE (pumpUntil ([this] { return impl().pendingBuilds.empty(); }));
    const auto* clip = controller().getDocument().findClip (clipId);
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (clip->status, SongClip::Status::Ready) << clip->diagnostic;
    ASSERT_NE (clip->performance, nullptr);
    EXPECT_EQ (controller().getStatusText(), "Song ready");

    // The part plays on the instrument's track, just before the instrument.
    const auto partId = clip->partId;
    ASSERT_EQ (impl().partPlaybackPlugins.count (partId), 1u);
    auto* midi = impl().partPlaybackPlugins.at (partId).get();
    auto& list = keys->getTrack()->getPluginList();
    EXPECT_EQ (list.indexOf (midi) + 1, list.indexOf (keys->getPlugin()));
    EXPECT_TRUE (midi->active.load());
    EXPECT_GE (midi->getNumHeldSchedules(), 1);

    EXPECT_EQ (controller().startPlayback (0.0), "");
    EXPECT_TRUE (project->isPlaying());
    EXPECT_EQ (controller().getStatusText(), "Playing song");
    EXPECT_NEAR (controller().getCurrentBeat(), 0.0, 1.0e-6);
    controller().stopPlayback();

    // At 120 BPM the notes sound every half second, the 4-beat performance looping over the clip.
    const double rate = 48000.0;
    const auto render = renderSong (4.2, rate);
    const auto found = onsets (render, rate, 0.01f);
    ASSERT_EQ (found.size(), 8u);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR (found[i], 0.5 * (double) i, 0.01) << i;
    EXPECT_LT (render.getRMSLevel (0, (int) (4.05 * rate), (int) (0.1 * rate)), 1.0e-4f) << "the song ends with its clip";

    // What sounds is the song: with its part muted the render is silent.
    controller().getDocument().findPart (partId)->muted = true;
    impl().preparePlayback (false);
    EXPECT_LT (renderSong (2.0, rate).getMagnitude (0, (int) (2.0 * rate)), 1.0e-4f);

    // A new project tempo rebuilds the clip, and the notes follow it.
    controller().getDocument().findPart (partId)->muted = false;
    project->setTempo (60.0);
    impl().tick();
    nowMs += 101.0;
    impl().tick();
    ASSERT_TRUE (pumpUntil ([this] { return impl().pendingBuilds.empty(); }));
    EXPECT_EQ (controller().getStatusText(), "Song ready");
    const auto slower = onsets (renderSong (8.2, rate), rate, 0.01f);
    ASSERT_EQ (slower.size(), 8u);
    for (size_t i = 0; i < slower.size(); ++i)
        EXPECT_NEAR (slower[i], (double) i, 0.01) << i;
}

} // namespace orvel::test::songPlaybackMainRoadTest
