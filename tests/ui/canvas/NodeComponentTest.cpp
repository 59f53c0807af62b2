/*
 * Checks how a node box places its ports, finds the port under a point, words its labels and
 * badge, and paints its header. Boxes are built directly on a node or on none, with fixed port
 * counts where positions must be worked out by hand. Only the picking test puts a box on a canvas,
 * because the reach of a port depends on the zoom. The last test renders boxes to images and
 * compares pixels, first measuring where the badge is and then judging the title against it.
 */
#include "ui/canvas/CanvasTestSupport.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeComponentTest
{

namespace
{
/** A base box with chosen port counts, as a kind's box would report them. */
class CountedBox : public NodeComponent
{
public:
    CountedBox (CompositionNode* n, int ins, int outs) : NodeComponent (n), inputs (ins), outputs (outs) {}
    // The base class asks these overrides when it spaces, picks and labels ports, so a test can
    // choose any count without a node of that kind.
    int getNumInputs() const override { return inputs; }
    int getNumOutputs() const override { return outputs; }

private:
    int inputs, outputs;
};
} // namespace

// A box is 140 by 100, ports sit 6 px in from its sides, and n ports divide the height into n + 1
// equal parts: one port is at 50, three are at 25, 50 and 75.
TEST (NodeComponentGeometry, PortsSitOnTheSidesSpreadEvenly)
{
    NodeComponent single (nullptr);
    EXPECT_EQ (single.getInputPortPosition (0), juce::Point<float> (6.0f, 50.0f));
    EXPECT_EQ (single.getOutputPortPosition (0), juce::Point<float> (134.0f, 50.0f));

    CountedBox three (nullptr, 1, 3);
    EXPECT_FLOAT_EQ (three.getOutputPortPosition (0).y, 25.0f);
    EXPECT_FLOAT_EQ (three.getOutputPortPosition (1).y, 50.0f);
    EXPECT_FLOAT_EQ (three.getOutputPortPosition (2).y, 75.0f);
}

TEST (NodeComponentGeometry, PickThresholdFollowsTheCanvasZoomAndTiesGoToTheLowerPort)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setBounds (0, 0, 1600, 1000);
    CanvasTestNode node (21, "Picker", 10.0f, 10.0f);
    canvas.addNode (&node);
    auto* box = canvas.findComponentForNode (&node);
    ASSERT_NE (box, nullptr);

    struct Case { float zoom; float threshold; };
    // Below zoom 1 the reach is 11 divided by the zoom, so it stays 11 px on screen: 11 / 0.25 is
    // 44. Above zoom 1 it does not shrink under 11 box pixels.
    for (const auto c : { Case { 0.25f, 44.0f }, Case { 0.5f, 22.0f }, Case { 1.0f, 11.0f }, Case { 2.0f, 11.0f } })
    {
        canvas.setZoom (c.zoom, {});
        EXPECT_FLOAT_EQ (box->getPortPickThreshold(), c.threshold) << c.zoom;
        const auto port = box->getInputPortPosition (0);
        // Half a pixel inside the reach hits and half a pixel outside misses, which pins the limit
        // from both sides.
        EXPECT_EQ (box->findPortAt (true, port + juce::Point<float> (c.threshold - 0.5f, 0.0f)), 0) << c.zoom;
        EXPECT_EQ (box->findPortAt (true, port + juce::Point<float> (c.threshold + 0.5f, 0.0f)), -1) << c.zoom;
    }
    EXPECT_FLOAT_EQ (NodeComponent (nullptr).getPortPickThreshold(), 11.0f) << "no canvas counts as zoom 1";

    // Two ports sit at 33.3 and 66.7, so the midpoint is 16.7 px from each.
    CountedBox two (nullptr, 1, 2);
    const auto between = (two.getOutputPortPosition (0) + two.getOutputPortPosition (1)) * 0.5f;
    EXPECT_EQ (two.findPortAt (false, between), -1) << "16.7 px away: outside 11";
    CountedBox four (nullptr, 1, 4); // ports 20 px apart: the midpoint is 10 px from both
    const auto middle = (four.getOutputPortPosition (1) + four.getOutputPortPosition (2)) * 0.5f;
    EXPECT_EQ (four.findPortAt (false, middle), 1);
    // The node is declared after the canvas and is destroyed first, so the canvas must let go of
    // it here.
    canvas.clear();
}

TEST (NodeComponentLabels, PortLabelsNameKindsNumbersAndMixerChannels)
{
    CanvasTestNode notes (21, "Split");
    notes.inputKind = 0;
    notes.outputKind = 1;
    // Two inputs get numbers to tell them apart, while the single output goes without.
    CountedBox twoIn (&notes, 2, 1);
    EXPECT_EQ (twoIn.getPortLabel (true, 0), "MIDI in 1");
    EXPECT_EQ (twoIn.getPortLabel (true, 1), "MIDI in 2");
    EXPECT_EQ (twoIn.getPortLabel (false, 0), "Audio out");

    MixerNode mixer;
    // The labels below rest on eight channels: ports 0 to 7 are channels, which makes port 8 the
    // first bus return.
    ASSERT_EQ (mixer.channelCount, 8);
    NodeComponent mixerBox (&mixer);
    EXPECT_EQ (mixerBox.getPortLabel (true, 0), "Audio in / channel 1");
    EXPECT_EQ (mixerBox.getPortLabel (true, 8), "Bus 1 return");
    EXPECT_EQ (mixerBox.getPortLabel (false, 1), "Bus 2 send");

    NodeComponent empty (nullptr);
    EXPECT_TRUE (empty.getPortLabel (true, 0).isEmpty());
    EXPECT_TRUE (empty.getTooltip().isEmpty());
}

TEST (NodeComponentLabels, OutputBadgeShowsThePairAndRoutedExtraPairs)
{
    CanvasTestNode plain (21, "Plain");
    NodeComponent plainBox (&plain);
    EXPECT_TRUE (plainBox.getOutputBadgeText().isEmpty()) << "bus 0 is the main mix";
    plain.outputBus = 3;
    // Bus n carries channels 2n + 1 and 2n + 2, so bus 3 reads 7/8 and bus 1 reads 3/4.
    EXPECT_EQ (plainBox.getOutputBadgeText(), "7/8");

    PluginNode plugin;
    // The extra pair is routed by adding it to a saved state and restoring that state.
    auto tree = plugin.saveState();
    juce::ValueTree pairs ("PairOutputs");
    juce::ValueTree pair ("Pair");
    pair.setProperty ("pair", 1, nullptr);
    pair.setProperty ("bus", 2, nullptr);
    pairs.appendChild (pair, nullptr);
    tree.appendChild (pairs, nullptr);
    plugin.restoreState (tree);
    ASSERT_TRUE (plugin.hasRoutedExtraPairs());
    // Set after restoreState(), so the badge shows this bus whatever the restored state held. The
    // plus sign only says that further pairs are routed; their bus is not named.
    plugin.outputBus = 1;
    NodeComponent pluginBox (&plugin);
    EXPECT_EQ (pluginBox.getOutputBadgeText(), "3/4+");
}

TEST (NodeComponentLabels, AVeryLongNameIsShortenedAndLeavesTheBadgeAlone)
{
    OrvelLookAndFeel lookAndFeel;
    // Node and box live only for the call, and the returned image is all that is kept. Equal
    // settings therefore give images that differ only in the name or bus passed in.
    const auto render = [&lookAndFeel] (const juce::String& name, int bus)
    {
        CanvasTestNode node (21, name);
        node.outputBus = bus;
        NodeComponent box (&node);
        box.setLookAndFeel (&lookAndFeel);
        auto image = renderComponent (box);
        box.setLookAndFeel (nullptr);
        return image;
    };
    const auto shortName = render ("Arp", 3);
    // Forty repeats of 20 characters make 800, far more than a 140 px header can show.
    const auto longName = render (juce::String::repeatedString ("Overdriven arpeggio ", 40), 3);

    // Where the "7/8" badge sits is measured, not assumed: the header columns that change when
    // the same short-named box loses its badge.
    const auto noBadge = render ("Arp", 0);
    // Starts as an empty range, so the first differing pixel sets both ends. If none differs,
    // badgeRight stays at -1 and the assertion after the loop fails.
    int badgeLeft = 140, badgeRight = -1;
    for (int y = 2; y < 26; ++y)
        for (int x = 0; x < 140; ++x)
            if (shortName.getPixelAt (x, y) != noBadge.getPixelAt (x, y))
            {
                badgeLeft = std::min (badgeLeft, x);
                badgeRight = std::max (badgeRight, x);
            }
    ASSERT_GT (badgeRight, badgeLeft) << "the badge is drawn";
    EXPECT_GT (badgeLeft, 60) << "the badge sits at the right end of the header";

    // The long title differs from the short one only left of the badge, with a gap before it ...
    int titleRight = -1, differences = 0;
    for (int y = 2; y < 26; ++y)
        for (int x = 0; x < 140; ++x)
            if (shortName.getPixelAt (x, y) != longName.getPixelAt (x, y))
            {
                titleRight = std::max (titleRight, x);
                ++differences;
            }
    EXPECT_GT (differences, 20) << "the header shows the other title";
    // Together with the lower limit below this leaves a narrow band: for a badge starting at
    // column 110 the title must end between columns 91 and 107.
    EXPECT_LT (titleRight, badgeLeft - 2) << "the long title runs into the badge";
    // ... and it is shortened to the room it has, not cut off far before it.
    EXPECT_GT (titleRight, badgeLeft - 20);

    // Nothing below the header changes.
    for (int y = 27; y < 100; ++y)
        for (int x = 0; x < 140; ++x)
            ASSERT_EQ (shortName.getPixelAt (x, y), longName.getPixelAt (x, y)) << x << ", " << y;
}

} // namespace orvel::test::nodeComponentTest
