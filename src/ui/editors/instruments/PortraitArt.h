#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel::portraitArt
{

/** The side of a built-in instrument's portrait, in pixels. */
constexpr int size = 256;

/** A square portrait `size` pixels wide as PNG bytes: a diagonal gradient from the top-left
    colour to the bottom-right one, the motif drawn over it. */
juce::MemoryBlock paintPng (juce::Colour topLeft, juce::Colour bottomRight, const std::function<void (juce::Graphics&)>& motif);

} // namespace orvel::portraitArt
