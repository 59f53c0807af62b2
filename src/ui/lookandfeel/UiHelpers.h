#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The drawing roles of buttons, stored as integers in the property "orvelButtonRole". */
enum class ButtonRole : int
{
    standard = 0,
    primary = 1,
    subtle = 2,
    tab = 3,
    toggle = 4,
    disclosure = 5,
    segment = 6,
    destructive = 7
};

/** The identifier of the component property that holds a button's drawing role. */
const juce::Identifier& buttonRolePropertyId();

/** Tags a component with the drawing role the look-and-feel reads, and repaints it. */
void setButtonRole (juce::Component& component, int role);
void setButtonRole (juce::Component& component, ButtonRole role);

/** Popup-menu options that open the menu at the component and dismiss it, without a chosen
    item, when the component is deleted while the menu is open. */
juce::PopupMenu::Options menuOptionsFor (juce::Component& component);

/** The bounding box of the text set as one line at the origin, white space included. */
juce::Rectangle<float> measureText (const juce::Font& font, const juce::String& text);

/** The background of the instrument editors' small previews: the bounds filled as a rectangle
    with corners of radius 4 in the field background colour (the window background where the
    look-and-feel has none), and a faint line across the vertical centre, 8 px in from each side. */
void drawPreviewBackground (juce::Graphics& g, const juce::Component& component, juce::Rectangle<int> bounds);

} // namespace orvel
