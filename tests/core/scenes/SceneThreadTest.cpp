// Scenes and threads: recalls asked for off the message thread are queued and carried out there,
// and recalls and crossfades while the clock thread plays the project share its state safely
// (meant to be run under the thread sanitizer as well).

#include "core/scenes/SceneTestSupport.h"

#include "composition/modulation/LFOSource.h"
#include "engine/playback/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvel::test::sceneThreadTest
{
namespace
{

using SceneThreadTest = SceneProjectTest;

TEST_F (SceneThreadTest, FiveRecallsFromAnotherThreadBeforeTheMessageThreadRunsGiveTheLastFour)
{
    auto* keys = addProbe ("Keys");
    for (int slot = 0; slot < 5; ++slot)
    {
        keys->setParameterValue ("probe", 0.1f * (float) (slot + 1));
        project->setTempo (100.0 + slot);
        scenes().saveScene (slot, *project);
    }
    scenes().saveScene (9, *project);
    keys->setParameterValue ("probe", 0.9f);
    project->setTempo (150.0);
    log = {};

    std::thread clockThread ([this]
    {
        for (int slot = 0; slot < 5; ++slot)
            scenes().recallScene (slot, *project, 0.0);
    });
    clockThread.join();

    EXPECT_TRUE (log.calls.empty()) << "nothing happens off the message thread";
    EXPECT_FLOAT_EQ (probe (*keys), 0.9f);
    EXPECT_DOUBLE_EQ (project->getTempo(), 150.0);

    scenes().handleUpdateNowIfNeeded();
    EXPECT_EQ (log.calls, (std::vector<std::string> { "active 1", "active 2", "active 3", "active 4" }));
    EXPECT_FLOAT_EQ (probe (*keys), 0.5f);
    EXPECT_DOUBLE_EQ (project->getTempo(), 104.0);

    // A stop drops what is still queued.
    std::thread ([this] { scenes().recallScene (0, *project, 0.0); }).join();
    project->stopPlayback();
    engine::test::pumpMessages (50);
    EXPECT_EQ (scenes().getActiveSceneIndex(), 4);
}

TEST_F (SceneThreadTest, ClockTicksReachTheMessageThreadOnlyWhileARecallWaitsForItsBar)
{
    scenes().saveScene (0, *project);
    project->startPlayback();
    ASSERT_TRUE (project->isPlaying());

    // One clock tick from another thread: whether it left a message for the message thread,
    // which is then carried out at once.
    const auto tickPosts = [this]
    {
        std::thread ([this] { scenes().advanceTransitions (0.001, 120.0); }).join();
        const bool posted = scenes().isUpdatePending();
        scenes().handleUpdateNowIfNeeded();
        return posted;
    };
    EXPECT_FALSE (tickPosts()) << "no recall waits and no crossfade runs";

    scenes().recallScene (0, *project, 1.0);
    ASSERT_EQ (scenes().getPendingSlot(), 0) << "the recall waits for the next bar line";
    EXPECT_TRUE (tickPosts());
    EXPECT_EQ (scenes().getPendingSlot(), 0) << "a tick inside the bar leaves it waiting";

    // At the bar line (beat 4 at 120 BPM) the recall starts its crossfade of one beat.
    play (2100.0);
    EXPECT_EQ (scenes().getPendingSlot(), -1);
    ASSERT_TRUE (scenes().isCrossfading());
    EXPECT_TRUE (tickPosts()) << "the crossfade runs";

    play (1000.0);
    ASSERT_FALSE (scenes().isCrossfading());
    EXPECT_EQ (scenes().getActiveSceneIndex(), 0);
    EXPECT_FALSE (tickPosts()) << "the scene landed: the ticks are quiet again";
    project->stopPlayback();
}

/** The project's clock on its own timer thread, with a Pattern playing into an instrument whose
    parameter a modulation route drives. */
struct PlayingSceneTest : ::testing::Test
{
    PlayingSceneTest()
    {
        registerOwnPluginTypes (env.engine.getPluginManager());
        project = std::make_unique<OrvelProject> (env.engine);
        project->getSceneManager().addListener (&log);

        keys = addInstrument (*project, "Keys");
        keys->addParameter ("probe", "Probe", 0.0f, 1.0f, 0.5f);
        project->registerModTargetsForNode (keys);
        auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
        pattern->name = "Riff";
        for (int i = 0; i < 8; ++i)
        {
            PatternNote note;
            note.start = i * 0.5;
            note.duration = 0.25;
            note.pitch = 60 + i;
            pattern->addNote (note);
        }
        connect (*pattern, 0, *keys, 0);
        project->wireUpNodeForPlayback (pattern);

        auto& matrix = project->getModulationMatrix();
        auto* lfo = matrix.addLFOSource ("Wobble");
        matrix.addRoute (lfo->id, keys->getIdText() + ":probe", 0.3f);
    }

    ~PlayingSceneTest() override
    {
        project->stopPlayback();
        project->getSceneManager().removeListener (&log);
        project.reset();
    }

    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
    PluginNode* keys = nullptr;
    SceneLog log;
};

TEST_F (PlayingSceneTest, RecallsAndCrossfadesWhileTheClockPlays)
{
    auto& scenes = project->getSceneManager();
    keys->setParameterValue ("probe", 0.2f);
    keys->setGainDb (-3.0f);
    project->setTempo (240.0);
    scenes.saveScene (0, *project);
    keys->setParameterValue ("probe", 0.9f);
    keys->setGainDb (-9.0f);
    project->setTempo (250.0);
    scenes.saveScene (1, *project);

    project->startPlayback();
    ASSERT_TRUE (project->isPlaying());

    // Immediate recalls and bar-line recalls from this thread, crossfades started from another
    // thread as the older section arrangement starts them from the clock thread.
    for (int i = 0; i < 24; ++i)
    {
        const int slot = i % 2;
        if (i % 4 == 0)
            std::thread ([&scenes, this, slot] { scenes.recallSceneWithFade (slot, *project, 0.5); }).join();
        else if (i % 4 == 1)
            scenes.recallScene (slot, *project, 1.0);
        else if (i % 4 == 2)
            scenes.recallScene (slot, *project, 0.0);
        engine::test::pumpMessages (100);
    }

    // Whatever still crossfades or waits for a bar line lands; then one last crossfade.
    const auto settled = [&scenes] { return ! scenes.isCrossfading() && scenes.getPendingSlot() < 0; };
    ASSERT_TRUE (engine::test::waitFor (settled, 5000));
    scenes.recallSceneWithFade (1, *project, 0.5);
    EXPECT_TRUE (scenes.isCrossfading());
    ASSERT_TRUE (engine::test::waitFor (settled, 5000));
    project->stopPlayback();

    EXPECT_GT (project->getClock().getBeat(), 4.0) << "the clock kept playing throughout";
    EXPECT_TRUE (log.contains ("started 0") || log.contains ("started 1"));
    EXPECT_TRUE (log.contains ("completed 1"));
    EXPECT_EQ (scenes.getActiveSceneIndex(), 1);
    EXPECT_FLOAT_EQ (keys->findParameter ("probe")->getValue(), 0.9f);
    EXPECT_FLOAT_EQ (keys->getGainDb(), -9.0f);
    EXPECT_DOUBLE_EQ (project->getTempo(), 250.0);
}

} // namespace
} // namespace orvel::test::sceneThreadTest
