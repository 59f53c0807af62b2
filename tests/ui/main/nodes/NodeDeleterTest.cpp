// Deleting nodes through the node actions' deleter, on a small project: what fed a node feeds
// what it fed, its Mixer channel is freed, and the Mixer itself stays.

#include "ui/main/nodes/NodeActionsFixture.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeConnections.h"
#include "ui/main/nodes/NodeDeleter.h"

#include "composition/sources/Pattern.h"
#include "composition/transformers/TransformerFactory.h"

namespace orvel::test::nodeDeleterTest
{

using NodeDeleting = NodeActionsFixture;

// The chain is Riff, Humanize 1, Keys. After the middle node is deleted, the new cable is looked
// for at both ends, since a cable is stored as an output of one node and an input of the other.
// The counts must be exactly 1: a leftover cable to the deleted node beside the new one would make
// them 2.
TEST_F (NodeDeleting, ANodeBetweenTwoGoesAndItsNeighboursAreCabledAcrossIt)
{
    auto& pattern = addShown<Pattern> ("Riff", 100.0f, 100.0f);
    auto* humanize = project->addNode (createTransformerOfType ("Humanize"));
    ASSERT_NE (humanize, nullptr);
    humanize->name = "Humanize 1";
    canvas->addNode (humanize);
    auto& synth = addShownInstrument ("Keys");
    connect (pattern, 0, *humanize, 0);
    connect (*humanize, 0, synth, 0);
    actions.sync().refresh (true);

    actions.deleter().deleteNodesNow ({ humanize->getId() });

    EXPECT_EQ (project->findNode (humanize->getId()), nullptr);
    ASSERT_EQ (pattern.getOutputs().size(), 1u);
    EXPECT_EQ (pattern.getOutputs()[0].targetId, synth.getId());
    ASSERT_EQ (synth.getInputs().size(), 1u);
    EXPECT_EQ (synth.getInputs()[0].sourceId, pattern.getId());
    EXPECT_TRUE (canvasShowsCable (pattern, synth, 0));
    EXPECT_EQ (status, "Deleted: Humanize 1");
    // Removing the node and cabling its neighbours together counts as a single change to the
    // project.
    EXPECT_EQ (modifiedMarks, 1);
}

TEST_F (NodeDeleting, ADeletedInstrumentFreesItsMixerChannelAndTheMixerCannotBeDeleted)
{
    auto& mixer = makeMixer();
    auto& first = addShownInstrument ("First");
    auto& second = addShownInstrument ("Second");
    ASSERT_TRUE (actions.connections().connectNodeToMixer (&first));
    ASSERT_TRUE (actions.connections().connectNodeToMixer (&second));
    ASSERT_EQ (mixerPortOf (second), 1);
    // The id is copied while the instrument still exists; after the deletion the reference first
    // must not be used, and the checks go by this copy.
    const auto firstId = first.getId();

    actions.deleter().deleteNodesNow ({ firstId });
    EXPECT_EQ (project->findNode (firstId), nullptr);
    for (const auto& c : mixer.getInputs())
        EXPECT_NE (c.sourceId, firstId);
    // Free channels are counted against the most a Mixer can have, not against its present
    // channelCount. Two instruments were connected and one is left, hence one less than the
    // maximum.
    EXPECT_EQ (NodeConnections::countFreeMixerChannels (mixer), MixerNode::maxChannels - 1);

    // The refusal is silent except for the status line. Comparing with the address of mixer shows
    // that the very same node is still there, not a new one in its place.
    actions.deleter().deleteNodesNow ({ mixer.getId() });
    EXPECT_EQ (project->findNode (mixer.getId()), &mixer);
    EXPECT_EQ (status, "Cannot delete the Mixer node");
}

} // namespace orvel::test::nodeDeleterTest
