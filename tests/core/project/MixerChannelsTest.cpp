// The mixer channel plug-in on node tracks: found, inserted once before the volume stage, the
// volume stage made neutral, and removed again.

#include "core/project/ProjectTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

namespace orvel::test::mixerChannelsTest
{
namespace
{
// Every test starts from a fresh engine and project. The tests compare plug-in positions and
// volume stage values on a node's track before and after the project's channel plug-in calls.
struct MixerChannelsTest : ::testing::Test
{
    MixerChannelsTest()
    {
        // Registration comes before any test asks for a channel plug-in: without the registered
        // type the project has nothing to insert and leaves the track as it is.
        registerOwnPluginTypes (env.engine.getPluginManager());
        project = std::make_unique<OrvelProject> (env.engine);
    }

    /** A node track whose volume stage sits at -12 dB, pan -0.5. */
    PluginNode* addOffsetNode (const juce::String& name)
    {
        auto* node = addInstrument (*project, name);
        auto* volume = node->getTrack()->getPluginList().getVolumePlugin();
        // An EXPECT is used here because an ASSERT can't return from a function that gives back a
        // pointer; the null check below then guards the two setters.
        EXPECT_NE (volume, nullptr);
        if (volume != nullptr)
        {
            // Both values lie away from neutral, so a reset to 0 dB or to the centre shows up in
            // the tests. They are set on the stage itself, not on the node.
            volume->setVolumeDb (-12.0f);
            volume->setPan (-0.5f);
        }
        return node;
    }

    // Counts instead of looking up, because getMixerChannelPlugin gives back one plug-in and so
    // can't reveal a duplicate.
    static int countChannelPlugins (engine::AudioTrack& track)
    {
        int count = 0;
        for (auto* plugin : track.getPluginList())
            count += dynamic_cast<MixerChannelPlugin*> (plugin) != nullptr ? 1 : 0;
        return count;
    }

    static int indexOf (engine::AudioTrack& track, engine::Plugin* plugin)
    {
        return track.getPluginList().indexOf (plugin);
    }

    // Declared before the project, so it is destroyed after it: the project is built on this
    // engine.
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
};

TEST_F (MixerChannelsTest, NothingIsFoundWhereThereIsNoChannelPlugin)
{
    auto* node = addInstrument (*project, "Lead");
    PluginNode trackless;

    // The casts choose between the track and the node overload; a bare nullptr would fit both.
    EXPECT_EQ (project->getMixerChannelPlugin (static_cast<engine::AudioTrack*> (nullptr)), nullptr);
    EXPECT_EQ (project->getMixerChannelPlugin (static_cast<CompositionNode*> (nullptr)), nullptr);
    EXPECT_EQ (project->getMixerChannelPlugin (&trackless), nullptr);
    EXPECT_EQ (project->getMixerChannelPlugin (node->getTrack()), nullptr);
    EXPECT_EQ (project->getMixerChannelPlugin (node), nullptr);

    // The calls that change something leave trackless nodes and null alone.
    project->ensureMixerChannelPlugin (&trackless);
    project->ensureMixerChannelPlugin (static_cast<engine::AudioTrack*> (nullptr));
    project->removeMixerChannelPlugin (&trackless);
    EXPECT_EQ (countChannelPlugins (*node->getTrack()), 0);
}

// The by-node form gives the stage the node's own gain and pan. This node was never given any, so
// -12 dB and -0.5 on the stage become 0 dB and the centre.
TEST_F (MixerChannelsTest, ByNodeInsertsOnceBeforeTheVolumeStageAndCentresIt)
{
    auto* node = addOffsetNode ("Lead");
    auto& track = *node->getTrack();
    auto* volume = track.getPluginList().getVolumePlugin();
    ASSERT_NE (volume, nullptr);

    project->ensureMixerChannelPlugin (node);
    project->ensureMixerChannelPlugin (node);

    auto* channel = project->getMixerChannelPlugin (node);
    ASSERT_NE (channel, nullptr);
    EXPECT_EQ (channel, project->getMixerChannelPlugin (&track));
    EXPECT_EQ (countChannelPlugins (track), 1);
    // The channel plug-in sits directly in front of the stage, with nothing between them: if it is
    // at index 2, the stage must be at 3.
    EXPECT_EQ (indexOf (track, channel) + 1, indexOf (track, volume));
    EXPECT_NEAR (volume->getVolumeDb(), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ (volume->getPan(), 0.0f);
}

TEST_F (MixerChannelsTest, ByTrackResetsEveryVolumeStageButKeepsThePan)
{
    auto* node = addOffsetNode ("Pad");
    auto& track = *node->getTrack();
    auto second = project->getEdit()->getPluginCache().createNewPlugin (engine::VolumeAndPanPlugin::xmlTypeName, {});
    ASSERT_NE (second, nullptr);
    // Index -1 appends, so the track now has two volume stages and the test can tell a reset of
    // both from a reset of one.
    track.getPluginList().insertPlugin (second, -1, nullptr);
    auto* secondVolume = dynamic_cast<engine::VolumeAndPanPlugin*> (second.get());
    secondVolume->setVolumeDb (-20.0f);
    auto* firstVolume = track.getPluginList().findFirstPluginOfType<engine::VolumeAndPanPlugin>();

    project->ensureMixerChannelPlugin (&track);

    auto* channel = project->getMixerChannelPlugin (&track);
    ASSERT_NE (channel, nullptr);
    EXPECT_EQ (indexOf (track, channel) + 1, indexOf (track, firstVolume));
    EXPECT_NEAR (firstVolume->getVolumeDb(), 0.0f, 0.01f);
    EXPECT_NEAR (secondVolume->getVolumeDb(), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ (firstVolume->getPan(), -0.5f);

    // A track that already holds one is not touched again.
    firstVolume->setVolumeDb (-6.0f);
    // The -6 dB just set must outlast this call: with a channel plug-in already present, the reset
    // is not run a second time.
    project->ensureMixerChannelPlugin (&track);
    EXPECT_EQ (countChannelPlugins (track), 1);
    EXPECT_NEAR (firstVolume->getVolumeDb(), -6.0f, 0.01f);
}

TEST_F (MixerChannelsTest, ANodesOwnGainAndPanSurviveTheInsertion)
{
    // The node's own gain lives on its volume stage: only the Mixer's share moves to the channel
    // plug-in, so the stage keeps the node's values (as a reload of the saved project gives).
    struct Case { const char* name; bool byNode; float expectedPan; };
    // Each case gets its own node, so nothing carries over. By node the stage takes the node's
    // pan, 0.25; by track it keeps the -0.5 set on it directly. The 5 dB of gain must remain in
    // both.
    for (const auto& c : { Case { "by node", true, 0.25f }, Case { "by track", false, -0.5f } })
    {
        SCOPED_TRACE (c.name);
        auto* node = addOffsetNode (c.name);
        node->setGainDb (5.0f);
        node->setPan (0.25f);
        auto* volume = node->getTrack()->getPluginList().getVolumePlugin();
        volume->setPan (-0.5f); // the track variant leaves the stage's pan alone

        if (c.byNode)
            project->ensureMixerChannelPlugin (node);
        else
            project->ensureMixerChannelPlugin (node->getTrack());

        ASSERT_NE (project->getMixerChannelPlugin (node), nullptr);
        EXPECT_NEAR (volume->getVolumeDb(), 5.0f, 0.01f);
        EXPECT_FLOAT_EQ (volume->getPan(), c.expectedPan);
    }
}

TEST_F (MixerChannelsTest, AppendsWhenTheTrackHasNoVolumeStage)
{
    auto* node = addInstrument (*project, "Bare");
    auto& list = node->getTrack()->getPluginList();
    // Runs until no volume stage is found, so a track with more than one ends up bare as well.
    while (auto* volume = list.getVolumePlugin())
        list.removePlugin (engine::Plugin::Ptr (volume));
    // The old size is also the index an appended plug-in gets: in a list of 3 it lands at index 3.
    const int sizeBefore = list.size();

    project->ensureMixerChannelPlugin (node);

    ASSERT_EQ (list.size(), sizeBefore + 1);
    EXPECT_NE (dynamic_cast<MixerChannelPlugin*> (list[sizeBefore]), nullptr);
}

TEST_F (MixerChannelsTest, RemoveTakesTheFirstChannelPluginOff)
{
    auto* node = addInstrument (*project, "Lead");
    auto& track = *node->getTrack();
    project->ensureMixerChannelPlugin (node);
    // A second one at the end, as a damaged edit could hold.
    auto extra = project->getEdit()->getPluginCache().createNewPlugin (MixerChannelPlugin::xmlTypeName, {});
    ASSERT_NE (extra, nullptr);
    track.getPluginList().insertPlugin (extra, -1, nullptr);

    project->removeMixerChannelPlugin (node);
    EXPECT_EQ (countChannelPlugins (track), 1);
    // The survivor is the one added at the end, so removal works from the front of the list and
    // takes one plug-in per call.
    EXPECT_EQ (project->getMixerChannelPlugin (node), extra.get());

    project->removeMixerChannelPlugin (node);
    EXPECT_EQ (project->getMixerChannelPlugin (node), nullptr);
    // Removing the channel plug-ins must leave the volume stage on the track.
    EXPECT_NE (track.getPluginList().getVolumePlugin(), nullptr);
}

// A plain TEST, since the fixture's constructor would register the types this case needs absent.
// The insertion then has to give up without changing the plug-in list.
TEST (MixerChannelsUnregisteredTest, AMissingPluginTypeLeavesTheTrackAsItWas)
{
    ProjectEngine env; // the program's own plug-in types are not registered
    OrvelProject project (env.engine);
    auto* node = addInstrument (project, "Lead");
    const int sizeBefore = node->getTrack()->getPluginList().size();

    project.ensureMixerChannelPlugin (node);

    EXPECT_EQ (node->getTrack()->getPluginList().size(), sizeBefore);
    EXPECT_EQ (project.getMixerChannelPlugin (node), nullptr);
}

} // namespace
} // namespace orvel::test::mixerChannelsTest
