#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** A rotary slider with a caption under it, the knob of the source card bodies. The caption
    takes the bottom 12 px (all of the height when the knob is lower), the slider the rest less
    2 px on every side; the caption takes no mouse clicks. Owners reach both directly. */
class CaptionedKnob : public juce::Component
{
public:
    static constexpr int captionHeight = 12;

    CaptionedKnob (const juce::String& caption, const juce::String& tooltip);

    /** The standard set-up of a card knob: rotary drag both ways without a text box; the range
        and step; the value without notification; double-click (and Alt-click) back to the
        default; the tooltip; and a change handler that receives the slider's value as a float,
        so that the default reached by a double-click goes the same way as a turn. */
    void setupStandard (double minimum, double maximum, double step, double value, double defaultValue,
                        const juce::String& tooltip, std::function<void (float)> onChange);

    void resized() override;

    juce::Slider slider;
    juce::Label caption;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaptionedKnob)
};

} // namespace orvel
