// Removing cables and repairing tracks: port selection, Mixer channels and their slots, split
// tracks that no cable uses, the last sidechain cable, Sequencer links, group boundaries (which
// never take a separate direct cable with them), Mixer reachability and the re-routing of tracks
// whose destination went away.

#include "core/project/ConnectionTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/effects/CompressorPlugin.h"

namespace orvel::test::disconnectNodesTest
{
namespace
{

using DisconnectNodes = ConnectionTest;

// The pairs keep the order of the list, so comparing two results checks the order of the cables as
// well as their ports. The node ids are dropped: two cables with equal ports but different end
// nodes look the same here.
std::vector<std::pair<int, int>> portsOf (const std::vector<NodeConnection>& list)
{
    std::vector<std::pair<int, int>> ports;
    for (const auto& c : list)
        ports.emplace_back (c.sourcePort, c.targetPort);
    return ports;
}

// The three cables are made in the order (2,0), (0,0), (0,1), and what remains must keep that
// order. Each cable is recorded twice, in the outputs of its source and the inputs of its target,
// so both lists are compared after the call.
TEST_F (DisconnectNodes, PortsPickOneCableOrEveryCable)
{
    struct Case
    {
        int sourcePort, targetPort;
        std::vector<std::pair<int, int>> left;
    };
    // The row (2,0) takes just the first cable and (-1,-1) takes all three. The row (0,-1) also
    // leaves nothing, although the first cable starts at port 2: a -1 on one side is enough to
    // drop the port test on both. The row (5,5) matches no cable and leaves the lists as they
    // were.
    const Case cases[] = { { 2, 0, { { 0, 0 }, { 0, 1 } } }, { -1, -1, {} }, { 0, -1, {} }, { 5, 5, { { 2, 0 }, { 0, 0 }, { 0, 1 } } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sourcePort) + "," + juce::String (c.targetPort));
        // A new pair of nodes for each row, as the previous row has already changed the cables of
        // its own pair.
        auto* pattern = add<Pattern> ("Pat");
        auto* transformer = add<TransposeTransformer> ("Tr");
        connect (*pattern, 2, *transformer, 0);
        connect (*pattern, 0, *transformer, 0);
        connect (*pattern, 0, *transformer, 1);

        project->disconnectNodes (pattern, transformer, c.sourcePort, c.targetPort, 0);
        EXPECT_EQ (portsOf (pattern->getOutputs()), c.left);
        EXPECT_EQ (portsOf (transformer->getInputs()), c.left);
    }
}

// One cable exists throughout, and each of the three calls uses the -1 ports that would otherwise
// match it. It must survive, and no log line may claim a removal.
TEST_F (DisconnectNodes, ANullNodeOrDepthSeventeenDoesNothing)
{
    auto* pattern = add<Pattern> ("Pat");
    auto* transformer = add<TransposeTransformer> ("Tr");
    connect (*pattern, 0, *transformer, 0);
    // The nodes and ports are valid here, so the depth argument alone stops the call. A walk that
    // has reached maxGraphDepth returns without touching the cable.
    project->disconnectNodes (pattern, transformer, -1, -1, OrvelProject::maxGraphDepth);
    project->disconnectNodes (nullptr, transformer, -1, -1, 0);
    project->disconnectNodes (pattern, nullptr, -1, -1, 0);
    EXPECT_EQ (countRecords (*pattern, *transformer), 1);
    EXPECT_EQ (logCount ("Disconnected: " + pattern->name), 0);
}

// The target port of a Mixer cable is the channel number, and the same number picks the slot in
// the source's channel plug-in. Removing such a cable therefore has three effects to check: the
// slot goes back to neutral, the Mixer drops the channel, and the plug-in itself goes once no slot
// is in use.
TEST_F (DisconnectNodes, MixerCablesResetTheirSlotsAndDropTheirChannels)
{
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* mixer = addMixer();
    project->ensureMixerChannelPlugin (static_cast<CompositionNode*> (synth));
    auto* slots = project->getMixerChannelPlugin (static_cast<CompositionNode*> (synth));
    ASSERT_NE (slots, nullptr);

    // Both channels get the same values, none of them neutral. Channel 4 can then show that each
    // value is reset, while channel 3 shows that its neighbour was left alone.
    for (const int channel : { 3, 4 })
    {
        connect (*synth, 0, *mixer, channel);
        mixer->setChannelVolume (channel, -6.0f);
        slots->setSlotActive (channel, true);
        slots->setSlotGain (channel, 0.5f);
        slots->setSlotPan (channel, -0.5f);
        slots->setSlotMuted (channel, true);
        slots->setSlotSoloed (channel, true);
    }

    // Takes only the cable into channel 4. Its gain must go from 0.5 back to 1, its pan from -0.5
    // to 0, and its active, mute and solo flags must all be off.
    project->disconnectNodes (synth, mixer, 0, 4, 0);
    EXPECT_FALSE (slots->isSlotActive (4));
    EXPECT_FLOAT_EQ (slots->getSlotGain (4), 1.0f);
    EXPECT_FLOAT_EQ (slots->getSlotPan (4), 0.0f);
    EXPECT_FALSE (slots->isSlotMuted (4));
    EXPECT_FALSE (slots->isSlotSoloed (4));
    EXPECT_TRUE (slots->isSlotActive (3));
    EXPECT_FLOAT_EQ (slots->getSlotGain (3), 0.5f);
    // Comparing the pointer shows that the same plug-in is still there, not one built anew with
    // matching values.
    EXPECT_EQ (project->getMixerChannelPlugin (static_cast<CompositionNode*> (synth)), slots) << "slot 3 is still in use";
    EXPECT_TRUE (mixer->hasChannel (3));
    EXPECT_FALSE (mixer->hasChannel (4));
    EXPECT_EQ (portsOf (mixer->getInputs()), (std::vector<std::pair<int, int>> { { 0, 3 } }));

    // The wildcard finds the one cable left, into channel 3. With it the last active slot goes and
    // the plug-in is removed, so the slots pointer must not be read from here on.
    project->disconnectNodes (synth, mixer, -1, -1, 0);
    EXPECT_EQ (project->getMixerChannelPlugin (static_cast<CompositionNode*> (synth)), nullptr);
    EXPECT_FALSE (mixer->hasChannel (3));
    EXPECT_TRUE (mixer->getInputs().empty());
    EXPECT_EQ (logCount ("Disconnected: " + synth->name + " -> " + mixer->name), 2);
}

// The slots end at 15, while Mixer channels may have higher numbers. Disconnecting channel 20 must
// drop the Mixer's state for it and leave the slots untouched.
TEST_F (DisconnectNodes, AChannelAboveFifteenLosesItsStateButNoSlot)
{
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* mixer = addMixer();
    project->ensureMixerChannelPlugin (static_cast<CompositionNode*> (synth));
    auto* slots = project->getMixerChannelPlugin (static_cast<CompositionNode*> (synth));
    ASSERT_NE (slots, nullptr);
    // Slot 15 is the one that would be hit if 20 were clamped to the last slot, so it gets values
    // that a reset would visibly change. Being active, it also gives the plug-in a reason to stay.
    slots->setSlotActive (15, true);
    slots->setSlotGain (15, 0.25f);
    connect (*synth, 0, *mixer, 20);
    mixer->setChannelName (20, "Wide");

    project->disconnectNodes (synth, mixer, 0, 20, 0);
    EXPECT_FALSE (mixer->hasChannel (20));
    EXPECT_TRUE (slots->isSlotActive (15));
    EXPECT_FLOAT_EQ (slots->getSlotGain (15), 0.25f);
    EXPECT_NE (project->getMixerChannelPlugin (static_cast<CompositionNode*> (synth)), nullptr);
}

// Pair 1 has a single cable, while pair 2 feeds both the Mixer and the reverb. A split track may
// go only with the last cable that leaves its port, whichever node that cable leads to.
TEST_F (DisconnectNodes, ASplitTrackGoesOnlyWhenNoCableUsesItsPair)
{
    auto* kit = addMultiOut ("Kit", 6); // ports 1 and 2 are pairs 1 and 2
    auto* mixer = addMixer();
    auto* verb = addPluginNode ("Verb", "reverb", true);
    cable (*kit, 0, *mixer, 0);
    cable (*kit, 1, *mixer, 1);
    cable (*kit, 2, *mixer, 2);
    cable (*kit, 2, *verb, 0);
    ASSERT_NE (project->findSplitTrack (kit, 1), nullptr);
    ASSERT_NE (project->findSplitTrack (kit, 2), nullptr);

    // The %d is only a marker that replace() fills in below with the pair number. The text never
    // goes through a formatting call.
    const juce::String removed = "Removed output pair %d split for '" + kit->name + "'";
    // The only cable of port 1 goes, so its split track goes too and is logged once. Pair 2 must
    // not be affected by the removal of its neighbour.
    project->disconnectNodes (kit, mixer, 1, 1, 0);
    EXPECT_EQ (project->findSplitTrack (kit, 1), nullptr);
    EXPECT_NE (project->findSplitTrack (kit, 2), nullptr);
    EXPECT_EQ (logCount (removed.replace ("%d", "1")), 1);

    // After these two calls no cable from the kit to the Mixer is left. A check that looked only
    // at the Mixer would now drop pair 2, though the reverb still needs it.
    project->disconnectNodes (kit, mixer, 0, 0, 0);
    project->disconnectNodes (kit, mixer, 2, 2, 0);
    EXPECT_NE (project->findSplitTrack (kit, 2), nullptr) << "pair 2 still feeds the reverb";

    project->disconnectNodes (kit, verb, -1, -1, 0);
    EXPECT_EQ (project->findSplitTrack (kit, 2), nullptr);
    EXPECT_EQ (logCount (removed.replace ("%d", "2")), 1);
}

// Two tracks are cabled into the key input, port 1, but the compressor holds one sidechain source.
// The source must stay set while a cable into that port remains, and be cleared with the last one.
TEST_F (DisconnectNodes, TheLastSidechainCableClearsTheSidechain)
{
    auto* kick = addPluginNode ("Kick", engine::test::TestSignalPlugin::xmlTypeName);
    auto* snare = addPluginNode ("Snare", engine::test::TestSignalPlugin::xmlTypeName);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    // A cast to a reference throws if the plug-in is of another type, so the test stops here
    // instead of going on with a null pointer.
    auto& plugin = dynamic_cast<engine::CompressorPlugin&> (*compressor->getPlugin());
    cable (*kick, 0, *compressor, 1);
    cable (*snare, 0, *compressor, 1);
    EXPECT_EQ (plugin.getSidechainSourceID(), snare->getTrack()->getItemID()) << "the later cable keys";

    // The kick is not the current source, as the snare was cabled later. Taking its cable away
    // must neither clear the sidechain nor change its source.
    project->disconnectNodes (kick, compressor, -1, -1, 0);
    EXPECT_EQ (plugin.getSidechainSourceID(), snare->getTrack()->getItemID()) << "one cable into port 1 remains";

    // The count is taken right before the call, so earlier cabling does not add to it. The test
    // asks for a rise, not for an exact number of rebuilds.
    const int before = compiles();
    project->disconnectNodes (snare, compressor, -1, -1, 0);
    EXPECT_FALSE (plugin.getSidechainSourceID().isValid());
    EXPECT_FALSE (plugin.getSidechainTrigger());
    EXPECT_GT (compiles(), before) << "clearing a set sidechain rebuilds the playback graph";
    EXPECT_EQ (logCount ("Sidechain: cleared on '" + compressor->name + "'"), 1);
}

// The link has two ends: the target id held by the Sequencer and the loop callback held by the
// Pattern. Both must be cleared, or one node would still act on the other after the cable is gone.
TEST_F (DisconnectNodes, ASequencerAsSourceIsUnlinked)
{
    auto* sequencer = add<Sequencer> ("Seq");
    auto* pattern = add<Pattern> ("Pat");
    cable (*sequencer, 0, *pattern, 1);
    ASSERT_EQ (sequencer->targetNodeId, pattern->getId());

    project->disconnectNodes (sequencer, pattern, -1, -1, 0);
    EXPECT_TRUE (sequencer->targetNodeId.isNull());
    EXPECT_FALSE (pattern->onLoopCompleted);
}

// The signal path is Inner to Out and from there to A and B. Cutting the first cable separates
// Inner from both far nodes, so there is one log line for each of them and none for the boundary
// node.
TEST_F (DisconnectNodes, AGroupBoundaryCableUnwiresTheFarNodesAndLogsOnlyThem)
{
    auto* inner = addPluginNode ("Inner", engine::test::TestSignalPlugin::xmlTypeName);
    auto* out = add<GroupOutputNode> ("Out");
    auto* a = add<TransposeTransformer> ("A");
    auto* b = add<TransposeTransformer> ("B");
    connect (*out, 0, *a, 0);
    connect (*out, 0, *b, 0);
    connect (*inner, 0, *out, 0);

    project->disconnectNodes (inner, out, 0, 0, 0);
    EXPECT_EQ (countRecords (*inner, *out), 0);
    EXPECT_TRUE (out->getInputs().empty());
    EXPECT_EQ (logCount ("Disconnected: " + inner->name + " -> " + a->name), 1);
    EXPECT_EQ (logCount ("Disconnected: " + inner->name + " -> " + b->name), 1);
    EXPECT_EQ (logCount ("Disconnected: " + inner->name + " -> " + out->name), 0);
    EXPECT_EQ (countRecords (*out, *a), 1) << "the boundary's own cables stay";
}

TEST_F (DisconnectNodes, AGroupBoundaryCableLeavesADirectCableBetweenTheSameNodes)
{
    // A sidechain source cabled into a compressor twice: through a group's output boundary and
    // directly. Removing the boundary cable must not take the direct one (or its keying) along.
    auto* kick = addPluginNode ("Kick", engine::test::TestSignalPlugin::xmlTypeName);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    auto* out = add<GroupOutputNode> ("Out");
    connect (*out, 0, *compressor, 1);
    cable (*kick, 0, *out, 0);
    // The second path from the kick into the same key input. From here on the two nodes are joined
    // twice, and the source id alone does not tell which of the cables set it.
    cable (*kick, 0, *compressor, 1);
    auto& plugin = dynamic_cast<engine::CompressorPlugin&> (*compressor->getPlugin());
    ASSERT_EQ (plugin.getSidechainSourceID(), kick->getTrack()->getItemID());

    // The same with a Sequencer linked both ways to a Pattern.
    auto* sequencer = add<Sequencer> ("Seq");
    auto* pattern = add<Pattern> ("Pat");
    auto* seqOut = add<GroupOutputNode> ("SeqOut");
    connect (*seqOut, 0, *pattern, 1);
    cable (*sequencer, 0, *seqOut, 0);
    cable (*sequencer, 0, *pattern, 1);

    // The wildcard ports cover the cables between these two nodes only. The walk past the boundary
    // reaches the compressor, where it must notice the direct cable and leave the keying set.
    project->disconnectNodes (kick, out, -1, -1, 0);
    project->disconnectNodes (sequencer, seqOut, -1, -1, 0);

    EXPECT_EQ (countRecords (*kick, *out), 0);
    EXPECT_EQ (countRecords (*kick, *compressor), 1);
    // Both entries read (0,1), as portsOf drops the node ids: one cable comes from the boundary
    // and the other straight from the kick.
    EXPECT_EQ (portsOf (compressor->getInputs()), (std::vector<std::pair<int, int>> { { 0, 1 }, { 0, 1 } }))
        << "the boundary's cable into the compressor and the direct cable";
    EXPECT_EQ (plugin.getSidechainSourceID(), kick->getTrack()->getItemID());

    EXPECT_EQ (countRecords (*sequencer, *seqOut), 0);
    EXPECT_EQ (countRecords (*sequencer, *pattern), 1);
    EXPECT_EQ (sequencer->targetNodeId, pattern->getId());
    EXPECT_TRUE (pattern->onLoopCompleted);
}

//==============================================================================
TEST_F (DisconnectNodes, ReachesMixerFollowsEffectsAndBoundariesButNotInstrumentsOrKeyCables)
{
    auto* mixer = addMixer();

    // An effect passes its input on, so this synth reaches the Mixer through the reverb.
    auto* viaEffect = addPluginNode ("ViaFx", engine::test::TestSignalPlugin::xmlTypeName);
    auto* fx = addPluginNode ("Fx", "reverb", true);
    connect (*viaEffect, 0, *fx, 0);
    connect (*fx, 0, *mixer, 0);

    // The second instrument is cabled to the Mixer, but audio sent into an instrument does not
    // count as passed on. The walk has to stop there.
    auto* intoInstrument = addPluginNode ("IntoSynth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* other = addPluginNode ("Other", engine::test::TestSignalPlugin::xmlTypeName);
    connect (*intoInstrument, 0, *other, 0);
    connect (*other, 0, *mixer, 1);

    // The cable ends at port 1 and only keys the compressor. The compressor itself reaches the
    // Mixer, but the sound of this synth does not travel along.
    auto* keyOnly = addPluginNode ("KeyOnly", engine::test::TestSignalPlugin::xmlTypeName);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    connect (*keyOnly, 0, *compressor, 1);
    connect (*compressor, 0, *mixer, 2);

    auto* viaGroup = addPluginNode ("ViaGroup", engine::test::TestSignalPlugin::xmlTypeName);
    auto* out = add<GroupOutputNode> ("Out");
    connect (*viaGroup, 0, *out, 0);
    connect (*out, 0, *mixer, 3);

    struct Case
    {
        CompositionNode* node;
        int depth;
        bool expected;
    };
    // The effect is cabled straight to the Mixer and still gives false when the walk starts at
    // maxGraphDepth, so the depth limit wins over a direct cable. A null node also gives false.
    const Case cases[] = { { viaEffect, 0, true }, { intoInstrument, 0, false }, { keyOnly, 0, false },
                           { viaGroup, 0, true },  { fx, OrvelProject::maxGraphDepth, false }, { nullptr, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.node != nullptr ? c.node->name : juce::String ("null"));
        EXPECT_EQ (project->reachesMixer (c.node, c.depth), c.expected);
    }
}

// With the synth at depth 0, the last of 16 effects sits at depth 16 and still finds the Mixer.
// The last of 17 sits at depth 17, where the walk has given up, although the cables are complete.
TEST_F (DisconnectNodes, ReachesMixerGivesUpBehindSeventeenEffects)
{
    for (const int effects : { 16, 17 })
    {
        SCOPED_TRACE (effects);
        auto* synth = addPluginNode ("Synth" + juce::String (effects), engine::test::TestSignalPlugin::xmlTypeName);
        CompositionNode* previous = synth;
        for (int i = 0; i < effects; ++i)
        {
            auto* fx = addPluginNode ("Fx" + juce::String (effects) + "." + juce::String (i), "reverb", true);
            connect (*previous, 0, *fx, 0);
            previous = fx;
        }
        connect (*previous, 0, *addMixer(), 0);
        EXPECT_EQ (project->reachesMixer (synth, 0), effects == 16);
    }
}

// Deleting an effect leaves the tracks that played into it without a destination. The three parts
// differ in what the effect led to and in whether a node owns the feeding track, which decides
// between unmuted and parked.
TEST_F (DisconnectNodes, TracksThatFedADeletedEffectFindTheirOutputs)
{
    project->ensureMasterTrack();
    auto* master = project->getMasterTrack();
    ASSERT_NE (master, nullptr);

    // Through an effect that reaches the Mixer: routed to "~Master", unmuted.
    auto* mixer = addMixer();
    auto* reached = addPluginNode ("Reached", engine::test::TestSignalPlugin::xmlTypeName);
    auto* fx = addPluginNode ("Fx", "reverb", true);
    cable (*fx, 0, *mixer, 0);
    cable (*reached, 0, *fx, 0);
    ASSERT_FALSE (reached->getTrack()->isMuted (false));
    // The names are copied now because the effect's track is gone by the time the log is searched.
    const auto reachedName = reached->getTrack()->getName(), fxName = fx->getTrack()->getName();

    // Afterwards the synth has no cable left at all. That it stays unmuted therefore depends on
    // the way to the Mixer that the effect had before it was removed.
    project->removeNode (fx);
    EXPECT_EQ (reached->getTrack()->getOutput().getDestinationTrack(), master);
    EXPECT_FALSE (reached->getTrack()->isMuted (false));
    EXPECT_EQ (logCount ("Track '" + reachedName + "' fed the deleted track '" + fxName + "': routed to master"), 1);

    // Through an effect that went nowhere: parked muted.
    auto* parked = addPluginNode ("Parked", engine::test::TestSignalPlugin::xmlTypeName);
    auto* deadEnd = addPluginNode ("DeadEnd", "reverb", true);
    cable (*parked, 0, *deadEnd, 0);
    const auto parkedName = parked->getTrack()->getName(), deadEndName = deadEnd->getTrack()->getName();
    // The destination is the master here as well. Only the mute keeps a track that never led to
    // the Mixer from being heard.
    project->removeNode (deadEnd);
    EXPECT_EQ (parked->getTrack()->getOutput().getDestinationTrack(), master);
    EXPECT_TRUE (parked->getTrack()->isMuted (false));
    EXPECT_EQ (logCount ("Track '" + parkedName + "' fed the deleted track '" + deadEndName
                         + "': parked muted (no path to the Mixer)"),
               1);

    // A split track no node owns: routed to master, unmuted.
    auto* kit = addMultiOut ("Kit", 4);
    auto* splitFx = addPluginNode ("SplitFx", "reverb", true);
    cable (*kit, 1, *splitFx, 0);
    auto* split = project->findSplitTrack (kit, 1);
    ASSERT_NE (split, nullptr);
    ASSERT_EQ (split->getOutput().getDestinationTrack(), splitFx->getTrack());
    // Muted by hand first, so the unmuted state at the end shows that re-routing clears the mute
    // and does not merely leave it alone.
    split->setMute (true);
    project->removeNode (splitFx);
    EXPECT_EQ (split->getOutput().getDestinationTrack(), master);
    EXPECT_FALSE (split->isMuted (false));
}

// Unlike a removal, this keeps the effect node and only strips its cables. The two feeding synths
// differ in one point: "Direct" has a second cable into Mixer channel 1, and that cable decides
// its mute.
TEST_F (DisconnectNodes, DisconnectAllConnectionsSendsFeedingInstrumentsBackToTheirOutputs)
{
    project->ensureMasterTrack();
    auto* mixer = addMixer();
    auto* fx = addPluginNode ("Fx", "reverb", true);
    auto* lonely = addPluginNode ("Lonely", engine::test::TestSignalPlugin::xmlTypeName);
    auto* direct = addPluginNode ("Direct", engine::test::TestSignalPlugin::xmlTypeName);
    cable (*fx, 0, *mixer, 0);
    cable (*lonely, 0, *fx, 0);
    cable (*direct, 0, *fx, 0);
    cable (*direct, 0, *mixer, 1);

    project->disconnectAllConnections (fx);
    EXPECT_TRUE (fx->getInputs().empty());
    EXPECT_TRUE (fx->getOutputs().empty());
    EXPECT_EQ (countRecords (*direct, *mixer), 1);
    // Both go back to the master, whether or not they still reach the Mixer. Only the mute state
    // checked below tells them apart.
    for (auto* node : { lonely, direct })
        EXPECT_EQ (node->getTrack()->getOutput().getDestinationTrack(), project->getMasterTrack()) << node->name;
    EXPECT_TRUE (lonely->getTrack()->isMuted (false)) << "no other way to the Mixer";
    EXPECT_FALSE (direct->getTrack()->isMuted (false)) << "still cabled to the Mixer";
    EXPECT_TRUE (fx->getTrack()->isMuted (false)) << "the rebuild re-mutes the lone effect";
}

} // namespace
} // namespace orvel::test::disconnectNodesTest
