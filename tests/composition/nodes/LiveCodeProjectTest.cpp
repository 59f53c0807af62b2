// A LiveCode node in a project: made by the factory, wired like the other note sources, ticked by
// the clock on its injected time, switched by a Sequencer, and saved and loaded.

#include "core/project/ProjectTestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/Sequencer.h"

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
        auto& clock = project->getClock();
        clock.setUsesTimerThread (false);
        clock.setTimeSource ([this] { return nowMs; });
        project->setTempo (120.0);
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
        std::vector<std::pair<int, double>> notes;
        auto& clock = project->getClock();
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

    ASSERT_GE (notes.size(), 5u);
    for (size_t i = 1; i < notes.size(); ++i)
        EXPECT_NE (notes[i].first, notes[i - 1].first) << "each loop plays the other state, note " << i;
    for (const auto& note : notes)
        EXPECT_TRUE (note.first == 72 || note.first == 74);
}

TEST_F (LiveCodeProjectTest, SaveLoadSaveIsIdentical)
{
    auto* live = addLiveCode ({ "c4 e4", "c4 [e4", "<c4 e4>(3,8)" }, 2.5f);
    ASSERT_NE (live, nullptr);
    live->setMode (LiveCode::Slices);
    auto* synth = addInstrument (*project, "Keys");
    ASSERT_EQ (project->addConnection (live, 0, synth, 0), OrvelProject::ConnectionResult::connected);

    const auto first = project->saveToValueTree();
    OrvelProject loaded (env.engine);
    juce::String error;
    ASSERT_TRUE (loaded.loadFromValueTree (first, &error)) << error;
    const auto second = loaded.saveToValueTree();
    EXPECT_EQ (second.toXmlString(), first.toXmlString());

    const auto* again = dynamic_cast<const LiveCode*> (loaded.findNode (live->getId()));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getNumStates(), 3);
    EXPECT_EQ (again->getStateText (2), "<c4 e4>(3,8)");
    EXPECT_EQ (again->getMode(), LiveCode::Slices);
    EXPECT_TRUE ((bool) again->onNoteEvent) << "a loaded LiveCode with a cable is wired";
}

} // namespace
} // namespace orvel::test::liveCodeProjectTest
