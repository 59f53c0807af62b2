/*
 * Paints a small canvas offscreen twice, once with a box going through its cached image and once
 * with that cache taken off, and compares the two pictures pixel by pixel. Render counters on the
 * cache tell whether the box was drawn again or its stored image reused. CachedCanvas sets up the
 * scene at zoom 0.5, paintCanvas produces the pictures and compareBoxArea judges them. The cached
 * picture and the counters have to be read first, because taking the cache off a box deletes it.
 */
#include "ui/canvas/BoxImageCache.h"
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::boxImageCacheTest
{

namespace
{
// The software image type keeps the pixels in ordinary memory, where getPixelAt can read them back
// one by one.
juce::Image paintCanvas (NodeCanvas& canvas)
{
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    canvas.paintEntireComponent (g, false);
    return image;
}

/** Pixels in a box's area that differ from the background in the direct drawing, and those in
    which the two paintings differ. */
std::pair<int, int> compareBoxArea (juce::Rectangle<int> area, const juce::Image& cached, const juce::Image& direct)
{
    int drawn = 0, differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            drawn += direct.getPixelAt (x, y) != ThemePalette::getBackgroundColour() ? 1 : 0;
            // Near colours pass as well as equal ones, since blending the box through an image may
            // round differently from drawing it straight onto the canvas.
            differing += colourNear (cached.getPixelAt (x, y), direct.getPixelAt (x, y), 6) ? 0 : 1;
        }
    return { drawn, differing };
}

// The node is declared last and so destroyed first, which is why the destructor clears the canvas
// while the node and the look-and-feel still exist.
struct CachedCanvas
{
    CachedCanvas()
    {
        canvas.setLookAndFeel (&lookAndFeel);
        canvas.setBounds (0, 0, 600, 400);
        canvas.addNode (&node);
        canvas.setZoom (0.5f, {});
    }
    ~CachedCanvas()
    {
        canvas.clear();
        canvas.setLookAndFeel (nullptr);
    }

    NodeComponent& box() { return *canvas.findComponentForNode (&node); }
    BoxImageCache* cache() { return dynamic_cast<BoxImageCache*> (box().getCachedComponentImage()); }

    OrvelLookAndFeel lookAndFeel;
    NodeCanvas canvas { nullptr, nullptr };
    CanvasTestNode node { 3, "Cached Arp", 200.0f, 160.0f }; // a Transformer box: 140 units wide
};
} // namespace

TEST (BoxImageCache, ACachedBoxLooksLikeOneDrawnDirectly)
{
    CachedCanvas s;
    ASSERT_NE (s.cache(), nullptr) << "zoomed out, boxes draw through an image";
    const auto cached = paintCanvas (s.canvas);

    // JUCE owns the cached image, so this deletes it and a pointer kept from cache() dangles; the
    // next paint draws the box straight onto the canvas.
    s.box().setCachedComponentImage (nullptr);
    const auto direct = paintCanvas (s.canvas);

    const auto area = s.box().getBoundsInParent();
    ASSERT_EQ (area.getWidth(), 70) << "a 140-unit box at zoom 0.5";
    const auto [drawn, differing] = compareBoxArea (area, cached, direct);
    EXPECT_GT (drawn, 1000) << "the box is drawn in its place";
    // One drawn pixel in a hundred may differ: 2500 drawn pixels allow 25.
    EXPECT_LE (differing, drawn / 100) << "the copy is neither shifted nor resampled";
}

TEST (BoxImageCache, TheBoxIsDrawnAgainOnlyAfterARepaintOrANewZoom)
{
    CachedCanvas s;
    auto* cache = s.cache();
    ASSERT_NE (cache, nullptr);
    paintCanvas (s.canvas);
    paintCanvas (s.canvas);
    EXPECT_EQ (cache->getRenderCount(), 1);

    s.box().setSelected (true); // repaints the box: the image shows the new look
    paintCanvas (s.canvas);
    EXPECT_EQ (cache->getRenderCount(), 2);

    s.canvas.setZoom (0.75f, {});
    // The same cache object survives this zoom change, so its count carries on from 2.
    ASSERT_EQ (s.cache(), cache);
    paintCanvas (s.canvas);
    EXPECT_EQ (cache->getRenderCount(), 3);

    s.canvas.setZoom (2.0f, {}); // zoomed in, few boxes show: no images are kept
    EXPECT_EQ (s.cache(), nullptr);
    s.canvas.setZoom (1.0f, {});
    EXPECT_NE (s.cache(), nullptr);
}

TEST (BoxImageCache, APanMovesTheImageWithoutDrawingTheBoxAgain)
{
    CachedCanvas s;
    auto* cache = s.cache();
    ASSERT_NE (cache, nullptr);
    paintCanvas (s.canvas);
    ASSERT_EQ (cache->getRenderCount(), 1);

    // Whole and fractional steps, as a drag of the background and a trackpad give them.
    for (const auto step : { juce::Point<float> (7.0f, -3.0f), { 2.4f, 5.7f }, { -11.6f, 0.3f } })
    {
        // The three steps add up to (-2.2, 3.0), so the comparison below is made after a
        // fractional pan, where a misplaced image would show.
        s.canvas.setViewState (s.canvas.getPan() + step, s.canvas.getZoom());
        paintCanvas (s.canvas);
    }
    EXPECT_EQ (cache->getRenderCount(), 1) << "a pan only moves the image";

    const auto moved = paintCanvas (s.canvas);
    s.box().setCachedComponentImage (nullptr);
    const auto direct = paintCanvas (s.canvas);
    const auto [drawn, differing] = compareBoxArea (s.box().getBoundsInParent(), moved, direct);
    EXPECT_GT (drawn, 1000);
    EXPECT_LE (differing, drawn / 100) << "the moved image lands where the box is";
}

TEST (BoxImageCache, AChangeOfTheBoxStillShowsAfterAPan)
{
    CachedCanvas s;
    auto* cache = s.cache();
    ASSERT_NE (cache, nullptr);
    paintCanvas (s.canvas);
    s.canvas.setViewState (s.canvas.getPan() + juce::Point<float> (5.0f, 5.0f), s.canvas.getZoom());
    // Selecting after the pan with no paint in between leaves a move and a repaint pending
    // together; the next paint has to honour both.
    s.box().setSelected (true);
    const auto cached = paintCanvas (s.canvas);
    EXPECT_EQ (cache->getRenderCount(), 2) << "the repaint after the move draws the box again";

    s.box().setCachedComponentImage (nullptr);
    const auto direct = paintCanvas (s.canvas);
    const auto [drawn, differing] = compareBoxArea (s.box().getBoundsInParent(), cached, direct);
    EXPECT_GT (drawn, 1000);
    EXPECT_LE (differing, drawn / 100) << "the image shows the selected look";
}

TEST (BoxImageCache, APartOfTheBoxRepaintedIsDrawnAloneAndLooksLikeTheBoxDrawnWhole)
{
    CanvasTestNode patternNode { 0, "Cached Pattern", 300.0f, 300.0f }; // outlives the canvas's boxes
    CachedCanvas s;
    s.canvas.addNode (&patternNode);
    auto& box = *s.canvas.findComponentForNode (&patternNode);
    auto* cache = dynamic_cast<BoxImageCache*> (box.getCachedComponentImage());
    ASSERT_NE (cache, nullptr);
    paintCanvas (s.canvas);
    ASSERT_EQ (cache->getRenderCount(), 1);

    // The activity dot lights: only its corner is drawn again.
    box.flashActivity();
    box.tick (1.0f / 60.0f);
    const auto lit = paintCanvas (s.canvas);
    EXPECT_EQ (cache->getRenderCount(), 1);
    // A partial drawing has its own counter, so the count of whole drawings stays at 1.
    EXPECT_EQ (cache->getPartialRenderCount(), 1);

    box.setCachedComponentImage (nullptr);
    const auto direct = paintCanvas (s.canvas);
    const auto area = box.getBoundsInParent();
    const auto [drawn, differing] = compareBoxArea (area, lit, direct);
    EXPECT_GT (drawn, 500);
    EXPECT_LE (differing, drawn / 100) << "the part drawn alone fits the rest of the image";
    // The activity area is in the box's unzoomed units: halving it matches zoom 0.5, rounding
    // outward keeps the edge pixels in, and adding the box's position gives canvas pixels.
    const auto dot = (box.getActivityArea().toFloat() * 0.5f).getSmallestIntegerContainer() + area.getPosition();
    // The dot is small enough for a wrong one to hide within the one percent allowed above, so
    // here no pixel may differ.
    EXPECT_EQ (compareBoxArea (dot, lit, direct).second, 0) << "the dot is drawn as in a whole drawing";
}

} // namespace orvel::test::boxImageCacheTest
