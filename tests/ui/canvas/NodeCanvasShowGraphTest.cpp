/*
 * Hands a whole list of nodes to the canvas and checks which boxes and cables come out of it. The
 * connections are stored in the nodes beforehand, and showGraph reads them, skips what it cannot
 * show and returns the number of cables made. The view set before the call has to survive it, and
 * a second call has to give the same result.
 */
#include "ui/canvas/CanvasTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeCanvasShowGraphTest
{

namespace
{
// Stores the same connection at both ends, as an output of the source and an input of the target.
void wire (CompositionNode& source, int sourcePort, CompositionNode& target, int targetPort)
{
    const NodeConnection c { source.getId(), target.getId(), sourcePort, targetPort };
    source.addOutputConnection (c);
    target.addInputConnection (c);
}
} // namespace

TEST (NodeCanvasShowGraph, ShowsEveryBoxableNodeAndValidConnectionAndSkipsTheRest)
{
    std::vector<std::unique_ptr<CompositionNode>> nodes;
    for (const auto& [type, name] : std::vector<std::pair<int, const char*>> { { 0, "Lead" }, { 4, "Synth" }, { 5, "Mixer" }, { 2, "Playhead" } })
        nodes.push_back (std::make_unique<CanvasTestNode> (type, name));
    // These refer to the nodes themselves and not to the vector's slots, so they stay valid when
    // the vector grows below.
    auto& lead = *nodes[0];
    auto& synth = *nodes[1];
    auto& mixer = *nodes[2];
    auto& playhead = *nodes[3];
    CanvasTestNode outsider (21, "Gone");

    wire (lead, 0, synth, 0);
    wire (synth, 0, mixer, 3);
    wire (lead, 1, playhead, 0);        // the target has no box
    wire (lead, 0, outsider, 0);        // the target is not in the graph
    wire (synth, 70000, mixer, 1);      // a port no box could show
    nodes.push_back (nullptr);

    NodeCanvas canvas (nullptr, nullptr);
    canvas.setBounds (0, 0, 1600, 1000);
    canvas.setViewState ({ 40.0f, 20.0f }, 0.5f);
    // Of the five connections only Lead to Synth and Synth to Mixer count.
    EXPECT_EQ (canvas.showGraph (nodes), 2);

    // Five entries give three boxes: the Playhead and the null entry get none.
    EXPECT_EQ (canvas.getNodeBoxes().size(), 3u);
    ASSERT_EQ (canvas.getCables().size(), 2u);
    const auto& second = *canvas.getCables()[1];
    EXPECT_EQ (second.getSourceBox(), canvas.findComponentForNode (&synth));
    EXPECT_EQ (second.getDestinationBox(), canvas.findComponentForNode (&mixer));
    EXPECT_EQ (second.getDestinationPort(), 3);
    EXPECT_FLOAT_EQ (canvas.getZoom(), 0.5f) << "the view is kept";
    EXPECT_EQ (canvas.getPan(), juce::Point<float> (40.0f, 20.0f));

    // Showing the graph again replaces what was there rather than adding to it.
    EXPECT_EQ (canvas.showGraph (nodes), 2);
    EXPECT_EQ (canvas.getNodeBoxes().size(), 3u);
    EXPECT_EQ (canvas.getCables().size(), 2u);
    canvas.clear();
}

} // namespace orvel::test::nodeCanvasShowGraphTest
