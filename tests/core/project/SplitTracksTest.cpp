// Output-pair split tracks: names and owners, the port-to-pair rule, wrapping a plug-in in a rack
// once, refusals, the sound of a pair on its own track, restoration after a load and removal with
// the node.

#include "core/project/ConnectionTestSupport.h"

#include "composition/nodes/GroupOutputNode.h"
#include "engine/model/AudioTrack.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/plugins/RackInstance.h"
#include "engine/model/RackType.h"
#include "engine/model/RackTypeList.h"

namespace orvel::test::splitTracksTest
{
namespace
{

using SplitTracks = ConnectionTest;

TEST_F (SplitTracks, NamesGiveThePairAndTheOwner)
{
    auto* first = addPluginNode ("First", engine::test::TestSignalPlugin::xmlTypeName);
    auto* second = addPluginNode ("Second", engine::test::TestSignalPlugin::xmlTypeName);
    // Both ids begin with the same eight digits, the part that a split track's name holds. The
    // name therefore fits two nodes, and the owner must be the one that comes first in the graph.
    first->setId (juce::Uuid ("12345678aaaaaaaaaaaaaaaaaaaaaaaa"));
    second->setId (juce::Uuid ("12345678bbbbbbbbbbbbbbbbbbbbbbbb"));

    struct Case
    {
        const char* name;
        int pair;
        bool split, owned;
    };
    // Pair p is named after channels 2p+1 and 2p+2: "3/4" gives 1 and "15/16" gives 7. Pair 0 is
    // also the answer for a track that is no split track, as "Drums 3/4" shows, so ask
    // isSplitTrack before trusting a 0. A name with no id between its spaces is still a split
    // track but must match no owner.
    const Case cases[] = { { "~Split 12345678 3/4", 1, true, true },  { "~Split 12345678 5/6", 2, true, true },
                           { "~Split 12345678 15/16", 7, true, true }, { "~Split 12345678 1/2", 0, true, true },
                           { "~Split 87654321 3/4", 1, true, false }, { "~Split  3/4", 1, true, false },
                           { "Drums 3/4", 0, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* track = edit().insertNewAudioTrack();
        track->setName (c.name);
        EXPECT_EQ (OrvelProject::isSplitTrack (track), c.split);
        EXPECT_EQ (OrvelProject::splitTrackPair (track), c.pair);
        EXPECT_EQ (project->splitTrackOwner (track), c.owned ? first : nullptr) << "the first node in graph order";
    }
    EXPECT_EQ (OrvelProject::splitTrackName (*first, 1), "~Split 12345678 3/4");
    EXPECT_FALSE (OrvelProject::isSplitTrack (nullptr));
    EXPECT_EQ (project->splitTrackOwner (nullptr), nullptr);
}

// For a plug-in without a MIDI output the port number is the pair number. A MIDI-making one has
// its MIDI output at port 1, which moves the extra pairs up by one: port 2 is pair 1 and port 3 is
// pair 2, while port 1 itself answers 0.
TEST_F (SplitTracks, PortsMapToPairsAfterTheMidiOutPort)
{
    auto* plain = addPluginNode ("Plain", engine::test::TestSignalPlugin::xmlTypeName);
    auto* midi = addPluginNode ("Midi", MidiMakingPlugin::xmlTypeName);
    auto* midiEffect = addPluginNode ("MidiFx", MidiMakingPlugin::xmlTypeName);
    // With this flag set, the same plug-in type no longer shifts its ports: port 1 is pair 1.
    midiEffect->midiEffect = true;
    // Without this the rows for this node would not be testing the shifted ports.
    ASSERT_TRUE (midi->producesMidi());

    struct Case
    {
        PluginNode* node;
        int port, pair;
    };
    const Case cases[] = { { plain, 0, 0 }, { plain, 1, 1 }, { plain, 2, 2 }, { midi, 0, 0 },      { midi, 1, 0 },
                           { midi, 2, 1 },  { midi, 3, 2 },  { midiEffect, 1, 1 }, { midiEffect, 0, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (OrvelProject::pluginPairForPort (*c.node, c.port), c.pair) << c.node->name << " port " << c.port;
}

// The first split wraps the plug-in in a rack, and the second must reuse that rack: one rack in
// the edit and one log line after three calls.
TEST_F (SplitTracks, APlugInIsWrappedOnceAndEachPairReadsItsOwnPins)
{
    auto* kit = addMultiOut ("Kit", 6);
    auto* first = project->ensureSplitTrack (kit, 1, true);
    auto* second = project->ensureSplitTrack (kit, 2, true);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (project->ensureSplitTrack (kit, 1, true), first) << "found again, not made twice";

    EXPECT_EQ (edit().getRackList().size(), 1);
    auto* rack = edit().getRackList().findRackContaining (*kit->getPlugin());
    ASSERT_NE (rack, nullptr);
    EXPECT_EQ (logCount ("Bus split: wrapped '" + kit->name + "'"), 1);

    // Reads the pins of the first plug-in on a track. When that is not a rack instance the result
    // is an empty list, so the comparison fails with a message instead of following a null
    // pointer.
    const auto pinsOf = [] (engine::AudioTrack& track)
    {
        auto* instance = dynamic_cast<engine::RackInstance*> (track.getPluginList()[0]);
        return instance != nullptr ? std::vector<int> { instance->getLeftInputPin(), instance->getRightInputPin(),
                                                        instance->getLeftOutputPin(), instance->getRightOutputPin() }
                                   : std::vector<int> {};
    };
    // Pins count from 1, so pair p reads output pins 2p+1 and 2p+2: pair 1 reads 3 and 4, pair 2
    // reads 5 and 6. The split tracks have -1 for both inputs, which leaves the node's own track
    // as the one that feeds the plug-in.
    EXPECT_EQ (pinsOf (*kit->getTrack()), (std::vector<int> { 1, 2, 1, 2 }));
    EXPECT_EQ (pinsOf (*first), (std::vector<int> { -1, -1, 3, 4 }));
    EXPECT_EQ (pinsOf (*second), (std::vector<int> { -1, -1, 5, 6 }));
    EXPECT_EQ (project->getTrackForOutputPort (kit, 2), second);
    EXPECT_EQ (project->getTrackForOutputPort (kit, 0), kit->getTrack());
}

TEST_F (SplitTracks, APairBeyondThePlugInsOutputsIsRefused)
{
    auto* kit = addMultiOut ("Kit", 4); // one extra pair
    const int tracksBefore = edit().getNumAudioTracks();

    // Four outputs make pairs 0 and 1, so pair 2 is out of range. The order matters: the check
    // comes before the wrapping, or a refused call would leave a rack behind.
    EXPECT_EQ (project->ensureSplitTrack (kit, 2, true), nullptr);
    EXPECT_EQ (logCount ("Bus split: '" + kit->name + "' has no pair 2"), 1);
    EXPECT_EQ (edit().getRackList().size(), 0) << "refused before anything is wrapped";

    // With the last argument false the refusal comes from counting pins instead: pair 2 ends at
    // pin 2 * 2 + 2 = 6, and there are 4.
    EXPECT_EQ (project->ensureSplitTrack (kit, 2, false), nullptr);
    EXPECT_EQ (logCount ("Bus split: rack for '" + kit->name + "' has 4 audio output pins, pair 2 needs 6"), 1);
    // Pair 0 plays on the node's own track, so there is no split track to make for it. The track
    // count below covers all three refusals.
    EXPECT_EQ (project->ensureSplitTrack (kit, 0, false), nullptr);
    EXPECT_EQ (edit().getNumAudioTracks(), tracksBefore);
}

TEST_F (SplitTracks, WrappingClearsASidechain)
{
    auto* kit = addMultiOut ("Kit", 4);
    auto* other = addPluginNode ("Other", engine::test::TestSignalPlugin::xmlTypeName);
    // Sets the id straight on the plug-in, with no cable, so the clearing has to come from the
    // wrapping itself and not from a lost cable.
    kit->getPlugin()->setSidechainSourceID (other->getTrack()->getItemID());

    ASSERT_NE (project->ensureSplitTrack (kit, 1, true), nullptr);
    EXPECT_FALSE (kit->getPlugin()->getSidechainSourceID().isValid());
    EXPECT_EQ (logCount ("Bus split: clearing sidechain on '" + kit->name + "' before rack-wrapping"), 1);
}

TEST_F (SplitTracks, ThePairPlaysOnItsSplitTrackAndTheMainPairOnTheNodesTrack)
{
    auto* kit = addMultiOut ("Kit", 4); // channel c plays (c + 1) / 10
    // The render passes through the master volume; dividing by its gain lets the expected values
    // below be the plug-in's own channel levels.
    const float master = juce::Decibels::decibelsToGain (OrvelProject::defaultMasterVolumeDb);
    const auto lastFrame = [this, master]
    {
        const auto out = engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (0.05));
        return std::pair { engine::test::lastSample (out, 0) / master, engine::test::lastSample (out, 1) / master };
    };

    // Before the split, pair 0 alone is heard, at 0.1 and 0.2; channels 2 and 3 reach no track.
    const auto before = lastFrame();
    EXPECT_NEAR (before.first, 0.1f, 1.0e-4f);
    EXPECT_NEAR (before.second, 0.2f, 1.0e-4f);

    // The split track adds pair 1, channels 2 and 3 at 0.3 and 0.4, to the main pair in the
    // master: 0.1 + 0.3 on the left and 0.2 + 0.4 on the right.
    auto* split = project->ensureSplitTrack (kit, 1, true);
    ASSERT_NE (split, nullptr);
    const auto both = lastFrame();
    EXPECT_NEAR (both.first, 0.1f + 0.3f, 1.0e-4f);
    EXPECT_NEAR (both.second, 0.2f + 0.4f, 1.0e-4f);

    // Muting the node's track must silence pair 0 alone. The plug-in has to keep running for the
    // split track, which still plays 0.3 and 0.4.
    kit->getTrack()->setMute (true);
    const auto pairOnly = lastFrame();
    EXPECT_NEAR (pairOnly.first, 0.3f, 1.0e-4f);
    EXPECT_NEAR (pairOnly.second, 0.4f, 1.0e-4f);
}

TEST_F (SplitTracks, AfterALoadACabledPairGetsItsTrackBackIntoTheEffect)
{
    auto* kit = addMultiOut ("Kit", 4);
    auto* verb = addPluginNode ("Verb", "reverb", true);
    // Makes the cable without a split track, the state a load leaves behind; the restore call has
    // to find the pair from the cable's output port 1.
    connect (*kit, 1, *verb, 0);

    project->restoreSplitTracksAfterLoad();
    auto* split = project->findSplitTrack (kit, 1);
    ASSERT_NE (split, nullptr);
    // Having the track is not enough: it must also feed the reverb's track and be unmuted, or the
    // cabled pair would bypass the effect or stay silent.
    EXPECT_EQ (split->getOutput().getDestinationTrack(), verb->getTrack());
    EXPECT_FALSE (split->isMuted (false));
    EXPECT_EQ (logCount ("Restored output pair 1 split for '" + kit->name + "'"), 1);
}

// A group output has no sound of its own, so the lookup follows its input cable back to the kit's
// port 1 and returns that pair's split track. Port 1 of the group output has no cable behind it
// and gives null.
TEST_F (SplitTracks, AGroupOutputPortIsCarriedByItsRealSourcesTrack)
{
    auto* kit = addMultiOut ("Kit", 4);
    auto* out = add<GroupOutputNode> ("Out");
    connect (*kit, 1, *out, 0);
    auto* split = project->ensureSplitTrack (kit, 1, true);
    ASSERT_NE (split, nullptr);
    EXPECT_EQ (project->getTrackForOutputPort (out, 0), split);
    EXPECT_EQ (project->getTrackForOutputPort (out, 1), nullptr);
}

TEST_F (SplitTracks, RemovingTheNodeTakesItsSplitTracksAndRackAlong)
{
    auto* kit = addMultiOut ("Kit", 6);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    // Pair 2 is split while pair 1 is not, so the kit has two tracks in all, its own and one split
    // track, which is the 2 subtracted below.
    auto* split = project->ensureSplitTrack (kit, 2, true);
    ASSERT_NE (split, nullptr);
    // Keys from the split track, not the node's own, so removal must also clear sidechains that
    // point at the split tracks it deletes.
    compressor->getPlugin()->setSidechainSourceID (split->getItemID());
    const int tracksWithKit = edit().getNumAudioTracks();

    project->removeNode (kit);
    EXPECT_EQ (edit().getNumAudioTracks(), tracksWithKit - 2) << "the node's track and its split track";
    EXPECT_EQ (edit().getRackList().size(), 0);
    EXPECT_FALSE (compressor->getPlugin()->getSidechainSourceID().isValid()) << "keyed from a deleted split track";
}

} // namespace
} // namespace orvel::test::splitTracksTest
