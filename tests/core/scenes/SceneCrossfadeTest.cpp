// Crossfades on the stepped clock: the time they take at a tempo, the values on the way, the
// order of the notifications, cancelling, clock steps that pile up, and clearing the target.

#include "core/scenes/SceneTestSupport.h"

#include "composition/modulation/LFOSource.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvel::test::sceneCrossfadeTest
{
namespace
{

/** Slot 0 holds where the project starts (probe 0, gain 0 dB, pan -1, route depth 0.2 and rate
    1), slot 1 where it goes (probe 1, gain -12 dB, pan 1, depth 0.8, rate 3). */
struct SceneCrossfadeTest : SceneProjectTest
{
    SceneCrossfadeTest()
    {
        keys = addProbe ("Keys");
        auto* lfo = matrix().addLFOSource ("Wobble");
        route = matrix().addRoute (lfo->id, keys->getIdText() + ":probe", 0.8f);

        saveTarget (120.0);
    }

    /** Saves slot 1 with the target values at that tempo, then slot 0 with the start values. */
    void saveTarget (double tempo)
    {
        const double before = project->getTempo();
        setValues (1.0f, -12.0f, 1.0f, 0.8f, 3.0f);
        project->setTempo (tempo);
        scenes().saveScene (1, *project);
        setValues (0.0f, 0.0f, -1.0f, 0.2f, 1.0f);
        project->setTempo (before);
        scenes().saveScene (0, *project);
        log = {};
    }

    void setValues (float probeValue, float gain, float pan, float depth, float rate)
    {
        keys->setParameterValue ("probe", probeValue);
        keys->setGainDb (gain);
        keys->setPan (pan);
        matrix().setRouteDepth (route, depth);
        matrix().setRouteRateMultiplier (route, rate);
    }

    ModulationMatrix::Route theRoute()
    {
        const auto found = matrix().findRoute (route);
        EXPECT_TRUE (found.has_value());
        return found.value_or (ModulationMatrix::Route {});
    }

    /** Every interpolated value sits at that fraction of the way from slot 0 to slot 1. */
    void expectValuesAt (double x)
    {
        EXPECT_NEAR (probe (*keys), x, 1.0e-4);
        EXPECT_NEAR (keys->getGainDb(), -12.0 * x, 1.0e-3);
        EXPECT_NEAR (keys->getPan(), -1.0 + 2.0 * x, 1.0e-4);
        EXPECT_NEAR (theRoute().depth, 0.2 + 0.6 * x, 1.0e-4);
        EXPECT_NEAR (theRoute().rateMultiplier, 1.0 + 2.0 * x, 1.0e-4);
    }

    PluginNode* keys = nullptr;
    juce::Uuid route;
};

//==============================================================================
TEST_F (SceneCrossfadeTest, FourBeatsAt120AreHalfDoneAfterOneSecondAndCompleteAfterTwo)
{
    ASSERT_FALSE (route.isNull());
    project->startPlayback();
    scenes().recallSceneWithFade (1, *project, 4.0);
    ASSERT_TRUE (scenes().isCrossfading());
    EXPECT_EQ (log.calls, (std::vector<std::string> { "started 1" }));

    play (1000.0);
    EXPECT_NEAR (scenes().getCrossfadeProgress(), 0.5f, 1.0e-5f);
    expectValuesAt (0.5);
    EXPECT_DOUBLE_EQ (project->getTempo(), 120.0);
    EXPECT_EQ (scenes().getActiveSceneIndex(), 0);

    // A recall of the same slot without a fade leaves it to the crossfade.
    scenes().recallSceneWithFade (1, *project, 0.0);
    EXPECT_TRUE (scenes().isCrossfading());
    expectValuesAt (0.5);

    play (992.0);
    EXPECT_TRUE (scenes().isCrossfading()) << "one step before the end";
    play (8.0);
    EXPECT_FALSE (scenes().isCrossfading());
    expectValuesAt (1.0);
    EXPECT_EQ (scenes().getActiveSceneIndex(), 1);

    ASSERT_GE (log.calls.size(), 3u);
    const std::vector<std::string> tail (log.calls.end() - 3, log.calls.end());
    EXPECT_EQ (tail, (std::vector<std::string> { "progress 1.00", "completed 1", "active 1" }));
    EXPECT_EQ (std::count (log.calls.begin(), log.calls.end(), "active 1"), 1);
    EXPECT_TRUE (std::is_sorted (log.progresses.begin(), log.progresses.end()));
}

TEST_F (SceneCrossfadeTest, CancellingAtThirtyPercentKeepsTheValuesReached)
{
    project->startPlayback();
    scenes().recallSceneWithFade (1, *project, 4.0);
    play (600.0);   // 1.2 of 4 beats
    ASSERT_NEAR (scenes().getCrossfadeProgress(), 0.3f, 1.0e-5f);

    log = {};
    project->stopPlayback();   // the transport cancels a running crossfade
    EXPECT_FALSE (scenes().isCrossfading());
    expectValuesAt (0.3);
    EXPECT_EQ (scenes().getActiveSceneIndex(), 0) << "the previous scene stays active";
    EXPECT_TRUE (log.calls.empty()) << "cancelling tells nobody";

    project->startPlayback();
    play (3000.0);
    expectValuesAt (0.3);
}

TEST_F (SceneCrossfadeTest, ASlowerTargetTempoSlowsTheCrossfadeDown)
{
    saveTarget (60.0);

    project->startPlayback();
    scenes().recallSceneWithFade (1, *project, 4.0);
    play (1000.0);
    const float progress = scenes().getCrossfadeProgress();
    EXPECT_GT (progress, 0.3f);
    EXPECT_LT (progress, 0.5f) << "fewer beats pass as the tempo falls";
    EXPECT_NEAR (project->getTempo(), 120.0 - 60.0 * progress, 1.0e-3);
    EXPECT_NEAR (project->getClock().getTempo(), project->getTempo(), 1.0e-9) << "the clock follows at once";

    play (1000.0);
    EXPECT_TRUE (scenes().isCrossfading());
    play (4000.0);
    EXPECT_FALSE (scenes().isCrossfading());
    EXPECT_DOUBLE_EQ (project->getTempo(), 60.0);
}

TEST_F (SceneCrossfadeTest, ClockStepsThatPileUpWhileTheMessageThreadIsBusyAddUp)
{
    project->startPlayback();
    scenes().recallSceneWithFade (1, *project, 4.0);

    // The clock runs on a thread of its own while this (message) thread does something else.
    std::thread clockThread ([this] { project->getClock().advanceByMilliseconds (500.0); });
    clockThread.join();
    EXPECT_TRUE (log.progresses.empty()) << "the clock thread changes nothing itself";
    expectValuesAt (0.0);

    scenes().handleUpdateNowIfNeeded();
    ASSERT_EQ (log.progresses.size(), 1u) << "the piled-up steps arrive as one";
    EXPECT_NEAR (log.progresses[0], 0.25f, 1.0e-5f) << "half a second at 120 BPM is one beat of four";
    expectValuesAt (0.25);
}

TEST_F (SceneCrossfadeTest, ClearingTheTargetSlotStopsTheCrossfadeWhereItStands)
{
    project->setTempo (100.0);
    project->setMasterKey (true, 4, "Minor");
    saveTarget (140.0);   // slot 1 with the key on; slot 0 too
    project->setMasterKey (false, 0, "Major");

    project->startPlayback();
    scenes().recallSceneWithFade (1, *project, 4.0);
    play (600.0);
    ASSERT_TRUE (scenes().isCrossfading());
    const double tempoReached = project->getTempo();
    const float probeReached = probe (*keys);
    ASSERT_GT (tempoReached, 100.0);

    scenes().clearScene (1);
    EXPECT_FALSE (scenes().isCrossfading());
    play (4000.0);

    EXPECT_DOUBLE_EQ (project->getTempo(), tempoReached) << "no empty scene (120 BPM) is applied";
    EXPECT_FLOAT_EQ (probe (*keys), probeReached);
    EXPECT_FALSE (project->getMasterKey().enabled);
    EXPECT_FALSE (log.contains ("completed 1"));
    EXPECT_EQ (scenes().getActiveSceneIndex(), 0);
}

} // namespace
} // namespace orvel::test::sceneCrossfadeTest
