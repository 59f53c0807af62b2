/*
 * Sorts repaint requests into whole-box and partial ones, and draws the box through its layer
 * image, either from paint() or when the owner calls paintImage() itself.
 */
#include "ui/canvas/BoxImageCache.h"

namespace orvel
{

bool BoxImageCache::invalidate (const juce::Rectangle<int>& area)
{
    if (moving > 0 || ! layer.isValid())
        return true;
    const auto inBox = area.getIntersection (owner.getLocalBounds());
    // A request covering the whole box counts as a full redraw: it raises the version and drops
    // the parts collected so far, which the redraw covers anyway.
    if (inBox.contains (owner.getLocalBounds()))
        invalidateUnlessMoving();
    else if (! inBox.isEmpty())
    {
        layer.invalidate (inBox);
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
    // The box is drawn with everything it holds, so a part drawn again matches one drawn whole.
    layer.draw (g, owner.getWidth(), owner.getHeight(), [this] (juce::Graphics& imageGraphics) { owner.paintEntireComponent (imageGraphics, true); },
                owner.getAlpha());
}

} // namespace orvel
