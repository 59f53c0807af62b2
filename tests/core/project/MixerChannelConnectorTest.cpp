// The lowest-free-Mixer-channel rule without a window: the channel taken, the Mixer grown from
// 8 to 16 channels, and a full Mixer refusing with the node and its track untouched.

#include "core/project/ConnectionTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/MixerNode.h"
#include "core/project/MixerChannelConnector.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/TrackOutput.h"

namespace orvel::test::mixerChannelConnectorTest
{
namespace
{

using Result = MixerChannelConnector::Result;

// Every test starts with a master track and an empty Mixer, and connects instruments through
// MixerChannelConnector alone, reading the outcome's result and port.
struct FreeMixerChannel : ConnectionTest
{
    FreeMixerChannel()
    {
        project->ensureMasterTrack();
        mixer = addMixer();
    }

    MixerNode* mixer = nullptr;
};

TEST_F (FreeMixerChannel, TakesTheLowestFreeChannelAndGrowsEightToSixteen)
{
    // The steps below count on this size: eight connections fill the Mixer exactly, and the one
    // after a refill must make it grow.
    ASSERT_EQ (mixer->channelCount, 8);
    std::vector<PluginNode*> nodes;
    for (int i = 0; i < 8; ++i)
    {
        nodes.push_back (addInstrument (*project, uniqueName ("Synth " + juce::String (i))));
        const auto outcome = MixerChannelConnector::connect (*project, *mixer, *nodes.back());
        EXPECT_EQ (outcome.result, Result::connected);
        // Ports count from 0, and with 0 to i - 1 taken the lowest free one is i.
        EXPECT_EQ (outcome.port, i);
    }

    // A channel freed in the middle is taken before the Mixer grows.
    mixer->removeInputConnection (nodes[3]->getId(), 0, 3);
    // The cable is recorded at both ends, so both records are removed. Channels 0 to 2 and 4 to 7
    // stay taken, leaving 3 as the only free one.
    nodes[3]->removeOutputConnection (mixer->getId(), 0, 3);
    auto* refill = addInstrument (*project, uniqueName ("Refill"));
    EXPECT_EQ (MixerChannelConnector::connect (*project, *mixer, *refill).port, 3);
    EXPECT_EQ (mixer->channelCount, 8);

    auto* ninth = addInstrument (*project, uniqueName ("Ninth"));
    const auto grown = MixerChannelConnector::connect (*project, *mixer, *ninth);
    // Growing is reported instead of connected, but the cable is made all the same: port 8 is the
    // first of the new channels, and the record and channel strip are checked below.
    EXPECT_EQ (grown.result, Result::grown);
    EXPECT_EQ (grown.port, 8);
    EXPECT_EQ (mixer->channelCount, 16);
    EXPECT_EQ (countRecords (*ninth, *mixer), 1);
    EXPECT_FALSE (ninth->getTrack()->isMuted (false));
    ASSERT_NE (project->getMixerChannelPlugin (ninth->getTrack()), nullptr) << "the channel strip is made";
}

TEST_F (FreeMixerChannel, TheSeventeenthIsRefusedAndLeftUntouched)
{
    for (int i = 0; i < 16; ++i)
    {
        auto* node = addInstrument (*project, uniqueName ("Synth " + juce::String (i)));
        // Accepts connected as well as grown, because the ninth node (i = 8) makes the Mixer grow
        // on the way to 16.
        ASSERT_NE (MixerChannelConnector::connect (*project, *mixer, *node).result, Result::full) << i;
    }

    auto* seventeenth = addInstrument (*project, uniqueName ("Seventeenth"));
    // Muted beforehand, because a successful connection leaves the track unmuted, as the ninth one
    // above shows; a refusal that still touched the track would be noticed here.
    seventeenth->getTrack()->setMute (true);
    const auto* destinationBefore = seventeenth->getTrack()->getOutput().getDestinationTrack();
    const auto outcome = MixerChannelConnector::connect (*project, *mixer, *seventeenth);
    EXPECT_EQ (outcome.result, Result::full);
    // A refusal names no channel, so callers must look at the result before using the port as an
    // index.
    EXPECT_EQ (outcome.port, -1);
    EXPECT_TRUE (seventeenth->getOutputs().empty());
    EXPECT_EQ (mixer->getInputs().size(), 16u);
    EXPECT_TRUE (seventeenth->getTrack()->isMuted (false)) << "its track is not touched";
    EXPECT_EQ (seventeenth->getTrack()->getOutput().getDestinationTrack(), destinationBefore);
    EXPECT_EQ (project->getMixerChannelPlugin (seventeenth->getTrack()), nullptr);
}

} // namespace
} // namespace orvel::test::mixerChannelConnectorTest
