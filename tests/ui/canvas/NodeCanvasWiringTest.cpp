// The connection check of the canvas: which input a cable really lands on and the words of every
// refusal; and the lowest free port of a list of connection records.

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/PluginNodeTestSupport.h"
#include "composition/sources/Pattern.h"
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"

namespace orvel::test::nodeCanvasWiringTest
{

// The fixture shared by the canvas tests here: one node for each way a cable can be routed, all
// put on a canvas that has no window. GoogleTest builds a new one for each test, so records and
// channel counts changed in one test do not reach the next.
struct WiringTable : ::testing::Test
{
    WiringTable()
    {
        pattern.name = "Pat";
        sequencer.outputKind = toInt (PortKind::control);
        audioA.outputKind = audioB.outputKind = toInt (PortKind::audio);

        keyedEffect.name = "Keyed";
        // The flags and the plugin come before updateMidiCapabilities(), so that the node works
        // out its MIDI input from the plugin it will keep.
        keyedEffect.effect = true;
        keyedEffect.setPlugin (shapedPlugin (true, true));
        keyedEffect.updateMidiCapabilities();

        midiEffect.name = "MidiFx";
        midiEffect.effect = true;
        midiEffect.setPlugin (shapedPlugin (false, true));
        midiEffect.updateMidiCapabilities();

        twoStates.name = "Two states";
        twoStates.setPlugin (shapedPlugin (false, false));
        twoStates.internalType = "lorvas"; // the voice whose states a Sequencer switches

        mixer.name = "Mixer";
        for (CompositionNode* n : std::initializer_list<CompositionNode*> { &pattern, &sequencer, &audioA, &audioB, &keyedEffect,
                                                                            &midiEffect, &twoStates, &mixer })
        {
            // Apart on a grid, so every box can be pointed at.
            n->posX = (float) (placed % 4) * 300.0f;
            // Integer division gives the row: the sixth node has placed == 5, so it lands in
            // column 1 and row 1, at 300, 400.
            n->posY = (float) (placed / 4) * 400.0f;
            ++placed;
            canvas.addNode (n);
        }
    }

    // Members are destroyed in reverse order, so the nodes would go before the canvas that was
    // handed pointers to them. Clearing here lets the canvas drop its boxes while the nodes still
    // exist.
    ~WiringTable() override { canvas.clear(); }

    // Sets the shape before the plugin is handed out, so a node sees the final inputs in
    // setPlugin(). The reference cast throws if the engine made another type, which fails the test
    // instead of leaving the flags unset.
    engine::Plugin::Ptr shapedPlugin (bool sidechain, bool midiIn)
    {
        auto plugin = engine.createPlugin (ShapePlugin::xmlTypeName);
        auto& shape = dynamic_cast<ShapePlugin&> (*plugin);
        shape.sidechain = sidechain;
        shape.midiIn = midiIn;
        return plugin;
    }

    NodeComponent* box (const CompositionNode& n) const { return canvas.findComponentForNode (&n); }

    /** Records `count` Mixer channels from 0 upwards as taken by another node. */
    void takeMixerChannels (int count)
    {
        // Writes the record at the Mixer's end only. audioB gets no output record and no cable is
        // made, so the drag test can expect exactly one cable afterwards.
        for (int port = 0; port < count; ++port)
            mixer.addInputConnection ({ audioB.getId(), mixer.getId(), 0, port });
    }

    // Declared before the nodes so that it is destroyed after them and the plugins they hold.
    NodeEngine engine;
    OrvelLookAndFeel lookAndFeel;
    NodeCanvas canvas { nullptr, nullptr };
    Pattern pattern;
    CanvasTestNode sequencer { toInt (NodeType::sequencer), "Seq" };
    CanvasTestNode audioA { toInt (NodeType::audioInput), "In A" };
    CanvasTestNode audioB { toInt (NodeType::audioInput), "In B" };
    PluginNode keyedEffect, midiEffect, twoStates;
    MixerNode mixer;
    int placed = 0;
};

// The input pointed at is only a request: validateConnection() answers with the port the cable
// will use and its kind.
TEST_F (WiringTable, CablesLandOnTheInputTheyReallyUse)
{
    // inputPort is where the cable is dropped and expectedPort where it must land. In the rows
    // below kind 0 is notes, 1 is audio and 2 is control.
    struct Case
    {
        const char* what;
        CompositionNode* source;
        int outputPort;
        CompositionNode* destination;
        int inputPort;
        int takenMixerChannels;
        int expectedPort;
        int expectedKind;
    };
    // A sidechain pushes the MIDI input back by one, hence port 2 with it and port 1 without. With
    // channels 0 to 2 taken, a drop on 5 stays, while a drop on 1 moves to 3. With 0 to 7 taken
    // the answer is 8, a port the eight-channel Mixer does not have yet, and still counts as a
    // valid connection.
    const Case cases[] = {
        { "notes into an effect with sidechain and MIDI input", &pattern, 0, &keyedEffect, 0, 0, 2, 0 },
        { "notes into an effect with a MIDI input only", &pattern, 0, &midiEffect, 0, 0, 1, 0 },
        { "control on input 0 of a two-state Plugin node", &sequencer, 0, &twoStates, 0, 0, 1, 2 },
        { "audio on a free Mixer channel stays there", &audioA, 0, &mixer, 5, 3, 5, 1 },
        { "audio on a taken Mixer channel takes the lowest free one", &audioA, 0, &mixer, 1, 3, 3, 1 },
        { "8 of 8 channels taken: the first port past them", &audioA, 0, &mixer, 2, 8, 8, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The rows share one Mixer, so the records of the row before must go first. Otherwise a
        // row would not start with just the channels it names.
        mixer.removeInputConnectionsFrom (audioB.getId());
        takeMixerChannels (c.takenMixerChannels);
        const auto check = canvas.validateConnection (box (*c.source), c.outputPort, box (*c.destination), c.inputPort);
        EXPECT_TRUE (check.ok) << check.message;
        EXPECT_EQ (check.inputPort, c.expectedPort);
        EXPECT_EQ (check.kind, c.expectedKind);
        // A message accompanies refusals only, so a moved cable is not announced here.
        EXPECT_TRUE (check.message.isEmpty());
    }
}

TEST_F (WiringTable, RefusalsSayWhy)
{
    // Sixteen channels are needed for a refusal: a full Mixer with eight would answer with port 8
    // instead.
    mixer.channelCount = 16;
    takeMixerChannels (16);
    // The record names input 1, where notes into this effect land. The row below drops on input 0
    // and is still recognised as the same cable, so the comparison uses the resolved port and not
    // the one pointed at.
    pattern.addOutputConnection ({ pattern.getId(), midiEffect.getId(), 0, 1 });
    midiEffect.addInputConnection ({ pattern.getId(), midiEffect.getId(), 0, 1 });

    struct Case
    {
        const char* what;
        CompositionNode* source;
        int outputPort;
        CompositionNode* destination;
        int inputPort;
        juce::String message;
    };
    // Some rows break two rules, which fixes the order of the checks. Every Mixer channel is taken
    // when notes are dropped on channel 1, yet the refusal is about the kinds, so kinds are
    // compared before a free channel is sought.
    const Case cases[] = {
        { "all sixteen channels taken", &audioA, 0, &mixer, 4, "All 16 mixer channels are connected" },
        { "the same cable again", &pattern, 0, &midiEffect, 0, "These ports are already connected" },
        { "a node onto itself", &pattern, 0, &pattern, 0, "A node cannot connect to itself" },
        { "audio into an instrument", &audioA, 0, &twoStates, 0, box (audioA)->getPortLabel (false, 0) + " cannot connect to " + box (twoStates)->getPortLabel (true, 0) },
        { "notes into a Mixer channel", &pattern, 0, &mixer, 0, box (pattern)->getPortLabel (false, 0) + " cannot connect to Audio in / channel 1" },
        { "an output the box does not have", &pattern, 3, &midiEffect, 0, "This output is unavailable" },
        { "an input the box does not have", &audioA, 0, &keyedEffect, 7, "This input is unavailable" },
        { "a negative input", &audioA, 0, &keyedEffect, -1, "This input is unavailable" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto check = canvas.validateConnection (box (*c.source), c.outputPort, box (*c.destination), c.inputPort);
        EXPECT_FALSE (check.ok);
        EXPECT_EQ (check.message, c.message);
    }

    EXPECT_FALSE (canvas.validateConnection (nullptr, 0, box (mixer), 0).ok);
    EXPECT_TRUE (canvas.validateConnection (nullptr, 0, box (mixer), 0).message.isEmpty()) << "no words for a missing box";
}

TEST_F (WiringTable, ADragOntoAFullEightChannelMixerGrowsItToSixteen)
{
    takeMixerChannels (8);
    canvas.beginCableDrag (box (audioA), 0);
    ASSERT_TRUE (canvas.getCableDrag().isDragging());
    // Channel index 3 is taken, so the drop resolves to port 8. Completing the drag must enlarge
    // the Mixer for that port to exist.
    canvas.completeConnectionDrag (box (mixer), 3);

    EXPECT_EQ (mixer.channelCount, 16);
    // Stops the test here if no record was made, because the next lines index into the list.
    ASSERT_EQ (audioA.getOutputs().size(), 1u);
    EXPECT_EQ (audioA.getOutputs()[0].targetPort, 8);
    EXPECT_EQ (mixer.getInputs().back(), audioA.getOutputs()[0]) << "the same record at both ends";
    EXPECT_FALSE (canvas.getCableDrag().isDragging());
    ASSERT_EQ (canvas.getCables().size(), 1u);
    EXPECT_EQ (canvas.getCables()[0]->getDestinationPort(), 8);
}

TEST_F (WiringTable, TheHintNamesTheChannelACableIsMovedTo)
{
    takeMixerChannels (3);
    auto* mixerBox = box (mixer);
    // Turns a port position from the Mixer box's coordinates into the canvas's, which
    // updateCableDrag() expects.
    const auto over = [&] (int input) { return canvas.getLocalPoint (mixerBox, mixerBox->getInputPortPosition (input)); };
    const auto label = box (audioA)->getPortLabel (false, 0);

    canvas.beginCableDrag (box (audioA), 0);
    canvas.updateCableDrag (over (1));
    // Ports count from 0 and the words from 1: channels 0 to 2 are taken, so port 1 moves to port
    // 3, shown as channel 4. A moved cable gets this wording, while one that stays gets the port's
    // own label, as for port 5 below.
    EXPECT_EQ (canvas.getToastLabel().getText(), label + " to Mixer | audio channel 4");
    EXPECT_EQ (mixerBox->getHighlightedInputPort(), 3);
    canvas.updateCableDrag (over (5));
    EXPECT_EQ (canvas.getToastLabel().getText(), label + " to Mixer | Audio in / channel 6");

    // A target that refuses says why; the pointer on nothing gives the hint again.
    canvas.updateCableDrag (canvas.getLocalPoint (box (pattern), box (pattern)->getInputPortPosition (0)));
    EXPECT_EQ (canvas.getToastLabel().getText(), label + " cannot connect to " + box (pattern)->getPortLabel (true, 0));
    // Moving on to another box must also clear the highlight left on the Mixer.
    EXPECT_EQ (mixerBox->getHighlightedInputPort(), -1);
    // The last box starts at 900, 400, so this point lies well to the right of and below it.
    canvas.updateCableDrag ({ 1500.0f, 950.0f });
    EXPECT_EQ (canvas.getToastLabel().getText(), label + " | drag to a highlighted input");
    canvas.cancelCableDrag();
}

TEST_F (WiringTable, ARemovedSourceBoxCancelsTheDrag)
{
    canvas.beginCableDrag (box (pattern), 0);
    ASSERT_TRUE (canvas.getCableDrag().isDragging());
    // The drag refers to the source box, so removing its node has to end the drag as well.
    canvas.removeNode (&pattern);
    EXPECT_FALSE (canvas.getCableDrag().isDragging());
    EXPECT_EQ (canvas.getCableDrag().getSourceBox(), nullptr);
    canvas.completeConnectionDrag (box (midiEffect), 0);
    EXPECT_TRUE (midiEffect.getInputs().empty()) << "never a record without a drag";
    EXPECT_TRUE (canvas.getCables().empty());
    // The inputs marked as possible targets when the drag began must be unmarked on the boxes that
    // remain.
    for (auto& b : canvas.getNodeBoxes())
        EXPECT_TRUE (b->getCompatibleInputs().empty());
}

TEST (LowestUnusedPort, TheSmallestPortNoRecordUsesOnThatSide)
{
    const juce::Uuid a, b;
    const std::vector<NodeConnection> records { { a, b, 0, 1 }, { a, b, 1, 0 }, { a, b, 3, 2 } };
    // The last two numbers of a record are its output and input port, and the flag picks the input
    // side. Inputs 1, 0 and 2 are used, which leaves 3; outputs 0, 1 and 3 leave the gap at 2.
    EXPECT_EQ (NodeCanvas::lowestUnusedPort (records, true), 3);
    EXPECT_EQ (NodeCanvas::lowestUnusedPort (records, false), 2);
    EXPECT_EQ (NodeCanvas::lowestUnusedPort ({}, true), 0);
    // A port used higher up does not matter: the search starts at 0 and does not continue from the
    // largest number.
    EXPECT_EQ (NodeCanvas::lowestUnusedPort ({ { a, b, 4, 4 } }, false), 0);
}

} // namespace orvel::test::nodeCanvasWiringTest
