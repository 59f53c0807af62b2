#include "ui/lookandfeel/RoundedBoxFill.h"

#include <cmath>

namespace orvel
{

void fillRoundedBox (juce::Graphics& g, juce::Rectangle<int> box, float cornerSize)
{
    const auto shape = box.toFloat();
    // The corners take at most half of each side, as in the framework's rounded rectangle.
    const float corner = juce::jmin (cornerSize, shape.getWidth() * 0.5f, shape.getHeight() * 0.5f);
    const int cap = (int) std::ceil (corner);
    // Only on the pixel grid do the middle rows come out exactly as the shape's.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || box.getHeight() <= 2 * cap || ! (corner >= 0.0f))
    {
        g.fillRoundedRectangle (shape, cornerSize);
        return;
    }
    for (const auto band : { box.withHeight (cap), box.withTop (box.getBottom() - cap) })
    {
        juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (band))
            g.fillRoundedRectangle (shape, cornerSize);
    }
    g.fillRect (box.withTrimmedTop (cap).withTrimmedBottom (cap));
}

} // namespace orvel
