// Cables between nodes through the main window: a cable dragged with the mouse, what the engine
// does after each cable is made or removed, and the keyboard connect and disconnect menus.

#include "TestSupport.h"
#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/TrackOutput.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/ConnectionMenus.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentConnectionsTest
{

// Gives each test a fresh main component with short ways to its project, canvas and boxes, and
// helpers that add nodes, drag cables and compare the project's records with the drawn cables.
struct MainConnections : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    // Stands last so that it is built after the private HOME and runtime folder are in place, and
    // destroyed before they are. As a member it also outlives the locals of a test body, which is
    // why listeners and looks set there have to be undone there.
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());

    OrvelProject& project() { return main->getProject(); }
    NodeCanvas& canvas() { return *main->getCanvas(); }
    // Looks the box up on each call instead of storing it, because a canvas refresh may replace
    // boxes. The result is null until a refresh has given the node its box.
    NodeComponent* box (CompositionNode* n) { return canvas().findComponentForNode (n); }

    // Loads a built-in instrument or effect by id; the flag picks which of the two loaders is
    // used. An id that cannot be loaded yields null, so the tests assert the result before using
    // it. The canvas is not told: refreshCanvas has to follow before the node can be cabled.
    PluginNode* builtIn (const juce::String& id, const juce::String& name, float x, float y, bool isEffect = false)
    {
        auto* node = isEffect ? project().loadInternalEffectAsNode (id) : project().loadInternalPluginAsNode (id);
        if (node != nullptr)
        {
            node->name = name;
            node->posX = x;
            node->posY = y;
        }
        return node;
    }

    // For node types that are simply constructed, without loading a plugin. The project takes
    // ownership, and as with builtIn the box comes with the next refreshCanvas.
    template <typename NodeType>
    NodeType* add (const juce::String& name, float x, float y)
    {
        auto node = std::make_unique<NodeType>();
        node->name = name;
        node->posX = x;
        node->posY = y;
        return static_cast<NodeType*> (project().addNode (std::move (node)));
    }

    /** Drags a cable from an output to an input the way the canvas does when the mouse lets go. */
    void dragCable (CompositionNode* from, int outputPort, CompositionNode* to, int inputPort)
    {
        // No mouse events are involved, so this works without a display. Both nodes need their
        // boxes beforehand. Ports are counted from 0, so dragCable (synth, 0, mixer, 2) runs from
        // the first output to the Mixer's third channel.
        canvas().beginCableDrag (box (from), outputPort);
        canvas().completeConnectionDrag (box (to), inputPort);
    }

    /** Every record is on both nodes and has its cable; every cable has its records. */
    ::testing::AssertionResult recordsAndCablesAgree()
    {
        // Starts from the output records: each must be among its target's inputs and match a cable
        // in both boxes and both ports. The count at the end covers the other direction, as 2
        // matched records against 3 cables would mean a cable drawn for nothing.
        size_t records = 0;
        for (const auto& node : project().getNodes())
            for (const auto& c : node->getOutputs())
            {
                ++records;
                auto* target = project().findNode (c.targetId);
                if (target == nullptr || std::find (target->getInputs().begin(), target->getInputs().end(), c) == target->getInputs().end())
                    return ::testing::AssertionFailure() << node->name << " has a record its target lacks";
                // Ports are compared as well as boxes, since two nodes may be joined by more than
                // one cable, such as an instrument on two Mixer channels.
                bool drawn = false;
                for (const auto& cable : canvas().getCables())
                    drawn = drawn || (cable->getSourceBox() == box (node.get()) && cable->getDestinationBox() == box (target)
                                      && cable->getSourcePort() == c.sourcePort && cable->getDestinationPort() == c.targetPort);
                if (! drawn)
                    return ::testing::AssertionFailure() << "no cable for " << node->name << " -> " << target->name << " port " << c.targetPort;
            }
        if (records != canvas().getCables().size())
            return ::testing::AssertionFailure() << records << " records, " << canvas().getCables().size() << " cables";
        return ::testing::AssertionSuccess();
    }

    // Counts the sends to bus numbers 0 and 1, the two the Mixer's channel sends use in these
    // tests. Other plugins on the track, and sends with higher bus numbers, are left out.
    static int busSendsOn (engine::AudioTrack& track)
    {
        int sends = 0;
        for (auto* plugin : track.getPluginList())
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin); send != nullptr && send->getBusNumber() < 2)
                ++sends;
        return sends;
    }
};

//==============================================================================
TEST_F (MainConnections, ADraggedCableHighlightsGuidesAndConnectsOnce)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // The main component belongs to the fixture and outlives this body. The guard takes the
    // default look away before the local object is destroyed, so nothing later reaches it through
    // the default.
    const juce::ScopeGuard restoreLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    // The size is set first because the window then fits itself to its content.
    main->setSize (1600, 1000);
    window.setContentNonOwned (main.get(), true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);

    auto* pattern = add<Pattern> ("Melody", 120.0f, 200.0f);
    auto* tidwel = builtIn ("tidwel", "Tidwel", 560.0f, 240.0f);
    ASSERT_NE (tidwel, nullptr);
    // Shows the two nodes without recording an edit, unlike markProjectModified.
    main->refreshCanvas();
    // Comes before any position is read: the port positions below must belong to the view in which
    // the mouse events are sent.
    canvas().resetView();
    pumpUiMessages (60);

    RecordingCanvasListener heard;
    canvas().addListener (&heard);
    // Taken after the set-up, so the differences below come from the drags alone.
    const auto snapshotsBefore = main->getUndoHistory().getNumSnapshots();

    auto* from = box (pattern);
    auto* to = box (tidwel);
    auto* mixerBox = box (main->getMixerNode());
    ASSERT_TRUE (from != nullptr && to != nullptr && mixerBox != nullptr);
    const auto outputLabel = from->getPortLabel (false, 0);
    const auto pressAt = from->getOutputPortPosition (0);
    // JUCE keeps sending a drag to the component that was pressed, in that component's own
    // coordinates, even when the pointer is far outside it. Canvas points are therefore converted
    // into the Pattern box's space.
    const auto inFrom = [&] (juce::Point<float> canvasPoint) { return from->getLocalPoint (&canvas(), canvasPoint); };

    sendMouseEvent (*from, pressAt, {});
    // The modifiers tell the events apart: the line above moves with no button, this one presses,
    // further calls with the button held drag, and the next one without it releases.
    sendMouseEvent (*from, pressAt, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (canvas().getCableDrag().isDragging());
    EXPECT_EQ (to->getCompatibleInputs(), std::vector<int> { 0 }) << "the instrument's note input lights up";
    EXPECT_TRUE (mixerBox->getCompatibleInputs().empty()) << "notes never go into the Mixer";
    EXPECT_EQ (canvas().getToastLabel().getText(), outputLabel + " | drag to a highlighted input");

    // Over empty canvas the hint stays; over the instrument's input the cable snaps and names it.
    sendMouseEvent (*from, inFrom ({ 400.0f, 700.0f }), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (canvas().getToastLabel().getText(), outputLabel + " | drag to a highlighted input");
    const auto inputAt = canvas().getLocalPoint (to, to->getInputPortPosition (0));
    // The pointer is 3 right and 2 down of the port, about 3.6 units away, so this shows the cable
    // snapping without an exact hit.
    sendMouseEvent (*from, inFrom (inputAt + juce::Point<float> (3.0f, 2.0f)), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (to->getHighlightedInputPort(), 0);
    EXPECT_EQ (canvas().getToastLabel().getText(), outputLabel + " to Tidwel | " + to->getPortLabel (true, 0));
    EXPECT_TRUE (canvas().getToastLabel().isVisible());
    pumpUiMessages (20);
    saveScreenshot (*main, "canvas-wiring");

    // The button is let go on the port, which ends the drag and makes the connection.
    sendMouseEvent (*from, inFrom (inputAt), {});
    EXPECT_FALSE (canvas().getCableDrag().isDragging());
    ASSERT_EQ (pattern->getOutputs().size(), 1u);
    ASSERT_EQ (tidwel->getInputs().size(), 1u);
    // The fields are source id, target id, source port and target port, in that order.
    EXPECT_EQ (pattern->getOutputs()[0], (NodeConnection { pattern->getId(), tidwel->getId(), 0, 0 }));
    // Counts the notifications instead of merely looking for one, because a connection reported
    // twice would still satisfy the contains check below.
    int connects = 0;
    for (const auto& call : heard.calls)
        connects += call.startsWith ("connect:") ? 1 : 0;
    EXPECT_EQ (connects, 1);
    EXPECT_TRUE (heard.calls.contains ("connect:Melody>Tidwel"));
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshotsBefore + 1) << "one undo step";
    EXPECT_TRUE (recordsAndCablesAgree());
    EXPECT_TRUE (to->getCompatibleInputs().empty());

    // Released away from every input: nothing is made and the canvas says how to connect.
    sendMouseEvent (*from, pressAt, {});
    sendMouseEvent (*from, pressAt, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (*from, inFrom ({ 400.0f, 760.0f }), juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (*from, inFrom ({ 400.0f, 760.0f }), {});
    EXPECT_EQ (canvas().getToastLabel().getText(), "Release on an input port to connect");
    EXPECT_EQ (pattern->getOutputs().size(), 1u);

    // Escape cancels a drag in progress.
    sendMouseEvent (*from, pressAt, {});
    sendMouseEvent (*from, pressAt, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (canvas().getCableDrag().isDragging());
    // The key goes to the main component, not to the canvas, while the mouse button still counts
    // as held.
    EXPECT_TRUE (pressKey (*main, juce::KeyPress (juce::KeyPress::escapeKey))) << "the pressed box leaves the keys to the canvas";
    EXPECT_FALSE (canvas().getCableDrag().isDragging());
    EXPECT_FALSE (canvas().getToastLabel().isVisible());
    EXPECT_TRUE (to->getCompatibleInputs().empty());
    // The release still arrives after the cancel, and right on a valid input. It must find no drag
    // to complete.
    sendMouseEvent (*from, inFrom (inputAt), {});
    EXPECT_EQ (pattern->getOutputs().size(), 1u) << "the cancelled drag connects nothing";
    // Of the three drags just the first was an edit; the missed one and the cancelled one add no
    // undo step.
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshotsBefore + 1);

    // The listener is a local while the canvas lives on in the fixture, so it has to be taken off
    // before it goes out of scope.
    canvas().removeListener (&heard);
    window.clearContentComponent();
}

//==============================================================================
TEST_F (MainConnections, RecordsEngineAndCablesAgreeThroughOneSession)
{
    auto* mixer = dynamic_cast<MixerNode*> (main->getMixerNode());
    ASSERT_NE (mixer, nullptr);
    auto* synth = builtIn ("tidwel", "Synth", 100.0f, 100.0f);
    auto* returnFx = builtIn ("reverb", "Hall", 100.0f, 300.0f, true);
    auto* busFx = builtIn ("delay", "Echo", 400.0f, 500.0f, true);
    ASSERT_TRUE (synth != nullptr && returnFx != nullptr && busFx != nullptr);
    main->refreshCanvas();
    // Channel numbers start at 0, so 2 is the third channel. Its volume and sends are set before
    // any cable reaches it; the engine has to pick them up when the connection is made.
    mixer->setChannelVolume (2, -6.0f);
    mixer->setChannelSend (2, 0, 0.5f);
    mixer->setChannelSend (2, 1, 0.25f);

    // An instrument onto channel 3.
    auto* synthTrack = synth->getTrack();
    ASSERT_NE (synthTrack, nullptr);
    // Muted by hand first, so that finding the track unmuted after the drag proves the connection
    // did it.
    synthTrack->setMute (true);
    dragCable (synth, 0, mixer, 2);
    EXPECT_TRUE (recordsAndCablesAgree());
    auto* channel = project().getMixerChannelPlugin (synthTrack);
    ASSERT_NE (channel, nullptr);
    EXPECT_TRUE (channel->isSlotActive (2));
    // The slot holds a linear gain: -6 dB is 10^(-6/20), about 0.501.
    EXPECT_NEAR (channel->getSlotGain (2), 0.501f, 0.001f);
    EXPECT_FALSE (channel->isSlotMuted (2));
    EXPECT_FALSE (synthTrack->isMuted (false));
    EXPECT_EQ (busSendsOn (*synthTrack), 2) << "sends to both bus effects";
    for (auto* plugin : synthTrack->getPluginList())
    {
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin))
        {
            // The Mixer keeps send levels as linear values and the plugin reports decibels: 0.5 is
            // 20 * log10 (0.5) = -6.02 dB on bus 0, and 0.25 is -12.04 dB on bus 1.
            EXPECT_NEAR (send->getGainDb(), send->getBusNumber() == 0 ? -6.02f : -12.04f, 0.05f);
        }
    }

    // An effect into bus return 1: no channel slot, no sends.
    auto* returnTrack = returnFx->getTrack();
    ASSERT_NE (returnTrack, nullptr);
    // The Mixer's inputs are numbered channels first, then bus returns. Channels take 0 to
    // channelCount - 1, so channelCount itself is the first return; with 8 channels that would be
    // port 8.
    dragCable (returnFx, 0, mixer, mixer->channelCount);
    EXPECT_TRUE (recordsAndCablesAgree());
    EXPECT_FALSE (returnTrack->isMuted (false));
    const auto* returnChannel = project().getMixerChannelPlugin (returnTrack);
    // Two states are accepted: no channel plugin on the track, or one without an active slot.
    EXPECT_TRUE (returnChannel == nullptr || ! returnChannel->hasActiveSlots());
    EXPECT_EQ (busSendsOn (*returnTrack), 0);

    // Mixer bus output 2 into an effect: "~BusReturn2" plays into it and it reaches "~Master".
    dragCable (mixer, 1, busFx, 0);
    EXPECT_TRUE (recordsAndCablesAgree());
    // The index counts from 0 while the track's name counts from 1, so index 1 is the track named
    // for bus 2.
    auto* bus2 = project().getBusReturnTrack (1);
    ASSERT_NE (bus2, nullptr);
    EXPECT_EQ (bus2->getName(), "~BusReturn2");
    EXPECT_EQ (bus2->getOutput().getDestinationTrack(), busFx->getTrack());
    EXPECT_FALSE (busFx->getTrack()->isMuted (false));
    // Whether there is a master track is left open. With one, the effect's track must lead into
    // it; without one, its output must have no destination track.
    auto* master = project().getMasterTrack();
    if (master != nullptr)
        EXPECT_EQ (busFx->getTrack()->getOutput().getDestinationTrack(), master);
    else
        EXPECT_EQ (busFx->getTrack()->getOutput().getDestinationTrack(), nullptr) << "the main mix itself";

    // A second channel cable of the same instrument, then one of the two removed.
    mixer->setChannelVolume (5, -12.0f);
    // Leaves from the same output as the first cable, so the instrument now feeds channels 2 and
    // 5. The single channel plugin fetched earlier must show both slots.
    dragCable (synth, 0, mixer, 5);
    EXPECT_TRUE (recordsAndCablesAgree());
    EXPECT_TRUE (channel->isSlotActive (5));
    // Searches afresh on each call and returns null when there is no such cable. A pointer kept
    // from before a removal could belong to a destroyed cable.
    const auto cableTo = [&] (int port) -> ConnectionComponent*
    {
        for (const auto& c : canvas().getCables())
            if (c->getSourceBox() == box (synth) && c->getDestinationPort() == port)
                return c.get();
        return nullptr;
    };
    ASSERT_NE (cableTo (5), nullptr);
    canvas().connectionRemoveRequested (cableTo (5));
    EXPECT_TRUE (recordsAndCablesAgree());
    EXPECT_FALSE (channel->isSlotActive (5));
    // The channel had been set to -12 dB, a gain of about 0.251, so a reading of 1.0 means the
    // slot went back to unity and did not keep its old level.
    EXPECT_FLOAT_EQ (channel->getSlotGain (5), 1.0f) << "that slot is reset";
    EXPECT_FALSE (mixer->hasChannel (5));
    EXPECT_TRUE (channel->isSlotActive (2)) << "the other channel plays on";
    // The sends belong to the track as long as it has a channel left; losing one of two cables
    // must not take them away.
    EXPECT_EQ (busSendsOn (*synthTrack), 2);
    EXPECT_EQ (main->getStatusText(), "Disconnected: Synth -> " + mixer->name);

    // The last channel cable removed: sends gone, the instrument's track muted.
    const engine::AudioTrack::Ptr keptTrack (synthTrack);
    ASSERT_NE (cableTo (2), nullptr);
    canvas().connectionRemoveRequested (cableTo (2));
    EXPECT_TRUE (recordsAndCablesAgree());
    // Read through the counted reference taken before the removal, which keeps the track object
    // valid even if the project lets go of it.
    EXPECT_EQ (busSendsOn (*keptTrack), 0);
    EXPECT_TRUE (keptTrack->isMuted (false));
    EXPECT_TRUE (synth->getOutputs().empty());
}

//==============================================================================
TEST_F (MainConnections, ASecondCableIntoASidechainReplacesTheFirst)
{
    auto* kick = builtIn ("tidwel", "Kick", 100.0f, 100.0f);
    auto* bass = builtIn ("tidwel", "Bass", 100.0f, 300.0f);
    // On this compressor input 0 takes the audio and input 1 the sidechain, the two ports used in
    // the drags below.
    auto* comp = builtIn ("compressor", "Comp", 500.0f, 200.0f, true);
    ASSERT_TRUE (kick != nullptr && bass != nullptr && comp != nullptr);
    ASSERT_TRUE (comp->hasSidechainInput());
    main->refreshCanvas();

    dragCable (bass, 0, comp, 0);
    dragCable (kick, 0, comp, 1);
    ASSERT_EQ (kick->getOutputs().size(), 1u);
    auto* other = builtIn ("ambrel", "Pad", 100.0f, 500.0f);
    ASSERT_NE (other, nullptr);
    // The new instrument has no box until this refresh, and dragCable needs one.
    main->refreshCanvas();
    dragCable (other, 0, comp, 1);

    // The new cable took the place of the old one at port 1. Port 0 is checked as well, to show
    // that the replacement is limited to the port that was hit.
    EXPECT_TRUE (kick->getOutputs().empty()) << "the first key source is unplugged";
    ASSERT_EQ (other->getOutputs().size(), 1u);
    EXPECT_EQ (other->getOutputs()[0].targetPort, 1);
    EXPECT_EQ (bass->getOutputs().size(), 1u) << "the audio input keeps its cable";
    EXPECT_TRUE (recordsAndCablesAgree());
}

//==============================================================================
juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    // The false keeps the iterator on the top level, so for a grouped menu this gives the titles
    // of the sub-menus and not their entries.
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        texts.add (it.getItem().text);
    return texts;
}

TEST_F (MainConnections, KeyboardConnectMenusListWhatIsLeft)
{
    auto* pattern = add<Pattern> ("Pat", 0.0f, 0.0f);
    auto* zeta = builtIn ("tidwel", "Zeta", 300.0f, 0.0f);
    auto* alpha = builtIn ("ambrel", "alpha", 300.0f, 200.0f);
    auto* comp = builtIn ("compressor", "Comp", 600.0f, 0.0f, true);
    auto* splitter = add<MidiSplitterNode> ("Split", 0.0f, 400.0f);
    ASSERT_TRUE (zeta != nullptr && alpha != nullptr && comp != nullptr);
    // Set before the refresh, so that the box is made with its three outputs.
    splitter->setNumPorts (3);
    main->refreshCanvas();

    // One output: one flat list, sorted character by character (capitals first).
    const auto choices = ConnectionMenus::buildConnectChoices (project(), canvas(), *pattern);
    juce::StringArray labels;
    for (const auto& c : choices)
        labels.add (c.label);
    // By character code S is 83, Z is 90 and a is 97; a sort that ignored case would put alpha
    // first. The compressor and the Mixer are missing because they take no notes.
    EXPECT_EQ (labels, juce::StringArray ({ "Split", "Zeta", "alpha" }));
    const auto flat = ConnectionMenus::makeConnectMenu (choices, *pattern, 1);
    EXPECT_EQ (menuTexts (flat), labels);

    // Three outputs: a sub-menu per port, named "Port n" when the port has no name.
    const auto perPort = ConnectionMenus::buildConnectChoices (project(), canvas(), *splitter);
    // The 3 handed to makeConnectMenu below must agree with the box's own number of outputs.
    ASSERT_EQ (box (splitter)->getNumOutputs(), 3);
    const auto grouped = ConnectionMenus::makeConnectMenu (perPort, *splitter, 3);
    juce::StringArray titles;
    for (juce::PopupMenu::MenuItemIterator it (grouped, false); it.next();)
    {
        EXPECT_NE (it.getItem().subMenu, nullptr);
        titles.add (it.getItem().text);
    }
    EXPECT_EQ (titles, juce::StringArray ({ "Port 1", "Port 2", "Port 3" }));

    // An existing plain cable leaves its target out but still offers its sidechain.
    main->connectNodes (zeta, comp);
    auto fromZeta = ConnectionMenus::buildConnectChoices (project(), canvas(), *zeta);
    // The label contains a dash outside ASCII, so its bytes have to go through fromUTF8; the plain
    // String constructor is meant for ASCII text.
    const auto sidechainLabel = juce::String ("Comp") + juce::String::fromUTF8 (" \xe2\x80\x94 Sidechain");
    // Menu results count from 1, since a popup menu returns 0 when nothing was chosen. The entry
    // at index 2 of the list is thus choice 3, and -1 here means not found.
    int sidechainIndex = -1;
    for (size_t i = 0; i < fromZeta.size(); ++i)
    {
        EXPECT_NE (fromZeta[i].label, "Comp") << "already cabled";
        if (fromZeta[i].label == sidechainLabel)
            sidechainIndex = (int) i + 1;
    }
    ASSERT_GT (sidechainIndex, 0);

    // Choosing the sidechain replaces the cable already keying it.
    const NodeConnection keyed { alpha->getId(), comp->getId(), 0, 1 };
    // The old sidechain cable is set up by hand in three steps: the record on both nodes, the
    // routing in the project, then a canvas refresh. Leaving out one of the two records would
    // already break the agreement checked below.
    alpha->addOutputConnection (keyed);
    comp->addInputConnection (keyed);
    project().connectNodes (alpha, comp, 0);
    main->refreshCanvas (true);
    // Takes the source's id, not a pointer, together with the list the menu was built from. That
    // list is older than the sidechain cable from alpha, so the replacement has to be worked out
    // when the choice is applied.
    main->applyConnectChoice (zeta->getId(), fromZeta, sidechainIndex);
    EXPECT_TRUE (alpha->getOutputs().empty()) << "the old sidechain cable is gone";
    // Counts the records at the sidechain port: 2 would mean the old cable was kept beside the new
    // one, 0 that the choice connected nothing.
    int onPortOne = 0;
    for (const auto& c : comp->getInputs())
        onPortOne += c.targetPort == 1 ? 1 : 0;
    EXPECT_EQ (onPortOne, 1);
    EXPECT_TRUE (recordsAndCablesAgree());

    // Outgoing cables first ("→ "), then incoming ("← "); a node without cables says so.
    const NodeConnection fromPattern { pattern->getId(), zeta->getId(), 0, 0 };
    // Records alone are enough here, as buildDisconnectChoices is given the project and not the
    // canvas.
    pattern->addOutputConnection (fromPattern);
    zeta->addInputConnection (fromPattern);
    const auto cables = ConnectionMenus::buildDisconnectChoices (project(), *zeta);
    // Two outgoing cables to Comp, one to its audio input and one to its sidechain, and one
    // incoming from the Pattern, which therefore sits at index 2.
    ASSERT_EQ (cables.size(), 3u);
    EXPECT_TRUE (cables[0].label.startsWith (juce::String::fromUTF8 ("\xe2\x86\x92 Comp"))) << cables[0].label;
    EXPECT_TRUE (cables[2].label.startsWith (juce::String::fromUTF8 ("\xe2\x86\x90 Pat"))) << cables[2].label;
    // Emptied first, so that the text read below can only have come from the key press.
    main->setStatusText ({});
    // The sidechain replacement above took alpha's one cable away, which makes it the node without
    // connections.
    canvas().selectOnly (box (alpha));
    EXPECT_TRUE (canvas().keyPressed (juce::KeyPress ('d'))) << "the disconnect command reaches the main component";
    EXPECT_EQ (main->getStatusText(), "No connections");

    // A target deleted while the menu is open: the later choice does nothing.
    const auto offers = ConnectionMenus::buildConnectChoices (project(), canvas(), *pattern);
    int alphaIndex = -1;
    for (size_t i = 0; i < offers.size(); ++i)
        if (offers[i].label == "alpha")
            alphaIndex = (int) i + 1;
    ASSERT_GT (alphaIndex, 0);
    // A copy, not a reference, so it still shows the earlier state if the Pattern's outputs
    // change.
    const auto outputsBefore = pattern->getOutputs();
    // From here on the alpha pointer is dangling, while the offers still name that node. Applying
    // the choice has to notice that the target is gone.
    main->deleteNodeRequested (alpha);
    main->applyConnectChoice (pattern->getId(), offers, alphaIndex);
    EXPECT_EQ (pattern->getOutputs(), outputsBefore);
    main->applyConnectChoice (pattern->getId(), offers, 99);
    EXPECT_EQ (pattern->getOutputs(), outputsBefore) << "a result outside the list does nothing";

    // Delete, the command's key, removes the selected node through the main component.
    const auto splitterId = splitter->getId();
    canvas().selectOnly (box (splitter));
    EXPECT_TRUE (canvas().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    // Looked up by the id saved beforehand, because the splitter pointer no longer refers to a
    // live node.
    EXPECT_EQ (project().findNode (splitterId), nullptr);
}

} // namespace orvel::test::mainComponentConnectionsTest
