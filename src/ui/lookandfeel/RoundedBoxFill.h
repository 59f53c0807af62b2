#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvel
{

/** Fills a rectangle on whole pixels with rounded corners, as fillRoundedRectangle does: the
    rows between the corners are filled as a plain rectangle and only the corner rows as the
    rounded shape, which draws the same pixels in a fraction of the time for a tall box (a
    mixer strip, a meter) whose every row would otherwise be rasterised as a path. Drawn
    scaled or rotated, it fills the rounded shape as a whole. */
void fillRoundedBox (juce::Graphics& g, juce::Rectangle<int> box, float cornerSize);

} // namespace orvel
