/*
 * Moves values between JUCE controls and the engine so that showing a value and writing it back
 * leaves it unchanged. The show functions send no notification, so a refresh does not become an
 * edit, and writeParameter asks sliderShows first whether the slider holds anything new.
 */
#include "ui/editors/instruments/InstrumentControlValues.h"

#include <cmath>

namespace orvel::instrumentControls
{

void fillList (juce::ComboBox& box, const juce::StringArray& names)
{
    box.clear (juce::dontSendNotification);
    box.addItemList (names, 1);
}

void selectIndex (juce::ComboBox& box, int index)
{
    // Id 0 is JUCE's "nothing selected", so items start at 1: index 2 is id 3.
    box.setSelectedId (index >= 0 && index < box.getNumItems() ? index + 1 : 0, juce::dontSendNotification);
}

int selectedIndex (const juce::ComboBox& box)
{
    return box.getSelectedId() - 1;
}

void showValue (juce::Slider& slider, double value)
{
    if (std::isfinite (value))
        slider.setValue (value, juce::dontSendNotification);
}

bool sliderShows (const juce::Slider& slider, double value)
{
    if (! std::isfinite (value))
        return false;
    const auto range = slider.getRange();
    const double interval = slider.getInterval();
    double snapped = range.clipValue (value);
    // Steps count from the start of the range, not from zero: from 0.1 in steps of 0.01, a stored
    // 0.333 becomes 0.33, and a slider at 0.33 counts as showing it.
    if (interval > 0.0)
        snapped = range.clipValue (range.getStart() + interval * std::round ((snapped - range.getStart()) / interval));
    const double shown = slider.getValue();
    return std::abs (shown - snapped) <= 1.0e-9 * juce::jmax (1.0, std::abs (snapped));
}

void writeParameter (engine::AutomatableParameter& parameter, const juce::Slider& slider)
{
    const double value = slider.getValue();
    if (! std::isfinite (value) || sliderShows (slider, parameter.getCurrentExplicitValue()))
        return;
    parameter.setParameter ((float) value, juce::sendNotification);
}

bool envelopeShows (float shown, double stored, float minimum, float maximum)
{
    if (! std::isfinite (stored))
        return false;
    const double clamped = juce::jlimit ((double) minimum, (double) maximum, stored);
    return std::abs ((double) shown - clamped) <= 1.0e-6 * juce::jmax (1.0, std::abs (clamped));
}

} // namespace orvel::instrumentControls
