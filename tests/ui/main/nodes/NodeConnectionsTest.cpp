// Sending nodes to the Mixer through the node actions' connections, on a small project: the lowest
// free channel, the Mixer growing from 8 to 16 channels, a full Mixer, and a group's output.

#include "ui/main/nodes/NodeActionsFixture.h"
#include "ui/main/nodes/NodeConnections.h"

#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/sources/Pattern.h"

namespace orvel::test::nodeConnectionsTest
{

using NodeConnectionsToMixer = NodeActionsFixture;

// Every case builds its own Mixer, cables the channels in taken by hand, then lets
// connectNodeToMixer place one new instrument. The table runs from an empty Mixer, over a plain
// row and a row with a gap, to growth and refusal: with 0, 2 and 3 taken the answer is 1, not 4,
// because a gap is filled before the end is used.
TEST_F (NodeConnectionsToMixer, APluginTakesTheLowestFreeChannelAndAFullMixerSaysSo)
{
    struct Case
    {
        std::vector<int> taken;   // channels already cabled
        int expectedPort;         // -1: the Mixer is full
        int expectedChannelCount;
    };
    const std::vector<Case> cases {
        { {}, 0, 8 },
        { { 0, 1, 2 }, 3, 8 },
        { { 0, 2, 3 }, 1, 8 },
        { { 0, 1, 2, 3, 4, 5, 6, 7 }, 8, 16 },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, -1, 16 },
    };

    // The number goes up only when the synth is named, after the trace is set, so within one case
    // the trace and the synth's name carry the same number.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("case " + std::to_string (n));
        // Project and canvas are shared by the cases, so what the last one left must go first: its
        // nodes, its boxes, the pointer to its Mixer and the noted refusals, whose exact number is
        // checked below.
        project->removeAllNodes();
        canvas->clear();
        mixerNode = nullptr;
        leftUnconnected.clear();
        auto& mixer = makeMixer();
        for (const int port : c.taken)
        {
            auto& source = addShown<Pattern> ("Source " + juce::String (port), 100.0f, 40.0f * (float) port);
            // Cabling by hand does not go through the code that grows the Mixer, so the room is
            // made here. In the last case port 8 meets 8 >= 8 and sets 16, and ports 9 to 15 then
            // fit. In the case before it the ports end at 7, so the growth to 16 has to come from
            // connectNodeToMixer.
            if (port >= mixer.channelCount)
                mixer.channelCount = 16;
            connect (source, 0, mixer, port);
        }
        auto& synth = addShownInstrument ("Synth " + juce::String (n++));

        const bool connected = actions.connections().connectNodeToMixer (&synth);

        EXPECT_EQ (connected, c.expectedPort >= 0);
        EXPECT_EQ (mixerPortOf (synth), c.expectedPort);
        EXPECT_EQ (mixer.channelCount, c.expectedChannelCount);
        if (c.expectedPort >= 0)
        {
            EXPECT_TRUE (leftUnconnected.empty());
            EXPECT_TRUE (canvasShowsCable (synth, mixer, c.expectedPort))
                << "the canvas shows the cable into the Mixer";
        }
        else
        {
            // An ASSERT, because the next lines read element 0. A refusal is noted as a pair of
            // the node's name and the reason.
            ASSERT_EQ (leftUnconnected.size(), 1u);
            EXPECT_EQ (leftUnconnected[0].first, synth.name);
            EXPECT_EQ (leftUnconnected[0].second, "Mixer is full (16 channels)");
        }
    }
}

// A missing Mixer is not treated like a full one: the call returns false, but no refusal is noted
// in leftUnconnected.
TEST_F (NodeConnectionsToMixer, WithoutAMixerNothingIsConnected)
{
    auto& synth = addShownInstrument ("Lead");
    EXPECT_FALSE (actions.connections().connectNodeToMixer (&synth));
    EXPECT_TRUE (synth.getOutputs().empty());
    EXPECT_TRUE (leftUnconnected.empty());
}

TEST_F (NodeConnectionsToMixer, InsideAGroupViewANodeGoesToTheGroupOutputsNextFreeInput)
{
    auto& mixer = makeMixer();
    auto& group = addShown<GroupNode> ("Bus", 400.0f, 300.0f);
    auto& output = addShown<GroupOutputNode> ("Out", 700.0f, 300.0f);
    // Membership is written down twice, as groupId on the node and as the node's id in the group's
    // list of children, and the checks at the end look at both for the synth.
    output.groupId = group.getIdText();
    group.addChild (output.getIdText());
    auto& first = addShown<Pattern> ("First", 100.0f, 100.0f);
    first.groupId = group.getIdText();
    // This takes input 0 of the group's output, so the next free one, expected for the synth
    // below, is 1.
    connect (first, 0, output, 0);
    // The view has to be entered before the synth is added and connected: neither call below names
    // a group, so the open view decides where the node belongs.
    canvas->enterGroupView (group.getIdText());

    auto& synth = addShownInstrument ("Pad");
    actions.connections().addNodeToCurrentGroup (&synth);
    EXPECT_TRUE (actions.connections().connectNodeToMixer (&synth));

    EXPECT_EQ (synth.groupId, group.getIdText());
    EXPECT_TRUE (group.hasChild (synth.getIdText()));
    // The Mixer exists and has free channels here, so -1 shows that the group's output was
    // preferred, not that there was no other choice.
    EXPECT_EQ (mixerPortOf (synth), -1) << "not the Mixer: " << mixer.name;
    ASSERT_EQ (synth.getOutputs().size(), 1u);
    EXPECT_EQ (synth.getOutputs()[0].targetId, output.getId());
    EXPECT_EQ (synth.getOutputs()[0].targetPort, 1);
}

} // namespace orvel::test::nodeConnectionsTest
