// What the canvas draws beneath its boxes and where its overlays go: the dot grid's strengths and
// positions, the pill and toast layout by canvas width, and the group banner.

#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/parts/NodeCanvasBackdrop.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"
#include "ui/canvas/ZoomPill.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel::test::nodeCanvasPaintingTest
{

// Checks the canvas's drawing rules twice over: first the numbers from the static functions of
// Backdrop and Overlays, then what a real canvas makes of them in pixels and component bounds. The
// canvases here have neither project nor window; setting their size is enough to lay out the
// overlays, and painting goes into an image. Grid dots come from two separate steps, one giving
// the strength of minor and major dots for a zoom and one collecting their rectangles for a zoom,
// pan and size. Each test makes its own canvas or lists, so the tests can run in any order.
TEST (NodeCanvasPainting, GridStrengthsFollowTheZoom)
{
    struct Case { float zoom; float minor; float major; };
    // Minor dots fade linearly between zoom 0.4 and 0.8: at 0.6 that is (0.6 - 0.4) / 0.4 = 0.5,
    // and half of 0.045 is 0.0225. Major dots keep their full strength down to 0.25.
    const Case cases[] = {
        { 1.0f, 0.045f, 0.085f },   // full strength
        { 0.8f, 0.045f, 0.085f },   // minor dots reach full strength here
        { 0.6f, 0.0225f, 0.085f },  // half way through the fade
        { 0.4f, 0.0f, 0.085f },     // minor dots gone
        { 0.3f, 0.0f, 0.085f },
        { 0.25f, 0.0f, 0.085f },
        { 0.05f, 0.0f, 0.0f },      // below the range: no grid at all
    };
    for (const auto& c : cases)
    {
        const auto o = NodeCanvas::Backdrop::gridOpacities (c.zoom);
        EXPECT_NEAR (o.minor, c.minor, 1e-6f) << c.zoom;
        EXPECT_NEAR (o.major, c.major, 1e-6f) << c.zoom;
    }
}

TEST (NodeCanvasPainting, DotsSitOnTheGridPointsAndEveryFifthIsMajor)
{
    juce::RectangleList<float> minor, major;
    NodeCanvas::Backdrop::collectGridDots (1.0f, {}, 200, 120, minor, major);

    // Grid points every 20 px: 11 columns (0..200) by 7 rows (0..120), of which 3 x 2 are major.
    EXPECT_EQ (major.getNumRectangles(), 6);
    // A major point must not be listed as a minor one too, or it would be drawn twice and come out
    // too bright.
    EXPECT_EQ (minor.getNumRectangles(), 77 - 6);
    for (const auto& r : major)
    {
        EXPECT_EQ (r.getWidth(), 2.0f);
        // The centre of the dot lies on the grid point, not its corner, so a dot 2 px wide starts
        // 1 px before it.
        EXPECT_EQ (std::fmod (r.getCentreX(), 100.0f), 0.0f) << r.toString();
        EXPECT_EQ (std::fmod (r.getCentreY(), 100.0f), 0.0f) << r.toString();
    }
    for (const auto& r : minor)
    {
        EXPECT_EQ (std::fmod (r.getCentreX(), 20.0f), 0.0f) << r.toString();
        EXPECT_EQ (std::fmod (r.getCentreY(), 20.0f), 0.0f) << r.toString();
        EXPECT_FALSE (std::fmod (r.getCentreX(), 100.0f) == 0.0f && std::fmod (r.getCentreY(), 100.0f) == 0.0f) << r.toString();
    }

    // At 0.3 only the major positions are visited: one dot every 30 px.
    minor.clear();
    // Both lists are emptied first, so the counts below cover this call alone.
    major.clear();
    NodeCanvas::Backdrop::collectGridDots (0.3f, {}, 100, 40, minor, major);
    EXPECT_TRUE (minor.isEmpty());
    // Major points are 100 units apart, which is 30 px at zoom 0.3: x = 0, 30, 60, 90 within 100
    // px and y = 0, 30 within 40 px.
    ASSERT_EQ (major.getNumRectangles(), 4 * 2);
    for (const auto& r : major)
        EXPECT_NEAR (std::fmod (r.getCentreX(), 30.0f), 0.0f, 1e-3f) << r.toString();

    // A fractional pan moves the dots with the content.
    minor.clear();
    major.clear();
    NodeCanvas::Backdrop::collectGridDots (1.0f, { 0.5f, 0.25f }, 50, 50, minor, major);
    ASSERT_FALSE (major.isEmpty());
    // The dot of the origin comes first. The pan puts its centre at (0.5, 0.25), and 1 px less on
    // each axis gives the corner (-0.5, -0.75).
    EXPECT_EQ (major.getRectangle (0), juce::Rectangle<float> (-0.5f, -0.75f, 2.0f, 2.0f));
}

TEST (NodeCanvasPainting, PaintedDotsAreBrighterOnMajorPointsAndAbsentBetween)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setSize (1000, 700);
    juce::Image image (juce::Image::ARGB, 1000, 700, true);
    {
        // The inner block ends the Graphics object before any pixel is read. Calling paint
        // directly draws the canvas alone, without its child components.
        juce::Graphics g (image);
        canvas.paint (g);
    }
    const auto background = ThemePalette::getBackgroundColour();
    const auto text = ThemePalette::getTextColour();
    // Two levels per channel are allowed for rounding when the faint text colour is blended over
    // the background.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= 2 && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= 2
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= 2;
    };
    // Both coordinates are multiples of 100 here. At x = 620 only the 20 px grid is met, and 610
    // is midway between two dots.
    EXPECT_TRUE (near (image.getPixelAt (600, 400), over (background, text.withAlpha (0.085f)))) << "major dot at (600, 400)";
    EXPECT_TRUE (near (image.getPixelAt (620, 400), over (background, text.withAlpha (0.045f)))) << "minor dot at (620, 400)";
    EXPECT_TRUE (near (image.getPixelAt (610, 400), background)) << "nothing between the dots";
}

TEST (NodeCanvasPainting, OverlaysArePlacedByTheCanvasWidth)
{
    struct Case { int width, height; juce::Rectangle<int> pill, toast; };
    // At 1600 the toast stops growing at 620 px and is centred, (1600 - 620) / 2 = 490, while the
    // pill stays 12 px from the right: 1600 - 12 - 466 = 1122. At 240 both shrink to 240 - 2 * 12
    // = 216. The toast ends 8 px above the pill in each case.
    const Case cases[] = {
        { 489, 700, { 223, 616, 254, 72 }, { 12, 578, 465, 30 } },   // narrow: two-row pill
        { 490, 700, { 12, 648, 466, 40 }, { 12, 610, 466, 30 } },    // one row from 490 px
        { 1600, 1000, { 1122, 948, 466, 40 }, { 490, 910, 620, 30 } },
        { 240, 500, { 12, 416, 216, 72 }, { 12, 378, 216, 30 } },
    };
    for (const auto& c : cases)
    {
        const auto layout = NodeCanvas::Overlays::layoutOverlays (c.width, c.height);
        EXPECT_EQ (layout.pill, c.pill) << c.width;
        EXPECT_EQ (layout.toast, c.toast) << c.width;

        // A real canvas must end up with the same bounds just from being resized; the map keeps
        // its place and size at every width listed.
        NodeCanvas canvas (nullptr, nullptr);
        canvas.setSize (c.width, c.height);
        EXPECT_EQ (canvas.getZoomPill().getBounds(), c.pill) << c.width;
        EXPECT_EQ (canvas.getToastLabel().getBounds(), c.toast) << c.width;
        EXPECT_EQ (canvas.getMinimap().getBounds(), juce::Rectangle<int> (8, 8, 200, 140));
    }
}

TEST (NodeCanvasPainting, GroupBannerNamesTheGroupAndMakesRoomForTheMap)
{
    NodeCanvas canvas (nullptr, nullptr);
    canvas.setSize (1600, 1000);
    EXPECT_TRUE (canvas.getBackdrop().getGroupBannerText().isEmpty()) << "no banner at top level";

    // The id matches no node, so the banner has to fall back to a general title instead of a name.
    canvas.enterGroupView ("{not-a-node}");
    EXPECT_EQ (canvas.getBackdrop().getGroupBannerText(), "Inside: Group   (Esc to exit)") << "no project: the title is Group";
    // The map takes x from 8 to 208, and the gap of 8 px puts the banner at 216.
    EXPECT_EQ (canvas.getBackdrop().getGroupBannerArea().getX(), 216.0f) << "8 px right of the visible map";
    EXPECT_EQ (canvas.getBackdrop().getGroupBannerArea().getY(), 8.0f);
    EXPECT_EQ (canvas.getBackdrop().getGroupBannerArea().getHeight(), 28.0f);

    // With the map hidden, the banner must move back to the 8 px margin at once, without a resize.
    canvas.toggleMinimap();
    EXPECT_FALSE (canvas.getMinimap().isVisible());
    EXPECT_EQ (canvas.getBackdrop().getGroupBannerArea().getX(), 8.0f);
}

} // namespace orvel::test::nodeCanvasPaintingTest
