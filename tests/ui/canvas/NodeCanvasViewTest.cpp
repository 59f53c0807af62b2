/*
 * Checks the canvas's view arithmetic, its handling of odd input and its timed effects without
 * opening a window. Most tests set a known pan and zoom, make one call, and compare the view, the
 * box positions or the reports sent through onViewChanged. Time is passed in by the tests, as a
 * frame time for animations and as a replaceable clock for the toast, so fades and timeouts run
 * without waiting. The canvas works with raw node pointers, so nodes have to stay alive until it
 * has been cleared.
 */
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include "composition/nodes/GroupNode.h"
#include "ui/framework/Announce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::nodeCanvasViewTest
{

namespace
{
/** A canvas of 1600 x 1000 that is not on screen: view maths need no window. */
struct OffscreenCanvas
{
    OffscreenCanvas() { canvas.setBounds (0, 0, 1600, 1000); }
    // The nodes are declared after the canvas and therefore destroyed before it. Clearing here
    // removes the boxes while their nodes still exist.
    ~OffscreenCanvas() { canvas.clear(); }

    // Keeps ownership of the node here and gives the canvas a plain pointer. The node is kept even
    // when its type gets no box, and the returned reference stays valid as more are added.
    CanvasTestNode& add (int type, const juce::String& name, float x, float y)
    {
        nodes.push_back (std::make_unique<CanvasTestNode> (type, name, x, y));
        canvas.addNode (nodes.back().get());
        return *nodes.back();
    }

    /** The canvas point under a component point. */
    juce::Point<float> under (juce::Point<float> p) const { return canvas.viewToCanvas (p); }

    NodeCanvas canvas { nullptr, nullptr };
    std::vector<std::unique_ptr<CanvasTestNode>> nodes;
};
} // namespace

TEST (NodeCanvasView, SetZoomClampsIgnoresTinyStepsAndKeepsTheAnchoredPoint)
{
    struct Case { float request; float expectedZoom; };
    // A step from 1 to 1.0005 is too small to act on, and requests outside 0.25 to 4 are clamped
    // to the nearer limit.
    const Case cases[] = { { 1.0005f, 1.0f }, { 10.0f, 4.0f }, { 0.1f, 0.25f }, { 2.0f, 2.0f } };

    for (const auto& c : cases)
    {
        OffscreenCanvas v;
        v.canvas.setViewState ({ 37.0f, -12.0f }, 1.0f);
        const juce::Point<float> anchor (420.0f, 310.0f);
        // Zooming about an anchor must change the pan so that the same canvas point stays under
        // the same component point, also when the zoom was clamped.
        const auto pointBefore = v.under (anchor);
        const auto panBefore = v.canvas.getPan();

        v.canvas.setZoom (c.request, anchor);

        EXPECT_FLOAT_EQ (v.canvas.getZoom(), c.expectedZoom) << c.request;
        const auto pointAfter = v.under (anchor);
        EXPECT_NEAR (pointAfter.x, pointBefore.x, 1.0e-3f) << c.request;
        EXPECT_NEAR (pointAfter.y, pointBefore.y, 1.0e-3f) << c.request;
        if (c.expectedZoom == 1.0f)
        {
            EXPECT_EQ (v.canvas.getPan(), panBefore) << "an ignored step leaves the pan alone";
        }
    }
}

TEST (NodeCanvasView, FitAllCentresOneBoxAtFullSizeAndResetsWithoutBoxes)
{
    OffscreenCanvas v;
    // Starts from a view that is neither the default nor a fitting one, so a fitAll that did
    // nothing would be noticed.
    v.canvas.setViewState ({ 55.0f, 66.0f }, 2.0f);
    v.canvas.fitAll();
    EXPECT_FLOAT_EQ (v.canvas.getZoom(), 1.0f);
    EXPECT_EQ (v.canvas.getPan(), juce::Point<float>());

    v.add (21, "Solo", 300.0f, 200.0f);
    v.canvas.setViewState ({ 55.0f, 66.0f }, 2.0f);
    v.canvas.fitAll();
    EXPECT_FLOAT_EQ (v.canvas.getZoom(), 1.0f) << "fitting never zooms in beyond 100 %";
    auto* box = v.canvas.findComponentForNode (v.nodes[0].get());
    ASSERT_NE (box, nullptr);
    // The box covers (300, 200) to (440, 300), so its middle, canvas point (370, 250), has to land
    // on the middle of the component.
    EXPECT_EQ (box->getBounds().getCentre(), juce::Point<int> (800, 500)) << "140 x 100 box centred in 1600 x 1000";
}

// Fitting stops where box titles (13 px) would draw smaller than 8 px: a wider layout is
// centred at that zoom and the rest is a scroll away; a layout that fits larger keeps its zoom.
TEST (NodeCanvasView, FitAllKeepsBoxTitlesReadableAndCentresWhatIsWider)
{
    struct Case
    {
        const char* what;
        float farX, farY;
        // Zero means that the layout fits above the readable limit, and the expected zoom is then
        // computed from the spans.
        float expectedZoom;
    };
    // Two boxes, one at the origin: the span is far + the box's size.
    const Case cases[] = {
        { "fits at 98 %", 1060.0f, 400.0f, 0.0f },
        { "would need 55 %", 2000.0f, 500.0f, NodeCanvas::readableFitZoom },
        { "would need 20 %", 8000.0f, 300.0f, NodeCanvas::readableFitZoom },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OffscreenCanvas v;
        v.add (21, "Near", 0.0f, 0.0f);
        v.add (21, "Far", c.farX, c.farY);
        const auto* box = v.canvas.findComponentForNode (v.nodes[1].get());
        ASSERT_NE (box, nullptr);
        const float spanX = c.farX + (float) box->getWidth(), spanY = c.farY + (float) box->getHeight();
        // Fits the layout into the canvas less 120 px each way, then takes 80 % of that. For the
        // first case the spans are 1060 + 140 = 1200 and 400 + 100 = 500, so the width decides:
        // 1480 / 1200 * 0.8 is about 0.987.
        const float fitting = std::min (1480.0f / spanX, 880.0f / spanY) * 0.8f;
        v.canvas.fitAll();
        EXPECT_FLOAT_EQ (v.canvas.getZoom(), c.expectedZoom > 0.0f ? c.expectedZoom : fitting);
        // A 13 px title needs a zoom of about 0.615 to reach 8 px; the small allowance covers
        // float rounding.
        EXPECT_GE (v.canvas.getZoom() * 13.0f, 8.0f - 1.0e-4f) << "titles draw at 8 px or more";
        // The middle of the layout is in the middle of the canvas.
        const auto middle = v.under ({ 800.0f, 500.0f });
        // The layout starts at the origin, so its middle is half the span, for example 1070 across
        // when the far box is at 2000.
        EXPECT_NEAR (middle.x, spanX * 0.5f, 0.01f);
        EXPECT_NEAR (middle.y, spanY * 0.5f, 0.01f);
    }
}

TEST (NodeCanvasView, FitSelectionWithNothingSelectedChangesNothing)
{
    OffscreenCanvas v;
    v.add (21, "A", 0.0f, 0.0f);
    v.add (21, "B", 900.0f, 700.0f);
    v.canvas.setViewState ({ 12.5f, -40.0f }, 1.5f);
    int reports = 0;
    // Counts reports, so that a call that leaves the view alone but still reports a change is
    // caught as well.
    v.canvas.onViewChanged = [&reports] (juce::Point<float>, float) { ++reports; };

    v.canvas.fitSelection();

    EXPECT_FLOAT_EQ (v.canvas.getZoom(), 1.5f);
    EXPECT_EQ (v.canvas.getPan(), juce::Point<float> (12.5f, -40.0f));
    EXPECT_EQ (reports, 0);

    v.canvas.addToSelection (v.canvas.findComponentForNode (v.nodes[1].get()));
    v.canvas.fitSelection();
    EXPECT_FLOAT_EQ (v.canvas.getZoom(), 1.0f);
    EXPECT_EQ (reports, 1);
}

// Positions near the float limit or not a number must not break fitting. From -3.0e38 to 3.0e38 is
// 6.0e38, beyond the largest float, so a span can become infinite. The zoom then falls to the
// overall minimum of 0.25, below the limit that keeps titles readable.
TEST (NodeCanvasView, HugeRestoredPositionsFitAtTheSmallestZoomWithSaturatedBoxes)
{
    OffscreenCanvas v;
    v.add (21, "Near", 0.0f, 0.0f);
    v.add (21, "Far", 3.0e38f, 3.0e38f);
    v.add (21, "Broken", std::numeric_limits<float>::quiet_NaN(), -3.0e38f);

    v.canvas.fitAll();

    EXPECT_FLOAT_EQ (v.canvas.getZoom(), 0.25f);
    for (const auto& box : v.canvas.getNodeBoxes())
    {
        // Converting a float outside the int range is undefined in C++. A bound of 1e9 is under
        // half the int maximum, which leaves room to add sizes to a position.
        EXPECT_LE (std::abs (box->getX()), 1000000000);
        EXPECT_LE (std::abs (box->getY()), 1000000000);
    }
}

TEST (NodeCanvasView, ViewsAreReportedOnlyAtTopLevelAndExitRestoresTheViewExactly)
{
    OffscreenCanvas v;
    auto group = std::make_unique<GroupNode>();
    group->name = "Group";
    v.canvas.addNode (group.get());
    auto inside = std::make_unique<CanvasTestNode> (21, "Inside", 2000.0f, 1500.0f);
    inside->groupId = group->getIdText();
    v.canvas.addNode (inside.get());
    EXPECT_FALSE (v.canvas.findComponentForNode (inside.get())->isVisible()) << "a member is hidden at top level";
    // From here on the member node is v.nodes[0], and the local pointer is empty.
    v.nodes.push_back (std::move (inside));

    std::vector<std::pair<juce::Point<float>, float>> reports;
    v.canvas.onViewChanged = [&reports] (juce::Point<float> centre, float z) { reports.emplace_back (centre, z); };

    // These values are exact in binary, so the exact comparison of the pan after leaving the group
    // is not disturbed by rounding.
    v.canvas.setViewState ({ 123.25f, -77.5f }, 1.75f);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].first, v.canvas.getViewCentre());
    EXPECT_FLOAT_EQ (reports[0].second, 1.75f);

    v.canvas.enterGroupView (group->getIdText());
    v.canvas.setZoom (3.0f, { 10.0f, 10.0f });
    v.canvas.setViewCentre ({ 500.0f, 500.0f });
    v.canvas.resetView();
    // Zooming, centring and resetting inside the group change the view there, but the count stays
    // at the one report from the top level.
    EXPECT_EQ (reports.size(), 1u) << "nothing reported inside a group";
    EXPECT_TRUE (v.canvas.findComponentForNode (v.nodes[0].get())->isVisible());
    EXPECT_FALSE (v.canvas.findComponentForNode (group.get())->isVisible());

    v.canvas.exitGroupView();
    EXPECT_FLOAT_EQ (v.canvas.getZoom(), 1.75f);
    EXPECT_EQ (v.canvas.getPan(), juce::Point<float> (123.25f, -77.5f));
    EXPECT_FALSE (v.canvas.findComponentForNode (v.nodes[0].get())->isVisible());
    EXPECT_TRUE (v.canvas.findComponentForNode (group.get())->isVisible());
    // The group is a local declared after v and is destroyed before it, so the canvas has to let
    // go of its box here and not in v's destructor.
    v.canvas.clear();
}

TEST (NodeCanvasView, SetViewStateAndCentreOnRefuseWithoutASize)
{
    NodeCanvas canvas (nullptr, nullptr);
    EXPECT_FALSE (canvas.hasBeenLaidOut()) << "the canvas's own first layout does not count";
    // With no size there is no middle to place a point at, so both calls must return false and
    // leave zoom and pan at their defaults.
    canvas.setSize (0, 0);
    EXPECT_FALSE (canvas.setViewState ({ 5.0f, 5.0f }, 2.0f));
    EXPECT_FALSE (canvas.centreOn ({ 5.0f, 5.0f }, 2.0f));
    EXPECT_FLOAT_EQ (canvas.getZoom(), 1.0f);
    EXPECT_EQ (canvas.getPan(), juce::Point<float>());

    canvas.setSize (800, 600);
    EXPECT_TRUE (canvas.hasBeenLaidOut());
    EXPECT_TRUE (canvas.centreOn ({ 100.0f, 50.0f }, 2.0f));
    EXPECT_EQ (canvas.getViewCentre(), juce::Point<float> (100.0f, 50.0f));
}

TEST (NodeCanvasView, BadNodesAreIgnoredAndUnknownTypesAnnouncedWithoutABox)
{
    juce::StringArray announced;
    // The observer refers to a local list, so it is taken off again before the test ends.
    setAnnouncementObserver ([&announced] (const juce::String& text, auto) { announced.add (text); });

    OffscreenCanvas v;
    v.canvas.addNode (nullptr);
    v.canvas.removeNode (nullptr);
    v.canvas.addConnection (nullptr, nullptr, 0, 0);
    v.add (2, "Playhead", 0.0f, 0.0f);
    v.add (99, "Stranger", 0.0f, 0.0f);
    v.add (15, "Script", 10.0f, 10.0f);
    CanvasTestNode boxless (21, "Boxless");
    v.canvas.removeNode (&boxless);
    setAnnouncementObserver ({});

    // Only the Script gets a box. The other two are announced all the same, while null nodes and
    // the removal of a node without a box cause neither a box nor an announcement.
    EXPECT_EQ (v.canvas.getNodeBoxes().size(), 1u);
    EXPECT_EQ (announced, juce::StringArray ({ "Playhead added", "Stranger added", "Script added" }));
    EXPECT_EQ (v.canvas.createAccessibilityHandler()->getDescription(), "1 node");
}

TEST (NodeCanvasView, ToastHidesOneFrameAfterItsTimeAndStopsNothingElse)
{
    OffscreenCanvas v;
    double now = 1000.0;
    // The toast's age comes from this clock and not from the frame time given to
    // advanceAnimations, so the loop below moves both on by a sixtieth of a second.
    v.canvas.millisecondClock = [&now] { return now; };

    v.canvas.showToast ("Cannot connect a node to itself", true);
    EXPECT_TRUE (v.canvas.getToastLabel().isVisible());
    EXPECT_EQ (v.canvas.getToastLabel().findColour (juce::Label::textColourId), ThemePalette::getTextColour());

    double t = 10.0;
    // The toast has to stay for every frame up to 2600 ms. The loop ends with the clock just past
    // that, and the next frame hides the toast.
    for (; now <= 1000.0 + 2600.0; now += 1000.0 / 60.0, t += 1.0 / 60.0)
    {
        v.canvas.advanceAnimations (t);
        ASSERT_TRUE (v.canvas.getToastLabel().isVisible()) << "hidden early at " << now;
    }
    v.canvas.advanceAnimations (t);
    EXPECT_FALSE (v.canvas.getToastLabel().isVisible());

    v.canvas.showToast ("Drag to an input", false);
    EXPECT_EQ (v.canvas.getToastLabel().findColour (juce::Label::textColourId), ThemePalette::getAccentColour());
    v.canvas.showToast ({}, false);
    EXPECT_FALSE (v.canvas.getToastLabel().isVisible());
}

TEST (NodeCanvasView, AFlashFadesAfterAboutTwoSecondsAndThenRequestsNoRepaint)
{
    OffscreenCanvas v;
    auto& node = v.add (21, "Flash", 10.0f, 10.0f);
    auto* box = v.canvas.findComponentForNode (&node);
    ASSERT_NE (box, nullptr);
    box->flashActivity();

    double t = 5.0;
    int frames = 0;
    // The frame limit ends the loop if the level should fail to reach zero.
    while (box->getActivityLevel() > 0.0f && frames < 1000)
    {
        t += 1.0 / 60.0;
        EXPECT_EQ (v.canvas.advanceAnimations (t), 1) << "the fading box repaints every frame";
        ++frames;
    }
    // An exponential fade does not reach zero by itself, so the level is cut off near the end. At
    // a rate of 2.1771207 per second it falls to 0.01 after about 2.115 s, or 127 frames, and the
    // tolerance allows nearly two frames either way.
    EXPECT_NEAR (frames / 60.0, 2.12, 0.03);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (v.canvas.advanceAnimations (t += 1.0 / 60.0), 0) << "dark boxes stay quiet";
}

TEST (NodeCanvasView, TheFrameStepIsClampedSoAStallDoesNotJump)
{
    OffscreenCanvas v;
    auto& node = v.add (21, "Stall", 10.0f, 10.0f);
    auto* box = v.canvas.findComponentForNode (&node);
    // Gives the canvas a previous frame time, so that the next call sees a gap of 60 s.
    v.canvas.advanceAnimations (100.0);
    box->flashActivity();
    v.canvas.advanceAnimations (160.0); // a minute-long stall counts as 0.1 s
    // A step limited to 0.1 s leaves the level at about 0.80, whereas the full 60 s would have put
    // the flash out.
    EXPECT_NEAR (box->getActivityLevel(), std::exp (-2.1771207f * 0.1f), 1.0e-5f);
}

} // namespace orvel::test::nodeCanvasViewTest
