// Grouping and ungrouping on the project alone: which nodes a group takes, where its port nodes
// go, how cables crossing the border pass through them and come back on ungrouping, the Mixer
// channel such a cable feeds keeping its settings, damaged member lists, and a played chain that
// sounds the same before, while and after it is grouped.

#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/sources/Pattern.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "audio/MixerChannelPlugin.h"

namespace orvel::test::groupingTest
{
namespace
{

// Adds what the grouping tests share: a cheap node at a chosen place, searches by node type and by
// cable, and a short way to group.
struct Grouping : ConnectionTest
{
    /** A note pass-through node (a MIDI effect hosted nowhere) at that place. */
    PluginNode* member (const juce::String& name, float x = 0.0f, float y = 0.0f)
    {
        auto* node = addPassThrough (*project, uniqueName (name));
        node->posX = x;
        node->posY = y;
        return node;
    }

    // The pointers belong to the project and follow its node order. They end with their nodes, so
    // a list taken before ungrouping must not be used for port nodes afterwards.
    template <typename NodeClass>
    std::vector<NodeClass*> nodesOf() const
    {
        std::vector<NodeClass*> found;
        for (const auto& n : project->getNodes())
            if (auto* typed = dynamic_cast<NodeClass*> (n.get()))
                found.push_back (typed);
        return found;
    }

    // Reads only the source's outputs, in their stored order. A stale record on the target's side
    // would not show up here and needs a look at its inputs.
    static std::vector<NodeConnection> cablesBetween (const CompositionNode& source, const CompositionNode& target)
    {
        std::vector<NodeConnection> found;
        for (const auto& c : source.getOutputs())
            if (c.targetId == target.getId())
                found.push_back (c);
        return found;
    }

    // Groups without a box width function. Tests that depend on the widths call groupNodes
    // themselves.
    OrvelProject::GroupingResult group (std::initializer_list<CompositionNode*> nodes)
    {
        return project->groupNodes (juce::Array<CompositionNode*> (nodes), "Group 1");
    }
};

// The first selection has three entries but one candidate: the Mixer is left out and the repeated
// Pattern counts once. That is below the minimum of two, so the call must refuse and leave the
// Pattern without a group id.
TEST_F (Grouping, TheMixerAndGroupsAreNotCandidates)
{
    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    const auto refused = group ({ mixer, pattern, pattern });
    EXPECT_FALSE (refused.done);
    EXPECT_EQ (refused.status, "Select 2+ nodes to group");
    EXPECT_TRUE (nodesOf<GroupNode>().empty());
    EXPECT_TRUE (pattern->groupId.isEmpty());

    auto* other = add<Pattern> ("Other");
    auto* inner = group ({ pattern, other }).group;
    ASSERT_NE (inner, nullptr);
    // Neither of the two entries is a candidate, so this is refused with the same text even though
    // two different nodes were passed.
    EXPECT_EQ (group ({ inner, mixer }).status, "Select 2+ nodes to group") << "a Group node is never a candidate";
}

// Port nodes exist only for cables that cross the border. Here the single cable has both ends
// inside, so none are made and the cable is not rerouted.
TEST_F (Grouping, TwoNodesCabledOnlyToEachOtherNeedNoPortNodes)
{
    auto* pattern = add<Pattern> ("Pat");
    auto* passThrough = member ("Through");
    connect (*pattern, 0, *passThrough, 0);

    const auto result = group ({ pattern, passThrough });
    ASSERT_TRUE (result.done);
    EXPECT_EQ (result.status, "Grouped 2 nodes");
    EXPECT_EQ (result.conduits, 0);
    EXPECT_TRUE (nodesOf<GroupInputNode>().empty());
    EXPECT_TRUE (nodesOf<GroupOutputNode>().empty());
    auto* groupNode = dynamic_cast<GroupNode*> (result.group);
    ASSERT_NE (groupNode, nullptr);
    // Membership is stored on both sides, as an id list in the group and as a group id in each
    // member. The list follows the order of the selection.
    EXPECT_EQ (groupNode->getChildren(), juce::StringArray (pattern->getId().toString(), passThrough->getId().toString()));
    EXPECT_EQ (pattern->groupId, groupNode->getId().toString());
    EXPECT_EQ (passThrough->groupId, groupNode->getId().toString());
    EXPECT_EQ (cablesBetween (*pattern, *passThrough).size(), 1u) << "the inner cable stays as it was";
}

// Three cables cross the border: two from X into A, and one from B to Y. They share one input node
// and one output node, so conduits is 2: it counts port nodes, not cables.
TEST_F (Grouping, PortNodesSitAtTheBorderAndEachEnteringCableGetsAChannel)
{
    auto* x = add<Pattern> ("X");
    // X lies far to the left but outside the selection, so it must not pull the group or its input
    // node towards it.
    x->posX = -500.0f;
    auto* a = member ("A", 100.0f, 40.0f);
    auto* b = member ("B", 300.0f, 80.0f);
    auto* y = member ("Y");
    // Both cables start at the same port of X. They still need a channel each, since they end at
    // different ports of A.
    connect (*x, 0, *a, 0);
    connect (*x, 0, *a, 1);
    connect (*b, 0, *y, 0);

    const auto result = group ({ a, b });
    ASSERT_TRUE (result.done);
    EXPECT_EQ (result.conduits, 2);
    // The group sits midway between its members: (100 + 300) / 2 = 200 and (40 + 80) / 2 = 60.
    EXPECT_FLOAT_EQ (result.group->posX, 200.0f);
    EXPECT_FLOAT_EQ (result.group->posY, 60.0f);

    ASSERT_EQ (nodesOf<GroupInputNode>().size(), 1u);
    ASSERT_EQ (nodesOf<GroupOutputNode>().size(), 1u);
    auto* input = nodesOf<GroupInputNode>().front();
    auto* output = nodesOf<GroupOutputNode>().front();
    // The input node stands 200 to the left of the leftmost member, 100 - 200 = -100. The output
    // node stands 160 to the right of the rightmost member's position, 300 + 160 = 460.
    EXPECT_FLOAT_EQ (input->posX, -100.0f);
    EXPECT_FLOAT_EQ (output->posX, 460.0f);
    EXPECT_FLOAT_EQ (input->posY, 60.0f);
    EXPECT_FLOAT_EQ (output->posY, 60.0f);
    EXPECT_EQ (input->groupId, result.group->getId().toString());
    EXPECT_EQ (output->groupId, result.group->getId().toString());

    EXPECT_TRUE (cablesBetween (*x, *a).empty()) << "the direct cables are replaced";
    EXPECT_TRUE (cablesBetween (*b, *y).empty());
    // The cables enter on channels 0 and 1 in the order they were made. Behind the border, the
    // channel number becomes the source port and the original port of A stays the target.
    EXPECT_EQ (cablesBetween (*x, *input), (std::vector<NodeConnection> { { x->getId(), input->getId(), 0, 0 },
                                                                           { x->getId(), input->getId(), 0, 1 } }));
    EXPECT_EQ (cablesBetween (*input, *a), (std::vector<NodeConnection> { { input->getId(), a->getId(), 0, 0 },
                                                                           { input->getId(), a->getId(), 1, 1 } }));
    EXPECT_EQ (cablesBetween (*b, *output), (std::vector<NodeConnection> { { b->getId(), output->getId(), 0, 0 } }));
    EXPECT_EQ (cablesBetween (*output, *y), (std::vector<NodeConnection> { { output->getId(), y->getId(), 0, 0 } }));
}

TEST_F (Grouping, BoxWidthsPlaceTheGroupOutput)
{
    auto* a = member ("A", 100.0f, 0.0f);
    auto* b = member ("B", 300.0f, 0.0f);
    auto* y = member ("Y");
    connect (*a, 0, *y, 0);
    // B's right edge is at 300 + 260 = 560, and the output node follows 40 further on at 600. A
    // ends at 100 + 120 = 220 and has no say in it.
    const auto result = project->groupNodes ({ a, b }, "Group 1",
                                             [b] (const CompositionNode& node) { return &node == b ? 260.0f : 120.0f; });
    ASSERT_TRUE (result.done);
    ASSERT_EQ (nodesOf<GroupOutputNode>().size(), 1u);
    EXPECT_FLOAT_EQ (nodesOf<GroupOutputNode>().front()->posX, 600.0f);
    EXPECT_TRUE (nodesOf<GroupInputNode>().empty()) << "nothing enters the group";
}

TEST_F (Grouping, UngroupingRestoresTheDirectCablesAndCountsOnlyMembers)
{
    auto* x = add<Pattern> ("X");
    auto* a = member ("A");
    auto* y = member ("Y");
    connect (*x, 0, *a, 1);
    connect (*a, 0, *y, 0);
    auto* other = member ("Other");
    const auto grouped = group ({ a, other });
    ASSERT_TRUE (grouped.done);
    // The four nodes made above, plus the group, one input node and one output node.
    ASSERT_EQ (project->getNodes().size(), 7u);

    const auto result = project->ungroupNode (grouped.group);
    ASSERT_TRUE (result.done);
    // Only the two real members are counted in the text. The port nodes belong to the group as
    // well, but they are reported apart as conduits.
    EXPECT_EQ (result.status, "Ungrouped 2 nodes");
    EXPECT_EQ (result.conduits, 2);
    EXPECT_EQ (result.directCables, 2);
    EXPECT_EQ (project->getNodes().size(), 4u) << "the group and its port nodes are gone";
    EXPECT_TRUE (nodesOf<GroupNode>().empty());
    EXPECT_TRUE (nodesOf<GroupInputNode>().empty());
    EXPECT_TRUE (nodesOf<GroupOutputNode>().empty());
    // The restored cable takes its source port from the outer half and its target port from the
    // inner half. X entered on channel 0, which led to port 1 of A, so the result is 0 to 1.
    EXPECT_EQ (cablesBetween (*x, *a), (std::vector<NodeConnection> { { x->getId(), a->getId(), 0, 1 } }));
    EXPECT_EQ (cablesBetween (*a, *y), (std::vector<NodeConnection> { { a->getId(), y->getId(), 0, 0 } }));
    // A single input shows that the cable from the removed port node is gone from A's own records
    // too.
    EXPECT_EQ (a->getInputs().size(), 1u);
    EXPECT_TRUE (a->groupId.isEmpty());
    EXPECT_TRUE (other->groupId.isEmpty());
}

// The path from X to Y now runs through two port nodes in a row. Ungrouping has to follow it to
// the end and join the outer nodes, next to the ordinary cables X to A and B to Y.
TEST_F (Grouping, ACableStraightThroughTheGroupComesBackAsOneCable)
{
    auto* x = add<Pattern> ("X");
    auto* a = member ("A");
    auto* b = member ("B");
    auto* y = member ("Y");
    connect (*x, 0, *a, 0);
    connect (*b, 0, *y, 0);
    const auto grouped = group ({ a, b });
    auto* input = nodesOf<GroupInputNode>().front();
    auto* output = nodesOf<GroupOutputNode>().front();
    // The user cables the group's input straight to its output: X now also reaches Y.
    connect (*input, 0, *output, 0);

    ASSERT_TRUE (project->ungroupNode (grouped.group).done);
    EXPECT_EQ (cablesBetween (*x, *y), (std::vector<NodeConnection> { { x->getId(), y->getId(), 0, 0 } }));
    EXPECT_EQ (cablesBetween (*x, *a).size(), 1u);
    EXPECT_EQ (cablesBetween (*b, *y).size(), 1u);
}

TEST_F (Grouping, OnlyAGroupNodeCanBeUngrouped)
{
    auto* pattern = add<Pattern> ("Pat");
    // The casts give both entries the same type, which the loop over a braced list needs. The null
    // entry must be refused like the node that is no group.
    for (auto* node : { (CompositionNode*) pattern, (CompositionNode*) nullptr })
    {
        const auto result = project->ungroupNode (node);
        EXPECT_FALSE (result.done);
        EXPECT_EQ (result.status, "Select a Group node to ungroup");
    }
    EXPECT_EQ (project->getNodes().size(), 1u);
}

TEST_F (Grouping, DamagedMemberListsAreWalkedOnce)
{
    // A group that lists itself, a member twice and a member that does not exist; one member
    // names the group without being listed.
    auto* groupNode = add<GroupNode> ("Group");
    auto* listed = add<Pattern> ("Listed");
    auto* unlisted = add<Pattern> ("Unlisted");
    const auto groupId = groupNode->getId().toString();
    groupNode->addChild (groupId);
    groupNode->addChild (listed->getId().toString());
    groupNode->addChild (juce::Uuid().toString());
    listed->groupId = groupId;
    unlisted->groupId = groupId;

    // The group must not treat itself as a member, and the unknown id must be skipped. "Listed" is
    // found both through the list and through its own group id but counts once, while "Unlisted"
    // is found only through its group id. That makes the two nodes in the status.
    const auto result = project->ungroupNode (groupNode);
    ASSERT_TRUE (result.done);
    EXPECT_EQ (result.status, "Ungrouped 2 nodes");
    EXPECT_EQ (project->getNodes().size(), 2u);
    EXPECT_TRUE (listed->groupId.isEmpty());
    EXPECT_TRUE (unlisted->groupId.isEmpty());
}

TEST_F (Grouping, AGroupMadeInsideAGroupTakesItsMembersPlace)
{
    auto* outer = add<GroupNode> ("Outer");
    auto* a = add<Pattern> ("A");
    auto* b = add<Pattern> ("B");
    // Both sides of the membership are set by hand, as the outer group was added directly and not
    // made by grouping.
    for (auto* node : { a, b })
    {
        node->groupId = outer->getId().toString();
        outer->addChild (node->getId().toString());
    }

    // The new group replaces its two members in the outer list, so each node stays listed in one
    // group only: the one that directly holds it.
    const auto grouped = group ({ a, b });
    ASSERT_TRUE (grouped.done);
    EXPECT_EQ (grouped.group->groupId, outer->getId().toString());
    EXPECT_EQ (outer->getChildren(), juce::StringArray (grouped.group->getId().toString()));

    // The members go back to the outer group, not to the top level, and take the inner group's
    // place in the list in their old order.
    ASSERT_TRUE (project->ungroupNode (grouped.group).done);
    EXPECT_EQ (a->groupId, outer->getId().toString());
    EXPECT_EQ (b->groupId, outer->getId().toString());
    EXPECT_EQ (outer->getChildren(), juce::StringArray (a->getId().toString(), b->getId().toString()));
}

// Grouping replaces the cable that feeds channel 3, and losing its last cable would normally drop
// a channel with its settings. Both the Mixer's state and what the engine plays must come through
// the swap, in both directions.
TEST_F (Grouping, AMixerChannelKeepsItsSettingsThroughGroupingAndUngrouping)
{
    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, synth, 0), R::connected);
    ASSERT_EQ (project->addConnection (synth, 0, mixer, 3), R::connected);
    mixer->setChannelVolume (3, -7.5f);
    mixer->setChannelPan (3, 0.4f);
    mixer->setChannelMuted (3, true);
    mixer->setChannelName (3, "Lead");
    mixer->setChannelSend (3, 0, 0.3f);
    mixer->setChannelSend (3, 1, 0.6f);
    // Brings the values set on the Mixer into the channel plug-in's slot and the send plug-ins.
    // Without these two calls, played() could not be expected to match them.
    project->syncMixerChannels();
    project->reconnectBusSendsAfterLoad();
    const auto settings = mixer->getChannelState (3);

    // What the engine plays for channel 3: the slot of the synth's channel plug-in and its sends.
    struct Played
    {
        bool active = false, muted = false;
        // Indexed by bus number. The defaults are neutral, so a missing plug-in shows up as an
        // inactive slot with zero values and not as a crash.
        float gain = 0.0f, pan = 0.0f, sendDb[2] { 0.0f, 0.0f };
    };
    // Looks the plug-ins up again on each call, as grouping and ungrouping may have replaced them
    // in between.
    const auto played = [&]
    {
        Played p;
        if (auto* channel = project->getMixerChannelPlugin (synth->getTrack()))
        {
            p.active = channel->isSlotActive (3);
            p.muted = channel->isSlotMuted (3);
            p.gain = channel->getSlotGain (3);
            p.pan = channel->getSlotPan (3);
        }
        // Only buses 0 and 1 have a place in the array, so the bus number is checked before it is
        // used as an index.
        for (auto* plugin : synth->getTrack()->getPluginList())
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin); send != nullptr && send->getBusNumber() < 2)
                p.sendDb[send->getBusNumber()] = send->getGainDb();
        return p;
    };
    const auto before = played();
    // Makes sure the starting point really carries the settings, since comparing two neutral
    // states would prove nothing. A volume of -7.5 dB is a gain of about 0.42.
    ASSERT_TRUE (before.active);
    ASSERT_TRUE (before.muted);
    ASSERT_NEAR (before.gain, juce::Decibels::decibelsToGain (-7.5f), 1.0e-3f);
    ASSERT_NEAR (before.sendDb[0], OrvelProject::busSendLevelToDb (0.3f), 0.05f);

    // A failed ASSERT in here leaves only the lambda, and the test goes on after the call. The
    // channel must exist before its state is read.
    const auto expectKept = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        ASSERT_TRUE (mixer->hasChannel (3));
        const auto now = mixer->getChannelState (3);
        EXPECT_EQ (now.id, settings.id) << "the same channel, so song automation still finds it";
        EXPECT_FLOAT_EQ (now.volumeDb, -7.5f);
        EXPECT_FLOAT_EQ (now.pan, 0.4f);
        EXPECT_TRUE (now.muted);
        EXPECT_EQ (now.name, "Lead");
        EXPECT_FLOAT_EQ (now.bfx1Send, 0.3f);
        EXPECT_FLOAT_EQ (now.bfx2Send, 0.6f);
        const auto after = played();
        EXPECT_TRUE (after.active);
        EXPECT_TRUE (after.muted);
        EXPECT_NEAR (after.gain, before.gain, 1.0e-4f);
        EXPECT_NEAR (after.pan, before.pan, 1.0e-4f);
        EXPECT_NEAR (after.sendDb[0], before.sendDb[0], 0.01f);
        EXPECT_NEAR (after.sendDb[1], before.sendDb[1], 0.01f);
    };

    // The note cable stays inside, so only the cable to the Mixer crosses the border. The output
    // node carries it on its port 0 and must still arrive at channel 3.
    const auto grouped = group ({ pattern, synth });
    ASSERT_TRUE (grouped.done);
    ASSERT_EQ (nodesOf<GroupOutputNode>().size(), 1u);
    EXPECT_EQ (cablesBetween (*nodesOf<GroupOutputNode>().front(), *mixer),
               (std::vector<NodeConnection> { { nodesOf<GroupOutputNode>().front()->getId(), mixer->getId(), 0, 3 } }));
    expectKept ("grouped");

    ASSERT_TRUE (project->ungroupNode (grouped.group).done);
    EXPECT_EQ (cablesBetween (*synth, *mixer), (std::vector<NodeConnection> { { synth->getId(), mixer->getId(), 0, 3 } }));
    expectKept ("ungrouped");
}

//==============================================================================
struct GroupedSound : Grouping
{
    static constexpr double sampleRate = 44100.0;

    // nowMs already holds its 0.0 when this body runs, although it is declared last. It is then
    // shared by the project's clock and the renders.
    GroupedSound()
    {
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        project->ensureMasterTrack();
    }

    juce::AudioBuffer<float> render() { return renderPlaying (*project, nowMs, 1.0, sampleRate, 64); }

    /** A Tidwel on its first preset without reverb and chorus, so a render holds only its voice. */
    PluginNode* dryTidwel()
    {
        auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
        if (tidwel == nullptr)
            return nullptr;
        applyTidwelPreset (tidwel->getPlugin(), 0);
        // Both switches are set after the preset, whose own values could otherwise overwrite them.
        // The tests compare one render with the next, so no effect tail may carry over between
        // them.
        auto& synth = dynamic_cast<TidwelPlugin&> (*tidwel->getPlugin());
        synth.setSettingValue ("reverbEnabled", 0.0);
        synth.setSettingValue ("chorusEnabled", 0.0);
        return tidwel;
    }

    double nowMs = 0.0;
};

// The chain is rendered before, during and after grouping without a change to a setting, so a
// difference can only come from the rewiring.
TEST_F (GroupedSound, APlayedChainSoundsTheSameGroupedAndUngrouped)
{
    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    pattern->addNote (makeNote (0.0, 0.5, 60, 1.0f));
    auto* tidwel = dryTidwel();
    ASSERT_NE (tidwel, nullptr);
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
    ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);

    render(); // the preset's smoothed parameters settle
    const auto before = render();
    // Two silent renders would also match, so the reference must contain sound.
    ASSERT_GT (before.getMagnitude (0, 0, before.getNumSamples()), 1.0e-3f);

    const auto grouped = group ({ pattern, tidwel });
    ASSERT_TRUE (grouped.done);
    const auto whileGrouped = render();
    ASSERT_TRUE (project->ungroupNode (grouped.group).done);
    const auto after = render();

    // A largest difference of 0.0001 is 80 dB below full scale. It allows for rounding but not for
    // a changed gain or a note that starts at another time.
    EXPECT_LT (largestSampleDifference (before, whileGrouped), 1.0e-4f);
    EXPECT_LT (largestSampleDifference (before, after), 1.0e-4f);
    EXPECT_EQ (cablesBetween (*tidwel, *mixer).size(), 1u);
}

// Here the channel is neither at unity nor centred, so a path that lost the channel's gain or pan
// while grouped would be heard in the comparison.
TEST_F (GroupedSound, AChannelAtItsOwnSettingsSoundsTheSameWhicheverCablesCrossTheBorder)
{
    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    pattern->addNote (makeNote (0.0, 0.5, 60, 1.0f));
    auto* tidwel = dryTidwel();
    ASSERT_NE (tidwel, nullptr);
    // Has no cables and only makes up the two nodes a group needs, so the synth can be grouped
    // while its Pattern stays outside.
    auto* spare = member ("Spare");
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
    ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 2), R::connected);
    render(); // the preset's smoothed parameters settle
    // The same chain with the channel's settings untouched. It serves as the divisor below, so the
    // synth's own level drops out of the ratios.
    const auto atUnity = render();

    // The channel 9 dB down and panned half left: the far side loses another 3 dB.
    mixer->setChannelVolume (2, -9.0f);
    mixer->setChannelPan (2, -0.5f);
    project->syncMixerChannels();
    const auto before = render();
    // RMS level of one side relative to the untouched channel. The left should come to about
    // 0.355, which is -9 dB, and the right to 0.355 * 0.707, or about 0.25.
    const auto ratio = [&] (int side)
    { return before.getRMSLevel (side, 0, before.getNumSamples()) / atUnity.getRMSLevel (side, 0, atUnity.getNumSamples()); };
    ASSERT_GT (atUnity.getRMSLevel (1, 0, atUnity.getNumSamples()), 1.0e-4f);
    ASSERT_NEAR (ratio (0), juce::Decibels::decibelsToGain (-9.0f), 0.01f);
    ASSERT_NEAR (ratio (1), juce::Decibels::decibelsToGain (-9.0f) * std::sqrt (0.5f), 0.01f);

    struct Case
    {
        const char* what;
        std::vector<CompositionNode*> grouped;
    };
    // Both rows run on the same project and share one reference render. The second row therefore
    // also depends on the first having been ungrouped completely.
    for (const auto& c : { Case { "only the cable to the Mixer leaves", { pattern, tidwel } },
                           Case { "the note cable enters as well", { tidwel, spare } } })
    {
        SCOPED_TRACE (c.what);
        const auto grouped = project->groupNodes (juce::Array<CompositionNode*> (c.grouped.data(), (int) c.grouped.size()),
                                                  "Group 1");
        ASSERT_TRUE (grouped.done);
        const auto whileGrouped = render();
        ASSERT_TRUE (project->ungroupNode (grouped.group).done);
        const auto after = render();

        EXPECT_LT (largestSampleDifference (before, whileGrouped), 1.0e-4f);
        EXPECT_LT (largestSampleDifference (before, after), 1.0e-4f);
        // In the second row this cable was split at the border, in the first it stayed inside.
        // Either way there must be exactly one afterwards, with no copy left behind.
        EXPECT_EQ (cablesBetween (*pattern, *tidwel).size(), 1u);
        EXPECT_EQ (cablesBetween (*tidwel, *mixer), (std::vector<NodeConnection> { { tidwel->getId(), mixer->getId(), 0, 2 } }));
    }
}

} // namespace
} // namespace orvel::test::groupingTest
