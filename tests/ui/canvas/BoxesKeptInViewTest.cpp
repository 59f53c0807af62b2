// The view a canvas takes when its size changes, so that the boxes the old view showed whole stay
// whole and clear of the floating tool strip.

#include "ui/canvas/BoxesKeptInView.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"

#include <gtest/gtest.h>

namespace orvel::test::boxesKeptInViewTest
{
namespace
{
// Takes the strip from the canvas's own layout, so the expectations follow when its size or place
// changes.
juce::Rectangle<int> stripFor (juce::Point<int> size)
{
    return NodeCanvas::Overlays::layoutOverlays (size.x, size.y).pill;
}

// Canvas units become pixels by scaling with the zoom and then adding the pan. The pattern box at
// zoom 2 and pan (-100, 0) goes from x 200 to 300 and becomes 320 x 220.
juce::Rectangle<float> onScreen (juce::Rectangle<float> box, CanvasView v)
{
    return { box.getX() * v.zoom + v.pan.x, box.getY() * v.zoom + v.pan.y, box.getWidth() * v.zoom, box.getHeight() * v.zoom };
}

// Both strips are passed, as the strip sits elsewhere once the canvas has its new size.
CanvasView kept (const std::vector<juce::Rectangle<float>>& boxes, CanvasView view, juce::Point<int> from, juce::Point<int> to)
{
    return keepBoxesInView (boxes, view, from, stripFor (from), to, stripFor (to), NodeCanvas::minZoom);
}

/** Whole on the canvas and clear of the strip. */
::testing::AssertionResult clear (juce::Rectangle<float> shown, juce::Point<int> size)
{
    // Touching is allowed: a box flush with the canvas edge is still contained, and one that only
    // meets the strip's edge does not intersect it.
    if (! juce::Rectangle<float> (0.0f, 0.0f, (float) size.x, (float) size.y).contains (shown))
        return ::testing::AssertionFailure() << shown.toString() << " leaves the canvas";
    if (shown.intersects (stripFor (size).toFloat()))
        return ::testing::AssertionFailure() << shown.toString() << " lies under the strip";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (BoxesKeptInView, BoxesStayWholeAndClearMovingAsLittleAsTheyMust)
{
    // At home the mixer spans x 824 to 944 and y 250 to 442, so a canvas 440 high or 700 wide can
    // no longer show it whole.
    const juce::Rectangle<float> mixer (824.0f, 250.0f, 120.0f, 192.0f), pattern (200.0f, 100.0f, 160.0f, 110.0f);
    const CanvasView atHome { { 0.0f, 0.0f }, 1.0f };
    struct Case
    {
        const char* what;
        std::vector<juce::Rectangle<float>> boxes;
        CanvasView view;
        juce::Point<int> from, to;
        bool moves;
    };
    const Case cases[] = {
        { "a box that stays clear keeps its place", { pattern }, atHome, { 1024, 540 }, { 1024, 400 }, false },
        { "a box the strip would cover moves up above it", { mixer }, atHome, { 1024, 540 }, { 1024, 440 }, true },
        { "a box the docked mixer would hide comes up", { mixer }, atHome, { 1024, 540 }, { 1024, 300 }, true },
        { "a box the narrower canvas would cut moves left", { mixer }, atHome, { 1024, 540 }, { 700, 540 }, true },
        { "several boxes move together", { mixer, pattern }, atHome, { 1024, 540 }, { 1024, 420 }, true },
        { "zoomed in, the boxes keep the zoom when they fit", { pattern }, { { -100.0f, 0.0f }, 2.0f }, { 1024, 540 }, { 1024, 300 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Checks the case itself: a box that was not whole and clear in the old view is not kept
        // in view, so the expectations below would not apply to it.
        for (const auto& box : c.boxes)
            ASSERT_TRUE (clear (onScreen (box, c.view), c.from)) << "shown whole before";
        const auto view = kept (c.boxes, c.view, c.from, c.to);
        EXPECT_EQ (! (view == c.view), c.moves);
        EXPECT_FLOAT_EQ (view.zoom, c.view.zoom) << "they fit without zooming out";
        for (const auto& box : c.boxes)
            EXPECT_TRUE (clear (onScreen (box, view), c.to));
    }

    // Moved as little as it must: the box's bottom rests 8 px above the strip.
    const auto up = kept ({ mixer }, atHome, { 1024, 540 }, { 1024, 440 });
    EXPECT_FLOAT_EQ (onScreen (mixer, up).getBottom(), (float) stripFor ({ 1024, 440 }).getY() - 8.0f);
    EXPECT_FLOAT_EQ (up.pan.x, 0.0f) << "no sideways move when none is needed";
}

TEST (BoxesKeptInView, BoxesThatDoNotFitZoomOutButNeverBelowTheSmallestZoom)
{
    const juce::Rectangle<float> mixer (824.0f, 250.0f, 120.0f, 192.0f);
    // This pan shows the box from (424, 150) to (544, 342), whole on the 540 px canvas it starts
    // from.
    const CanvasView atHome { { -400.0f, -100.0f }, 1.0f };
    // A 1024 x 700 window with the mixer docked: 180 px of canvas, the strip from 128 down.
    const auto view = kept ({ mixer }, atHome, { 1024, 540 }, { 1024, 180 });
    EXPECT_LT (view.zoom, 1.0f);
    // The 128 px above the strip lose 8 px at the top and 8 at the bottom: 112 / 192 is about
    // 0.583, which makes the box 70 x 112 px.
    EXPECT_NEAR (view.zoom, (128.0f - 16.0f) / 192.0f, 1.0e-4f);
    EXPECT_TRUE (clear (onScreen (mixer, view), { 1024, 180 }));

    // The two boxes span 3100 units: 775 px at zoom 0.25, which the 1000 px canvas shows, while
    // 400 px would need a zoom below 0.13. The zoom is expected to stop at its lower limit.
    const std::vector<juce::Rectangle<float>> spread { { 0.0f, 0.0f, 100.0f, 100.0f }, { 0.0f, 3000.0f, 100.0f, 100.0f } };
    const CanvasView far { { 100.0f, 20.0f }, 0.25f };
    const auto least = kept (spread, far, { 1600, 1000 }, { 1600, 400 });
    EXPECT_FLOAT_EQ (least.zoom, NodeCanvas::minZoom);
}

TEST (BoxesKeptInView, NothingMovesForBoxesOutOfViewOrACanvasWithoutRoom)
{
    const juce::Rectangle<float> box (824.0f, 250.0f, 120.0f, 192.0f);
    const CanvasView view { {}, 1.0f };
    struct Case
    {
        const char* what;
        CanvasView view;
        juce::Point<int> from, to;
    };
    // In the first two cases the old view did not show the box whole: a pan of 240 down puts its
    // bottom at 682 on a 540 px canvas, and a pan of 200 right puts its right edge at 1144 on one
    // 1024 px wide.
    const Case cases[] = {
        { "a box already under the strip", { { 0.0f, 240.0f }, 1.0f }, { 1024, 540 }, { 1024, 400 } },
        { "a box partly off the canvas", { { 200.0f, 0.0f }, 1.0f }, { 1024, 540 }, { 1024, 400 } },
        { "a canvas with no height left (the mastering editor takes it)", view, { 1024, 540 }, { 1024, 0 } },
        { "a canvas that grows", view, { 1024, 540 }, { 1280, 640 } },
        { "a canvas that was never laid out", view, { 0, 0 }, { 1024, 540 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (kept ({ box }, c.view, c.from, c.to), c.view);
    }
    // With no boxes there is nothing to keep, so even a canvas shrinking to 200 px leaves the view
    // alone.
    EXPECT_EQ (kept ({}, view, { 1024, 540 }, { 1024, 200 }), view) << "no boxes";
}

} // namespace orvel::test::boxesKeptInViewTest
