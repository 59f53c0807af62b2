/*
 * Drives an OrvelProject through its public calls and checks what is left in the edit, the node
 * graph, the clock and the routing generation. The fixture gives a test its own engine and
 * project; the test then builds a small graph, links it with connect, and removes, clears,
 * releases or shuts down part of it. Nodes are owned by the project once added, so ids and counted
 * track pointers are saved before a removal that the checks must see past. The generation and the
 * graph-changed flag are sampled right before the step under test, because the set-up moves them
 * too.
 */
#include "core/project/ProjectTestSupport.h"

#include "audio/MidiTapPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/MixerNode.h"
#include "engine/plugins/PluginManager.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "engine/model/Edit.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"
#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

namespace orvel::test::orvelProjectTest
{
namespace
{

struct OrvelProjectTest : ::testing::Test
{
    ProjectEngine env;
    // Declared after env so that it is destroyed before the engine it was built on. The pointer
    // lets a test end the project early and look at what remains.
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);

    // Gives one reading of the counter. Most tests compare two readings with greater-than, which
    // leaves open by how much a single call moves it.
    std::int32_t generation() { return project->getRoutingGeneration().load(); }
};

//==============================================================================
TEST_F (OrvelProjectTest, FreshProjectHasTheDefaultEditClockAndMetronome)
{
    auto* edit = project->getEdit();
    ASSERT_NE (edit, nullptr);
    EXPECT_NEAR (edit->getMasterVolumeDb(), -3.0f, 1.0e-4f);
    EXPECT_TRUE (edit->isPlayInStopEnabled());
    EXPECT_EQ (edit->getNumAudioTracks(), 0);
    EXPECT_TRUE (edit->getTransport().isPlayContextActive());
    EXPECT_EQ (edit->getEditFile(), env.engine.getTemporaryFileManager().getTempFile ("Untitled.tracktionedit"));
    EXPECT_TRUE (edit->getProjectItemID().isValid());

    auto& clock = project->getClock();
    EXPECT_DOUBLE_EQ (clock.getTempo(), 120.0);
    const auto clocks = clock.getClocks();
    // Must hold before clocks[0] is read below.
    ASSERT_EQ (clocks.size(), 1u);
    EXPECT_EQ (clocks[0].name, "Master");
    EXPECT_EQ (clocks[0].ratioNum, 1);
    EXPECT_EQ (clocks[0].ratioDen, 1);
    EXPECT_EQ (clock.getBeatsPerBar(), 4);

    auto& metronome = project->getMetronome();
    EXPECT_FALSE (metronome.isEnabled());
    EXPECT_FALSE (metronome.isPlaying());
    EXPECT_FLOAT_EQ (metronome.getGain(), 0.75f);
    EXPECT_EQ (metronome.getBeatsPerBar(), 4);
    EXPECT_DOUBLE_EQ (metronome.getTempo(), 120.0);

    // A fresh project stands at 1 while the router last built 0, so the two already differ before
    // a node exists.
    EXPECT_EQ (generation(), 1);
    EXPECT_EQ (project->getNoteRouter().getLastBuiltGeneration(), 0);
    EXPECT_TRUE (project->takeGraphChangedFlag());
}

TEST_F (OrvelProjectTest, TempAudioFolderLiesUnderThePrivateRootAndGoesWithTheProject)
{
    const auto folder = project->getTempAudioFolder();
    const auto root = env.runtimeFolder.get().getChildFile ("orvel");
    EXPECT_EQ (folder.getParentDirectory(), root.getChildFile ("orvel_waves"));
    EXPECT_TRUE (folder.getFileName().startsWith ("p_"));
    // The two characters of the prefix plus eight more make ten.
    EXPECT_EQ (folder.getFileName().length(), 10);
    EXPECT_FALSE (folder.exists()) << "the folder is made by its first writer";

    auto* node = project->addNode (std::make_unique<MixerNode>());
    // The node gets the path as text at the moment it is added, although the folder itself does
    // not exist yet.
    EXPECT_EQ (node->wavesFolder, folder.getFullPathName());

    // A second project gets a folder of its own.
    OrvelProject other (env.engine);
    EXPECT_NE (other.getTempAudioFolder(), folder);

    // createDirectory makes the missing parents as well, so the project's folder first appears
    // here. With a file one level down, the folder can vanish only if its contents are deleted
    // recursively.
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub/take.wav").replaceWithText ("audio"));
    project.reset();
    EXPECT_FALSE (folder.exists());
    // The shared root has to stay, as the second project is still alive and has its own folder
    // below it.
    EXPECT_TRUE (root.isDirectory());
}

//==============================================================================
TEST_F (OrvelProjectTest, AddFindAndRemoveEachMoveTheRoutingGeneration)
{
    auto mixer = std::make_unique<MixerNode>();
    // Read before the move, which leaves mixer empty.
    const auto mixerId = mixer->getId();
    // The flag is already up in a fresh project. Taking it here makes the later check speak for
    // addNode alone.
    project->takeGraphChangedFlag();

    auto before = generation();
    auto* added = project->addNode (std::move (mixer));
    EXPECT_GT (generation(), before);
    EXPECT_TRUE (project->takeGraphChangedFlag());
    // The node holds the addresses of the project's own lock and counter, not copies, so both
    // sides lock and count on the same objects.
    EXPECT_EQ (added->nodeMutex, &project->getGraphLock());
    EXPECT_EQ (added->changeCounter, &project->getRoutingGeneration());
    EXPECT_EQ (project->findNode (mixerId), added);
    EXPECT_EQ (project->findNode (juce::Uuid()), nullptr);

    // A node's own connection edits count through the pointer it was given.
    auto* seq = project->addNode (std::make_unique<Sequencer>());
    before = generation();
    connect (*seq, 0, *added, 0);
    EXPECT_GT (generation(), before);

    before = generation();
    project->removeNode (added);
    EXPECT_GT (generation(), before);
    EXPECT_TRUE (project->takeGraphChangedFlag());
    // Looked up by the saved id, because the pointer must not be followed after removeNode.
    EXPECT_EQ (project->findNode (mixerId), nullptr);
    EXPECT_TRUE (seq->getOutputs().empty()) << "the others forget their connections to it";

    // Null, and a node that belongs to no project, change nothing.
    before = generation();
    project->removeNode (nullptr);
    // This node lives on the stack, so removeNode has to find a node among its own before it
    // destroys anything. Deleting this one would be fatal.
    MixerNode stranger;
    project->removeNode (&stranger);
    EXPECT_EQ (generation(), before);
    // The Sequencer added above is the one node left.
    EXPECT_EQ (project->getNodes().size(), 1u);
}

TEST_F (OrvelProjectTest, AGeneratorAddedDuringASessionFollowsTheConductor)
{
    auto* generator = static_cast<Generator*> (project->addNode (std::make_unique<Generator>()));
    // The test never links the two itself, so the pointer can only come from addNode.
    EXPECT_EQ (generator->getConductor(), &project->getConductorSource());

    generator->followConductor = true;
    project->getConductorSettings().enabled.store (true);
    EXPECT_TRUE (generator->isFollowingConductor());
}

TEST_F (OrvelProjectTest, NullNodeIsRefused)
{
    const auto before = generation();
    // A refused node must not look like a graph change, so the generation is compared for equality
    // here.
    EXPECT_EQ (project->addNode (nullptr), nullptr);
    EXPECT_EQ (generation(), before);
    EXPECT_TRUE (project->getNodes().empty());
}

TEST_F (OrvelProjectTest, RemovingANodeForgetsConnectionsBothWays)
{
    auto* a = project->addNode (std::make_unique<Sequencer>());
    auto* b = project->addNode (std::make_unique<MixerNode>());
    auto* c = project->addNode (std::make_unique<MixerNode>());
    connect (*a, 0, *b, 0);
    connect (*b, 0, *c, 1);
    connect (*a, 0, *c, 2);

    // The links are a to b, b to c and a to c. Without b, the outputs of a and the inputs of c
    // both drop from two to one, and what survives is the direct link from a to c.
    project->removeNode (b);

    ASSERT_EQ (a->getOutputs().size(), 1u);
    EXPECT_EQ (a->getOutputs()[0].targetId, c->getId());
    ASSERT_EQ (c->getInputs().size(), 1u);
    EXPECT_EQ (c->getInputs()[0].sourceId, a->getId());
}

TEST_F (OrvelProjectTest, RemovingASequencerTargetUnlinksEverySequencerAndViceVersa)
{
    auto* target = project->addNode (std::make_unique<MixerNode>());
    auto* first = static_cast<Sequencer*> (project->addNode (std::make_unique<Sequencer>()));
    auto* second = static_cast<Sequencer*> (project->addNode (std::make_unique<Sequencer>()));
    for (auto* s : { first, second })
    {
        // Written straight into the fields, with a state count other than 0 so that the reset to 0
        // can be seen.
        s->targetNodeId = target->getId();
        s->targetNumStates = 3;
    }

    project->removeNode (target);
    for (auto* s : { first, second })
    {
        EXPECT_TRUE (s->targetNodeId.isNull());
        EXPECT_EQ (s->targetNumStates.load(), 0);
    }

    auto* other = project->addNode (std::make_unique<MixerNode>());
    first->targetNodeId = other->getId();
    // An empty lambda still makes the function object non-empty, so it tests as true until
    // removeNode clears it. The target is found through the id set on the Sequencer above.
    other->onLoopCompleted = [] {};
    project->removeNode (first);
    EXPECT_FALSE ((bool) other->onLoopCompleted) << "the removed Sequencer no longer switches its target";
}

//==============================================================================
struct TrackCase
{
    const char* label;
    // Puts a second plug-in, one the node does not own, on the node's track.
    bool extraPluginOnTrack;
    // The expected outcome: whether the track leaves the edit together with the node.
    bool trackDeleted;
};

// Adds a parameter to the fixture. A new fixture object is made for either case, so the two share
// no edit.
class PluginRemovalTest : public OrvelProjectTest, public ::testing::WithParamInterface<TrackCase>
{
};

TEST_P (PluginRemovalTest, TrackGoesOnlyWhenNothingButItsOwnStagesRemains)
{
    const auto& param = GetParam();
    auto& edit = *project->getEdit();

    auto* node = addInstrument (*project, "Lead");
    // The counted pointer keeps the track object alive after it has left the edit, which the
    // checks below rely on.
    engine::AudioTrack::Ptr track = node->getTrack();
    auto plugin = edit.getPluginCache().createNewPlugin ("4osc");
    ASSERT_NE (plugin, nullptr);
    track->getPluginList().insertPlugin (plugin, 0);
    // Being in the track's list is not enough: the node is told here which plug-in is its own and
    // has to go with it.
    node->setPlugin (plugin);

    engine::Plugin::Ptr extra;
    if (param.extraPluginOnTrack)
    {
        extra = edit.getPluginCache().createNewPlugin ("reverb");
        track->getPluginList().insertPlugin (extra, 1);
    }

    project->removeNode (node);

    EXPECT_EQ (plugin->getOwnerTrack(), nullptr) << "the plug-in leaves its list";
    EXPECT_EQ (edit.containsTrack (track.get()), ! param.trackDeleted);
    // The instrument's track is the edit's sole track, so the count is 0 or 1.
    EXPECT_EQ (edit.getNumAudioTracks(), param.trackDeleted ? 0 : 1);
    if (! param.trackDeleted)
    {
        // The extra plug-in went in at index 1, behind the node's own at 0. With that one gone it
        // moves up to 0.
        EXPECT_EQ (track->getPluginList().indexOf (extra.get()), 0);
    }
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P (Tracks, PluginRemovalTest,
                          ::testing::Values (TrackCase { "OnlyStagesLeft", false, true },
                                             TrackCase { "AnotherPluginLeft", true, false }),
                          [] (const ::testing::TestParamInfo<TrackCase>& tc) { return std::string (tc.param.label); });

TEST_F (OrvelProjectTest, RemovingAMidiEffectDeletesItsHoldingTrackToo)
{
    auto& edit = *project->getEdit();
    auto* node = addPassThrough (*project, "Arp");
    // Counted, so that containsTrack can still be asked about the track after the removal.
    engine::AudioTrack::Ptr holding = edit.insertNewAudioTrack();
    holding->setName ("Arp [MIDI FX]");
    node->holdingTrack = holding;

    project->removeNode (node);
    EXPECT_FALSE (edit.containsTrack (holding.get()));
}

// Fixes the order inside removeNode: the node must be out of lookup and routing before its track
// is deleted. Otherwise a note arriving in between could reach a track that is being torn down.
TEST_F (OrvelProjectTest, TrackLeavesTheEditOnlyOnceTheNodeIsUnreachable)
{
    auto* source = addPassThrough (*project, "Source");
    auto* lead = addInstrument (*project, "Lead");
    connect (*source, 0, *lead, 0);
    engine::AudioTrack::Ptr track = lead->getTrack();
    const auto leadId = lead->getId();
    // One note goes through before the removal, so the route is known to have been in use. Its
    // messages are then taken off the track and cannot be counted later.
    project->routeNoteEvent (source, noteOn (60), -1, 0);
    takeMessageCount (*track);

    // Looks at the graph at the moment the track's tree leaves the edit.
    struct AtTrackRemoval : juce::ValueTree::Listener
    {
        // A listener on the edit's root hears about removals anywhere below it, so other children
        // are filtered out. The call comes synchronously from within the deletion, which is what
        // lets it look at the half-finished state.
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int) override
        {
            if (child != trackState)
                return;
            seen = true;
            nodeGone = project->findNode (leadId) == nullptr;
            project->routeNoteEvent (source, noteOn (61), -1, 0);
            notesWhileDeleting = (int) takeNoteOns (*track).size();
        }

        OrvelProject* project;
        CompositionNode* source;
        juce::Uuid leadId;
        engine::AudioTrack* track;
        juce::ValueTree trackState;
        // The starting values cannot pass for a good result: -1 notes differs from the expected 0.
        bool seen = false, nodeGone = false;
        int notesWhileDeleting = -1;
    } watcher;
    watcher.project = project.get();
    watcher.source = source;
    watcher.leadId = leadId;
    watcher.track = track.get();
    // A ValueTree is a handle to shared data, so this still compares equal to the track's tree
    // when that is removed.
    watcher.trackState = track->state;

    // Kept in a variable because JUCE registers a listener with this ValueTree object, not with
    // the data behind it. Adding and removing must go through the same object.
    juce::ValueTree editState = project->getEdit()->getStateUnflushed();
    editState.addListener (&watcher);
    project->removeNode (lead);
    editState.removeListener (&watcher);

    // If the callback never ran, the two checks below would be judging mere starting values.
    ASSERT_TRUE (watcher.seen);
    EXPECT_TRUE (watcher.nodeGone);
    EXPECT_EQ (watcher.notesWhileDeleting, 0) << "a delivery during the deletion reaches nothing";
}

TEST_F (OrvelProjectTest, RemovingAMidiOutputEndsItsHeldNotes)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("synth");
    auto* output = static_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
    output->setDeviceIdentifier ("synth");
    auto* source = addPassThrough (*project, "Source");
    connect (*source, 0, *output, 0);
    project->routeNoteEvent (source, noteOn (67), -1, 0);
    // Throws away what the note-on sent, leaving just the bytes caused by the removal.
    provider->log->take();

    project->removeNode (output);

    bool noteOffSent = false;
    // The mask drops the channel in the low four bits: 0x80 and 0x83 both give 0x80, a note-off.
    // The second byte is the note number, which must be the held 67.
    for (const auto& bytes : provider->log->takeSent())
        noteOffSent = noteOffSent || (bytes.size() == 3 && (bytes[0] & 0xf0) == 0x80 && bytes[1] == 67);
    EXPECT_TRUE (noteOffSent);
}

TEST_F (OrvelProjectTest, RemovedPluginNodeReceivesNothingMore)
{
    auto* source = addPassThrough (*project, "Source");
    auto* lead = addInstrument (*project, "Lead");
    connect (*source, 0, *lead, 0);
    engine::AudioTrack::Ptr track = lead->getTrack();

    project->routeNoteEvent (source, noteOn (60), -1, 0);
    EXPECT_EQ (takeNoteOns (*track), std::vector<int> { 60 });

    project->removeNode (lead);
    takeMessageCount (*track); // the silencing messages of its reset
    project->routeNoteEvent (source, noteOn (61), -1, 0);
    // Both ways of delivering a note are tried, as either one could still lead to the removed
    // node.
    project->routeNoteEventSlow (source, noteOn (62), -1, 0);
    EXPECT_EQ (takeMessageCount (*track), 0);
    EXPECT_FALSE (track->isPartOfEdit());
}

//==============================================================================
TEST_F (OrvelProjectTest, ClearProjectGivesAFreshEditAndKeepsTheTempo)
{
    addInstrument (*project, "Lead");
    project->addNode (std::make_unique<MixerNode>());
    // Tempo and beat are moved off 120 and 0, so that keeping the one and resetting the other can
    // both be seen.
    project->getClock().setTempo (93.0);
    project->getClock().setPosition (8.0);
    const auto oldId = project->getEdit()->getProjectItemID();
    const auto before = generation();

    project->clearProject();

    EXPECT_TRUE (project->getNodes().empty());
    ASSERT_NE (project->getEdit(), nullptr);
    // The id is compared, not the pointer, since a new edit may be allocated at the address of the
    // old one.
    EXPECT_NE (project->getEdit()->getProjectItemID(), oldId);
    EXPECT_EQ (project->getEdit()->getNumAudioTracks(), 0);
    EXPECT_NEAR (project->getEdit()->getMasterVolumeDb(), -3.0f, 1.0e-4f);
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 93.0);
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), 0.0);
    EXPECT_GT (generation(), before);
}

TEST_F (OrvelProjectTest, RemoveAllNodesKeepsTheEditAndTheDriftRangeButNotTheModulation)
{
    auto* lead = addInstrument (*project, "Lead");
    // Gives the clock a reference to the node, which has to be dropped along with it.
    project->getClock().assignNode (lead, 0);
    auto* edit = project->getEdit();
    const auto id = edit->getProjectItemID();
    const auto before = generation();
    project->setTempoDriftRange (90.0, 150.0);
    ASSERT_FALSE (project->addTempoDriftSource (0).isNull());
    ASSERT_GT (project->getModulationMatrix().getNumSources(), 0);

    project->removeAllNodes();

    EXPECT_EQ (project->getModulationMatrix().getNumSources(), 0);
    // Both numbers are exact as floats, so plain equality is sound here.
    EXPECT_EQ (project->getTempoDriftRange(), std::make_pair (90.0f, 150.0f));

    EXPECT_TRUE (project->getNodes().empty());
    // Here the same edit object has to survive, in contrast to clearProject and resetForLoad.
    EXPECT_EQ (project->getEdit(), edit);
    EXPECT_EQ (edit->getProjectItemID(), id);
    EXPECT_TRUE (project->getClock().getClocks()[0].nodes.empty());
    EXPECT_GT (generation(), before);
}

TEST_F (OrvelProjectTest, ResetForLoadEmptiesTheGraphAndTheEdit)
{
    auto* lead = addInstrument (*project, "Lead");
    project->getClock().assignNode (lead, 0);
    const auto id = project->getEdit()->getProjectItemID();

    project->resetForLoad();

    EXPECT_TRUE (project->getNodes().empty());
    EXPECT_TRUE (project->getClock().getClocks()[0].nodes.empty());
    ASSERT_NE (project->getEdit(), nullptr);
    // A new id shows that the edit was replaced and not just emptied.
    EXPECT_NE (project->getEdit()->getProjectItemID(), id);
    EXPECT_EQ (project->getEdit()->getNumAudioTracks(), 0);
}

TEST_F (OrvelProjectTest, ProjectWithoutAnEditStillAddsFindsAndRemovesNodes)
{
    auto* lead = addInstrument (*project, "Lead");
    project->releaseCurrentEdit (false);
    EXPECT_EQ (project->getEdit(), nullptr);
    EXPECT_EQ (lead->getTrack(), nullptr) << "releasing the edit detaches every Plugin node";

    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    EXPECT_EQ (project->findNode (mixer->getId()), mixer);
    // This node lost its track when the edit was released, so removal has to cope with neither a
    // track nor an edit.
    project->removeNode (lead);
    project->removeNode (mixer);
    EXPECT_TRUE (project->getNodes().empty());
}

TEST_F (OrvelProjectTest, ReleasingTheEditKeepsATempCopyOnlyWhenAsked)
{
    auto* edit = project->getEdit();
    const auto file = edit->getEditFile();
    // Seeds the file with an empty edit, so the track name found later must have been written
    // after this point.
    ASSERT_TRUE (file.replaceWithText ("<EDIT/>"));
    edit->insertNewAudioTrack()->setName ("Kept");

    project->releaseCurrentEdit (true);
    EXPECT_TRUE (file.loadFileAsString().contains ("Kept"));

    // The next default edit starts from that file.
    project->createDefaultEdit();
    // A default edit normally has no audio tracks, so a count of one shows that the file was read.
    ASSERT_EQ (project->getEdit()->getNumAudioTracks(), 1);
    EXPECT_EQ (project->getEdit()->getAudioTracks()[0]->getName(), "Kept");

    // Puts the stub back. The edit in memory now holds both tracks, and the file must show nothing
    // of the newer one.
    ASSERT_TRUE (file.replaceWithText ("<EDIT/>"));
    project->getEdit()->insertNewAudioTrack()->setName ("Dropped");
    project->releaseCurrentEdit (false);
    EXPECT_FALSE (file.loadFileAsString().contains ("Dropped"));
    // A file left here would be picked up by the next default edit that uses the same temp folder.
    file.deleteFile();
}

TEST_F (OrvelProjectTest, ShutdownSwitchesOffTheMidiTapsAndTakesThemOut)
{
    // The type has to be registered before the cache can create a plug-in from its type name.
    registerOwnPluginTypes (env.engine.getPluginManager());
    auto* lead = addInstrument (*project, "Lead");
    auto tap = project->getEdit()->getPluginCache().createNewPlugin (MidiTapPlugin::xmlTypeName);
    ASSERT_NE (tap, nullptr);
    auto* midiTap = static_cast<MidiTapPlugin*> (tap.get());
    lead->getTrack()->getPluginList().insertPlugin (tap, -1);
    midiTap->setActive (true);
    project->setMidiTap (lead->getId(), tap);
    project->getClock().setUsesTimerThread (false);
    project->getClock().start();

    project->shutdownPlayback();

    EXPECT_FALSE (project->getClock().isRunning());
    EXPECT_TRUE (project->getMidiTaps().empty());
    // The raw pointer is still valid because tap holds a counted reference, even though the
    // plug-in has left its track.
    EXPECT_FALSE (midiTap->isActive());
    EXPECT_EQ (tap->getOwnerTrack(), nullptr);
    // An index of -1 means not found; the track itself stays with the node.
    EXPECT_EQ (lead->getTrack()->getPluginList().indexOf (tap.get()), -1);
}

//==============================================================================
TEST_F (OrvelProjectTest, ProjectSongQueueIsInstalledOnceAndRetiredWhenReplaced)
{
    auto first = std::make_shared<song::SongMidiInputQueue>();
    auto second = std::make_shared<song::SongMidiInputQueue>();

    project->setSongMidiInputQueue (first);
    EXPECT_TRUE (first->isActive());
    EXPECT_EQ (project->getClockSongMidiInputQueue(), first.get());

    const auto firstGeneration = first->getGeneration();
    project->setSongMidiInputQueue (first);
    EXPECT_EQ (first->getGeneration(), firstGeneration) << "the same queue again changes nothing";

    project->setSongMidiInputQueue (second);
    EXPECT_FALSE (first->isActive());
    // Retiring a queue moves its generation by exactly one. The test's own shared pointer keeps
    // the queue readable after the project has let go of it.
    EXPECT_EQ (first->getGeneration(), firstGeneration + 1);
    EXPECT_TRUE (second->isActive());
    EXPECT_EQ (project->getClockSongMidiInputQueue(), second.get());

    project->setSongMidiInputQueue (nullptr);
    EXPECT_FALSE (second->isActive());
    EXPECT_EQ (project->getClockSongMidiInputQueue(), nullptr);
}

TEST_F (OrvelProjectTest, PluginSongQueueGoesOnlyToPluginNodes)
{
    auto* lead = addInstrument (*project, "Lead");
    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    auto queue = std::make_shared<song::SongMidiInputQueue>();

    project->setSongPluginInputQueue (mixer->getId(), queue);
    // Neither a node of another kind nor an unknown id may take the queue, so it must remain
    // inactive.
    project->setSongPluginInputQueue (juce::Uuid(), queue);
    EXPECT_FALSE (queue->isActive());

    project->setSongPluginInputQueue (lead->getId(), queue);
    EXPECT_EQ (lead->getPublishedSongQueue(), queue.get());

    // Notes for the node now go to the queue, stamped with the clock's beat.
    project->getClock().setPosition (3.0);
    // Handed straight to the node, with no source or connection involved.
    lead->receiveNoteEvent (noteOn (64));
    song::SongMidiInputQueue::Message message;
    ASSERT_TRUE (queue->pop (message));
    EXPECT_DOUBLE_EQ (message.beat, 3.0);

    // Null withdraws the queue from the node.
    project->setSongPluginInputQueue (lead->getId(), nullptr);
    EXPECT_EQ (lead->getPublishedSongQueue(), nullptr);
}

} // namespace
} // namespace orvel::test::orvelProjectTest
