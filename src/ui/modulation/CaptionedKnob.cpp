/*
 * Builds a rotary slider with a caption below it and shares the component's area between them. The
 * constructor adds both children, and setupStandard then gives the slider its range, value and
 * change handler.
 */
#include "ui/modulation/CaptionedKnob.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

CaptionedKnob::CaptionedKnob (const juce::String& captionText, const juce::String& tooltip)
{
    slider.setTooltip (tooltip);
    addAndMakeVisible (slider);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centredTop);
    caption.setFont (OrvelLookAndFeel::getFont (2, 10.0f));
    caption.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (caption);
}

void CaptionedKnob::setupStandard (double minimum, double maximum, double step, double value, double defaultValue,
                                   const juce::String& tooltip, std::function<void (float)> onChange)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range goes before the value, because the slider limits a value to the range it has at
    // that moment.
    slider.setRange (minimum, maximum, step);
    slider.setValue (value, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    slider.setTooltip (tooltip);
    // A further call replaces the earlier handler; an empty onChange is tolerated.
    slider.onValueChange = [this, change = std::move (onChange)]
    {
        if (change)
            change ((float) slider.getValue());
    };
}

void CaptionedKnob::resized()
{
    auto bounds = getLocalBounds();
    // A 40 by 52 knob gives the caption 40 by 12 and the slider 36 by 36.
    caption.setBounds (bounds.removeFromBottom (juce::jmin (captionHeight, bounds.getHeight())));
    slider.setBounds (bounds.reduced (2));
}

} // namespace orvel
