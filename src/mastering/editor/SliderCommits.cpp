/*
 * Routes a slider's three callbacks to one setter, with a shared flag that tells steps inside a
 * gesture from changes made outside one.
 */
#include "mastering/editor/SliderCommits.h"

#include <memory>

namespace orvel::mastering
{

void connectSliderCommits (juce::Slider& slider, std::function<void (float value, bool commit)> setter)
{
    // Held by shared pointer because the callbacks outlive this call and must see the same flag.
    auto inGesture = std::make_shared<bool> (false);
    auto* s = &slider;
    slider.onDragStart = [inGesture] { *inGesture = true; };
    slider.onValueChange = [s, inGesture, setter] { setter ((float) s->getValue(), ! *inGesture); };
    slider.onDragEnd = [s, inGesture, setter]
    {
        *inGesture = false;
        setter ((float) s->getValue(), true);
    };
}

} // namespace orvel::mastering
