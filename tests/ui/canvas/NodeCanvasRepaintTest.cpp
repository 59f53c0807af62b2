// What the canvas asks to repaint when one box is dragged a step: that box's old and new place
// and the cables at it, never the whole canvas nor the cables elsewhere.

#include "ui/canvas/CanvasTestSupport.h"

#include "support/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvel::test
{
namespace
{

/** A grid of boxes in a canvas of 1600 x 1000 (no window: what is repainted is what the canvas
    reports), each box starting a cable to the next one and one to the box below it. */
struct CanvasGrid
{
    static constexpr int columns = 8, rows = 5;

    CanvasGrid()
    {
        canvas.setLookAndFeel (&lookAndFeel);
        canvas.setBounds (0, 0, 1600, 1000);
        canvas.setVisible (true);
        addGridOfBoxes (canvas, nodes, columns, rows, { 200.0f, 160.0f }, false);
        canvas.fitAll();
    }

    ~CanvasGrid()
    {
        canvas.setCachedComponentImage (nullptr);
        canvas.clear();
        canvas.setLookAndFeel (nullptr);
    }

    NodeComponent* box (int i) const { return canvas.findComponentForNode (nodes[(size_t) i].get()); }

    /** The box's and its cables' places on the canvas, in canvas pixels. The box's is grown by
        a few pixels: the framework repaints a moved box once more between its new position and
        its new scale, within a pixel or two of its place for a drag step. */
    juce::RectangleList<int> placesOf (const NodeComponent* moved) const
    {
        juce::RectangleList<int> places (moved->getBoundsInParent().expanded (4));
        for (const auto& c : canvas.getCables())
            if (c->getSourceBox() == moved || c->getDestinationBox() == moved)
                places.add (c->getBounds());
        return places;
    }

    OrvelLookAndFeel lookAndFeel;
    NodeCanvas canvas { nullptr, nullptr };
    std::vector<std::unique_ptr<CanvasTestNode>> nodes;
};

TEST (NodeCanvasRepaint, ADragStepRepaintsOnlyTheBoxAndItsCables)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* what;
        int box;
        juce::Point<int> step;
    };
    const Case cases[] = {
        { "a box inside the grid, with four cables", 19, { 3, 1 } },
        { "a corner box, with two cables", 0, { -4, 2 } },
        { "the last box, with cables in only", CanvasGrid::columns * CanvasGrid::rows - 1, { 0, -5 } },
        { "a fast drag step, across other cables", 12, { 8, -6 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CanvasGrid grid;
        auto* moved = grid.box (c.box);
        ASSERT_NE (moved, nullptr);
        const auto before = grid.placesOf (moved);
        const auto unrelatedPlaces = [&grid, moved]
        {
            std::vector<juce::Rectangle<int>> places;
            for (const auto& cable : grid.canvas.getCables())
                if (cable->getSourceBox() != moved && cable->getDestinationBox() != moved)
                    places.push_back (cable->getBounds());
            return places;
        };
        const auto unrelatedBefore = unrelatedPlaces();
        ASSERT_FALSE (unrelatedBefore.empty());

        auto* recorder = new RepaintRecorder (grid.canvas);
        grid.canvas.setCachedComponentImage (recorder);
        recorder->areas.clear(); // taking the recorder repaints the canvas once
        moved->setTopLeftPosition (moved->getPosition() + c.step);
        grid.canvas.nodeMoved (moved);

        auto allowed = before;
        allowed.add (grid.placesOf (moved));
        ASSERT_FALSE (recorder->areas.isEmpty()) << "the move is repainted";
        EXPECT_TRUE (recorder->areas.containsRectangle (moved->getBoundsInParent()))
            << "the box's new place is repainted";
        for (const auto& area : recorder->areas)
            EXPECT_TRUE (allowed.containsRectangle (area))
                << "repainted " << area.toString() << ", outside the box and its cables";

        EXPECT_EQ (unrelatedPlaces(), unrelatedBefore) << "the cables elsewhere keep their places";
        const auto canvasArea = (double) grid.canvas.getWidth() * grid.canvas.getHeight();
        double repainted = 0.0;
        for (const auto& area : recorder->areas)
            repainted += (double) area.getWidth() * area.getHeight();
        EXPECT_LT (repainted, 0.25 * canvasArea) << "a small part of the canvas is repainted";
    }
}

} // namespace
} // namespace orvel::test
