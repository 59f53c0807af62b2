#pragma once

#include "engine/model/AutomatableParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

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

/** The stored setting's value through its parameter when the plug-in has one, else the
    setting itself. `Instrument` has getParameterByID, getSettingValue and setSettingValue. */
template <typename Instrument>
double readParameterSetting (const Instrument& instrument, const juce::String& id)
{
    if (auto* parameter = instrument.getParameterByID (id))
        return parameter->getCurrentExplicitValue();
    return instrument.getSettingValue (id);
}

/** Writes a slider into the plug-in's parameter of that id; a parameter the plug-in lacks is
    skipped (its stored setting is the binding's to keep). */
template <typename Instrument>
void writeParameterSetting (Instrument& instrument, const juce::String& id, const juce::Slider& slider)
{
    if (auto* parameter = instrument.getParameterByID (id))
        writeParameter (*parameter, slider);
}

/** Writes a slider into a stored setting, unless the slider only shows its value. */
template <typename Instrument>
void writeFloatSetting (Instrument& instrument, const juce::String& key, const juce::Slider& slider)
{
    if (! sliderShows (slider, instrument.getSettingValue (key)))
        instrument.setSettingValue (key, slider.getValue());
}

/** As writeFloatSetting, the value cut to a whole number. */
template <typename Instrument>
void writeWholeSetting (Instrument& instrument, const juce::String& key, const juce::Slider& slider)
{
    const double value = slider.getValue();
    if (std::isfinite (value) && ! sliderShows (slider, instrument.getSettingValue (key)))
        instrument.setSettingValue (key, (double) (int) value);
}

/** Writes a list's selected index into a stored setting; a list without a selection (a stored
    value it has no item for) keeps the stored value. */
template <typename Instrument>
void writeListSetting (Instrument& instrument, const juce::String& key, const juce::ComboBox& box)
{
    if (const int index = selectedIndex (box); index >= 0)
        instrument.setSettingValue (key, index);
}

/** An editor's reads and writes of its plug-in's settings through the editor's own pointer to
    the plug-in, which the editor rebinds: while it is null a read gives not-a-number (a value
    no control takes) and a write does nothing. */
template <typename Instrument>
class SettingAccess
{
public:
    explicit SettingAccess (Instrument* const& instrumentPointer) : instrument (instrumentPointer) {}

    double readParameterSetting (const juce::String& id) const
    {
        return instrument != nullptr ? instrumentControls::readParameterSetting (*instrument, id)
                                     : std::numeric_limits<double>::quiet_NaN();
    }

    void writeParameterSetting (const juce::String& id, const juce::Slider& slider) const
    {
        if (instrument != nullptr)
            instrumentControls::writeParameterSetting (*instrument, id, slider);
    }

    void writeFloatSetting (const juce::String& key, const juce::Slider& slider) const
    {
        if (instrument != nullptr)
            instrumentControls::writeFloatSetting (*instrument, key, slider);
    }

    void writeWholeSetting (const juce::String& key, const juce::Slider& slider) const
    {
        if (instrument != nullptr)
            instrumentControls::writeWholeSetting (*instrument, key, slider);
    }

    void writeListSetting (const juce::String& key, const juce::ComboBox& box) const
    {
        if (instrument != nullptr)
            instrumentControls::writeListSetting (*instrument, key, box);
    }

private:
    Instrument* const& instrument;
};

} // namespace instrumentControls
} // namespace orvel
