// Bus sends on node tracks: the linear-to-dB mapping, insertion and removal, levels taken from
// the Mixer channel, sends that follow the node's output pair, restoration after a load, and
// the sound that reaches the returns (offline renders).

#include "core/project/ProjectTestSupport.h"

#include "engine/playback/RenderTestSupport.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/MixerNode.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::busSendsTest
{
namespace
{
using engine::AuxSendPlugin;
using engine::test::TestSignalPlugin;

// Returns the sends in plug-in list order whatever their bus, so callers can check position and
// duplicates as well as presence. The pointers are not owning and hold only while the plug-ins
// stay alive.
std::vector<AuxSendPlugin*> sendsOn (engine::AudioTrack& track)
{
    std::vector<AuxSendPlugin*> sends;
    for (auto* plugin : track.getPluginList())
        if (auto* send = dynamic_cast<AuxSendPlugin*> (plugin))
            sends.push_back (send);
    return sends;
}

// Declares env before project, so the project is destroyed first, while the engine it was built on
// still exists. The mixer pointer is not owning: the node belongs to the project.
struct BusSendsTest : ::testing::Test
{
    BusSendsTest()
    {
        registerOwnPluginTypes (env.engine.getPluginManager());
        env.engine.getPluginManager().createBuiltInType<TestSignalPlugin>();
        project = std::make_unique<OrvelProject> (env.engine);
        auto mixerNode = std::make_unique<MixerNode>();
        mixerNode->name = "Mixer";
        // The cast needs no check because the node handed over just above is a MixerNode; addNode
        // only returns it under its base type.
        mixer = static_cast<MixerNode*> (project->addNode (std::move (mixerNode)));
    }

    /** A node whose track carries a channel plug-in and the two sends. */
    PluginNode* addSendingNode (const juce::String& name)
    {
        auto* node = addInstrument (*project, name);
        // The channel plug-in goes in first so that insertBusSendPlugins finds it and places the
        // sends directly in front of it. Without it the sends are placed relative to the last
        // plug-in instead.
        project->ensureMixerChannelPlugin (node);
        project->insertBusSendPlugins (node);
        return node;
    }

    // Returns the first send for the bus in list order, so a duplicate further down is not seen;
    // nullptr when there is none. The node must already have a track, because the lookup result is
    // dereferenced unchecked.
    AuxSendPlugin* sendTo (CompositionNode& node, int bus)
    {
        for (auto* send : sendsOn (*project->findTrackForNode (&node)))
            if (send->getBusNumber() == bus)
                return send;
        return nullptr;
    }

    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
    MixerNode* mixer = nullptr;
};

//==============================================================================
TEST (BusSendLevelTest, LinearLevelsMapToDecibelsWithAFloorAtMinus100)
{
    struct Case
    {
        float level, expectedDb;
    };
    // The mapping is 20 * log10(level): 0.5 gives -6.02 and 0.0011 gives -59.17. The level 0.001
    // would be -60 but already belongs to the floor, so the cut-off includes 0.001 itself. NaN
    // fails every ordered comparison, so it reaches -100 only if the mapping sends everything not
    // above the cut-off there.
    const Case cases[] = {
        { 1.0f, 0.0f },         { 0.5f, -6.0206f },     { 0.0011f, -59.1721f }, { 0.001f, -100.0f },
        { 0.0f, -100.0f },      { -0.5f, -100.0f },     { std::numeric_limits<float>::quiet_NaN(), -100.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (OrvelProject::busSendLevelToDb (c.level), c.expectedDb, 1.0e-3f) << "level " << c.level;
}

TEST_F (BusSendsTest, SettingALevelReachesTheSendOfThatBus)
{
    auto* node = addSendingNode ("Lead");
    struct Case
    {
        int bus;
        float level, expectedDb;
    };
    // Both buses are written more than once with different levels, so each call has to replace the
    // previous value and leave nothing of it behind. Bus 0 goes from 0 dB to -59.17 dB and then to
    // silence.
    const Case cases[] = { { 0, 1.0f, 0.0f }, { 1, 0.5f, -6.02f }, { 0, 0.0011f, -59.17f }, { 1, 0.001f, -100.0f },
                           { 0, 0.0f, -100.0f } };
    for (const auto& c : cases)
    {
        project->setBusSendLevel (node, c.bus, c.level);
        auto* send = sendTo (*node, c.bus);
        ASSERT_NE (send, nullptr);
        // At the floor the raw parameter must be exactly 0, which is stricter than a very low gain
        // in dB.
        if (c.expectedDb <= -100.0f)
            EXPECT_FLOAT_EQ (send->sendLevel->getCurrentValue(), 0.0f) << "level " << c.level;
        else
            EXPECT_NEAR (send->getGainDb(), c.expectedDb, 0.01f) << "level " << c.level;
    }
}

TEST_F (BusSendsTest, InsertingGivesTwoSilentSendsBeforeTheChannelPluginOnce)
{
    auto* node = addSendingNode ("Lead");
    auto& list = node->getTrack()->getPluginList();
    // The second insertion must leave this size unchanged, since the pair is already on the track.
    // A call that always inserted would add two more plug-ins.
    const int sizeAfterFirst = list.size();

    project->insertBusSendPlugins (node);

    EXPECT_EQ (list.size(), sizeAfterFirst);
    const auto sends = sendsOn (*node->getTrack());
    ASSERT_EQ (sends.size(), 2u);
    EXPECT_EQ (sends[0]->getBusNumber(), 0);
    EXPECT_EQ (sends[1]->getBusNumber(), 1);
    auto* channel = project->getMixerChannelPlugin (node);
    ASSERT_NE (channel, nullptr);
    // Adjacent indices fix the whole order as bus 0, bus 1, channel plug-in, with nothing in
    // between.
    EXPECT_EQ (list.indexOf (sends[0]) + 1, list.indexOf (sends[1]));
    EXPECT_EQ (list.indexOf (sends[1]) + 1, list.indexOf (channel));
    for (auto* send : sends)
        EXPECT_FLOAT_EQ (send->sendLevel->getCurrentValue(), 0.0f);

    // The returns the sends feed exist.
    EXPECT_NE (project->getBusReturnTrack (0), nullptr);
    EXPECT_NE (project->getBusReturnTrack (1), nullptr);
}

TEST_F (BusSendsTest, WithoutAChannelPluginTheSendsGoBeforeTheLastPlugin)
{
    auto* node = addInstrument (*project, "Lead");
    auto& list = node->getTrack()->getPluginList();
    // Taken before the insertion, while this plug-in is still last, so the test can tell
    // afterwards that it kept the end of the list. The list must not be empty here, or the index
    // would be -1.
    auto* last = list[list.size() - 1];

    project->insertBusSendPlugins (node);

    const auto sends = sendsOn (*node->getTrack());
    ASSERT_EQ (sends.size(), 2u);
    EXPECT_EQ (list.indexOf (sends[1]) + 1, list.indexOf (last));
    EXPECT_EQ (list[list.size() - 1], last);
}

// A lone bus 0 send does not count as the finished pair, so both sends are added and the track
// ends up with three. Levels then act on the first match in the list: the old send moves from -30
// dB to 0 dB while the newly added one behind it stays silent.
TEST_F (BusSendsTest, ATrackWithOnlyABus0SendGetsBothAndLevelsActOnTheFirst)
{
    auto* node = addInstrument (*project, "Lead");
    auto old = project->getEdit()->getPluginCache().createNewPlugin (AuxSendPlugin::xmlTypeName, {});
    ASSERT_NE (old, nullptr);
    // Index 0 puts the old send ahead of the pair added later, which makes it the one that a
    // search in list order meets first.
    node->getTrack()->getPluginList().insertPlugin (old, 0, nullptr);
    auto* oldSend = dynamic_cast<AuxSendPlugin*> (old.get());
    oldSend->setBusNumber (0);
    oldSend->setGainDb (-30.0f);

    project->insertBusSendPlugins (node);

    const auto sends = sendsOn (*node->getTrack());
    ASSERT_EQ (sends.size(), 3u);
    EXPECT_EQ (sends[0], oldSend);
    project->setBusSendLevel (node, 0, 1.0f);
    EXPECT_NEAR (oldSend->getGainDb(), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ (sends[1]->sendLevel->getCurrentValue(), 0.0f);
}

TEST_F (BusSendsTest, RemovingTakesOnlyTheEffectBusSends)
{
    auto* node = addSendingNode ("Lead");
    auto other = project->getEdit()->getPluginCache().createNewPlugin (AuxSendPlugin::xmlTypeName, {});
    ASSERT_NE (other, nullptr);
    node->getTrack()->getPluginList().insertPlugin (other, 0, nullptr);
    // Bus 2 lies outside the pair on buses 0 and 1, so removal has to go by bus number and not by
    // plug-in type alone.
    dynamic_cast<AuxSendPlugin*> (other.get())->setBusNumber (2);

    project->removeBusSendPlugins (node);

    const auto sends = sendsOn (*node->getTrack());
    ASSERT_EQ (sends.size(), 1u);
    EXPECT_EQ (sends[0], other.get());
    EXPECT_NE (project->getMixerChannelPlugin (node), nullptr);
}

TEST_F (BusSendsTest, LevelsComeFromTheChannelFedByOutputPort0)
{
    auto* node = addSendingNode ("Lead");
    // The port 1 cable is made first on purpose. A lookup that took the first cable found would
    // read channel 3 and give 0.1, or -20 dB, on both buses, instead of 0 dB and -6.02 dB from
    // channel 5.
    connect (*node, 1, *mixer, 3);
    connect (*node, 0, *mixer, 5);
    mixer->setChannelSend (3, 0, 0.1f);
    mixer->setChannelSend (3, 1, 0.1f);
    mixer->setChannelSend (5, 0, 1.0f);
    mixer->setChannelSend (5, 1, 0.5f);

    project->reapplyBusSendLevels (node);

    EXPECT_NEAR (sendTo (*node, 0)->getGainDb(), 0.0f, 0.01f);
    EXPECT_NEAR (sendTo (*node, 1)->getGainDb(), -6.02f, 0.01f);
}

TEST_F (BusSendsTest, SendsThatFollowTheOutputFallSilentOnAnExtraPairAndReturn)
{
    auto* node = addSendingNode ("Lead");
    connect (*node, 0, *mixer, 0);
    mixer->setChannelSend (0, 0, 0.5f);
    mixer->setChannelSend (0, 1, 1.0f);
    // An ASSERT inside this lambda leaves only the lambda, so the steps after a failed call still
    // run. That also requires the lambda to return void.
    auto levelsAre = [&] (float db0, float db1) {
        for (auto [bus, db] : { std::pair { 0, db0 }, std::pair { 1, db1 } })
        {
            auto* send = sendTo (*node, bus);
            ASSERT_NE (send, nullptr) << "bus " << bus;
            if (db <= -100.0f)
                EXPECT_FLOAT_EQ (send->sendLevel->getCurrentValue(), 0.0f) << "bus " << bus;
            else
                EXPECT_NEAR (send->getGainDb(), db, 0.01f) << "bus " << bus;
        }
    };

    project->setNodeOutputPair (node, 2);
    levelsAre (-6.02f, 0.0f); // the flag is off: sends keep the channel's levels

    project->setMuteFxSendsOnAuxOut (node, true);
    EXPECT_TRUE (node->sendsFollowOutput);
    levelsAre (-100.0f, -100.0f);

    // While the node is on an extra pair with the flag on, even a direct request for 0 dB must
    // leave the send silent.
    project->setBusSendLevel (node, 0, 1.0f); // whatever the channel says
    levelsAre (-100.0f, -100.0f);

    project->setNodeOutputPair (node, 0);
    // Back on pair 0 the level is read from the Mixer channel again: bus 0 returns to -6.02 dB
    // from the stored 0.5, not to the 0 dB requested while it was silenced.
    levelsAre (-6.02f, 0.0f);

    project->setNodeOutputPair (node, 3);
    levelsAre (-100.0f, -100.0f);

    // The node is still on pair 3 here, so turning the flag off must restore the levels by itself,
    // without a change of pair.
    project->setMuteFxSendsOnAuxOut (node, false);
    levelsAre (-6.02f, 0.0f);
}

TEST_F (BusSendsTest, AfterALoadSendsAndReturnsAreRestoredFromTheMixer)
{
    // The nodes get neither a channel plug-in nor sends here, so whatever the checks find was put
    // there by reconnectBusSendsAfterLoad.
    auto* lead = addInstrument (*project, "Lead");
    auto* bass = addInstrument (*project, "Bass");
    connect (*lead, 0, *mixer, 0);
    mixer->setChannelSend (0, 0, 0.5f);
    mixer->setChannelSend (0, 1, 0.25f);
    connect (*bass, 0, *mixer, 1);
    mixer->setChannelSend (1, 1, 1.0f);
    // A node inside a group reaches the Mixer through the group's output.
    auto* inner = addInstrument (*project, "Inner");
    auto* groupOut = project->addNode (std::make_unique<GroupOutputNode>());
    connect (*inner, 0, *groupOut, 2);
    // The cable leaves the group on the same port that the inner node enters, port 2, so the
    // search for the Mixer channel has to carry the port across the boundary to arrive at channel
    // 4.
    connect (*groupOut, 2, *mixer, 4);
    mixer->setChannelSend (4, 0, 1.0f);
    mixer->setBusReturnVolume (0, -12.0f);
    mixer->setBusReturnMuted (1, true);

    project->reconnectBusSendsAfterLoad();

    EXPECT_NEAR (sendTo (*inner, 0)->getGainDb(), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ (sendTo (*inner, 1)->sendLevel->getCurrentValue(), 0.0f);

    EXPECT_NEAR (sendTo (*lead, 0)->getGainDb(), -6.02f, 0.01f);
    EXPECT_NEAR (sendTo (*lead, 1)->getGainDb(), -12.04f, 0.01f);
    EXPECT_FLOAT_EQ (sendTo (*bass, 0)->sendLevel->getCurrentValue(), 0.0f);
    EXPECT_NEAR (sendTo (*bass, 1)->getGainDb(), 0.0f, 0.01f);
    // Exactly two sends per track: restoring must not leave a second pair behind.
    EXPECT_EQ (sendsOn (*lead->getTrack()).size(), 2u);
    EXPECT_EQ (sendsOn (*bass->getTrack()).size(), 2u);

    auto* return0 = project->getBusReturnTrack (0);
    auto* return1 = project->getBusReturnTrack (1);
    ASSERT_NE (return0, nullptr);
    ASSERT_NE (return1, nullptr);
    EXPECT_NEAR (return0->getPluginList().getVolumePlugin()->getVolumeDb(), -12.0f, 0.01f);
    EXPECT_FALSE (return0->isMuted (false));
    EXPECT_TRUE (return1->isMuted (false));
}

//==============================================================================
/** A node playing a constant level whose dry path is closed (its channel plug-in has no slot in
    use), so only what its sends carry reaches the output. */
struct BusSendSoundTest : BusSendsTest
{
    PluginNode* addSilentDrySource (const juce::String& name, float level)
    {
        auto* node = addSendingNode (name);
        // The generator goes to the start of the list so that its signal passes the sends, which
        // stand further down.
        auto signal = engine::test::insertAtStart<TestSignalPlugin> (*project->getEdit(), *node->getTrack(),
                                                                     TestSignalPlugin::xmlTypeName);
        // An EXPECT with a guard stands in for an ASSERT, which cannot be used in a function that
        // returns a value.
        EXPECT_NE (signal, nullptr);
        if (signal != nullptr)
            signal->level = level;
        return node;
    }

    float renderedLevel()
    {
        const auto b = engine::OfflineRenderer::renderToBuffer (*project->getEdit(), engine::test::renderOptions (0.1));
        const int n = b.getNumSamples();
        // Measures the second half only, which keeps a start-up ramp out of the level. Using n - n
        // / 2 as the length includes the last sample when n is odd: 5 samples give start 2 and
        // length 3.
        return engine::test::rms (b, 0, n / 2, n - n / 2);
    }
};

TEST_F (BusSendSoundTest, WhatASendCarriesFollowsItsLevel)
{
    auto* node = addSilentDrySource ("Lead", 0.2f);
    connect (*node, 0, *mixer, 0);

    EXPECT_LT (renderedLevel(), 1.0e-6f) << "sends start at -100 dB";

    mixer->setChannelSend (0, 0, 1.0f);
    project->reapplyBusSendLevels (node);
    // The later checks are ratios to this level, so the fixed gain of the return path cancels out.
    // The lower bound below it rules out a division by silence.
    const float full = renderedLevel();
    EXPECT_GT (full, 0.01f);

    mixer->setChannelSend (0, 0, 0.5f);
    project->reapplyBusSendLevels (node);
    EXPECT_NEAR (renderedLevel() / full, 0.5f, 0.01f);

    // Both buses at full level give twice the single bus.
    mixer->setChannelSend (0, 0, 1.0f);
    mixer->setChannelSend (0, 1, 1.0f);
    project->reapplyBusSendLevels (node);
    // Both buses carry the same signal in phase, so their amplitudes add to 2.0 and not to the
    // 1.41 of unrelated signals. The tolerance doubles along with the expected value.
    EXPECT_NEAR (renderedLevel() / full, 2.0f, 0.02f);

    // The field is set directly, so the call on the next line is what has to notice the extra pair
    // and silence the sends.
    node->outputBus = 1;
    project->setMuteFxSendsOnAuxOut (node, true);
    EXPECT_LT (renderedLevel(), 1.0e-6f);
}

} // namespace
} // namespace orvel::test::busSendsTest
