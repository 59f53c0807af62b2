#pragma once

#include "engine/model/AutomatableParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** What the built-in instrument editors share to move values between their controls and an
    engine plug-in without rewriting what a control only rounds. Message thread only. */
namespace instrumentControls
{

/** Replaces a list's items with the names, item id = index + 1. */
void fillList (juce::ComboBox& box, const juce::StringArray& names);

/** Selects the item of a stored index without notification, or no item when the list has none
    for it. */
void selectIndex (juce::ComboBox& box, int index);

/** The index the list's selection stands for, or -1 when nothing is selected. */
int selectedIndex (const juce::ComboBox& box);

/** Shows a value on a slider without notification; a value that is not finite leaves it alone. */
void showValue (juce::Slider& slider, double value);

/** Whether the slider stands where it would stand for the value (the value clamped to its
    range and snapped to its step), so writing the slider back would only round the value. */
bool sliderShows (const juce::Slider& slider, double value);

/** Writes the slider into the parameter through its setter with notification, unless the
    slider only shows the parameter's current value. */
void writeParameter (engine::AutomatableParameter& parameter, const juce::Slider& slider);

/** Whether an envelope time or level as an editor holds it (clamped to its range) is the
    stored one. */
bool envelopeShows (float shown, double stored, float minimum, float maximum);

} // namespace instrumentControls
} // namespace orvel
