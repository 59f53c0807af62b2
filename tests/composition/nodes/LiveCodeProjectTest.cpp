// A LiveCode node in a project: made by the factory, wired like the other note sources, ticked by
// the clock on its injected time, switched by a Sequencer, and saved and loaded.

#include "core/project/ProjectTestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/Sequencer.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::liveCodeProjectTest
{
namespace
{

struct LiveCodeProjectTest : ::testing::Test
{
    LiveCodeProjectTest()
    {
        registerOwnPluginTypes (env.engine.getPluginManager());
        project = std::make_unique<OrvelProject> (env.engine);
        driveClock (*project);
    }

    /** The project's clock steps only when the test calls it, on the test's time. */
    void driveClock (OrvelProject& target)
    {
        auto& clock = target.getClock();
        clock.setUsesTimerThread (false);
        clock.setTimeSource ([this] { return nowMs; });
        target.setTempo (120.0);
    }

    /** A LiveCode node made from a saved tree by the factory, as a project load makes it. */
    LiveCode* addLiveCode (const juce::StringArray& texts, float cycleLength)
    {
        LiveCode blueprint;
        for (int i = 1; i < texts.size(); ++i)
            blueprint.addState();
        auto tree = blueprint.saveState();
        auto states = tree.getChildWithName ("States");
        for (int i = 0; i < texts.size(); ++i)
            states.getChild (i).setProperty ("text", texts[i], nullptr);

        auto made = CompositionNode::createFromState (tree);
        EXPECT_NE (dynamic_cast<LiveCode*> (made.get()), nullptr);
        auto* live = dynamic_cast<LiveCode*> (project->addNode (std::move (made)));
        if (live != nullptr)
            live->setParameterValue ("cycleLength", cycleLength);
        return live;
    }

    /** Runs the clock for a number of beats in 10 ms steps; the note-ons reaching the track with
        the clock's beat at the step that delivered them. */
    std::vector<std::pair<int, double>> run (engine::AudioTrack& track, double beats)
    {
        return run (*project, track, beats);
    }

    std::vector<std::pair<int, double>> run (OrvelProject& target, engine::AudioTrack& track, double beats)
    {
        std::vector<std::pair<int, double>> notes;
        auto& clock = target.getClock();
        const auto endMs = nowMs + beats * 500.0;
        while (nowMs < endMs)
        {
            nowMs += 10.0;
            clock.timerStep();
            for (const auto pitch : takeNoteOns (track))
                notes.emplace_back (pitch, clock.getBeat());
        }
        return notes;
    }

    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
    double nowMs = 0.0;
};

TEST_F (LiveCodeProjectTest, FeedsAPluginNodeItsNotesAtTheirBeats)
{
    auto* live = addLiveCode ({ "c4 e4 g4 b4" }, 4.0f);
    ASSERT_NE (live, nullptr);
    auto* synth = addInstrument (*project, "Keys");
    ASSERT_EQ (project->addConnection (live, 0, synth, 0), OrvelProject::ConnectionResult::connected);

    project->getClock().start();
    const auto notes = run (*synth->getTrack(), 8.0);
    project->getClock().stop();

    ASSERT_GE (notes.size(), 8u);
    const int pitches[] { 72, 76, 79, 83 };
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (notes[i].first, pitches[i % 4]) << "note " << i;
        // Delivered by the clock step that passed the note's beat (10 ms = 0.02 beats).
        EXPECT_GE (notes[i].second, (double) i - 1e-6) << "note " << i;
        EXPECT_LE (notes[i].second, (double) i + 0.021) << "note " << i;
    }
}

TEST_F (LiveCodeProjectTest, ASequencerSwitchesItsStatesOnEachLoop)
{
    auto* live = addLiveCode ({ "c4", "d4" }, 1.0f);
    ASSERT_NE (live, nullptr);
    ASSERT_EQ (live->getNumStates(), 2);
    auto* synth = addInstrument (*project, "Keys");
    ASSERT_EQ (project->addConnection (live, 0, synth, 0), OrvelProject::ConnectionResult::connected);
    auto* sequencer = static_cast<Sequencer*> (project->addNode (std::make_unique<Sequencer>()));
    sequencer->setStep (0, 0);
    sequencer->setStep (1, 1);
    project->connectSequencerToTarget (sequencer, live);

    project->getClock().start();
    const auto notes = run (*synth->getTrack(), 6.0);
    project->getClock().stop();

    // One note a beat, the states taking turns, each on its beat however many switches came before.
    ASSERT_GE (notes.size(), 5u);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_TRUE (notes[i].first == 72 || notes[i].first == 74) << notes[i].first;
        if (i > 0)
        {
            EXPECT_NE (notes[i].first, notes[i - 1].first) << "each loop plays the other state, note " << i;
        }
        EXPECT_GE (notes[i].second, (double) i - 1e-6) << "note " << i;
        EXPECT_LE (notes[i].second, (double) i + 0.021) << "note " << i;
    }
}

TEST_F (LiveCodeProjectTest, SaveLoadSaveIsIdentical)
{
    project->ensureMasterTrack();
    auto* live = addLiveCode ({ "0 1", "c4 [e4", "<c4 e4>(3,8)" }, 2.5f);
    ASSERT_NE (live, nullptr);
    live->setMode (LiveCode::Slices);
    auto* synth = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (synth, nullptr);
    ASSERT_EQ (project->addConnection (live, 0, synth, 0), OrvelProject::ConnectionResult::connected);

    // As the program opens a file: load, then reconnect. The first project is settled the same
    // way, so that its tracks carry what a reconnection writes (the master, the nodes' gains).
    project->reconnectNodesAfterLoad();
    TempFolder folder;
    ASSERT_TRUE (project->saveToFile (folder / "first.ovi"));
    OrvelProject loaded (env.engine);
    juce::String error;
    ASSERT_TRUE (loaded.loadFromFile (folder / "first.ovi", &error)) << error;
    loaded.reconnectNodesAfterLoad();
    ASSERT_TRUE (loaded.saveToFile (folder / "second.ovi"));
    EXPECT_EQ ((folder / "second.ovi").loadFileAsString(), (folder / "first.ovi").loadFileAsString());

    auto* again = dynamic_cast<LiveCode*> (loaded.findNode (live->getId()));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getNumStates(), 3);
    EXPECT_EQ (again->getStateText (2), "<c4 e4>(3,8)");
    EXPECT_EQ (again->getMode(), LiveCode::Slices);
    EXPECT_DOUBLE_EQ (again->getCycleLength(), 2.5);

    // The loaded node is wired to the loaded instrument: "0 1" in slices mode plays the first two
    // slices, notes 48 and 49, at beats 0 and 1.25.
    auto* loadedSynth = dynamic_cast<PluginNode*> (loaded.findNode (synth->getId()));
    ASSERT_NE (loadedSynth, nullptr);
    ASSERT_NE (loadedSynth->getTrack(), nullptr);
    if (auto* edit = loaded.getEdit())
        edit->getTransport().freePlaybackContext();   // the test reads the track's queue itself
    driveClock (loaded);
    loaded.getClock().start();
    const auto notes = run (loaded, *loadedSynth->getTrack(), 2.0);
    loaded.getClock().stop();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].first, 48);
    EXPECT_EQ (notes[1].first, 49);
    EXPECT_GE (notes[1].second, 1.25 - 1e-6);
    EXPECT_LE (notes[1].second, 1.25 + 0.021);
}

} // namespace
} // namespace orvel::test::liveCodeProjectTest
