#include "ui/canvas/FreePlacement.h"

#include <cmath>
#include <limits>

namespace orvel
{

bool FreePlacement::isFree (juce::Point<float> topLeft, const std::vector<juce::Rectangle<float>>& occupied,
                            std::optional<juce::Rectangle<float>> view) const
{
    const juce::Rectangle<float> box (topLeft.x, topLeft.y, boxSize.x, boxSize.y);
    if (view.has_value() && ! view->contains (box))
        return false;
    const auto kept = box.expanded (gap);
    for (const auto& r : occupied)
        if (kept.intersects (r))
            return false;
    return true;
}

juce::Point<float> FreePlacement::find (juce::Point<float> wanted, const std::vector<juce::Rectangle<float>>& occupied,
                                        std::optional<juce::Rectangle<float>> view) const
{
    if (! std::isfinite (wanted.x) || ! std::isfinite (wanted.y))
        wanted = {};
    if (isFree (wanted, occupied, view))
        return wanted;

    // Ring by ring (square rings of the grid around the wanted place); a ring can hold a place
    // nearer than one found on an inner ring's corner, so the search ends only once the rings
    // start beyond the best distance found.
    const auto nearestFree = [&] (std::optional<juce::Rectangle<float>> within) -> std::optional<juce::Point<float>>
    {
        // Within a view, no ring beyond its farthest corner can hold a place inside it.
        auto reach = maxDistance;
        if (within.has_value())
        {
            float farthest = 0.0f;
            for (const auto corner : { within->getTopLeft(), within->getTopRight(), within->getBottomLeft(), within->getBottomRight() })
                farthest = juce::jmax (farthest, corner.getDistanceFrom (wanted));
            reach = juce::jmin (maxDistance, farthest);
        }
        const int rings = juce::jmax (1, (int) std::ceil (reach / step));
        std::optional<juce::Point<float>> best;
        float bestDistance = std::numeric_limits<float>::max();
        for (int ring = 1; ring <= rings && (float) ring * step <= bestDistance; ++ring)
        {
            for (int dy = -ring; dy <= ring; ++dy)
                for (int dx = -ring; dx <= ring; ++dx)
                {
                    if (std::abs (dx) != ring && std::abs (dy) != ring)
                        continue;
                    const juce::Point<float> place (wanted.x + (float) dx * step, wanted.y + (float) dy * step);
                    const auto distance = place.getDistanceFrom (wanted);
                    if (distance < bestDistance && isFree (place, occupied, within))
                    {
                        best = place;
                        bestDistance = distance;
                    }
                }
        }
        return best;
    };

    if (const auto inView = nearestFree (view))
        return *inView;
    if (view.has_value())
        if (const auto anywhere = nearestFree (std::nullopt))
            return *anywhere;
    return wanted;
}

} // namespace orvel
