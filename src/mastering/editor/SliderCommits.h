#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel::mastering
{

/** The commit rule every slider of the mastering editor follows. The framework wraps a mouse drag,
    a wheel turn, a double-click reset and a value typed into the box in drag notifications: their
    steps reach the setter with commit false and their end once with commit true. A value set
    outside such a gesture (a key step) reaches it once with commit true. So each finished gesture
    is committed exactly once. Message thread. */
void connectSliderCommits (juce::Slider& slider, std::function<void (float value, bool commit)> setter);

} // namespace orvel::mastering
