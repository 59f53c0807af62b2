// The canvas's overview map: how canvas space is mapped onto it, and a press or drag on it
// centring the view, through synthesized input.

#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/boxes/BoxTestSupport.h"

namespace orvel::test::minimapOverlayTest
{

// The expected values below are rounded to two decimals, which this allows for.
constexpr float mapTolerance = 0.01f;

void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), mapTolerance) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), mapTolerance) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), mapTolerance) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), mapTolerance) << what;
}

TEST (MinimapOverlay, AnEmptyCanvasMapsTheDefaultWorldWithoutMargin)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setSize (1000, 600);
    const auto m = canvas.getMinimap().computeMapping();
    expectRect (m.world, { 0.0f, 0.0f, 1000.0f, 600.0f }, "world");
    // The width decides the scale: 188 px for 1000 units gives 0.188, and the 600 units of height
    // then take 112.8 px. With no nodes the view fills the whole world, so both have the same
    // rectangle on the map.
    EXPECT_NEAR (m.scale, 0.188f, 1e-5f);
    EXPECT_NEAR (m.offset.x, 6.0f, mapTolerance);
    EXPECT_NEAR (m.offset.y, 13.6f, mapTolerance);
    expectRect (m.viewport, { 6.0f, 13.6f, 188.0f, 112.8f }, "viewport");
}

TEST (MinimapOverlay, OneNodeAndTheViewAreMappedWithATenPercentMargin)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setSize (1000, 600);
    CanvasTestNode node (15, "Lead", 100.0f, 150.0f); // a box of the base size
    canvas.addNode (&node);
    auto* box = canvas.findComponentForNode (&node);
    ASSERT_EQ (box->getWidth(), 140);
    ASSERT_EQ (box->getHeight(), 100);

    const auto m = canvas.getMinimap().computeMapping();
    // The box lies inside the view, so the world is the 1000 x 600 view widened by 100 units on
    // the left and right and by 60 above and below; 188 / 1200 then gives the scale.
    expectRect (m.world, { -100.0f, -60.0f, 1200.0f, 720.0f }, "world");
    EXPECT_NEAR (m.scale, 0.15667f, 1e-5f);
    EXPECT_NEAR (m.offset.x, 6.0f, mapTolerance);
    EXPECT_NEAR (m.offset.y, 13.6f, mapTolerance);
    // The world's corner is subtracted before scaling: 6 + (100 + 100) * 0.15667 = 37.33 across
    // and 13.6 + (150 + 60) * 0.15667 = 46.5 down.
    const auto boxOnMap = m.toMap ({ 100.0f, 150.0f });
    EXPECT_NEAR (boxOnMap.x, 37.33f, mapTolerance);
    EXPECT_NEAR (boxOnMap.y, 46.5f, mapTolerance);
    EXPECT_NEAR (140.0f * m.scale, 21.93f, mapTolerance);
    expectRect (m.viewport, { 21.67f, 23.0f, 156.67f, 94.0f }, "viewport");

    // A node far outside the view widens the world to hold both.
    CanvasTestNode far (0, "Far", 5000.0f, -2000.0f);
    canvas.addNode (&far);
    const auto wide = canvas.getMinimap().computeMapping();
    EXPECT_TRUE (wide.world.contains (juce::Rectangle<float> (5000.0f, -2000.0f, 140.0f, 100.0f)));
    EXPECT_TRUE (wide.world.contains (juce::Rectangle<float> (0.0f, 0.0f, 1000.0f, 600.0f)));
    canvas.clear();
}

TEST (MinimapOverlay, APressCentresTheViewAndTheDragKeepsThePressMapping)
{
    ASSERT_TRUE (displayAvailable());
    ShownCanvas s;
    // The same canvas size and node as in the test before, so its scale of 0.15667 and its offsets
    // hold here as well.
    s.canvas.setSize (1000, 600);
    s.addNode (15, "Lead", 100.0f, 150.0f);
    auto& map = s.canvas.getMinimap();
    // Taken before the press, which moves the view and with it the mapping.
    const auto atPress = map.computeMapping();

    // The box's centre on the map is the centre of the node's box on the canvas.
    const juce::Point<float> press (48.3f, 54.33f);
    sendMouseEvent (map, press, {});
    sendMouseEvent (map, press, juce::ModifierKeys::leftButtonModifier);
    // Traced through the mapping, (48.3 - 6) / 0.15667 - 100 = 170, which is the box's left edge
    // at 100 plus half its width of 140.
    EXPECT_NEAR (s.canvas.getViewCentre().x, 170.0f, 0.1f);
    EXPECT_NEAR (s.canvas.getViewCentre().y, 200.0f, 0.1f);
    EXPECT_FALSE (map.computeMapping().world == atPress.world) << "the map follows the moved view";

    // Dragging 20 map pixels right moves the view by 20 / scale canvas units, by the press's mapping.
    const auto dragTo = press + juce::Point<float> (20.0f, 10.0f);
    sendMouseEvent (map, dragTo, juce::ModifierKeys::leftButtonModifier);
    // 20 / 0.15667 is about 127.7 units, so the centre goes from x 170 to about 297.7. With a
    // mapping computed anew on each move, the world would shift under the pointer during the drag.
    const auto expected = atPress.toCanvas (dragTo);
    EXPECT_NEAR (s.canvas.getViewCentre().x, expected.x, 0.1f);
    EXPECT_NEAR (s.canvas.getViewCentre().y, expected.y, 0.1f);
    sendMouseEvent (map, dragTo, {});
}

TEST (MinimapOverlay, AFrameRepaintsOnlyWhenWhatTheMapShowsChanged)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setSize (1000, 600);
    CanvasTestNode node (15, "Lead", 100.0f, 150.0f);
    canvas.addNode (&node);
    auto& map = canvas.getMinimap();
    map.setVisible (true);
    // The map takes ownership of the counter and deletes it when the cached image is taken off at
    // the end, so the count must not be read after that.
    auto* counter = new RepaintCounter();
    map.setCachedComponentImage (counter);
    const auto frameRepaints = [&map, counter]
    {
        const int before = counter->count;
        map.refreshIfChanged();
        // Asks whether the count changed, not by how much, since one refresh may invalidate more
        // than once.
        return counter->count != before;
    };
    auto* box = canvas.findComponentForNode (&node);
    ASSERT_NE (box, nullptr);

    EXPECT_TRUE (frameRepaints()) << "the first frame draws the map";
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        { "nothing", [] {} },
        { "a node moved", [&] { node.posX += 40.0f; canvas.updateNodePositions(); } },
        { "the view moved", [&] { canvas.setViewCentre ({ 900.0f, 700.0f }); } },
        { "a box selected", [&] { canvas.selectOnly (box); } },
    };
    // The cases build on each other: each change is made on top of the ones before it, and the
    // second frame confirms that it has settled before the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        c.apply();
        EXPECT_EQ (frameRepaints(), juce::String (c.change) != "nothing");
        EXPECT_FALSE (frameRepaints()) << "a still canvas repaints nothing";
    }
    map.setCachedComponentImage (nullptr);
    canvas.clear();
}

TEST (MinimapOverlay, TheCanvasFramesRefreshAShowingMapAtMostTenTimesASecond)
{
    ASSERT_TRUE (displayAvailable());
    ShownCanvas s;
    auto& node = s.addNode (15, "Lead", 100.0f, 150.0f);
    auto& map = s.canvas.getMinimap();
    ASSERT_TRUE (map.isShowing());
    auto* counter = new RepaintCounter();
    map.setCachedComponentImage (counter);

    // Frame times of their own, after any real frame the window ran while it was shown.
    const double start = juce::Time::getMillisecondCounterHiRes() * 0.001 + 1000.0;
    // The case times count from this frame, which also settles what is still pending, so the still
    // canvas that follows has nothing to repaint.
    s.canvas.advanceAnimations (start);
    struct Case
    {
        const char* what;
        double at;          // seconds after the first frame
        bool moveNode;      // the map's content changes just before the frame
        bool hideMap;
        bool repaints;
    };
    // The frame at 0.5 finds no change but still starts the tenth of a second: the move at 0.55
    // has to wait, and it shows at 0.6 without another move. The move at 1.5 is likewise kept
    // while the map is hidden and shows at 2.0.
    const Case cases[] = {
        { "a still canvas", 0.5, false, false, false },
        { "a change a twentieth of a second after the last refresh waits", 0.55, true, false, false },
        { "the same change a tenth of a second after it shows", 0.6, false, false, true },
        { "a change on the next tenth shows", 0.7, true, false, true },
        { "a hidden map is not refreshed", 1.5, true, true, false },
        { "shown again, the change shows", 2.0, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.moveNode)
        {
            node.posX += 40.0f;
            s.canvas.updateNodePositions();
        }
        map.setVisible (! c.hideMap);
        // Read after setVisible, because showing a component repaints it and that must not be
        // taken for a refresh by the frame.
        const int before = counter->count;
        s.canvas.advanceAnimations (start + c.at);
        EXPECT_EQ (counter->count != before, c.repaints);
    }
    map.setCachedComponentImage (nullptr);
}

} // namespace orvel::test::minimapOverlayTest
