// Making cables take effect: wiring by node kind, through group boundaries, sidechain-only
// cables, a plug-in's MIDI out, extra output pairs, effect routing and Mixer rebuilds; and the
// checked entry point that refuses bad cables without side effects.

#include "core/project/ConnectionTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/effects/CompressorPlugin.h"

namespace orvel::test::connectNodesTest
{
namespace
{

using ConnectNodes = ConnectionTest;

// Builds the message that the common end of connectNodes logs, so counting it tells how often two
// nodes were wired. The text must match the logged wording exactly, or the checks that expect zero
// would pass without proving anything.
juce::String wired (const CompositionNode& s, const CompositionNode& t)
{
    return "Wired connection: " + s.name + " -> " + t.name;
}

TEST_F (ConnectNodes, ANullNodeOrDepthSeventeenWiresNothing)
{
    auto* pattern = add<Pattern> ("Pat");
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    // This only records the cable. The note sink and the log line appear when connectNodes runs,
    // so the calls below can be tried one at a time on the same cable.
    connect (*pattern, 0, *synth, 0);

    // The limit is exclusive: a call at maxGraphDepth does nothing, while one level less still
    // wires. The null calls must return before they touch either node.
    project->connectNodes (pattern, synth, OrvelProject::maxGraphDepth);
    project->connectNodes (nullptr, synth, 0);
    project->connectNodes (pattern, nullptr, 0);
    EXPECT_FALSE (pattern->onNoteEvent);
    EXPECT_EQ (logCount (wired (*pattern, *synth)), 0);

    project->connectNodes (pattern, synth, OrvelProject::maxGraphDepth - 1);
    EXPECT_TRUE (pattern->onNoteEvent);
    EXPECT_EQ (logCount (wired (*pattern, *synth)), 1);
}

TEST_F (ConnectNodes, NoteSourcesGetTheirSinkForTheKindsTheyPlayInto)
{
    struct Case
    {
        const char* target;
        bool sinkExpected;
    };
    // The Mixer row shows that connectNodes itself accepts notes into the Mixer: it logs and
    // rebuilds but sets no sink. Turning such a cable down is the job of addConnection, which
    // checks the kinds first.
    const Case cases[] = { { "plugin", true }, { "transformer", true }, { "splitter", true }, { "mixer", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        auto* pattern = add<Pattern> (juce::String ("Pat ") + c.target);
        const juce::String kind (c.target);
        // The branches yield pointers to different node classes, so each is cast to the common
        // base to give the conditional expression one type.
        CompositionNode* target = kind == "plugin" ? static_cast<CompositionNode*> (addPluginNode ("Keys", engine::test::TestSignalPlugin::xmlTypeName))
                                : kind == "transformer" ? static_cast<CompositionNode*> (add<TransposeTransformer> ("Tr"))
                                : kind == "splitter" ? static_cast<CompositionNode*> (add<MidiSplitterNode> ("Split"))
                                                      : static_cast<CompositionNode*> (addMixer());
        // The compile count keeps running across the cases, so each case compares against a value
        // taken just before its own cable.
        const int before = compiles();
        cable (*pattern, 0, *target, 0);

        EXPECT_EQ ((bool) pattern->onNoteEvent, c.sinkExpected);
        EXPECT_EQ (logCount (wired (*pattern, *target)), 1);
        if (kind == "mixer")
            EXPECT_GT (compiles(), before) << "a cable into the Mixer rebuilds the playback graph";
        else
            EXPECT_EQ (compiles(), before);
    }
}

TEST_F (ConnectNodes, GroupBoundariesWireTheRealNodesOnEitherSide)
{
    // A Pattern into a group's input boundary, which feeds two instruments inside.
    auto* pattern = add<Pattern> ("Pat");
    auto* in = add<GroupInputNode> ("In");
    auto* a = addPluginNode ("A", engine::test::TestSignalPlugin::xmlTypeName);
    auto* b = addPluginNode ("B", engine::test::TestSignalPlugin::xmlTypeName);
    // The cables behind the boundary are recorded before the Pattern is cabled to it, because
    // wiring follows the records that exist at that moment to find the real targets.
    connect (*in, 0, *a, 0);
    connect (*in, 0, *b, 0);
    cable (*pattern, 0, *in, 0);

    EXPECT_TRUE (pattern->onNoteEvent);
    // The log names the real end nodes, once per instrument, although the only cable drawn from
    // the Pattern goes to the boundary.
    EXPECT_EQ (logCount (wired (*pattern, *a)), 1);
    EXPECT_EQ (logCount (wired (*pattern, *b)), 1);
    EXPECT_EQ (logCount (wired (*pattern, *in)), 0) << "the boundary call logs nothing of its own";

    // An inner Transformer into the output boundary, which feeds an instrument outside.
    auto* transformer = add<TransposeTransformer> ("Tr");
    auto* out = add<GroupOutputNode> ("Out");
    auto* outside = addPluginNode ("Outside", engine::test::TestSignalPlugin::xmlTypeName);
    // The outer cable comes first for the same reason: when the Transformer is wired, the output
    // boundary must already lead somewhere.
    connect (*out, 0, *outside, 0);
    cable (*transformer, 0, *out, 0);
    EXPECT_TRUE (transformer->onNoteEvent);
    EXPECT_EQ (logCount (wired (*transformer, *outside)), 1);
}

// Each boundary costs one level of depth. Behind 16 boundaries the synth is reached at depth 16
// and wired; behind 17 it would be reached at depth 17, where the walk stops, so the Pattern gets
// no sink at all.
TEST_F (ConnectNodes, SixteenNestedBoundariesAreFollowedASeventeenthIsNot)
{
    for (const int boundaries : { 16, 17 })
    {
        SCOPED_TRACE (boundaries);
        auto* pattern = add<Pattern> ("Pat" + juce::String (boundaries));
        auto* synth = addPluginNode ("Synth" + juce::String (boundaries), engine::test::TestSignalPlugin::xmlTypeName);

        std::vector<GroupInputNode*> chain;
        for (int i = 0; i < boundaries; ++i)
            chain.push_back (add<GroupInputNode> ("G" + juce::String (i)));
        // Links each boundary to the next, which makes one link fewer than there are boundaries:
        // 15 for 16. The line after the loop joins the last one to the synth.
        for (int i = 0; i + 1 < boundaries; ++i)
            connect (*chain[(size_t) i], 0, *chain[(size_t) i + 1], 0);
        connect (*chain.back(), 0, *synth, 0);

        cable (*pattern, 0, *chain.front(), 0);
        EXPECT_EQ ((bool) pattern->onNoteEvent, boundaries == 16);
        EXPECT_EQ (logCount (wired (*pattern, *synth)), boundaries == 16 ? 1 : 0);
    }
}

TEST_F (ConnectNodes, ASidechainOnlyCableKeysTheEffectAndWiresNothingElse)
{
    auto* drums = addPluginNode ("Drums", engine::test::TestSignalPlugin::xmlTypeName);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    auto* drumTrack = drums->getTrack();

    // Port 1 of the effect is its sidechain input and port 0 its audio input. The target port
    // alone decides between keying and feeding the track.
    cable (*drums, 0, *compressor, 1);
    // The cast to a reference throws if the plug-in is of another type, so the test fails here and
    // does not go on with a null pointer.
    auto& plugin = dynamic_cast<engine::CompressorPlugin&> (*compressor->getPlugin());
    EXPECT_EQ (plugin.getSidechainSourceID(), drumTrack->getItemID());
    EXPECT_TRUE (plugin.getSidechainTrigger());
    EXPECT_EQ (logCount ("Sidechain: '" + drums->name + "' (track '" + drumTrack->getName() + "') keys '" + compressor->name + "'"), 1);
    EXPECT_EQ (logCount (wired (*drums, *compressor)), 0);
    EXPECT_FALSE (drumTrack->getOutput().feedsTrack()) << "the keying cable carries no audio into the effect";

    // An ordinary cable between the same two nodes: keyed again (no change) and wired as well.
    cable (*drums, 0, *compressor, 0);
    EXPECT_EQ (drumTrack->getOutput().getDestinationTrack(), compressor->getTrack());
    EXPECT_EQ (logCount (wired (*drums, *compressor)), 1);
    // The pattern is only part of the keying message, so it would also count a second message from
    // any source. It stays at one because the key source has not changed.
    EXPECT_EQ (logCount ("keys '" + compressor->name + "'"), 1) << "the same source keys once";
}

TEST_F (ConnectNodes, APlugInsMidiOutOnlyUpdatesItsTap)
{
    auto* arp = addPluginNode ("Arp", MidiMakingPlugin::xmlTypeName);
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    // Port 1 is the MIDI out only because this plug-in makes MIDI and has no extra output pairs;
    // otherwise the same number would mean something else.
    ASSERT_TRUE (arp->producesMidi());

    cable (*arp, 1, *synth, 0);
    EXPECT_EQ (project->getMidiTaps().count (arp->getId()), 1u);
    EXPECT_EQ (logCount ("Wired MIDI out: " + arp->name + " -> " + synth->name), 1);
    EXPECT_EQ (logCount (wired (*arp, *synth)), 0);
    // A MIDI cable must not route the arp's audio track into the synth's track.
    EXPECT_FALSE (arp->getTrack()->getOutput().feedsTrack());
}

TEST_F (ConnectNodes, RemovingAPlugInWhoseMidiOutWasTappedLeavesNoTrackBehind)
{
    // Tapped while cabled; and tapped once, then uncabled, which leaves the tap switched off.
    for (const bool uncabledFirst : { false, true })
    {
        SCOPED_TRACE (uncabledFirst ? "uncabled first" : "cabled");
        auto& edit = *project->getEdit();
        auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
        // Counted after the synth is added and before the arp, so the number can only be reached
        // again if the arp's own track disappears.
        const int tracksBefore = edit.getNumAudioTracks();

        auto* arp = addPluginNode ("Arp", MidiMakingPlugin::xmlTypeName);
        cable (*arp, 1, *synth, 0);
        ASSERT_EQ (project->getMidiTaps().count (arp->getId()), 1u);
        // These counted pointers keep the tap and the track alive past removeNode, so they can
        // still be asked afterwards whether they were detached.
        const engine::Plugin::Ptr tap = project->getMidiTaps().at (arp->getId());
        engine::AudioTrack::Ptr arpTrack = arp->getTrack();
        ASSERT_EQ (tap->getOwnerTrack(), arpTrack.get());

        // Disconnecting leaves the tap plug-in on the arp's track. Removal therefore has to clear
        // it even when no cable points to it any more.
        if (uncabledFirst)
            project->disconnectNodes (arp, synth, 1, 0, 0);

        project->removeNode (arp);

        EXPECT_EQ (edit.getNumAudioTracks(), tracksBefore) << "the plug-in's track goes with it";
        EXPECT_FALSE (edit.containsTrack (arpTrack.get()));
        EXPECT_EQ (tap->getOwnerTrack(), nullptr);
        EXPECT_TRUE (project->getMidiTaps().empty());

        // Removes the other node too, so the second round starts without leftovers from the first.
        project->removeNode (synth);
    }
}

TEST_F (ConnectNodes, AnExtraPairWithoutPortZeroGetsASplitTrackAndStopsThere)
{
    auto* drums = addMultiOut ("Kit", 6); // two extra pairs, no MIDI: port 2 is pair 2
    auto* mixer = addMixer();
    ASSERT_EQ (drums->getExtraOutputPairCount(), 2);

    // Only pair 2 is cabled, so wiring must build a split track for that pair alone and return
    // before the common end, which belongs to port 0.
    const int before = compiles();
    cable (*drums, 2, *mixer, 0);

    auto* split = project->findSplitTrack (drums, 2);
    ASSERT_NE (split, nullptr);
    EXPECT_EQ (project->findSplitTrack (drums, 1), nullptr);
    EXPECT_NE (project->getMixerChannelPlugin (split), nullptr);
    EXPECT_FALSE (split->isMuted (false));
    EXPECT_GT (compiles(), before) << "the playback context is reallocated";
    EXPECT_EQ (logCount ("Wired output pair 2: " + drums->name + " -> " + mixer->name), 1);
    EXPECT_EQ (logCount (wired (*drums, *mixer)), 0) << "port 0 was not used";

    // Ports 0 and 2 in one call: the pair is wired again and the common end runs as well.
    connect (*drums, 0, *mixer, 1);
    // One call handles every recorded cable between the two nodes. Pair 2 is logged a second time
    // while port 0 is logged for the first time, and the existing split track has to be found
    // again and not duplicated.
    project->connectNodes (drums, mixer, 0);
    EXPECT_EQ (logCount ("Wired output pair 2: " + drums->name + " -> " + mixer->name), 2);
    EXPECT_EQ (logCount (wired (*drums, *mixer)), 1);
    EXPECT_EQ (project->findSplitTrack (drums, 2), split) << "the split track is reused";
}

TEST_F (ConnectNodes, AnInstrumentIntoAnEffectFeedsItsTrackAndIsUnmutedOnlyOnAWayToTheMixer)
{
    // The connected case runs first, so in the second round the project does contain a Mixer but
    // this chain has no way to it. The mute must depend on the path, not on whether a Mixer
    // exists.
    for (const bool effectFeedsMixer : { true, false })
    {
        SCOPED_TRACE (effectFeedsMixer);
        // Different names keep the log counts of the two rounds apart.
        const juce::String suffix = effectFeedsMixer ? " on" : " off";
        auto* synth = addPluginNode ("Synth" + suffix, engine::test::TestSignalPlugin::xmlTypeName);
        auto* reverb = addPluginNode ("Verb" + suffix, "reverb", true);
        // Only the synth is muted by hand. The effect is expected to be muted without this
        // whenever its output leads nowhere.
        synth->getTrack()->setMute (true);
        if (effectFeedsMixer)
            connect (*reverb, 0, *addMixer(), 0);

        const int before = compiles();
        cable (*synth, 0, *reverb, 0);

        EXPECT_EQ (synth->getTrack()->getOutput().getDestinationTrack(), reverb->getTrack());
        EXPECT_EQ (synth->getTrack()->isMuted (false), ! effectFeedsMixer);
        EXPECT_EQ (reverb->getTrack()->isMuted (false), ! effectFeedsMixer);
        EXPECT_GT (compiles(), before);
        EXPECT_EQ (logCount (wired (*synth, *reverb)), 1);
    }
}

TEST_F (ConnectNodes, ASequencerLinksOnlyATargetThatTakesOne)
{
    auto* sequencer = add<Sequencer> ("Seq");
    auto* pattern = add<Pattern> ("Pat");
    auto* mixer = addMixer();

    // The Mixer is no target for a Sequencer link: the cable is logged like others, but
    // targetNodeId stays null. The Pattern cabled next does take the link and gets its loop
    // callback.
    cable (*sequencer, 0, *mixer, 0);
    EXPECT_TRUE (sequencer->targetNodeId.isNull());
    EXPECT_EQ (logCount (wired (*sequencer, *mixer)), 1);

    cable (*sequencer, 0, *pattern, 1);
    EXPECT_EQ (sequencer->targetNodeId, pattern->getId());
    EXPECT_TRUE (pattern->onLoopCompleted);
}

//==============================================================================
TEST_F (ConnectNodes, BadCablesAreRefusedWithoutSideEffects)
{
    auto* pattern = add<Pattern> ("Pat");
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* reverb = addPluginNode ("Verb", "reverb", true);
    auto* mixer = addMixer();
    // Lives on the stack and was never added, so it can only be refused by checking membership in
    // the project; a null check would let it through.
    Pattern stranger; // not a node of the project

    using R = OrvelProject::ConnectionResult;
    struct Case
    {
        const char* what;
        CompositionNode* source;
        int sourcePort;
        CompositionNode* target;
        int targetPort;
        R expected;
    };
    // Each row breaks one rule. The self cable joins an audio output to an audio input, so the
    // kinds agree and only the identity of the nodes can refuse it. The last row asks for one more
    // than maxPortIndex, the smallest number above the limit.
    const Case cases[] = {
        { "notes into an audio input", pattern, 0, reverb, 0, R::incompatibleKinds },
        { "audio into a note input", synth, 0, pattern, 0, R::incompatibleKinds },
        { "notes into the Mixer", pattern, 0, mixer, 0, R::incompatibleKinds },
        { "a node to itself", reverb, 0, reverb, 0, R::sameNode },
        { "to a missing node", pattern, 0, nullptr, 0, R::missingNode },
        { "from a node of no project", &stranger, 0, synth, 0, R::missingNode },
        { "a negative port", synth, -1, mixer, 0, R::unavailablePort },
        { "a port past the last", synth, 0, mixer, OrvelProject::maxPortIndex + 1, R::unavailablePort },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An unchanged routing generation and compile count show that a refusal comes before any
        // routing work, not after work that is then undone.
        const auto generation = project->getRoutingGeneration().load();
        const int before = compiles();
        EXPECT_EQ (project->addConnection (c.source, c.sourcePort, c.target, c.targetPort), c.expected);
        EXPECT_EQ (project->getRoutingGeneration().load(), generation);
        EXPECT_EQ (compiles(), before);
        // All four nodes are checked after every case, so a record written on only one end would
        // be noticed too.
        for (auto* node : { static_cast<CompositionNode*> (pattern), static_cast<CompositionNode*> (synth),
                            static_cast<CompositionNode*> (reverb), static_cast<CompositionNode*> (mixer) })
        {
            EXPECT_TRUE (node->getInputs().empty());
            EXPECT_TRUE (node->getOutputs().empty());
        }
    }
    EXPECT_FALSE (pattern->onNoteEvent);
}

TEST_F (ConnectNodes, AudioIntoARecordingNodeLandsOnItsRecordingInput)
{
    auto* pattern = add<Pattern> ("Pat");
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* waveform = add<Waveform> ("Wave");
    auto* slicer = add<Slicer> ("Slice");
    auto* granular = add<Granular> ("Grain");

    using R = OrvelProject::ConnectionResult;
    struct Case
    {
        const char* what;
        CompositionNode* source;
        CompositionNode* target;
        int askedPort;
        R expected;
        int recordedPort;  // the target port of the record made, when connected
        bool captures;     // whether the source's track gets a recording capture
    };
    // The port asked for is not always the port recorded. Audio dropped on the Slicer's input 0,
    // which takes notes, is moved to its recording input 1, while notes aimed at input 1 are
    // refused and not moved back to 0.
    const Case cases[] = {
        { "audio into a Waveform", synth, waveform, 0, R::connected, 0, true },
        { "audio into a Slicer's first input", synth, slicer, 0, R::connected, 1, true },
        { "notes into a Slicer's recording input", pattern, slicer, 1, R::incompatibleKinds, -1, false },
        { "notes into a Slicer's note input", pattern, slicer, 0, R::connected, 0, false },
        { "audio into a Granular node, which does not record", synth, granular, 0, R::incompatibleKinds, -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (project->addConnection (c.source, 0, c.target, c.askedPort), c.expected);
        std::vector<int> ports;
        for (const auto& record : c.source->getOutputs())
            if (record.targetId == c.target->getId())
                ports.push_back (record.targetPort);
        // Comparing the whole list catches a duplicate record as well as a wrong port; a refused
        // cable must leave the list empty.
        EXPECT_EQ (ports, c.expected == R::connected ? std::vector<int> { c.recordedPort } : std::vector<int> {});
        EXPECT_EQ (project->getRecordingCapture (c.source) != nullptr, c.captures);
        // The synth and the Pattern serve several cases, so records and wiring are undone after
        // each one. A recording capture left on the synth's track would make the Granular case
        // fail, since it expects none.
        c.source->removeOutputConnectionsTo (c.target->getId());
        c.target->removeInputConnectionsFrom (c.source->getId());
        project->disconnectNodes (c.source, c.target, -1, -1, 0);
    }
}

TEST_F (ConnectNodes, AGoodCableIsRecordedOnBothEndsAndWiredOnce)
{
    auto* pattern = add<Pattern> ("Pat");
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* group = add<GroupInputNode> ("In");

    using R = OrvelProject::ConnectionResult;
    EXPECT_EQ (project->addConnection (pattern, 0, synth, 0), R::connected);
    EXPECT_EQ (countRecords (*pattern, *synth), 1);
    EXPECT_EQ (synth->getInputs().size(), 1u);
    EXPECT_TRUE (pattern->onNoteEvent);

    // Read after the first cable. The repeat must leave it alone, because a duplicate is reported
    // as alreadyConnected and neither recorded nor wired again.
    const auto generation = project->getRoutingGeneration().load();
    EXPECT_EQ (project->addConnection (pattern, 0, synth, 0), R::alreadyConnected);
    EXPECT_EQ (project->getRoutingGeneration().load(), generation);
    EXPECT_EQ (logCount (wired (*pattern, *synth)), 1);

    // Group boundaries take a cable of any kind: the kind is the far end's.
    EXPECT_EQ (project->addConnection (synth, 0, group, 0), R::connected);
}

TEST_F (ConnectNodes, EffectsCabledIntoARingAreRefusedAtTheTrackThatWouldCloseIt)
{
    auto* a = addPluginNode ("A", "reverb", true);
    auto* b = addPluginNode ("B", "delay", true);
    cable (*a, 0, *b, 0);
    // Closes the ring at the level of nodes. The route from A to B stays as it was and only B's
    // track is refused its new destination, so the tracks never form a loop.
    cable (*b, 0, *a, 0);
    EXPECT_EQ (a->getTrack()->getOutput().getDestinationTrack(), b->getTrack());
    EXPECT_NE (b->getTrack()->getOutput().getDestinationTrack(), a->getTrack());
    EXPECT_EQ (logCount ("Track '" + b->getTrack()->getName() + "' cannot feed '" + a->getTrack()->getName()
                         + "': that would close a loop of tracks"),
               1);
}

//==============================================================================
using PlaybackGraphMutes = ConnectionTest;

TEST_F (PlaybackGraphMutes, TracksAreUnmutedOnceTheirAudioReachesTheMixerAndInstrumentsAreNeverMuted)
{
    // Creates the master track before anything is routed, since the destination of the direct
    // instrument is compared with it further down.
    project->ensureMasterTrack();
    auto* mixer = addMixer();

    // An instrument into an effect that goes nowhere yet: both stay muted.
    auto* synth = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* fx = addPluginNode ("Fx", "reverb", true);
    synth->getTrack()->setMute (true);
    connect (*synth, 0, *fx, 0);
    // These steps record cables and then rebuild the whole graph, so mutes are worked out from all
    // the records together and not from one new cable.
    project->rebuildPlaybackGraph();
    EXPECT_TRUE (synth->getTrack()->isMuted (false));
    EXPECT_TRUE (fx->getTrack()->isMuted (false));

    // The chain reaches the Mixer: both are unmuted.
    connect (*fx, 0, *mixer, 0);
    project->rebuildPlaybackGraph();
    EXPECT_FALSE (synth->getTrack()->isMuted (false));
    EXPECT_FALSE (fx->getTrack()->isMuted (false));

    // An instrument straight into the Mixer gets an output; a muted one stays muted except
    // right after a load, when it is unmuted with a warning.
    auto* direct = addPluginNode ("Direct", engine::test::TestSignalPlugin::xmlTypeName);
    connect (*direct, 0, *mixer, 1);
    // Muted by hand to separate two decisions: the rebuild still routes the track to the master
    // track but leaves the mute alone.
    direct->getTrack()->setMute (true);
    project->rebuildPlaybackGraph();
    EXPECT_EQ (direct->getTrack()->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_TRUE (direct->getTrack()->isMuted (false));
    // The flag must be set before the rebuild that reads it. With it the same muted track is
    // unmuted, and the log says so once.
    project->setJustReconnected (true);
    project->rebuildPlaybackGraph();
    EXPECT_FALSE (direct->getTrack()->isMuted (false));
    EXPECT_EQ (logCount ("Plugin '" + direct->name + "' track was muted  -  unmuting"), 1);

    // An unconnected instrument keeps its mute state either way.
    auto* lone = addPluginNode ("Lone", engine::test::TestSignalPlugin::xmlTypeName);
    project->rebuildPlaybackGraph();
    EXPECT_FALSE (lone->getTrack()->isMuted (false));
    EXPECT_TRUE (lone->getTrack()->getOutput().getOutputName().isEmpty()) << "not routed: it reaches no Mixer";
}

} // namespace
} // namespace orvel::test::connectNodesTest
