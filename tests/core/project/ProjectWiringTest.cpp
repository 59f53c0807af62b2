// Wiring nodes for playback: sinks and clock assignment, MIDI taps after MIDI-producing
// plug-ins, MIDI message routing, MIDI clock de-duplication and Sequencer links.

#include "core/project/ProjectTestSupport.h"

#include "audio/MidiTapPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "engine/model/PluginList.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/PluginCache.h"

#include <gtest/gtest.h>

namespace orvel::test::projectWiringTest
{
namespace
{

/** A test signal plug-in that says it produces MIDI, like an arpeggiator would. */
class MidiMakerPlugin : public engine::test::TestSignalPlugin
{
public:
    // The fixture registers this class with createBuiltInType and addMidiMaker asks the plug-in
    // cache for this name, so getPluginType has to return the same string or the look-up finds
    // nothing.
    static constexpr const char* xmlTypeName = "orvel_test_midi_maker";
    using TestSignalPlugin::TestSignalPlugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesMidi() override { return true; }
};

struct ProjectWiringTest : ::testing::Test
{
    ProjectWiringTest()
    {
        // Types are registered before the project exists, so each plug-in that the project or a
        // test later asks for by type name is already known to the plug-in manager.
        registerOwnPluginTypes (env.engine.getPluginManager());
        env.engine.getPluginManager().createBuiltInType<MidiMakerPlugin>();
        project = std::make_unique<OrvelProject> (env.engine);
    }

    // Four notes, one at the start of each beat: beats 0 to 3 with pitches 60 to 63, each half a
    // beat long. Tests rely on the even spacing to work out how many notes a span of ticks must
    // deliver.
    Pattern* addPatternWithNoteOnEveryBeat (const juce::String& name)
    {
        auto pattern = std::make_unique<Pattern>();
        pattern->name = name;
        for (int beat = 0; beat < 4; ++beat)
        {
            PatternNote note;
            note.start = beat;
            note.duration = 0.5;
            note.pitch = 60 + beat;
            pattern->addNote (note);
        }
        return static_cast<Pattern*> (project->addNode (std::move (pattern)));
    }

    /** A Plugin node whose plug-in produces MIDI, on a track of its own. */
    PluginNode* addMidiMaker (const juce::String& name)
    {
        // The instrument node supplies the track. The MIDI maker then goes in at index 0, ahead of
        // whatever the track already holds, and replaces the node's plug-in.
        // updateMidiCapabilities comes last because it has to look at the new plug-in, whose
        // producesMidi gives the node the MIDI output that tests cable as output 1.
        auto* node = addInstrument (*project, name);
        auto plugin = project->getEdit()->getPluginCache().createNewPlugin (MidiMakerPlugin::xmlTypeName);
        node->getTrack()->getPluginList().insertPlugin (plugin, 0);
        node->setPlugin (plugin);
        node->updateMidiCapabilities();
        return node;
    }

    // Counts taps by type in the track's own plug-in list rather than through getMidiTaps. The two
    // can differ: a disconnected tap leaves the map but stays in the list.
    int countTaps (engine::AudioTrack& track)
    {
        int n = 0;
        for (auto* p : track.getPluginList())
            n += dynamic_cast<MidiTapPlugin*> (p) != nullptr ? 1 : 0;
        return n;
    }

    // Declared before the project because members are destroyed in reverse order: the project must
    // be gone before the engine it was built on.
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
};

//==============================================================================
TEST_F (ProjectWiringTest, APatternWiredWhileTheClockRunsStartsOnTheNextTick)
{
    auto* pattern = addPatternWithNoteOnEveryBeat ("Seq");
    auto* synth = addInstrument (*project, "Synth");
    connect (*pattern, 0, *synth, 0);

    auto& clock = project->getClock();
    // With the timer thread off, ticks come from the processTick calls below alone, so the number
    // of beats that pass is exact.
    clock.setUsesTimerThread (false);
    clock.start();

    // Two beats pass (8 x 0.25) with the cable already in place. A cable alone delivers nothing;
    // the Pattern also needs the sink that wireUpPattern installs.
    for (int i = 0; i < 8; ++i)
        clock.processTick (0.25);
    EXPECT_TRUE (takeNoteOns (*synth->getTrack()).empty()) << "an unwired pattern is not ticked";

    // Set to a value other than 1 so that the check after wiring can tell a reset from a ratio
    // that was never touched.
    pattern->ratioNum = 3;
    project->wireUpPattern (pattern);
    EXPECT_EQ (pattern->ratioNum, 1) << "wiring puts the node on the master beat";
    EXPECT_TRUE (takeNoteOns (*synth->getTrack()).empty()) << "nothing plays between ticks";

    clock.processTick (0.25);
    const auto first = takeNoteOns (*synth->getTrack());
    ASSERT_EQ (first.size(), 1u);

    // Wiring again replaces the sink: still one delivery per note.
    project->wireUpPattern (pattern);
    int delivered = 0;
    for (int i = 0; i < 8; ++i)
    {
        clock.processTick (0.25);
        delivered += (int) takeNoteOns (*synth->getTrack()).size();
    }
    // Eight quarter-beat ticks span two beats and the notes lie one beat apart, so exactly two
    // fall inside, wherever in the Pattern the span begins. A second sink left beside the first
    // would make it four.
    EXPECT_EQ (delivered, 2);
    clock.stop();
}

TEST_F (ProjectWiringTest, TransformerSinkCarriesNotesOnAndCcOutSendsToEachConnection)
{
    auto* source = addPassThrough (*project, "Source");
    auto* up = static_cast<Transformer*> (project->addNode (std::make_unique<TransposeTransformer>()));
    auto* synth = addInstrument (*project, "Synth");
    connect (*source, 0, *up, 0);
    connect (*up, 0, *synth, 0);

    project->routeNoteEvent (source, noteOn (60), -1, 0);
    EXPECT_TRUE (takeNoteOns (*synth->getTrack()).empty()) << "an unwired Transformer drops its output";

    // Wiring gives the Transformer the sink that carries its output to the next cable. The count
    // of one below also shows that the note dropped earlier was not held back and delivered late.
    project->wireUpTransformer (up);
    project->routeNoteEvent (source, noteOn (60), -1, 0);
    EXPECT_EQ (takeNoteOns (*synth->getTrack()).size(), 1u);

    auto* cc = static_cast<MidiCCOutNode*> (project->addNode (std::make_unique<MidiCCOutNode>()));
    auto* other = addInstrument (*project, "Other");
    auto* doomed = addInstrument (*project, "Doomed");
    connect (*cc, 0, *synth, 0);
    connect (*cc, 0, *doomed, 0);
    connect (*cc, 0, *other, 0);
    // The removed target was cabled between the other two. Wiring and sending must cope with its
    // absence and still reach the instrument cabled after it.
    project->removeNode (doomed);
    project->wireUpMidiCCOut (cc);
    // The sender is called directly below, so the test has to stop here if wiring did not set one.
    ASSERT_TRUE (cc->midiSender);

    cc->midiSender (juce::MidiMessage::controllerEvent (2, 7, 99));
    EXPECT_EQ (takeMessageCount (*synth->getTrack()), 1);
    EXPECT_EQ (takeMessageCount (*other->getTrack()), 1);
}

//==============================================================================
TEST_F (ProjectWiringTest, TapIsInsertedOnceAfterTheMidiProducingPluginAndReusedOnReconnect)
{
    auto* arp = addMidiMaker ("Arp");
    auto* keys = addInstrument (*project, "Keys");
    auto& track = *arp->getTrack();
    const int pluginsBefore = track.getPluginList().size();

    // Output 1 has no cable yet, so updateMidiTap must leave the track and the map alone. A tap is
    // made on demand, not for each plug-in that can produce MIDI.
    project->updateMidiTap (arp);
    EXPECT_EQ (countTaps (track), 0) << "no tap while the MIDI output is unused";
    EXPECT_TRUE (project->getMidiTaps().empty());

    connect (*arp, 1, *keys, 0);
    EXPECT_TRUE (project->isPluginMidiOutputConnection (arp, keys));
    // The second call finds the tap made by the first. Calling updateMidiTap again with unchanged
    // cables must neither insert another tap nor replace the one there.
    project->updateMidiTap (arp);
    project->updateMidiTap (arp);

    ASSERT_EQ (countTaps (track), 1);
    // Plug-ins run in list order, so the tap must follow the one it listens to. Ahead of it, the
    // tap would see what goes into the plug-in, not the MIDI it produces.
    const int arpIndex = track.getPluginList().indexOf (arp->getPlugin());
    auto* tap = dynamic_cast<MidiTapPlugin*> (track.getPluginList().begin()[arpIndex + 1]);
    ASSERT_NE (tap, nullptr) << "the tap sits right after the plug-in";
    EXPECT_TRUE (tap->isActive());
    EXPECT_EQ (project->getMidiTaps().at (arp->getId()).get(), tap);

    project->removeConnectionRecords (arp, keys, true, 1, 0);
    // The connection records are already gone when this runs, since updateMidiTap judges by the
    // cables it finds at the time of the call.
    project->updateMidiTap (arp);
    EXPECT_FALSE (tap->isActive());
    EXPECT_EQ (countTaps (track), 1) << "a disconnected tap stays on its track";
    // The map holds taps in use, while the track's plug-in list also keeps idle ones. That is why
    // the tap can be missing here and still be counted on the track above.
    EXPECT_TRUE (project->getMidiTaps().empty());

    connect (*arp, 1, *keys, 0);
    project->updateMidiTap (arp);
    EXPECT_EQ (countTaps (track), 1);
    // The raw pointer from before the disconnection is still good because the tap never left its
    // track. Comparing addresses proves reuse, which a count of one could not: a replacement would
    // also count as one.
    EXPECT_EQ (project->getMidiTaps().at (arp->getId()).get(), tap) << "the same tap is reused";
    EXPECT_TRUE (tap->isActive());
    // One plug-in more than at the start, after two connections and four updates. This also
    // catches additions that countTaps would not see.
    EXPECT_EQ (track.getPluginList().size(), pluginsBefore + 1);
}

TEST_F (ProjectWiringTest, NotesCapturedByTheTapPlayOnTheConnectedInstrument)
{
    auto* arp = addMidiMaker ("Arp");
    auto* keys = addInstrument (*project, "Keys");
    connect (*arp, 1, *keys, 0);
    project->updateMidiTap (arp);

    auto* maker = static_cast<MidiMakerPlugin*> (arp->getPlugin());
    // The note is scheduled for block 2, sample 10, so the render below has to run past that block
    // for the tap to capture anything.
    maker->emitAtBlock = 2;
    maker->emitAtSample = 10;
    maker->emitMessage = juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100);

    const auto rendered = engine::OfflineRenderer::renderToBuffer (*project->getEdit(), engine::test::renderOptions (0.1));
    ASSERT_GT (rendered.getNumSamples(), 0);

    {
        // Capturing and delivering are two steps: during the render the tap only collects, and
        // processMidiTaps then sends what it holds along the cables. The caller holds the graph
        // lock so that the cables cannot change meanwhile.
        const juce::ScopedLock lock (project->getGraphLock());
        project->processMidiTaps();
    }
    EXPECT_EQ (takeNoteOns (*keys->getTrack()), (std::vector<int> { 67 }));
    EXPECT_EQ (arp->getActivityCount(), 1);
}

TEST_F (ProjectWiringTest, MidiEffectOnItsInstrumentTrackOnlyCountsActivity)
{
    auto* fx = addPassThrough (*project, "Fx");
    // An effect hosted on the instrument's track feeds the instrument inside that track. Sending
    // the tapped note along the cable as well would play it twice, so handleTappedMidi is expected
    // to deliver nothing and only show activity.
    fx->midiEffectHosting = PluginNode::MidiEffectHosting::OnInstrumentTrack;
    auto* synth = addInstrument (*project, "Synth");
    connect (*fx, 0, *synth, 0);

    project->handleTappedMidi (fx, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    project->handleTappedMidi (fx, juce::MidiMessage::noteOff (1, 60));

    EXPECT_TRUE (takeNoteOns (*synth->getTrack()).empty());
    // Two messages were handled but each node counts one: the note-off adds no activity.
    EXPECT_EQ (fx->getActivityCount(), 1);
    EXPECT_EQ (synth->getActivityCount(), 1);
}

//==============================================================================
TEST_F (ProjectWiringTest, MessagesCrossTransformersGroupsAndSplittersUnchanged)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("synth");
    auto* output = static_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
    output->setDeviceIdentifier ("synth");

    auto* arp = addMidiMaker ("Arp");
    auto* transpose = project->addNode (std::make_unique<TransposeTransformer>());
    auto* groupIn = project->addNode (std::make_unique<GroupInputNode>());
    auto* groupOut = project->addNode (std::make_unique<GroupOutputNode>());
    auto* splitter = static_cast<MidiSplitterNode*> (project->addNode (std::make_unique<MidiSplitterNode>()));
    splitter->setPortChannel (0, 0);
    // The chain passes through each kind of forwarding node: arp, Transformer, group input, group
    // output, splitter, output. The arp's cable leaves from output 1, its MIDI output.
    connect (*arp, 1, *transpose, 0);
    connect (*transpose, 0, *groupIn, 0);
    connect (*groupIn, 0, *groupOut, 0);
    connect (*groupOut, 0, *splitter, 0);
    connect (*splitter, 0, *output, 0);
    // Throws away whatever adding the node and choosing its device sent, so takeSent below returns
    // routed messages only.
    provider->log->take();

    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        bool arrives;
    };
    // On the output node's own channel (1), since the output re-channels what it sends.
    const Case cases[] = {
        { "controller", juce::MidiMessage::controllerEvent (1, 74, 33), true },
        { "pitch bend", juce::MidiMessage::pitchWheel (1, 9000), true },
        { "system message stops at the splitter", juce::MidiMessage::midiStart(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        project->handleTappedMidi (arp, c.message);
        // Taking the log in each round empties it, so a message from one case cannot be counted in
        // the next.
        const auto sent = provider->log->takeSent();
        if (c.arrives)
        {
            ASSERT_EQ (sent.size(), 1u);
            EXPECT_EQ (sent[0], bytesOf (c.message));
        }
        else
        {
            EXPECT_TRUE (sent.empty());
        }
    }

    // A cycle ends at the hop limit instead of looping for ever: the Transformer passes the
    // message to itself at every hop, and the output lies four hops after the Transformer, so
    // every pass at hops 0 .. maxHops - 4 reaches the device.
    connect (*transpose, 0, *transpose, 0);
    project->routeMidiMessage (transpose, juce::MidiMessage::controllerEvent (1, 1, 1), 0);
    // Hops 0 to maxHops - 4 inclusive make maxHops - 3 messages. If the limit were 8, the passes
    // at hops 0, 1, 2, 3 and 4 would arrive, five in all.
    EXPECT_EQ (provider->log->takeSent().size(), (size_t) NoteRouter::maxHops - 3);
}

TEST_F (ProjectWiringTest, SourcesResolveThroughGroupOutputsAndTracksByName)
{
    auto* arp = addMidiMaker ("Arp");
    auto* pattern = addPatternWithNoteOnEveryBeat ("Lane");
    auto* groupOut = project->addNode (std::make_unique<GroupOutputNode>());
    auto* synth = addInstrument (*project, "Synth");
    // Two sources share port 2 of the group output. The Pattern's other cable, into port 0, is a
    // decoy: the synth hangs on output 2, so a search that ignored port numbers would return a
    // third source.
    connect (*arp, 1, *groupOut, 2);
    connect (*pattern, 3, *groupOut, 2);
    connect (*pattern, 0, *groupOut, 0);
    connect (*groupOut, 2, *synth, 0);

    const auto sources = project->resolveConnectionSources (synth->getInputs().front());
    // Each result pairs a node with the output its cable leaves from, not with the group's port.
    // The order is that in which the cables were made.
    ASSERT_EQ (sources.size(), 2u);
    EXPECT_EQ (sources[0], std::make_pair (static_cast<CompositionNode*> (arp), 1));
    EXPECT_EQ (sources[1], std::make_pair (static_cast<CompositionNode*> (pattern), 3));

    EXPECT_EQ (project->findTrackForNode (synth), synth->getTrack());
    // A Pattern has no track of its own, so the search falls back to a track bearing the node's
    // name. None exists yet, hence null; once one is named "Lane" the same call finds it.
    EXPECT_EQ (project->findTrackForNode (pattern), nullptr);
    auto* laneTrack = project->getEdit()->insertNewAudioTrack();
    laneTrack->setName ("Lane");
    EXPECT_EQ (project->findTrackForNode (pattern), laneTrack);
    EXPECT_EQ (project->findTrackForNode (nullptr), nullptr);
}

TEST_F (ProjectWiringTest, OnlyTheFirstMidiOutputOfADeviceSendsClock)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("a");
    provider->plugIn ("b");
    std::vector<MidiOutputNode*> outputs;
    // Two nodes share device "a" and one has "b" to itself. All three ask to send clock, so a
    // single start on "a" can only come from leaving one of its nodes out.
    for (const char* device : { "a", "a", "b" })
    {
        auto* node = static_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
        node->setDeviceIdentifier (device);
        node->setSendClock (true);
        outputs.push_back (node);
    }
    provider->log->take();

    project->updateMidiClockOutputs (true, 0.0);
    // The second call reports a transport that is still running. A start belongs to the change
    // from stopped to running, so this call must not send another.
    project->updateMidiClockOutputs (true, 0.5);

    std::map<juce::String, int> startsPerDevice;
    // 0xfa is the MIDI Start status byte. A device that got no start is missing from the map, and
    // operator[] then yields 0, which fails the checks below.
    for (const auto& e : provider->log->take())
        if (! e.bytes.empty() && e.bytes[0] == 0xfa)
            ++startsPerDevice[e.device];
    EXPECT_EQ (startsPerDevice["a"], 1);
    EXPECT_EQ (startsPerDevice["b"], 1);
}

//==============================================================================
TEST_F (ProjectWiringTest, SequencerLinksOnlyToTargetsThatAcceptOne)
{
    auto* sequencer = static_cast<Sequencer*> (project->addNode (std::make_unique<Sequencer>()));
    auto* pattern = addPatternWithNoteOnEveryBeat ("Target");
    auto* groupIn = project->addNode (std::make_unique<GroupInputNode>());
    ASSERT_TRUE (pattern->acceptsSequencer());
    ASSERT_FALSE (groupIn->acceptsSequencer());

    // A link has two halves, the target's id kept in the Sequencer and the onLoopCompleted
    // callback set on the target. The checks here look at both, since one without the other would
    // not work.
    project->connectSequencerToTarget (sequencer, pattern);
    EXPECT_EQ (sequencer->targetNodeId, pattern->getId());
    EXPECT_TRUE ((bool) pattern->onLoopCompleted);

    project->connectSequencerToTarget (sequencer, groupIn);
    EXPECT_EQ (sequencer->targetNodeId, pattern->getId()) << "a refused target keeps the old link";

    project->disconnectSequencer (sequencer);
    EXPECT_TRUE (sequencer->targetNodeId.isNull());
    EXPECT_FALSE ((bool) pattern->onLoopCompleted);

    // A default-constructed juce::Uuid is a random id, not a null one, so it stands for a saved
    // target that no node in the project matches.
    sequencer->targetNodeId = juce::Uuid();
    project->reconnectSequencerTarget (sequencer);
    EXPECT_FALSE (sequencer->targetNodeId.isNull()) << "an unknown saved target id is kept";
    EXPECT_FALSE ((bool) pattern->onLoopCompleted);

    // Only the id is set, as in a Sequencer whose saved link has not been restored.
    // wireUpNodeForPlayback has to find the target by that id and install the callback.
    sequencer->targetNodeId = pattern->getId();
    project->wireUpNodeForPlayback (sequencer);
    EXPECT_TRUE ((bool) pattern->onLoopCompleted);
}


TEST_F (ProjectWiringTest, CapturingAGeneratorItsSequencerSwitchesEveryTickEndsWhileTheClockRuns)
{
    // A loop far shorter than a tick: every tick of the playing clock wraps the Generator and its
    // Sequencer switches its state. Captures of every length end, and the clock thread, which
    // waits for the graph lock a capture holds, goes on afterwards.
    auto generator = std::make_unique<Generator>();
    generator->loopLength = 1.0e-9;
    generator->addState();
    auto* gen = static_cast<Generator*> (project->addNode (std::move (generator)));
    auto* sequencer = static_cast<Sequencer*> (project->addNode (std::make_unique<Sequencer>()));
    // With two states, step 0 choosing state 1 and step 1 choosing state 0, each advance of the
    // Sequencer is a real change of state.
    sequencer->setStep (0, 1);
    sequencer->setStep (1, 0);
    project->connectSequencerToTarget (sequencer, gen);

    // This test keeps the clock's own thread, because the point is a capture on this thread
    // competing with ticks on another. Waiting for the beat to move makes sure that ticks are
    // under way first.
    project->getClock().start();
    ASSERT_TRUE (engine::test::waitFor ([&] { return project->getClock().getBeat() > 0.05; }));

    // Nothing, an ordinary length and an absurd one. At 1.0e-9 beats a loop, 1.0e12 beats would
    // mean 1.0e21 wraps, so the capture can only end because its length is capped at
    // longestCaptureBeats.
    for (const double length : { 0.0, 4.0, 1.0e12 })
    {
        SCOPED_TRACE (length);
        const auto capture = gen->captureAsPattern (length);
        ASSERT_NE (capture, nullptr);
        EXPECT_LE (capture->states[0].length, Generator::longestCaptureBeats);

        // The beat is read after the capture returns, so the wait succeeds only if the clock
        // advances again afterwards, not because of ticks from before.
        const double after = project->getClock().getBeat();
        EXPECT_TRUE (engine::test::waitFor ([&] { return project->getClock().getBeat() > after + 0.01; }))
            << "the clock keeps running";
    }
    project->getClock().stop();
}

} // namespace
} // namespace orvel::test::projectWiringTest
