/*
 * Checks the cables between boxes, from the geometry of their curve up to synthesized mouse input.
 * The geometry tests read control points and points along the path, the animation tests step time
 * by hand, and the painting tests count how often the dash outline is built while the canvas is
 * drawn into an image. Where a test makes its own canvas, the nodes are declared after it and so
 * destroyed before it, which is why the canvas is cleared at the end. Points along a cable are
 * relative to the cable, so its position is added before they are compared with canvas points.
 */
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::connectionComponentTest
{

namespace
{
/** The two control points of a one-segment cable path. */
std::pair<juce::Point<float>, juce::Point<float>> controlPointsOf (const juce::Path& path)
{
    // Returns at the first cubic segment; a path without one records a failure but lets the test
    // run on with zero points.
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::cubicTo)
            return { { it.x1, it.y1 }, { it.x2, it.y2 } };
    ADD_FAILURE() << "no cubic segment";
    return {};
}
} // namespace

TEST (ConnectionCurve, HorizontalOffsetsAreHalfTheSpanButAtLeastFifty)
{
    struct Case { float length; float offset; };
    // Half of 40 is 20, so the minimum of 50 applies; half of 300 is 150 and is used as it is.
    for (const auto c : { Case { 40.0f, 50.0f }, Case { 300.0f, 150.0f } })
    {
        const juce::Point<float> start (10.0f, 20.0f), end (10.0f + c.length, 20.0f);
        const auto [c1, c2] = controlPointsOf (ConnectionComponent::makeCablePath (start, end, false, false));
        EXPECT_FLOAT_EQ (c1.x - start.x, c.offset) << c.length;
        EXPECT_FLOAT_EQ (end.x - c2.x, c.offset) << c.length;
        EXPECT_FLOAT_EQ (c1.y, start.y);
    }

    // Each control point sits straight below its own end, at y 0 + 60 and 50 + 60, with no
    // sideways offset.
    const auto [d1, d2] = controlPointsOf (ConnectionComponent::makeCablePath ({ 0, 0 }, { 100, 50 }, true, true));
    EXPECT_EQ (d1, juce::Point<float> (0.0f, 60.0f)) << "a port near the bottom leaves downward, at least 60";
    EXPECT_EQ (d2, juce::Point<float> (100.0f, 110.0f));
}

TEST (ConnectionSizes, ZoomDependentSizesKeepTheirLimits)
{
    struct Case { float zoom; float stroke, hit, arrow, particle, margin; };
    const Case cases[] = { { 0.25f, 1.0f, 6.0f, 3.0f, 1.2f, 8.0f }, { 4.0f, 6.0f, 16.0f, 7.0f, 3.0f, 26.0f } };
    for (const auto& c : cases)
    {
        // A cable with neither ends nor a canvas is enough, as these sizes need nothing but the
        // zoom.
        ConnectionComponent cable;
        cable.setZoom (c.zoom);
        EXPECT_FLOAT_EQ (cable.getStrokeWidth(), c.stroke) << c.zoom;
        EXPECT_FLOAT_EQ (cable.getHitTolerance(), c.hit) << c.zoom;
        EXPECT_FLOAT_EQ (cable.getArrowSize(), c.arrow) << c.zoom;
        EXPECT_FLOAT_EQ (cable.getParticleRadius(), c.particle) << c.zoom;
        EXPECT_FLOAT_EQ (cable.getBoundsMargin(), c.margin) << c.zoom;
    }
}

TEST (ConnectionPath, PointsAlongThePathRunFromStartToEndByLength)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setBounds (0, 0, 1600, 1000);
    CanvasTestNode a (21, "A", 100.0f, 100.0f), b (21, "B", 500.0f, 100.0f);
    canvas.addNode (&a);
    canvas.addNode (&b);
    canvas.addConnection (canvas.findComponentForNode (&a), canvas.findComponentForNode (&b), 0, 0);
    ASSERT_EQ (canvas.getCables().size(), 1u);
    auto& cable = *canvas.getCables()[0];

    // Splitter boxes are 150 x 90: the output port sits at (144, 45), the input port at (6, 45).
    const auto offset = cable.getPosition().toFloat();
    // Positions outside 0 to 1 are held to the ends: -1 gives the output port at x 100 + 144 =
    // 244, and 2 gives the input port at x 500 + 6 = 506.
    const auto first = cable.getPointAlongPath (-1.0f) + offset, last = cable.getPointAlongPath (2.0f) + offset;
    EXPECT_NEAR (first.x, 244.0f, 1.0e-3f);
    EXPECT_NEAR (first.y, 145.0f, 1.0e-3f);
    EXPECT_NEAR (last.x, 506.0f, 1.0e-3f);
    EXPECT_NEAR (last.y, 145.0f, 1.0e-3f);
    const auto middle = cable.getPointAlongPath (0.5f) + offset;
    EXPECT_NEAR (middle.x, 375.0f, 0.5f) << "a straight cable's middle by length";
    EXPECT_NEAR (middle.y, 145.0f, 0.01f);
    EXPECT_TRUE (cable.getBounds().contains (juce::Point<int> (244, 145)));
    canvas.clear();
}

TEST (ConnectionPath, WithoutEndsThereAreNoSamplesAndADraggedCableNeverAnimates)
{
    ConnectionComponent loose;
    // Without a source or an end there is no path to sample, and the calls below must answer with
    // the origin and false.
    loose.updateBounds();
    EXPECT_FALSE (loose.hasSamples());
    EXPECT_EQ (loose.getPointAlongPath (0.5f), juce::Point<float>());
    EXPECT_FALSE (loose.advanceAnimation (0.1f));

    NodeCanvas canvas (nullptr, nullptr);
    canvas.setBounds (0, 0, 1600, 1000);
    CanvasTestNode a (21, "A", 100.0f, 100.0f);
    canvas.addNode (&a);
    auto* box = canvas.findComponentForNode (&a);
    ConnectionComponent cable;
    // Here the test owns the cable and the canvas is only its parent, so the test takes it out
    // again before clearing the box it starts from.
    canvas.addChildComponent (cable);
    cable.setSource (box, 0);
    cable.setDragEnd ({ 700.0f, 400.0f });
    EXPECT_TRUE (cable.hasSamples());
    EXPECT_TRUE (cable.isDragging());
    // Makes the source active, so that the false below comes from the dragging and not from an
    // idle box.
    box->flashActivity();
    EXPECT_FALSE (cable.advanceAnimation (0.1f)) << "a dragged cable never animates";
    EXPECT_FLOAT_EQ (cable.getActivity(), 0.0f);
    canvas.removeChildComponent (&cable);
    canvas.clear();
}

TEST (ConnectionAnimation, AnActiveSourceMovesTheParticleAndDimmedCablesStayQuiet)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setBounds (0, 0, 1600, 1000);
    CanvasTestNode a (21, "A", 100.0f, 100.0f), b (21, "B", 500.0f, 100.0f), c (21, "C", 100.0f, 500.0f);
    for (auto* n : { &a, &b, &c })
        canvas.addNode (n);
    auto* boxA = canvas.findComponentForNode (&a);
    canvas.addConnection (boxA, canvas.findComponentForNode (&b), 0, 0);
    auto& cable = *canvas.getCables()[0];

    EXPECT_FALSE (cable.advanceAnimation (1.0f / 60.0f)) << "an idle cable requests nothing";
    boxA->flashActivity();
    // Read before the step, because one frame at 60 Hz adds only about 0.0133 to the phase.
    const float phaseBefore = cable.getPhase();
    EXPECT_TRUE (cable.advanceAnimation (1.0f / 60.0f));
    EXPECT_NEAR (cable.getPhase() - phaseBefore, 0.8f / 60.0f, 1.0e-5f) << "note cables run at 0.8 lengths a second";
    EXPECT_FALSE (cable.getDirtyArea().isEmpty());
    // The cable is about 260 px long, so a repaint of its whole bounds would fail here.
    EXPECT_LT (cable.getDirtyArea().getWidth(), 20) << "only the particle's surroundings are repainted";

    canvas.selectOnly (canvas.findComponentForNode (&c)); // dims the cable, which touches no selected box
    EXPECT_TRUE (cable.isDimmed());
    EXPECT_FALSE (cable.isHighlighted());
    // Box A was flashed and has not been ticked since, so it is the dimming that stops the
    // animation.
    EXPECT_FALSE (cable.advanceAnimation (1.0f / 60.0f));
    canvas.selectOnly (boxA);
    EXPECT_TRUE (cable.isHighlighted());
    EXPECT_TRUE (cable.advanceAnimation (1.0f / 60.0f));
    canvas.clear();
}

TEST (ConnectionPainting, ChangingOnlyTheZoomRebuildsTheDashOutlineOnce)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setBounds (0, 0, 1600, 1000);
    CanvasTestNode a (9, "Steps", 100.0f, 100.0f), b (21, "B", 500.0f, 100.0f);
    // Makes the outputs control ports, whose cables are dashed. The kind is asserted before any
    // build is counted, as the counts below are about the dash outline.
    a.outputKind = 2;
    canvas.addNode (&a);
    canvas.addNode (&b);
    canvas.addConnection (canvas.findComponentForNode (&a), canvas.findComponentForNode (&b), 1, 0);
    auto& cable = *canvas.getCables()[0];
    ASSERT_EQ (cable.getKind(), PortKind::control);

    juce::Image image (juce::Image::ARGB, 1600, 1000, true);
    juce::Graphics g (image);
    canvas.paintEntireComponent (g, false);
    canvas.paintEntireComponent (g, false);
    const int builds = cable.getDashBuildCount();
    EXPECT_EQ (builds, 1);
    canvas.setZoom (2.0f, {});
    canvas.paintEntireComponent (g, false);
    canvas.paintEntireComponent (g, false);
    EXPECT_EQ (cable.getDashBuildCount(), builds + 1);
    canvas.clear();
}

TEST (ConnectionPainting, APanMovesTheOutlineAndMovingOneEndRebuildsIt)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setBounds (0, 0, 1600, 1000);
    CanvasTestNode a (9, "Steps", 100.0f, 100.0f), b (21, "B", 500.0f, 300.0f);
    a.outputKind = 2;
    canvas.addNode (&a);
    canvas.addNode (&b);
    canvas.addConnection (canvas.findComponentForNode (&a), canvas.findComponentForNode (&b), 1, 0);
    auto& cable = *canvas.getCables()[0];
    ASSERT_EQ (cable.getKind(), PortKind::control);

    const auto paintCanvas = [&canvas]
    {
        juce::Image image (juce::Image::ARGB, 1600, 1000, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, false);
        return image;
    };
    const auto before = paintCanvas();
    // Kept from before the pan: it frames the cable in the old picture and, once shifted, predicts
    // the new bounds.
    const auto area = cable.getBoundsInParent();
    ASSERT_EQ (cable.getDashBuildCount(), 1);

    // At zoom 1 a whole-pixel pan shifts the whole scene, cable included, by exactly that much.
    const juce::Point<int> shift (40, 25);
    canvas.setViewState (canvas.getPan() + shift.toFloat(), 1.0f);
    const auto after = paintCanvas();
    EXPECT_EQ (cable.getDashBuildCount(), 1) << "a pan moves the outline; it is not built again";
    EXPECT_EQ (cable.getBoundsInParent(), area + shift);
    int drawn = 0, differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto old = before.getPixelAt (x, y);
            drawn += old != ThemePalette::getBackgroundColour() ? 1 : 0;
            // The comparison is exact, with no tolerance, because a whole-pixel pan needs no
            // resampling. Each old pixel is looked up 40 px further right and 25 px further down
            // in the new picture.
            differing += old == after.getPixelAt (x + shift.x, y + shift.y) ? 0 : 1;
        }
    EXPECT_GT (drawn, 300) << "the dashed cable shows";
    EXPECT_EQ (differing, 0) << "the moved cable looks exactly as before";
    const auto middle = cable.getPointAlongPath (0.5f);
    // The clickable curve has to move along with the drawn one. hitTest takes a point relative to
    // the cable, which is what getPointAlongPath returns.
    EXPECT_TRUE (cable.hitTest (juce::roundToInt (middle.x), juce::roundToInt (middle.y)));

    // Moving one end changes the curve: the outline is built again and the cable meets the port.
    auto* destination = canvas.findComponentForNode (&b);
    destination->setTopLeftPosition (destination->getPosition() + juce::Point<int> (30, -40));
    canvas.nodeMoved (destination);
    paintCanvas();
    EXPECT_EQ (cable.getDashBuildCount(), 2);
    // Worked out from the moved box itself, in canvas coordinates, so the check does not rest on
    // where the cable believes the port to be.
    const auto port = canvas.getLocalPoint (destination, destination->getInputPortPosition (0));
    const auto end = cable.getPointAlongPath (1.0f) + cable.getPosition().toFloat();
    EXPECT_LT (end.getDistanceFrom (port), 0.01f);
    canvas.clear();
}

TEST (ConnectionMouse, RightClickAndDoubleClickAskForRemovalAPlainClickDoesNot)
{
    ShownCanvas s;
    auto& a = s.addNode (21, "A", 100.0f, 100.0f);
    auto& b = s.addNode (21, "B", 500.0f, 100.0f);

    // The right click and the double click each take the cable away, so a second one is made for
    // the double click. Its ends are the same, which lets the canvas point computed once serve for
    // both.
    const auto addCable = [&]() -> ConnectionComponent&
    {
        s.canvas.addConnection (s.boxOf (a), s.boxOf (b), 0, 0);
        return *s.canvas.getCables().back();
    };

    auto& first = addCable();
    const auto onCable = first.getPointAlongPath (0.5f);
    EXPECT_TRUE (first.hitTest ((int) onCable.x, (int) onCable.y));
    EXPECT_FALSE (first.hitTest ((int) onCable.x, (int) onCable.y - 20)) << "clicks off the curve fall through";

    // Events go to the canvas point, as the window would deliver them: the cable under it takes them.
    const auto at = onCable + first.getPosition().toFloat();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier), right (juce::ModifierKeys::rightButtonModifier);
    sendMouseEvent (s.canvas, at, {});
    sendMouseEvent (s.canvas, at, left);
    sendMouseEvent (s.canvas, at, {});
    // Neither a disconnect nor a background click is heard: the cable takes the press and does
    // nothing with it.
    EXPECT_TRUE (s.heard.calls.isEmpty());
    EXPECT_EQ (s.canvas.getCables().size(), 1u);

    // Keeps this press from being counted as a double click together with the click just made on
    // the same point.
    startNewClickSequence();
    sendMouseEvent (s.canvas, at, right);
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "disconnect:A>B:0:0" }));
    // The press alone removes the cable, before the release is sent and although the listener only
    // records. The reference to the first cable must not be used from here on.
    EXPECT_TRUE (s.canvas.getCables().empty());
    sendMouseEvent (s.canvas, at, {});
    s.heard.calls.clear();

    startNewClickSequence();
    addCable();
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (s.canvas, at, left);
        sendMouseEvent (s.canvas, at, {});
    }
    // There is one entry for two clicks, so the first click of the pair asked for nothing.
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "disconnect:A>B:0:0" }));
    EXPECT_TRUE (s.canvas.getCables().empty());
}

} // namespace orvel::test::connectionComponentTest
