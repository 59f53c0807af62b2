#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace orvel
{

/** Where a new box goes so that it covers nothing: the wanted place when it is free, else the
    free place nearest to it. A place is free when the box, kept `gap` clear of every occupied
    rectangle, lies inside the view (when one is given). Places are tried on a grid of `step`
    around the wanted one, so a free wanted place is kept exactly. When the view has no free
    place left, the nearest free place outside it is taken. Canvas units throughout. */
struct FreePlacement
{
    juce::Point<float> boxSize { 160.0f, 150.0f };
    float gap = 20.0f;
    float step = 20.0f;
    /** How far from the wanted place the search goes. */
    float maxDistance = 6000.0f;

    juce::Point<float> find (juce::Point<float> wanted, const std::vector<juce::Rectangle<float>>& occupied,
                             std::optional<juce::Rectangle<float>> view) const;

    bool isFree (juce::Point<float> topLeft, const std::vector<juce::Rectangle<float>>& occupied,
                 std::optional<juce::Rectangle<float>> view) const;
};

} // namespace orvel
