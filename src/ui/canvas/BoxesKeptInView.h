#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orvel
{

/** A canvas view: a canvas point p shows at p * zoom + pan. */
struct CanvasView
{
    juce::Point<float> pan;
    float zoom = 1.0f;
    bool operator== (const CanvasView&) const = default;
};

/** What the canvas shows of its boxes across a change of its size (a panel docked below it
    opens, the window shrinks): the boxes a view showed whole, clear of the floating tool strip,
    on the old size stay whole and clear on the new one. The view moves them as little as it must
    (into the part of the canvas above the strip's row); only when they do not fit there does it
    zoom out, never below the smallest zoom. When they were never all in view, or when the new
    size leaves no room, the view stays as it is.

    `boxes` are the boxes' rectangles in canvas units; `strip` the tool strip's place on each
    size, in component pixels. Pure function. */
CanvasView keepBoxesInView (const std::vector<juce::Rectangle<float>>& boxes, CanvasView view, juce::Point<int> oldSize,
                            juce::Rectangle<int> oldStrip, juce::Point<int> newSize, juce::Rectangle<int> newStrip, float minZoom);

} // namespace orvel
