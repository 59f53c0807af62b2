/*
 * Builds node boxes straight from nodes, without a canvas or window, and compares their size,
 * ports, positions and colours with fixed numbers. A test changes the node or its plug-in, calls
 * the box's refresh or resize method where the box has to follow, and reads the box again; some
 * port counts are read from the node directly and need no such call. The boxes point to their
 * nodes, so a node is declared before its box and outlives it.
 */
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/PluginNodeTestSupport.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "ui/canvas/boxes/MidiSplitterNodeComponent.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/canvas/boxes/NodeBoxFactory.h"
#include "ui/canvas/boxes/PatternNodeComponent.h"
#include "ui/canvas/boxes/PluginNodeComponent.h"
#include "ui/canvas/boxes/RhythmNodeComponent.h"
#include "ui/canvas/boxes/TransformerNodeComponent.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeBoxGeometryTest
{

namespace
{
// The expected values are rounded to two decimals, hence the tolerance of 0.01.
void expectPoint (juce::Point<float> actual, float x, float y, const char* what)
{
    EXPECT_NEAR (actual.x, x, 0.01f) << what;
    EXPECT_NEAR (actual.y, y, 0.01f) << what;
}
} // namespace

TEST (MixerBoxGeometry, SizeAndPortsFollowTheChannelCount)
{
    MixerNode mixer;
    mixer.channelCount = 8;
    MixerNodeComponent eight (&mixer, nullptr);
    EXPECT_EQ (eight.getBounds().getWidth(), 120);
    // The heights fit 64 plus 16 per channel, at least 100: 8 channels give 192, 16 give 320, and
    // 1 would give 80 and is raised to 100.
    EXPECT_EQ (eight.getHeight(), 192);
    // Eight channel inputs, then the two bus returns. The returns are therefore ports 8 and 9
    // here, and their numbers move with the channel count.
    EXPECT_EQ (eight.getNumInputs(), 10);
    EXPECT_EQ (eight.getNumOutputs(), 2);
    // Channels are spread evenly between 28 from the top and 24 from the bottom: 28 + (i + 1) *
    // 140 / 9 gives 43.56 for the first.
    const float channelHeights[] = { 43.56f, 59.11f, 74.67f };
    for (int i = 0; i < 3; ++i)
        expectPoint (eight.getInputPortPosition (i), 6.0f, channelHeights[i], "channel input");
    expectPoint (eight.getInputPortPosition (8), 42.0f, 186.0f, "bus 1 return");
    expectPoint (eight.getInputPortPosition (9), 96.0f, 186.0f, "bus 2 return");
    expectPoint (eight.getOutputPortPosition (0), 18.0f, 186.0f, "bus 1 send");
    expectPoint (eight.getOutputPortPosition (1), 72.0f, 186.0f, "bus 2 send");
    EXPECT_EQ (eight.getInputPortColour (0), ThemePalette::getAudioPortColour());
    EXPECT_EQ (eight.getInputPortColour (8), ThemePalette::getBusColour());
    EXPECT_EQ (eight.getNumMeters(), 8);

    mixer.channelCount = 16;
    // The count is written on the node, and this call makes the box take up the new height and
    // number of meters.
    eight.updateSizeForChannels();
    EXPECT_EQ (eight.getHeight(), 320);
    EXPECT_EQ (eight.getNumMeters(), 16);

    mixer.channelCount = 1;
    eight.updateSizeForChannels();
    EXPECT_EQ (eight.getHeight(), 100);
    expectPoint (eight.getInputPortPosition (0), 6.0f, 52.0f, "the only channel input");

    mixer.channelCount = 2;
    eight.updateSizeForChannels();
    // At the minimum height 48 pixels are left for the channels. Two split them in thirds, 28 + 16
    // = 44 and 28 + 32 = 60; a single one sits in the middle at 52.
    expectPoint (eight.getInputPortPosition (0), 6.0f, 44.0f, "first of two");
    expectPoint (eight.getInputPortPosition (1), 6.0f, 60.0f, "second of two");
}

TEST (MixerBoxGeometry, WithoutAMixerItHasTheShapeOfAnEightChannelOne)
{
    MixerNodeComponent none (nullptr, nullptr);
    EXPECT_EQ (none.getHeight(), 192);
    EXPECT_EQ (none.getNumInputs(), 10);
    EXPECT_EQ (none.getNumMeters(), 8);

    // A node of another class is treated like no mixer at all: the default shape, and no body
    // text.
    Pattern notAMixer;
    MixerNodeComponent wrongClass (&notAMixer, nullptr);
    EXPECT_EQ (wrongClass.getNumInputs(), 10);
    EXPECT_TRUE (wrongClass.getBodyLines().isEmpty());
    wrongClass.refreshSummary(); // nothing to poll, nothing to crash on
}

// One plug-in node whose plug-in has a shape the test chooses. The engine is declared first, so
// the node and its plug-in go before it.
struct PluginBoxes : ::testing::Test
{
    // Gives back the fixture's own node each time, with a new plug-in in it. The shape is set
    // before the node receives the plug-in, and the MIDI abilities are read after that.
    PluginNode* hosted (int outputChannels, bool makesMidi)
    {
        auto plugin = engine.createPlugin (ShapePlugin::xmlTypeName);
        auto& shape = dynamic_cast<ShapePlugin&> (*plugin);
        shape.outputs = outputChannels;
        shape.midiOut = makesMidi;
        node.setPlugin (plugin);
        node.updateMidiCapabilities();
        return &node;
    }

    NodeEngine engine;
    PluginNode node;
};

TEST_F (PluginBoxes, OutputPairsAddPortsAndHeight)
{
    struct Case { int channels; int outputs; int height; };
    // Ports are the main pair, MIDI out, then one per extra pair: 6 channels are 3 pairs, so 1 + 1
    // + 2 = 4. Heights fit 18 per port plus 18, at least 90, so 6 ports give 126.
    for (const auto c : { Case { 6, 4, 90 }, Case { 10, 6, 126 }, Case { 2, 2, 90 } })
    {
        SCOPED_TRACE (c.channels);
        PluginNodeComponent box (hosted (c.channels, true));
        box.refreshSummary();
        EXPECT_EQ (box.getNumOutputs(), c.outputs);
        EXPECT_EQ (box.getHeight(), c.height);
        EXPECT_EQ (box.getOutputPortColour (1), ThemePalette::getMidiPortColour()) << "MIDI out";
        // The last port is an audio pair when there are extra pairs; with only two ports it is
        // MIDI out itself.
        EXPECT_EQ (box.getOutputPortColour (c.outputs - 1), c.outputs > 2 ? ThemePalette::getAudioPortColour()
                                                                           : ThemePalette::getMidiPortColour());
    }
}

TEST_F (PluginBoxes, ADroppedPairStillCabledStaysHollowAndSaysWhy)
{
    auto* n = hosted (8, true); // main, MIDI out, three extra pairs
    Pattern listener;
    // Port 4 follows main (0), MIDI out (1) and the extra pairs on 2 and 3, so it carries channels
    // 7 and 8.
    n->addOutputConnection ({ n->getId(), listener.getId(), 4, 0 }); // the third extra pair
    PluginNodeComponent box (n);
    box.refreshSummary();
    ASSERT_EQ (box.getNumOutputs(), 5);
    EXPECT_TRUE (box.isOutputPortAvailable (4));

    // Four channels leave port 2 as the only extra pair. Port 4 stays for its cable, and port 3
    // stays with it although nothing is cabled there, so that port 4 keeps its number.
    dynamic_cast<ShapePlugin&> (*n->getPlugin()).outputs = 4; // now one extra pair
    box.refreshSummary();
    EXPECT_EQ (box.getNumOutputs(), 5) << "the cabled port stays";
    EXPECT_TRUE (box.isOutputPortAvailable (2));
    EXPECT_FALSE (box.isOutputPortAvailable (3));
    EXPECT_FALSE (box.isOutputPortAvailable (4));
    const auto tip = box.tooltipFor (-1, 4);
    EXPECT_TRUE (tip.startsWith (n->name + " - Out 7/8")) << tip;
    EXPECT_TRUE (tip.endsWith ("  (not offered right now - the plugin's outputs changed. The patch is kept and reconnects if the pair returns.)")) << tip;
    EXPECT_FALSE (box.tooltipFor (-1, 2).contains ("not offered")) << box.tooltipFor (-1, 2);

    // With the cable gone nothing holds ports 3 and 4, and the count falls back to main, MIDI out
    // and one pair.
    n->removeOutputConnection (listener.getId(), 4, 0);
    box.refreshSummary();
    EXPECT_EQ (box.getNumOutputs(), 3) << "without the cable the port goes";
}

TEST_F (PluginBoxes, EffectInputsFollowSidechainAndMidiAbilities)
{
    auto plugin = engine.createPlugin (ShapePlugin::xmlTypeName);
    auto& shape = dynamic_cast<ShapePlugin&> (*plugin);
    shape.sidechain = true;
    shape.midiIn = true;
    node.effect = true;
    node.setPlugin (plugin);
    node.updateMidiCapabilities();
    PluginNodeComponent box (&node);
    EXPECT_EQ (box.getNumInputs(), 3);
    node.midiEffect = true;
    // The count is read from the node on each call, so switching to a MIDI effect drops it from 3
    // to 1 without a refresh.
    EXPECT_EQ (box.getNumInputs(), 1);
    EXPECT_EQ (box.getAccentColour(), ThemePalette::getMidiPortColour());
}

TEST (SplitterBoxGeometry, HeightFollowsThePortCountWhilePlaying)
{
    MidiSplitterNode splitter;
    splitter.setNumPorts (2);
    MidiSplitterNodeComponent box (&splitter);
    box.setTopLeftPosition (40, 50);
    struct Case { int ports; int height; };
    // Heights fit 24 per port plus 20, at least 90: 4 ports give 116, 8 give 212, and 2 would give
    // 68 and is raised to 90.
    for (const auto c : { Case { 2, 90 }, Case { 4, 116 }, Case { 8, 212 } })
    {
        splitter.setNumPorts (c.ports);
        box.refreshSummary();
        EXPECT_EQ (box.getWidth(), 150);
        EXPECT_EQ (box.getHeight(), c.height) << c.ports;
        EXPECT_EQ (box.getNumOutputs(), c.ports);
        EXPECT_EQ (box.getPosition(), juce::Point<int> (40, 50)) << "the box keeps its place";
    }
}

TEST (SourceBoxGeometry, LanesRoutedApartGiveOnePortPerLane)
{
    Pattern pattern;
    PatternNodeComponent patternBox (&pattern);
    EXPECT_EQ (patternBox.getNumOutputs(), 1);
    // Changing the routing of the state in use is enough: the box reads it when asked and goes
    // from 1 port to 4 with no refresh.
    pattern.states[0].outputRouting = 1;
    EXPECT_EQ (patternBox.getNumOutputs(), 4);
    EXPECT_EQ (patternBox.getWidth(), 160);
    EXPECT_EQ (patternBox.getHeight(), 110);

    Rhythm rhythm;
    RhythmNodeComponent rhythmBox (&rhythm);
    rhythm.states[0].outputRouting = 1;
    EXPECT_EQ (rhythmBox.getNumOutputs(), 8);
    // Ports divide the height evenly, with a gap at each end: the last of 8 sits at 8 / 9 of 150,
    // about 133.3.
    EXPECT_FLOAT_EQ (rhythmBox.getOutputPortPosition (7).y, 150.0f * 8.0f / 9.0f);

    StyleLearner learner;
    TransformerNodeComponent learnerBox (&learner);
    EXPECT_EQ (learnerBox.getNumInputs(), 2);
}

TEST (NodeBoxFactory, EachTypeGetsItsOwnBox)
{
    Pattern pattern;
    MixerNode mixer;
    MidiSplitterNode splitter;
    // The factory's result is a temporary owner that lives to the end of the statement, so the
    // cast looks at a box that still exists.
    EXPECT_NE (dynamic_cast<PatternNodeComponent*> (makeNodeBox (&pattern, nullptr).get()), nullptr);
    EXPECT_NE (dynamic_cast<MixerNodeComponent*> (makeNodeBox (&mixer, nullptr).get()), nullptr);
    EXPECT_NE (dynamic_cast<MidiSplitterNodeComponent*> (makeNodeBox (&splitter, nullptr).get()), nullptr);
}

} // namespace orvel::test::nodeBoxGeometryTest
