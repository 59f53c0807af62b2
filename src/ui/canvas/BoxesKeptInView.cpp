#include "ui/canvas/BoxesKeptInView.h"

#include <algorithm>

namespace orvel
{

namespace
{
constexpr float keptMargin = 8.0f;

juce::Rectangle<float> onScreen (juce::Rectangle<float> box, CanvasView view) noexcept
{
    return { box.getX() * view.zoom + view.pan.x, box.getY() * view.zoom + view.pan.y, box.getWidth() * view.zoom,
             box.getHeight() * view.zoom };
}

bool clearIn (juce::Rectangle<float> shown, juce::Point<int> size, juce::Rectangle<int> strip) noexcept
{
    const juce::Rectangle<float> canvas (0.0f, 0.0f, (float) size.x, (float) size.y);
    return canvas.contains (shown) && ! shown.intersects (strip.toFloat());
}

/** The smallest shift that brings a span of a length into a range, keeping its start when it
    cannot fit. */
float shiftInto (float start, float length, float low, float high) noexcept
{
    if (length > high - low || start < low)
        return low - start;
    if (start + length > high)
        return high - (start + length);
    return 0.0f;
}
} // namespace

CanvasView keepBoxesInView (const std::vector<juce::Rectangle<float>>& boxes, CanvasView view, juce::Point<int> oldSize,
                            juce::Rectangle<int> oldStrip, juce::Point<int> newSize, juce::Rectangle<int> newStrip, float minZoom)
{
    if (! (view.zoom > 0.0f) || oldSize.x <= 0 || oldSize.y <= 0)
        return view;

    juce::Rectangle<float> kept;
    bool any = false, allClearNow = true;
    for (const auto& box : boxes)
    {
        const auto shown = onScreen (box, view);
        if (! clearIn (shown, oldSize, oldStrip))
            continue;
        kept = any ? kept.getUnion (box) : box;
        any = true;
        allClearNow = allClearNow && clearIn (shown, newSize, newStrip);
    }
    if (! any || allClearNow)
        return view;

    // Where they go: the canvas above the strip's row, within a margin.
    const float bottom = (float) std::min (newSize.y, newStrip.isEmpty() ? newSize.y : newStrip.getY()) - keptMargin;
    const juce::Rectangle<float> room (keptMargin, keptMargin, (float) newSize.x - 2.0f * keptMargin, bottom - keptMargin);
    if (room.getWidth() < 1.0f || room.getHeight() < 1.0f || kept.getWidth() <= 0.0f || kept.getHeight() <= 0.0f)
        return view;

    CanvasView result = view;
    const float fits = std::min (room.getWidth() / kept.getWidth(), room.getHeight() / kept.getHeight());
    if (fits < view.zoom)
    {
        // Zoomed out about the boxes' centre, so that they stay where they were as far as they can.
        result.zoom = std::max (minZoom, fits);
        const auto centre = onScreen (kept, view).getCentre();
        result.pan = centre - kept.getCentre() * result.zoom;
    }
    const auto shown = onScreen (kept, result);
    result.pan += { shiftInto (shown.getX(), shown.getWidth(), room.getX(), room.getRight()),
                    shiftInto (shown.getY(), shown.getHeight(), room.getY(), room.getBottom()) };
    return result;
}

} // namespace orvel
