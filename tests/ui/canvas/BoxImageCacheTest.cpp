#include "ui/canvas/BoxImageCache.h"
#include "ui/canvas/CanvasTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::boxImageCacheTest
{

namespace
{
juce::Image paintCanvas (NodeCanvas& canvas)
{
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    canvas.paintEntireComponent (g, false);
    return image;
}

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

    s.box().setCachedComponentImage (nullptr);
    const auto direct = paintCanvas (s.canvas);

    const auto area = s.box().getBoundsInParent();
    ASSERT_EQ (area.getWidth(), 70) << "a 140-unit box at zoom 0.5";
    int differing = 0, drawn = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            drawn += direct.getPixelAt (x, y) != OrvelLookAndFeel::getBackgroundColour() ? 1 : 0;
            differing += colourNear (cached.getPixelAt (x, y), direct.getPixelAt (x, y), 6) ? 0 : 1;
        }
    EXPECT_GT (drawn, 1000) << "the box is drawn in its place";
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
    ASSERT_EQ (s.cache(), cache);
    paintCanvas (s.canvas);
    EXPECT_EQ (cache->getRenderCount(), 3);

    s.canvas.setZoom (2.0f, {}); // zoomed in, few boxes show: no images are kept
    EXPECT_EQ (s.cache(), nullptr);
    s.canvas.setZoom (1.0f, {});
    EXPECT_NE (s.cache(), nullptr);
}

} // namespace orvel::test::boxImageCacheTest
