#include "ui/canvas/BoxImageCache.h"

#include <cmath>

namespace orvel
{

bool BoxImageCache::invalidate (const juce::Rectangle<int>& area)
{
    if (moving > 0 || ! valid)
        return true;
    const auto inBox = area.getIntersection (owner.getLocalBounds());
    if (inBox.contains (owner.getLocalBounds()))
        invalidateUnlessMoving();
    else if (! inBox.isEmpty())
    {
        dirty.addWithoutMerging (inBox);
        if (drawnByOwner)
            partsForOwner.addWithoutMerging (inBox);
    }
    return true;
}

void BoxImageCache::takeChangedParts (juce::RectangleList<int>& parts)
{
    parts.swapWith (partsForOwner);
    partsForOwner.clear();
}

void BoxImageCache::paint (juce::Graphics& g)
{
    if (! drawnByOwner)
        paintImage (g);
}

void BoxImageCache::paintImage (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (scale > 0.0f) || ! std::isfinite (scale))
        return;

    const int w = std::max (1, (int) std::ceil ((float) owner.getWidth() * scale - 0.001f));
    const int h = std::max (1, (int) std::ceil ((float) owner.getHeight() * scale - 0.001f));
    if (image.isNull() || image.getWidth() != w || image.getHeight() != h || scale != imageScale)
    {
        image = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        imageScale = scale;
        valid = false;
    }
    if (imageSize != juce::Point<int> (owner.getWidth(), owner.getHeight()))
    {
        imageSize = { owner.getWidth(), owner.getHeight() };
        valid = false;
    }

    if (! valid)
    {
        image.clear (image.getBounds());
        juce::Graphics imageGraphics (image);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        owner.paintEntireComponent (imageGraphics, true);
        valid = true;
        dirty.clear();
        ++renders;
    }
    else if (! dirty.isEmpty())
    {
        // Each part is cleared and drawn again on whole image pixels, with everything the box
        // draws there, so the image matches one drawn whole.
        juce::RectangleList<int> pixels;
        for (const auto& r : dirty)
            pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds()));
        dirty.clear();
        for (const auto& r : pixels)
            image.clear (r);
        juce::Graphics imageGraphics (image);
        imageGraphics.reduceClipRegion (pixels);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        owner.paintEntireComponent (imageGraphics, true);
        ++partialRenders;
    }

    // Undo the scale so that one image pixel lands on one device pixel.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (owner.getAlpha());
    g.drawImageAt (image, 0, 0);
}

} // namespace orvel
