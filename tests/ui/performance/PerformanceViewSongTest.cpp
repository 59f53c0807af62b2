// The performance view while the Song plays: a pad pressed then waits for its bar line and acts
// there (the scene crossfades in and becomes the active one), and a strip fader dragged over the
// Song's own volume of its instrument keeps the value the user gave it until the Song stops.

#include "core/project/ConnectionTestSupport.h"

#include "composition/sources/Pattern.h"
#include "core/scenes/SceneManager.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/performance/PerformanceMixerStrip.h"
#include "ui/performance/PerformanceScenePad.h"
#include "ui/performance/PerformanceView.h"
#include "ui/performance/ShownPerformanceView.h"

#include <gtest/gtest.h>

namespace orvel::test::performanceViewSongTest
{
using namespace orvel::song;

namespace
{
/** Pattern -> Keys (4osc) -> Mixer, placed in the song as a 64-beat clip and built; the view on a
    window of its own. The clock and the engine move only as the test plays them. */
struct PerformanceWhileTheSongPlays : ConnectionTest
{
    PerformanceWhileTheSongPlays()
    {
        driveClockFrom (*project, clockMs);
        impl().nowMs = [this] { return buildMs; };
        project->setTempo (120.0);
        auto* mixer = addMixer();
        auto* pattern = add<Pattern> ("Pattern");
        for (int i = 0; i < 4; ++i)
            pattern->addNote (compiler::note (i, 60 + i));
        keys = addPluginNode ("Keys", "4osc");
        connect (*pattern, 0, *keys, 0);
        cable (*keys, 0, *mixer, 0);
        project->ensureMixerChannelPlugin (keys);

        controller().refreshLibrary();
        for (const auto& e : controller().getLibraryEntries())
        {
            if (e.sourceNodeId == pattern->getId() && e.stateIndex == 0)
            {
                EXPECT_FALSE (controller().placeState (e, 0.0, 64.0).isNull());
            }
        }
        buildMs += 101.0;
        impl().tick();
        EXPECT_TRUE (pumpPostedMessagesUntil ([this] { return impl().pendingBuilds.empty(); }));
    }

    void SetUp() override
    {
        ASSERT_TRUE (displayAvailable());
        shown = std::make_unique<ShownView> (project.get(), 1280, 800);
    }

    ~PerformanceWhileTheSongPlays() override
    {
        if (project->isPlaying())
            project->stop();
        shown.reset();
    }

    SongController& controller() { return project->getSongController(); }
    SongController::Impl& impl() { return controller().getImpl(); }

    void startSong()
    {
        ASSERT_EQ (controller().startPlayback (0.0), "");
        ASSERT_TRUE (project->isPlaying());
        renderer = std::make_unique<engine::OfflineRenderer> (edit(), engine::test::renderOptions (40.0, rate, blockSize));
        ASSERT_TRUE (renderer->getError().isEmpty()) << renderer->getError();
    }

    /** Plays the song on until the clock passes the beat, the view taking its frames meanwhile. */
    void playUntilBeat (double beat)
    {
        juce::AudioBuffer<float> out (2, blockSize);
        while (project->getClock().getBeat() < beat && ! renderer->isFinished())
        {
            clockMs = (double) renderer->getSamplesRendered() * 1000.0 / rate;
            project->getClock().timerStep();
            renderer->renderNextBlock (out, 0);
            if (++blocks % 4 == 0)   // about 30 frames a second
            {
                shown->view.uiFrame();
                pumpPostedMessages();
            }
        }
    }

    float trackVolumeDb() const { return keys->getTrack()->getPluginList().getVolumePlugin()->getVolumeDb(); }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 384;
    double clockMs = 0.0, buildMs = 1000.0;
    int blocks = 0;
    PluginNode* keys = nullptr;
    std::unique_ptr<engine::OfflineRenderer> renderer;
    std::unique_ptr<ShownView> shown;
};

void press (juce::Component& c)
{
    const auto centre = c.getLocalBounds().toFloat().getCentre();
    startNewClickSequence();
    sendMouseEvent (c, centre, {});
    sendMouseEvent (c, centre, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (c, centre, {});
}
} // namespace

TEST_F (PerformanceWhileTheSongPlays, APadPressedWaitsForItsBarLineAndActsThere)
{
    auto& scenes = project->getSceneManager();
    scenes.saveScene (0, *project);
    scenes.saveScene (1, *project);
    scenes.recallScene (0, *project, 0.0);
    pumpPostedMessages();
    startSong();
    ASSERT_TRUE (controller().isSongPlaybackEnabled());

    playUntilBeat (1.5);
    auto& pad = shown->view.getPad (1);
    press (pad);   // with the default transition of 4 beats
    pumpPostedMessages();
    EXPECT_TRUE (pad.isQueued);

    playUntilBeat (3.9);
    EXPECT_TRUE (pad.isQueued) << "it waits for the bar line";
    playUntilBeat (4.1);
    EXPECT_FALSE (pad.isQueued) << "nothing stays queued past its bar";
    EXPECT_TRUE (pad.isTransitionTarget) << "the crossfade starts at the bar line";
    EXPECT_TRUE (scenes.isCrossfading());

    playUntilBeat (8.2);
    EXPECT_EQ (scenes.getActiveSceneIndex(), 1);
    EXPECT_TRUE (pad.isActive);
    EXPECT_FALSE (shown->view.getPad (0).isActive);
    EXPECT_TRUE (controller().isSongPlaybackEnabled()) << "the Song plays on";
}

TEST_F (PerformanceWhileTheSongPlays, AFaderDraggedOverTheSongsVolumeKeepsItsValueUntilTheSongStops)
{
    ASSERT_EQ (shown->view.getNumStrips(), 1);
    auto& fader = shown->view.getStrip (0).fader;
    startSong();
    playUntilBeat (1.0);
    ASSERT_NEAR (trackVolumeDb(), 0.0f, 0.05f) << "the Song holds the volume the clip was placed with";

    // Pressed at 0 dB and dragged down, the button still held while the Song plays on.
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> start { fader.getWidth() / 2.0f, (float) fader.getPositionOfValue (0.0) };
    const auto end = start.translated (0.0f, 50.0f);
    startNewClickSequence();
    sendMouseEvent (fader, start, {});
    sendMouseEvent (fader, start, left);
    sendMouseEvent (fader, start.translated (0.0f, 25.0f), left);
    sendMouseEvent (fader, end, left);
    const double dragged = fader.getValue();
    ASSERT_LT (dragged, -3.0);

    playUntilBeat (2.0);
    EXPECT_NEAR (fader.getValue(), dragged, 1.0e-9) << "no snap back during the drag";
    EXPECT_NEAR (trackVolumeDb(), dragged, 0.05) << "the track plays the fader";
    sendMouseEvent (fader, end, {});
    playUntilBeat (4.0);
    EXPECT_NEAR (fader.getValue(), dragged, 1.0e-9) << "released, it stays where it was left";
    EXPECT_NEAR (trackVolumeDb(), dragged, 0.05);

    // Stopped and started again, the Song plays its own volume again.
    controller().stopPlayback();
    renderer.reset();
    startSong();
    playUntilBeat (1.0);
    EXPECT_NEAR (trackVolumeDb(), 0.0f, 0.05f);
    EXPECT_NEAR (fader.getValue(), 0.0, 0.051) << "and the fader shows it";
}

} // namespace orvel::test::performanceViewSongTest
