// Adding, replacing and deleting nodes from the window: the modules menu's actions, the Mixer
// channel choice, the canvas catalogue's add and replace actions, the instrument and effect
// menus, deleting with bridging, and the load checks of a hosted plug-in.

#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/time/Humanize.h"
#include "core/control/OscTestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "engine/model/AudioTrack.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "TestSupport.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/editors/GeneratorEditorPanel.h"
#include "ui/editors/TransformerEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/rhythm/RhythmEditorPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentNodesTest
{

// Drives a MainComponent that runs on a test engine and, after an action, compares the project's
// nodes, the records at both ends of a cable, the status line and the undo history. The tests call
// the handlers behind menus, canvas clicks and the catalogue directly, so no mouse input or
// desktop window is needed. Helpers put nodes into the project without going through those
// handlers and then refresh the canvas, because selection and placement work on boxes. The home
// and runtime folders are declared before the window: members are built in that order and
// destroyed in reverse, so the redirected environment outlives the window.
struct MainNodes : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());

    OrvelProject& project() { return main->getProject(); }
    NodeCanvas& canvas() { return *main->getCanvas(); }
    // Dereferences the cast at once, so the project must still have its Mixer. The cascade test,
    // which removes it, does not call this helper afterwards.
    MixerNode& mixer() { return *dynamic_cast<MixerNode*> (main->getMixerNode()); }

    // Takes the last entry of the node list as the node just added. After an action that added
    // nothing it returns an older node, so tests of refusals compare the list's size or look up an
    // id instead.
    CompositionNode* newest() { return project().getNodes().back().get(); }

    // Puts a node straight into the project with the given name and place, so none of the window's
    // naming, placing or connecting takes part. The raw pointer comes from addNode because the
    // unique_ptr has been moved from, and the refresh gives the node the box that
    // findComponentForNode looks up.
    template <typename NodeType>
    NodeType* add (const juce::String& name, float x = 100.0f, float y = 100.0f)
    {
        auto node = std::make_unique<NodeType>();
        node->name = name;
        node->posX = x;
        node->posY = y;
        auto* raw = static_cast<NodeType*> (project().addNode (std::move (node)));
        main->refreshCanvas();
        return raw;
    }

    // Loads the built-in "tidwel" and replaces its name, so that messages can be matched to a
    // particular node. It does not connect the node, and it returns null when loading fails.
    PluginNode* instrument (const juce::String& name)
    {
        auto* node = project().loadInternalPluginAsNode ("tidwel");
        if (node != nullptr)
            node->name = name;
        main->refreshCanvas();
        return node;
    }

    // A cable is recorded twice, in the source's outputs and in the target's inputs, and this
    // holds only if the same record is found at both ends. A targetPort of -1 accepts any port.
    // The first matching output decides the result.
    bool linked (CompositionNode* from, CompositionNode* to, int targetPort = -1)
    {
        for (const auto& c : from->getOutputs())
            if (c.targetId == to->getId() && (targetPort < 0 || c.targetPort == targetPort))
                return std::find (to->getInputs().begin(), to->getInputs().end(), c) != to->getInputs().end();
        return false;
    }

    // Returns how many snapshots a gesture added to the undo history: 1 for a gesture undone in
    // one step, 0 for one that changed nothing. If the count fell, the cast would wrap to a huge
    // number and the comparison would still fail.
    size_t undoDepthAfter (const std::function<void()>& gesture)
    {
        const auto before = main->getUndoHistory().getNumSnapshots();
        gesture();
        return (size_t) (main->getUndoHistory().getNumSnapshots() - before);
    }
};

//==============================================================================
TEST_F (MainNodes, EveryModulesIdMakesItsKindWithItsNameAndStatus)
{
    struct Case
    {
        int id;
        std::function<bool (CompositionNode*)> isKind;
        const char* name;
        const char* status;
    };
    // Builds a kind check from a typed null pointer. The pointer is used just for its type:
    // decltype turns (Pattern*) nullptr into a dynamic_cast to Pattern*, and the null value itself
    // is not read.
    const auto is = [] (auto* typed) { return [] (CompositionNode* n) { return dynamic_cast<std::remove_pointer_t<decltype (typed)>*> (n) != nullptr; }; };
    // The rows run in order in one project, so the number in a name depends on the rows before it:
    // id 65 appears twice to show "CC Out 1" followed by "CC Out 2". The last three rows, the
    // transformers, expect the numbered name in the status, while the others expect the kind
    // alone.
    const Case cases[] {
        { 1, is ((Pattern*) nullptr), "Pattern 1", "Added Pattern" },
        { 2, is ((Generator*) nullptr), "Generator 1", "Added Generator" },
        { 3, is ((Rhythm*) nullptr), "Rhythm 1", "Added Rhythm" },
        { 6, is ((Sequencer*) nullptr), "Sequencer 1", "Added Sequencer" },
        { 56, is ((LiveCode*) nullptr), "LiveCode 1", "Added LiveCode" },
        { 50, is ((MidiOutputNode*) nullptr), "MIDI Output 1", "Added MIDI Output" },
        { 51, is ((MidiInputNode*) nullptr), "MIDI Input 1", "Added MIDI Input" },
        { 63, is ((MidiSplitterNode*) nullptr), "MIDI Splitter 1", "Added MIDI Splitter" },
        { 65, is ((MidiCCOutNode*) nullptr), "CC Out 1", "Added CC Out" },
        { 65, is ((MidiCCOutNode*) nullptr), "CC Out 2", "Added CC Out" },
        { 58, is ((OscInputNode*) nullptr), "OSC Input 1", "Added OSC Input" },
        { 59, is ((OscOutputNode*) nullptr), "OSC Output 1", "Added OSC Output" },
        { 30, is ((Arpeggiator*) nullptr), "Arpeggiator 1", "Added Arpeggiator 1" },
        { 11, is ((Humanize*) nullptr), "Humanize 1", "Added Humanize 1" },
        { 20, is ((TransposeTransformer*) nullptr), "Transpose 1", "Added Transpose 1" },
    };
    for (const auto& c : cases)
    {
        const auto before = project().getNodes().size();
        // The snapshot count is taken around this one call, so a handler that saved once for the
        // node and again for its name or place would give 2 and fail.
        EXPECT_EQ (undoDepthAfter ([&] { main->addFromModulesMenu (c.id); }), 1u) << c.id;
        ASSERT_EQ (project().getNodes().size(), before + 1) << c.id;
        auto* node = newest();
        EXPECT_TRUE (c.isKind (node)) << c.id;
        EXPECT_EQ (node->name, c.name) << c.id;
        EXPECT_EQ (main->getStatusText(), c.status) << c.id;
        EXPECT_NE (canvas().findComponentForNode (node), nullptr) << c.id;
        EXPECT_TRUE (node->getOutputs().empty() && node->getInputs().empty()) << "the modules menu connects nothing";
    }

    // Every item of the menu adds its node; ids without an action add nothing.
    for (const int id : NodeCatalogue::modulesMenuIds())
    {
        const auto before = project().getNodes().size();
        main->addFromModulesMenu (id);
        EXPECT_EQ (project().getNodes().size(), before + 1) << id;
    }
    // Zero is what a JUCE popup menu reports when it is closed without a choice, so it has to be
    // harmless here. 999 stands for an id with no action behind it.
    const auto before = project().getNodes().size();
    main->addFromModulesMenu (0);
    main->addFromModulesMenu (999);
    EXPECT_EQ (project().getNodes().size(), before);
}

// Without a selection the first new node takes the cascade's place while that is free and in
// view; the next one's cascade place would cover it, so it goes to free space instead.
TEST_F (MainNodes, NewNodesCascadeOrGoRightOfTheSelectedBox)
{
    // The Mixer's box would take up room on the canvas and could influence the search for a free
    // place, so it is removed before the positions are checked.
    project().removeNode (main->getMixerNode());
    main->refreshCanvas();
    // Fixes the scroll position and zoom, because the placing depends on which part of the canvas
    // is in view. The expected coordinates below hold for this view.
    ASSERT_TRUE (canvas().setViewState ({ 0.0f, 0.0f }, 1.0f)) << "the canvas is laid out";
    main->addFromModulesMenu (1);
    EXPECT_EQ (juce::Point<float> (newest()->posX, newest()->posY), juce::Point<float> (100.0f, 150.0f));
    auto* first = canvas().findComponentForNode (newest());
    ASSERT_NE (first, nullptr);
    // The rectangle joins the node's stored position with the size of its box, so that both nodes
    // can be compared in canvas coordinates.
    const juce::Rectangle<float> firstBox (100.0f, 150.0f, (float) first->getWidth(), (float) first->getHeight());
    main->addFromModulesMenu (1);
    // The cascade steps by 20 both ways, so its second place would be 100 + 20 = 120 and 150 + 20
    // = 170, on top of the first box.
    EXPECT_NE (juce::Point<float> (newest()->posX, newest()->posY), juce::Point<float> (120.0f, 170.0f));
    if (auto* second = canvas().findComponentForNode (newest()))
    {
        const juce::Rectangle<float> secondBox (newest()->posX, newest()->posY, (float) second->getWidth(), (float) second->getHeight());
        EXPECT_FALSE (secondBox.intersects (firstBox)) << secondBox.toString();
        EXPECT_TRUE (canvas().getViewport().getVisibleCanvasArea().contains (secondBox)) << secondBox.toString();
    }
    else
        ADD_FAILURE() << "the second node has no box";

    auto* selected = add<Pattern> ("Lead", 300.0f, 200.0f);
    auto* box = canvas().findComponentForNode (selected);
    ASSERT_NE (box, nullptr);
    // The new place is worked out from the selected box's width, so the width is fixed to make the
    // result predictable: 300 + 140 for the right edge, plus a gap of 40, gives x = 480. The y of
    // 200 is taken over unchanged.
    box->setSize (140, box->getHeight());
    canvas().selectOnly (box);
    main->addFromModulesMenu (30);
    EXPECT_EQ (juce::Point<float> (newest()->posX, newest()->posY), juce::Point<float> (480.0f, 200.0f));
}

TEST_F (MainNodes, GeneratorFollowsTheMasterKeyWhenItIsOn)
{
    // The master key's root is a pitch class and the generator stores a note number: 2 is expected
    // to become 60 + 2 = 62. The scale name is passed on as it is.
    project().setMasterKey (true, 2, "Minor");
    main->addFromModulesMenu (2);
    auto* on = dynamic_cast<Generator*> (newest());
    ASSERT_NE (on, nullptr);
    EXPECT_EQ (on->getState (on->getActiveState()).scale.rootNote, 62);
    EXPECT_EQ (on->getState (on->getActiveState()).scale.scaleName, "Minor");

    // The root and scale stay the same and just the switch changes, so a generator that still took
    // the key would show 62 here. The expected value is read from a default ScaleRule, which keeps
    // the test valid if that default changes.
    project().setMasterKey (false, 2, "Minor");
    main->addFromModulesMenu (2);
    auto* off = dynamic_cast<Generator*> (newest());
    EXPECT_EQ (off->getState (off->getActiveState()).scale.rootNote, ScaleRule().rootNote);
}

//==============================================================================
TEST_F (MainNodes, MixerChannelsAreReusedGrownAndRefusedWhenFull)
{
    auto& m = mixer();
    // The port numbers below rest on this start of 8 channels: growth is expected at the ninth
    // cable and refusal at the seventeenth.
    ASSERT_EQ (m.channelCount, 8);
    std::vector<PluginNode*> synths;
    // With nothing connected yet, the lowest free port is chosen, so synth i lands on port i, from
    // 0 to 3.
    for (int i = 0; i < 4; ++i)
    {
        synths.push_back (instrument ("Synth " + juce::String (i)));
        ASSERT_NE (synths.back(), nullptr);
        ASSERT_TRUE (main->connectNodeToMixer (synths.back()));
        EXPECT_TRUE (linked (synths.back(), &m, i));
    }
    // Ports 0, 1, 3 in use: the next takes port 2.
    main->disconnectRequested (synths[2], &m, 0, 2);
    auto* reuse = instrument ("Reuse");
    ASSERT_TRUE (main->connectNodeToMixer (reuse));
    EXPECT_TRUE (linked (reuse, &m, 2));

    // Fill 0..7, the ninth takes port 8 and grows the Mixer to 16.
    for (int i = 4; i < 8; ++i)
        ASSERT_TRUE (main->connectNodeToMixer (instrument ("Fill " + juce::String (i))));
    // Ports 0 to 7 are taken by now: three of the first synths, "Reuse" on port 2 and four fillers
    // on 4 to 7.
    auto* ninth = instrument ("Ninth");
    ASSERT_TRUE (main->connectNodeToMixer (ninth));
    EXPECT_TRUE (linked (ninth, &m, 8));
    // One more channel was needed, but the count goes from 8 straight to 16, so the next seven
    // instruments fit without further growth.
    EXPECT_EQ (m.channelCount, 16);

    // Seven more instruments take ports 9 to 15, which makes 16 cables and leaves no free port.
    for (int i = 9; i < 16; ++i)
        ASSERT_TRUE (main->connectNodeToMixer (instrument ("More " + juce::String (i))));
    auto* seventeenth = instrument ("Seventeenth");
    ASSERT_NE (seventeenth->getTrack(), nullptr);
    // Read before the refused call and compared after it, to show that the attempt does not leave
    // a changed mute state behind on a track that got no channel.
    const bool mutedBefore = seventeenth->getTrack()->isMuted (false);
    EXPECT_FALSE (main->connectNodeToMixer (seventeenth));
    EXPECT_TRUE (seventeenth->getOutputs().empty());
    EXPECT_EQ (main->getStatusText(), "Mixer is full (16 channels): Seventeenth not connected");
    EXPECT_EQ (seventeenth->getTrack()->isMuted (false), mutedBefore) << "a full Mixer leaves the track as it was";
}

TEST_F (MainNodes, AnInstrumentAFullMixerRefusesIsNamedOnTheStatusLineAndSelected)
{
    // Fills the Mixer to its limit, growing it on the way. The nodes are named "Channel 1" and so
    // on, which leaves "Tidwel 1" free for the instrument loaded below.
    for (int i = 0; i < MixerNode::maxChannels; ++i)
        ASSERT_TRUE (main->connectNodeToMixer (instrument ("Channel " + juce::String (i + 1))));
    // Posts a message and pumps until it has run. Messages are delivered in order, so whatever was
    // posted earlier in this turn has been handled by then. The result is false if the wait ends
    // first.
    const auto endOfTurn = []
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        return pumpUntil ([&reached] { return reached; });
    };

    // The Instruments list's closing "Loaded: ..." keeps the refusal in view.
    main->applyInstrumentChoice (52, {}, juce::Uuid::null());
    auto* refused = dynamic_cast<PluginNode*> (newest());
    // Being refused by the Mixer does not undo the load: the instrument stays in the project
    // without a cable, and the user can connect it later.
    ASSERT_NE (refused, nullptr);
    EXPECT_TRUE (refused->getOutputs().empty());
    // Both messages share one status line, with the refusal first. Had the closing "Loaded"
    // replaced it, the user would not learn that the instrument is silent.
    EXPECT_EQ (main->getStatusText(), "Mixer is full (16 channels): Tidwel 1 not connected  -  Loaded: Tidwel 1");
    // Selecting the refused node shows which box on a crowded canvas the message is about.
    EXPECT_EQ (canvas().getPrimarySelection(), canvas().findComponentForNode (refused));
    // The window needs a size before fitAll can scale the nodes into the view for the picture.
    main->setSize (1600, 1000);
    canvas().fitAll();
    {
        // Drawn as the program draws it: its fonts, icons and colours.
        OrvelLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        main->sendLookAndFeelChange();
        EXPECT_TRUE (saveScreenshot (*main, "mixer-full-status").existsAsFile());
        // The default look is reset before lookAndFeel goes out of scope at the end of this block.
        // Otherwise JUCE would keep pointing at a destroyed object while the window is still in
        // use.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        main->sendLookAndFeelChange();
    }

    // A second one in the same turn joins the first; a later status stands on its own.
    auto* another = instrument ("Another");
    // No messages have been pumped on purpose since the first refusal, so this one falls in the
    // same turn and its name is added to the list instead of replacing it. The selection grows in
    // the same way, to two boxes.
    EXPECT_FALSE (main->connectNodeToMixer (another));
    EXPECT_EQ (main->getStatusText(), "Mixer is full (16 channels): Tidwel 1, Another not connected");
    EXPECT_EQ (canvas().getSelectedBoxes().size(), 2u);
    // Ends the turn, and with it the gathering of refused names. Without this wait, the next
    // status could still be joined to the refusal.
    ASSERT_TRUE (endOfTurn());
    main->addFromModulesMenu (1);
    EXPECT_EQ (main->getStatusText(), "Added Pattern");
}

TEST_F (MainNodes, TheChannelSlotTakesTheStoredLevelOfItsPort)
{
    auto& m = mixer();
    // The level and pan are stored while port 0 is still empty, so connecting has to fetch them.
    // Port 1 is left untouched as the case with no stored state.
    m.setChannelVolume (0, -60.0f);
    m.setChannelPan (0, -0.5f);
    auto* quiet = instrument ("Quiet");
    auto* plain = instrument ("Plain");
    // The order of these two calls decides the ports: Quiet gets 0 and Plain gets 1. The slot
    // numbers checked below are those same ports.
    ASSERT_TRUE (main->connectNodeToMixer (quiet));
    ASSERT_TRUE (main->connectNodeToMixer (plain));
    auto* quietChannel = project().getMixerChannelPlugin (quiet->getTrack());
    auto* plainChannel = project().getMixerChannelPlugin (plain->getTrack());
    ASSERT_TRUE (quietChannel != nullptr && plainChannel != nullptr);
    EXPECT_TRUE (quietChannel->isSlotActive (0));
    // The Mixer stores decibels and the slot a linear gain: -60 dB is 10^(-60/20) = 0.001. The
    // power is not exact in floating point, hence the tolerance.
    EXPECT_NEAR (quietChannel->getSlotGain (0), 0.001f, 1.0e-6f);
    EXPECT_EQ (quietChannel->getSlotPan (0), -0.5f);
    EXPECT_TRUE (plainChannel->isSlotActive (1));
    EXPECT_EQ (plainChannel->getSlotGain (1), 1.0f) << "no stored state: unity gain";
    EXPECT_FALSE (plainChannel->isSlotMuted (1));
}

TEST_F (MainNodes, InsideAGroupViewAnInstrumentFeedsTheGroupOutput)
{
    // Membership is kept in two places, the child's groupId and the group's child list, so a group
    // built by hand has to set both.
    auto* group = add<GroupNode> ("Group 1");
    auto* output = add<GroupOutputNode> ("Group Output");
    output->groupId = group->getId().toString();
    group->addChild (output->getId().toString());
    main->refreshCanvas (true);
    // Which view is open decides where connectNodeToMixer sends an instrument: in here it goes to
    // the group's output node.
    canvas().enterGroupView (group->getId().toString());

    auto* first = instrument ("A");
    auto* second = instrument ("B");
    main->addNodeToCurrentGroup (first);
    EXPECT_EQ (first->groupId, group->getId().toString());
    EXPECT_TRUE (group->hasChild (first->getId().toString()));
    EXPECT_TRUE (main->connectNodeToMixer (first));
    // This test does not add "B" to the group, yet it is sent to the group output like "A".
    // Routing follows the open view, and a second instrument takes the next port, 1.
    EXPECT_TRUE (main->connectNodeToMixer (second));
    EXPECT_TRUE (linked (first, output, 0));
    EXPECT_TRUE (linked (second, output, 1));
    EXPECT_TRUE (mixer().getInputs().empty());
}

//==============================================================================
TEST_F (MainNodes, CatalogueTidwelLandsOnTheFirstMixerChannelInOneUndoStep)
{
    // An empty list of hosted plug-ins, so the ids used with it can only stand for built-in
    // entries.
    const auto lists = HostedPluginLists::fromKnownList ({});
    // Loading the instrument and connecting it to the Mixer are two changes, but one Undo has to
    // take both back.
    EXPECT_EQ (undoDepthAfter ([&] { main->addNodeFromCatalogue (lists, { 400.0f, 300.0f }, 902); }), 1u);
    auto* tidwel = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (tidwel, nullptr);
    EXPECT_EQ (tidwel->name, "Tidwel 1");
    EXPECT_EQ (main->getStatusText(), "Loaded: Tidwel 1");
    EXPECT_TRUE (linked (tidwel, &mixer(), 0));
    // A single cable on the canvas shows that the connection was also drawn, and not drawn twice.
    EXPECT_EQ (canvas().getCables().size(), 1u);

    main->addNodeFromCatalogue (lists, { 400.0f, 500.0f }, 916);
    EXPECT_EQ (newest()->name, "Reverb 1");
    EXPECT_EQ (main->getStatusText(), "Added effect: Reverb 1");
    EXPECT_TRUE (newest()->getOutputs().empty()) << "an effect is not sent to the Mixer";

    // A hosted id beyond the list adds nothing; a hosted plug-in that cannot load says so.
    const auto nodes = project().getNodes().size();
    // Hosted ids start at 1000, so this asks for entry 0 of an empty list. The same id used below
    // with a list of one entry means Ghost.
    main->addNodeFromCatalogue (lists, {}, 1000);
    // The description has a name and a kind but says nothing about where the plug-in is, so
    // loading it has to fail.
    juce::PluginDescription d;
    d.name = "Ghost";
    d.isInstrument = true;
    main->addNodeFromCatalogue (HostedPluginLists::fromKnownList ({ d }), {}, 1000);
    EXPECT_EQ (main->getStatusText(), "Failed to load plugin: Ghost");
    // Covers both calls: neither the id beyond the list nor the failed load may leave a node
    // behind.
    EXPECT_EQ (project().getNodes().size(), nodes);
}

TEST_F (MainNodes, ReplacingTheMiddleTransformerKeepsBothCablesAndThePlace)
{
    auto* pattern = add<Pattern> ("Pattern 1", 100.0f, 100.0f);
    // Humanize comes from the catalogue at (300, 120), the place its replacement has to take over.
    main->addNodeFromCatalogue (HostedPluginLists::fromKnownList ({}), { 300.0f, 120.0f }, 11);
    auto* humanize = newest();
    auto* synth = instrument ("Tidwel 1");
    main->connectNodes (pattern, humanize);
    main->connectNodes (humanize, synth);
    // Kept because the replacement destroys the node; from then on the old node may be looked up
    // by id but not through its pointer.
    const auto humanizeId = humanize->getId();

    // Replace ids are the add ids plus 5000: 5030 is 5000 + 30, and 30 is the Arpeggiator. Adding
    // the new node, moving both cables and removing the old node count as one step.
    EXPECT_EQ (undoDepthAfter ([&] { main->replaceNode (humanizeId, 5030, HostedPluginLists::fromKnownList ({})); }), 1u);
    EXPECT_EQ (project().findNode (humanizeId), nullptr);
    auto* arp = dynamic_cast<Arpeggiator*> (newest());
    ASSERT_NE (arp, nullptr);
    EXPECT_EQ (arp->name, "Arpeggiator 1");
    EXPECT_EQ (juce::Point<float> (arp->posX, arp->posY), juce::Point<float> (300.0f, 120.0f));
    EXPECT_TRUE (linked (pattern, arp));
    EXPECT_TRUE (linked (arp, synth));
    EXPECT_EQ (main->getStatusText(), "Replaced with: Arpeggiator 1");
    // One cable in and one out. A third would mean that a cable of the old node was left on the
    // canvas.
    EXPECT_EQ (canvas().getCables().size(), 2u);

    // An id that makes no node keeps the old one and its cables, with no undo step.
    const auto arpId = arp->getId();
    EXPECT_EQ (undoDepthAfter ([&] { main->replaceNode (arpId, 5000 + 99, HostedPluginLists::fromKnownList ({})); }), 0u);
    // Compares pointers, not just ids: the node has to be the same object, not a copy that was put
    // back.
    EXPECT_EQ (project().findNode (arpId), arp);
    EXPECT_TRUE (linked (pattern, arp));
}

TEST_F (MainNodes, ReplacingAnInstrumentFeedingTheMixerGivesTheNewOneAChannel)
{
    auto* synth = instrument ("Tidwel 1");
    ASSERT_TRUE (main->connectNodeToMixer (synth));
    // 5900 is 5000 + 900, the replace form of a built-in instrument's catalogue id.
    main->replaceNode (synth->getId(), 5900, HostedPluginLists::fromKnownList ({}));
    auto* ambrel = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (ambrel, nullptr);
    EXPECT_EQ (ambrel->name, "Ambrel 1");
    EXPECT_TRUE (linked (ambrel, &mixer()));
    // A single input shows that the old instrument's cable is gone and that the new one was not
    // connected twice.
    EXPECT_EQ (mixer().getInputs().size(), 1u);
}

//==============================================================================
TEST_F (MainNodes, DeletingTheMiddleNodeBridgesItsNeighbours)
{
    auto* a = add<Pattern> ("A");
    auto* b = add<Humanize> ("B");
    auto* c = add<Arpeggiator> ("C");
    main->connectNodes (a, b);
    main->connectNodes (b, c);
    // Removes both cables of B, joins A to C and deletes the node, all in one step. The pointer b
    // must not be used after this.
    EXPECT_EQ (undoDepthAfter ([&] { main->deleteNodeRequested (b); }), 1u);
    EXPECT_TRUE (linked (a, c));
    EXPECT_EQ (a->getOutputs().size(), 1u);
    EXPECT_EQ (main->getStatusText(), "Deleted: B");

    // A record that already exists is not added twice.
    auto* d = add<Humanize> ("D");
    // A already feeds C from the first bridge. Deleting D asks for that cable again, and A has to
    // end with one output, not two.
    main->connectNodes (a, d);
    main->connectNodes (d, c);
    main->deleteNodeRequested (d);
    EXPECT_EQ (a->getOutputs().size(), 1u);

    // B in A -> B -> Mixer: a Plugin node A gets a channel of its own, any other A nothing.
    auto* synth = instrument ("Synth");
    auto* fx = project().loadInternalEffectAsNode ("delay");
    main->refreshCanvas();
    // Builds Synth -> delay -> Mixer, so that the node about to be deleted has the Mixer as its
    // target.
    main->connectNodes (synth, fx);
    ASSERT_TRUE (main->connectNodeToMixer (fx));
    main->deleteNodeRequested (fx);
    EXPECT_TRUE (linked (synth, &mixer()));

    // The refusal is made by the delete handler itself, so other ways of reaching it are covered
    // as well.
    main->deleteNodeRequested (&mixer());
    EXPECT_EQ (main->getStatusText(), "Cannot delete the Mixer node");
    EXPECT_NE (main->getMixerNode(), nullptr);
}

TEST_F (MainNodes, DeletingAGroupThatListsItselfWalksItOnce)
{
    auto* group = add<GroupNode> ("Loop");
    auto* child = add<Pattern> ("Inside");
    // The child list is made awkward on purpose: the group itself, which would recurse without end
    // if followed blindly, then a real child, an unknown id and the Mixer.
    group->addChild (group->getId().toString());
    group->addChild (child->getId().toString());
    group->addChild (juce::Uuid().toString());   // a child that is gone
    group->addChild (main->getMixerNode()->getId().toString());
    child->groupId = group->getId().toString();
    const auto childId = child->getId();

    main->deleteNodeRequested (group);
    EXPECT_EQ (project().findNode (childId), nullptr);
    EXPECT_NE (main->getMixerNode(), nullptr) << "the Mixer is refused inside a group too";
    // The Mixer is what remains: the group and its child are gone, and neither the self-reference
    // nor the unknown id stopped the walk early.
    EXPECT_EQ (project().getNodes().size(), 1u);
}

//==============================================================================
TEST_F (MainNodes, AnInstrumentChosenWithAPatternSelectedIsFedByItAndSentToTheMixer)
{
    auto* pattern = add<Pattern> ("Pattern 1");
    canvas().selectOnly (canvas().findComponentForNode (pattern));
    // The last argument is the node remembered when the menu was opened. It becomes the source of
    // the new instrument, which is also sent to the first free Mixer port.
    main->applyInstrumentChoice (50, {}, pattern->getId());
    auto* ambrel = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (ambrel, nullptr);
    EXPECT_EQ (ambrel->name, "Ambrel 1");
    EXPECT_TRUE (linked (pattern, ambrel));
    EXPECT_TRUE (linked (ambrel, &mixer(), 0));

    // A remembered node deleted while the menu was open counts as none.
    const auto goneId = juce::Uuid();
    // A new juce::Uuid is random, not null, so this is an id that looks valid and matches no node.
    // The instrument has to load all the same, with nothing feeding it.
    main->applyInstrumentChoice (52, {}, goneId);
    EXPECT_TRUE (newest()->getInputs().empty());
}

TEST_F (MainNodes, AnEffectForAnInstrumentOnTheMixerGoesBetweenThemInOneUndoStep)
{
    auto* synth = instrument ("Synth");
    ASSERT_TRUE (main->connectNodeToMixer (synth));
    // Three cable changes are covered by the one step: Synth is taken off the Mixer, Synth feeds
    // the reverb, and the reverb feeds the Mixer.
    EXPECT_EQ (undoDepthAfter ([&] { main->applyEffectChoice (56, {}, synth->getId()); }), 1u);
    auto* reverb = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (reverb, nullptr);
    EXPECT_EQ (reverb->name, "Reverb 1");
    EXPECT_TRUE (linked (synth, reverb));
    // If the direct cable stayed, the dry signal would reach the Mixer beside the effect's output.
    EXPECT_FALSE (linked (synth, &mixer()));
    EXPECT_TRUE (linked (reverb, &mixer()));
    EXPECT_EQ (main->getStatusText(), "Added effect: Reverb 1");

    // Not on the Mixer: the effect follows it but is not sent there.
    auto* dry = instrument ("Dry");
    // The two menus number their items separately: 52 is an effect here and the Tidwel in the
    // instrument menu.
    main->applyEffectChoice (52, {}, dry->getId());
    EXPECT_TRUE (linked (dry, newest()));
    EXPECT_TRUE (newest()->getOutputs().empty());
}

//==============================================================================
TEST_F (MainNodes, SelectionReportsOneNodeSeveralOrNoneAndClosesTheDockedPanel)
{
    auto* a = add<Pattern> ("A", 100.0f, 100.0f);
    auto* b = add<Pattern> ("B", 400.0f, 100.0f);
    auto* c = add<Pattern> ("C", 700.0f, 100.0f);
    auto* boxA = canvas().findComponentForNode (a);
    auto* boxB = canvas().findComponentForNode (b);
    auto* boxC = canvas().findComponentForNode (c);
    ASSERT_TRUE (boxA != nullptr && boxB != nullptr && boxC != nullptr);

    // One node: its editor takes the docked place, also from the preset browser.
    main->setDockedPanel (MainComponent::DockedPanel::presets);
    canvas().selectOnly (boxA);
    EXPECT_EQ (main->getStatusText(), "Editing: A");
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::editor);
    ASSERT_NE (main->getEditorPanel(), nullptr);
    EXPECT_EQ (main->getEditorPanel()->getNode(), a);
    // A SafePointer turns null when its component is deleted, which lets the test tell a destroyed
    // panel from one that is merely hidden.
    const juce::Component::SafePointer<NodeEditorPanel> editorOfA (main->getEditorPanel());

    // Several: the editor goes; a docked browser stays.
    canvas().addToSelection (boxB);
    EXPECT_EQ (main->getStatusText(), "2 nodes selected");
    // With two nodes there is no single node to edit, so the docked place is left empty.
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::none);
    EXPECT_EQ (main->getEditorPanel(), nullptr);
    EXPECT_EQ (editorOfA.getComponent(), nullptr) << "the panel made for the node is destroyed";
    main->setDockedPanel (MainComponent::DockedPanel::presets);
    canvas().addToSelection (boxC);
    EXPECT_EQ (main->getStatusText(), "3 nodes selected");
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::presets) << "several nodes leave the browser open";

    // A click on the empty canvas closes a docked Mixer; an emptied selection closes any panel.
    main->setDockedPanel (MainComponent::DockedPanel::mixer);
    canvas().clearSelection();
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::none);
    main->setDockedPanel (MainComponent::DockedPanel::presets);
    canvas().clearSelection();
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::presets) << "the background click leaves the browser";
    // Calls the handler directly with no node, which is the other way to an empty selection.
    // Unlike the background click above, it closes the preset browser too.
    main->selectionChanged (nullptr);
    EXPECT_EQ (main->getStatusText(), "Ready");
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::none);
}

//==============================================================================
TEST_F (MainNodes, DoubleClickDocksTheEditorOfTheNodesKind)
{
    auto* pattern = add<Pattern> ("Riff");
    auto* generator = add<Generator> ("Gen", 300.0f, 100.0f);
    auto* humanize = add<Humanize> ("Loose", 500.0f, 100.0f);
    auto* rhythm = add<Rhythm> ("Beat", 700.0f, 300.0f);

    struct Case
    {
        CompositionNode* node;
        std::function<bool (NodeEditorPanel*)> isItsKind;
    };
    // Humanize has to stay last: its panel is still open after the loop, and the check that
    // opening the same node again keeps the panel relies on that.
    const Case cases[] = {
        { pattern,   [] (NodeEditorPanel* p) { return dynamic_cast<PatternEditorPanel*> (p) != nullptr; } },
        { generator, [] (NodeEditorPanel* p) { return dynamic_cast<GeneratorEditorPanel*> (p) != nullptr; } },
        { rhythm,    [] (NodeEditorPanel* p) { return dynamic_cast<RhythmEditorPanel*> (p) != nullptr; } },
        { humanize,  [] (NodeEditorPanel* p) { return dynamic_cast<TransformerEditorPanel*> (p) != nullptr; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.node->name.toStdString());
        main->nodeDoubleClicked (c.node);
        auto* panel = main->getEditorPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (c.isItsKind (panel));
        EXPECT_EQ (panel->getNode(), c.node);
        // A component counts as showing only inside a window on the desktop. This fixture opens
        // none, so the check applies just when a peer exists.
        EXPECT_TRUE (panel->isShowing() || main->getPeer() == nullptr);
        EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::editor);
        EXPECT_EQ (main->getStatusText(), "Editing: " + c.node->name);
    }

    // The same node again keeps its panel; the Mixer docks the mixer panel in the editor's place.
    auto* shown = main->getEditorPanel();
    main->nodeDoubleClicked (humanize);
    EXPECT_EQ (main->getEditorPanel(), shown);
    // Docking the mixer panel hides the editor without destroying it: the panel pointer stays the
    // same while the docked kind changes.
    main->nodeDoubleClicked (&mixer());
    EXPECT_EQ (main->getEditorPanel(), shown);
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::mixer);

    // A group closes the editor and opens its view.
    auto* group = add<GroupNode> ("Group 1", 700.0f, 100.0f);
    main->nodeDoubleClicked (group);
    EXPECT_EQ (main->getEditorPanel(), nullptr);
    EXPECT_EQ (main->getStatusText(), "Inside: Group 1");
}

TEST_F (MainNodes, DeletingTheEditedNodeDestroysItsEditor)
{
    auto* pattern = add<Pattern> ("Riff");
    main->nodeDoubleClicked (pattern);
    const juce::Component::SafePointer<NodeEditorPanel> panel (main->getEditorPanel());
    ASSERT_NE (panel.getComponent(), nullptr);

    // The panel holds a pointer to its node, so it has to go together with the node. A panel left
    // open would go on referring to a deleted object.
    main->deleteNodeRequested (pattern);
    EXPECT_EQ (panel.getComponent(), nullptr);
    EXPECT_EQ (main->getEditorPanel(), nullptr);
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::none);
    EXPECT_EQ (main->getStatusText(), "Deleted: Riff");
}

//==============================================================================
TEST_F (MainNodes, AHostedPluginThatNeverLoadsStopsAfterFiveChecks)
{
    auto* synth = instrument ("Stuck");
    // Clearing the built-in type makes the window treat this node as a hosted plug-in, the kind
    // whose loading it waits for.
    synth->internalType = {};
    int checks = 0, windows = 0;
    // These three hooks stand in for the real plug-in: it is not ready at any check, it gives no
    // reason, and opening its window just adds to a counter. The test therefore needs no plug-in
    // on the machine.
    main->isPluginInstanceReady = [&checks] (PluginNode&) { ++checks; return false; };
    main->pluginLoadError = [] (PluginNode&) { return juce::String(); };
    main->showPluginWindow = [&windows] (PluginNode&) { ++windows; };
    // Five checks at 5 ms take about 25 ms, far less than the 300 ms pumped below. A sixth check
    // would have time to run and be counted.
    main->pluginLoadCheckIntervalMs = 5;

    main->nodeDoubleClicked (synth);
    EXPECT_EQ (main->getStatusText(), "Loading Stuck...");
    pumpUiMessages (300);
    EXPECT_EQ (checks, 1 + 5) << "the first look, then five checks";
    EXPECT_EQ (windows, 0);
    // The error hook returns an empty string, so the message falls back to a general text after
    // the node's name.
    EXPECT_EQ (main->getStatusText(), "Stuck: Plugin failed to load");

    // A node deleted while it loads ends the checks silently.
    checks = 0;
    main->nodeDoubleClicked (synth);
    // Deleted before any message is pumped, so a check that is still pending finds its node gone.
    // The count stays at 1, from the look made by the double-click itself.
    main->deleteNodeRequested (synth);
    pumpUiMessages (100);
    EXPECT_EQ (checks, 1);
}

} // namespace orvel::test::mainComponentNodesTest
