/*
 * Caches a drawing in a software image and copies it out on each draw. Invalidation only records
 * what is out of date; draw() then repaints the whole image, just the stale parts, or nothing,
 * before copying.
 */
#include "ui/framework/LayerImage.h"

#include <cmath>

namespace orvel
{

void LayerImage::invalidateAll() noexcept
{
    valid = false;
    stale.clear();
}

void LayerImage::invalidate (juce::Rectangle<int> area)
{
    // Without a valid image the next draw repaints everything, so single areas need no record.
    if (! valid)
        return;
    const auto inside = area.getIntersection ({ imageWidth, imageHeight });
    if (inside == juce::Rectangle<int> (imageWidth, imageHeight))
        invalidateAll();
    else if (! inside.isEmpty())
        stale.add (inside);
}

void LayerImage::release() noexcept
{
    image = {};
    invalidateAll();
}

void LayerImage::draw (juce::Graphics& g, int width, int height, const std::function<void (juce::Graphics&)>& paintLayer,
                       float opacity)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The negated comparison also rejects a NaN scale.
    if (width <= 0 || height <= 0 || ! (scale > 0.0f) || ! std::isfinite (scale))
        return;

    // Rounds up so the last partly covered pixel is kept: 101 at scale 1.5 is 151.5, giving 152.
    // The small subtraction stops a float error just above a whole number from adding a pixel.
    const int w = std::max (1, (int) std::ceil ((float) width * scale - 0.001f));
    const int h = std::max (1, (int) std::ceil ((float) height * scale - 0.001f));
    // The component size is compared as well as the pixel size, because different sizes can round
    // to the same pixels: at scale 0.5, widths 9 and 10 both give 5.
    if (image.isNull() || image.getWidth() != w || image.getHeight() != h || scale != imageScale || width != imageWidth
        || height != imageHeight)
    {
        if (image.isNull() || image.getWidth() != w || image.getHeight() != h)
            image = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        imageScale = scale;
        imageWidth = width;
        imageHeight = height;
        invalidateAll();
    }

    if (! valid)
    {
        // A new image is allocated uncleared and a reused one still holds the old drawing, so both
        // need wiping first.
        image.clear (image.getBounds());
        juce::Graphics layer (image);
        layer.addTransform (juce::AffineTransform::scale (scale));
        paintLayer (layer);
        valid = true;
        ++renders;
    }
    else if (! stale.isEmpty())
    {
        // Each stale part is cleared and drawn again on whole image pixels.
        juce::RectangleList<int> pixels;
        // Grown outwards to whole pixels: at scale 1.5, an area from 1 to 3 covers 1.5 to 4.5 and
        // becomes 1 to 5.
        for (const auto& r : stale)
            pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds()));
        // Emptied before painting, so an area that paintLayer itself invalidates stays recorded
        // for the next draw.
        stale.clear();
        for (const auto& r : pixels)
            image.clear (r);
        juce::Graphics layer (image);
        // Clipped before the scale is added, because these rectangles are already in image pixels.
        layer.reduceClipRegion (pixels);
        layer.addTransform (juce::AffineTransform::scale (scale));
        paintLayer (layer);
        ++partialRenders;
    }

    // Undo the scale so that one image pixel lands on one device pixel.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (opacity);
    g.drawImageAt (image, 0, 0);
}

} // namespace orvel
