#include "core/project/ProjectTestSupport.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/NodeKinds.h"
#include "engine/model/Edit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvel::test::projectRemovalStressTest
{
namespace
{

/** A source ticked by the clock that routes a note-on and its note-off on every tick. */
class EmitterNode : public CompositionNode
{
public:
    explicit EmitterNode (OrvelProject& p) : CompositionNode (toInt (NodeType::liveCode)), project (p) {}

    void tick (double) override
    {
        auto e = noteOn (60 + ticks.load() % 12);
        project.routeNoteEvent (this, e, -1, 0);
        e.isNoteOn = false;
        project.routeNoteEvent (this, e, -1, 0);
        ticks.fetch_add (1);
    }

    void reset() override {}

    OrvelProject& project;
    std::atomic<int> ticks { 0 };
};

/** Waits until the emitter has ticked n more times (a generous bound keeps a broken build from
    hanging the suite). */
bool waitForTicks (const EmitterNode& emitter, int n)
{
    const int target = emitter.ticks.load() + n;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (emitter.ticks.load() < target)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST (ProjectRemovalStress, ClockDeliversWhileTheMessageThreadAddsAndRemovesNodes)
{
    ProjectEngine env;
    OrvelProject project (env.engine);
    auto& edit = *project.getEdit();

    auto* emitter = static_cast<EmitterNode*> (project.addNode (std::make_unique<EmitterNode> (project)));
    project.getClock().assignNode (emitter, 0);

    std::atomic<bool> stop { false };
    std::thread clockThread ([&]
    {
        while (! stop.load())
            project.getClock().processTick (0.01);
    });

    constexpr int rounds = 40;
    int roundsThatPlayed = 0;

    for (int round = 0; round < rounds; ++round)
    {
        // Alternately wire the instrument straight from the emitter or through a pass-through node,
        // and remove either the instrument or the node in the middle first.
        const bool throughMiddle = round % 2 == 1;
        auto* lead = addInstrument (project, "Lead " + juce::String (round));
        auto plugin = edit.getPluginCache().createNewPlugin ("4osc");
        lead->getTrack()->getPluginList().insertPlugin (plugin, 0);
        lead->setPlugin (plugin);
        engine::AudioTrack::Ptr track = lead->getTrack();

        PluginNode* middle = nullptr;
        if (throughMiddle)
        {
            middle = addPassThrough (project, "Middle");
            connect (*emitter, 0, *middle, 0);
            connect (*middle, 0, *lead, 0);
        }
        else
        {
            connect (*emitter, 0, *lead, 0);
        }
        auto* bystander = project.addNode (std::make_unique<MixerNode>());

        ASSERT_TRUE (waitForTicks (*emitter, 2));
        if (! takeNoteOns (*track).empty())
            ++roundsThatPlayed;

        project.removeNode (bystander);
        if (middle != nullptr && round % 4 == 1)
            project.removeNode (middle);
        project.removeNode (lead);
        if (middle != nullptr && round % 4 == 3)
            project.removeNode (middle);

        // The node was unreachable before its track left the edit: nothing arrives any more.
        takeMessageCount (*track);
        ASSERT_TRUE (waitForTicks (*emitter, 2));
        EXPECT_EQ (takeMessageCount (*track), 0) << "round " << round;
        EXPECT_FALSE (edit.containsTrack (track.get()));
    }

    stop.store (true);
    clockThread.join();

    EXPECT_EQ (roundsThatPlayed, rounds);
    EXPECT_EQ (edit.getNumAudioTracks(), 0);
    EXPECT_EQ (project.getNodes().size(), 1u);
}

} // namespace
} // namespace orvel::test::projectRemovalStressTest
