#include "ui/framework/LayerImage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::layerImageTest
{
namespace
{

constexpr int width = 97, height = 41;

/** A drawing with antialiased edges everywhere: a gradient, an ellipse across the middle and
    three bars whose colours the test changes, each well inside its own column. */
struct Drawing
{
    juce::Colour bars[3] { juce::Colours::orange, juce::Colours::teal, juce::Colours::crimson };

    static juce::Rectangle<float> barArea (int k) { return { 4.3f + 31.0f * (float) k, 5.6f, 20.7f, 29.9f }; }
    /** The part of the layer bar k's change makes stale. */
    static juce::Rectangle<int> staleArea (int k) { return barArea (k).getSmallestIntegerContainer().expanded (1); }

    void paint (juce::Graphics& g) const
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::lightgrey, (float) width, (float) height, false));
        g.fillRect (0, 0, width, height);
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.fillEllipse (10.25f, 12.5f, 70.3f, 16.1f);
        for (int k = 0; k < 3; ++k)
        {
            g.setColour (bars[k]);
            g.fillRoundedRectangle (barArea (k), 3.3f);
        }
    }
};

/** What a layer shows on a cleared image at a physical scale and an opacity. */
juce::Image drawAt (LayerImage& layer, const Drawing& drawing, float scale, float opacity = 1.0f)
{
    juce::Image target (juce::Image::ARGB, (int) std::ceil ((float) width * scale), (int) std::ceil ((float) height * scale), true,
                        juce::SoftwareImageType());
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    layer.draw (g, width, height, [&drawing] (juce::Graphics& lg) { drawing.paint (lg); }, opacity);
    return target;
}

/** Pixels in which two pictures differ by more than a step of rounding in any channel (the
    renderer steps a gradient from where a clipped span starts), or -1 for pictures of two sizes. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    const auto near = [] (juce::Colour p, juce::Colour q)
    {
        return std::abs ((int) p.getRed() - (int) q.getRed()) <= 1 && std::abs ((int) p.getGreen() - (int) q.getGreen()) <= 1
            && std::abs ((int) p.getBlue() - (int) q.getBlue()) <= 1 && std::abs ((int) p.getAlpha() - (int) q.getAlpha()) <= 1;
    };
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += near (a.getPixelAt (x, y), b.getPixelAt (x, y)) ? 0 : 1;
    return n;
}

TEST (LayerImage, PartsDrawnAgainAtAnyScaleMatchTheWholeDrawnAgain)
{
    struct Case
    {
        float scale;
        std::vector<int> changedBars;
    };
    const Case cases[] = {
        { 1.0f, { 1 } }, { 1.5f, { 0 } }, { 2.0f, { 0, 2 } }, { 0.37f, { 2 } }, { 1.25f, { 0, 1, 2 } }, { 3.0f, { 1, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("scale " + juce::String (c.scale));
        Drawing drawing;
        LayerImage kept;
        drawAt (kept, drawing, c.scale);
        ASSERT_EQ (kept.getRenderCount(), 1);
        for (const int k : c.changedBars)
        {
            drawing.bars[k] = drawing.bars[k].withRotatedHue (0.4f).darker (0.3f);
            kept.invalidate (Drawing::staleArea (k));
            // Two areas marked over each other count once.
            kept.invalidate (Drawing::staleArea (k).reduced (3));
        }
        const auto shown = drawAt (kept, drawing, c.scale);
        EXPECT_EQ (kept.getRenderCount(), 1);
        EXPECT_EQ (kept.getPartialRenderCount(), 1);

        LayerImage fresh;
        EXPECT_EQ (differingPixels (shown, drawAt (fresh, drawing, c.scale)), 0);
        LayerImage stale;
        Drawing before;
        EXPECT_GT (differingPixels (shown, drawAt (stale, before, c.scale)), 0) << "the change shows";
    }
}

TEST (LayerImage, ItDrawsWholeAgainOnlyWhenAllOfItIsStaleOrTheSizeOrScaleChanged)
{
    Drawing drawing;
    LayerImage layer;
    drawAt (layer, drawing, 1.5f);
    drawAt (layer, drawing, 1.5f);
    EXPECT_EQ (layer.getRenderCount(), 1);
    EXPECT_EQ (layer.getPartialRenderCount(), 0);

    layer.invalidate ({ -10, -10, width + 20, height + 20 });   // covers all of it
    drawAt (layer, drawing, 1.5f);
    EXPECT_EQ (layer.getRenderCount(), 2);
    layer.invalidate ({ width + 5, 0, 10, 10 });   // outside: nothing
    drawAt (layer, drawing, 1.5f);
    EXPECT_EQ (layer.getRenderCount(), 2);
    EXPECT_EQ (layer.getPartialRenderCount(), 0);

    drawAt (layer, drawing, 2.0f);
    EXPECT_EQ (layer.getRenderCount(), 3);
    layer.release();
    EXPECT_FALSE (layer.isValid());
    layer.invalidate ({ 0, 0, 5, 5 });   // nothing to keep a part of
    const auto shown = drawAt (layer, drawing, 2.0f);
    EXPECT_TRUE (layer.isValid());
    EXPECT_EQ (layer.getRenderCount(), 4);
    EXPECT_EQ (layer.getPartialRenderCount(), 0);
    LayerImage fresh;
    EXPECT_EQ (differingPixels (shown, drawAt (fresh, drawing, 2.0f)), 0);
}

TEST (LayerImage, TheImageLandsAtTheOpacityAsked)
{
    Drawing drawing;
    LayerImage opaque, half;
    const auto whole = drawAt (opaque, drawing, 1.0f);
    const auto faded = drawAt (half, drawing, 1.0f, 0.5f);
    for (const auto& p : { juce::Point<int> (2, 2), juce::Point<int> (14, 20), juce::Point<int> (50, 20), juce::Point<int> (90, 38) })
    {
        SCOPED_TRACE (p.toString());
        EXPECT_EQ (whole.getPixelAt (p.x, p.y).getAlpha(), 255);
        EXPECT_NEAR ((int) faded.getPixelAt (p.x, p.y).getAlpha(), 128, 2);
    }
}

} // namespace
} // namespace orvel::test::layerImageTest
