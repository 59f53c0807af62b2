/*
 * Wires tables of controls into an editor panel and places controls in rows. The setup functions
 * store pointers and a copy of one shared callback, so the controls and whatever the callback
 * captures must outlive its use; the layout functions cut rectangles and tolerate too little
 * space.
 */
#include "ui/editors/instruments/InstrumentControlRows.h"

#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/instruments/InstrumentControlValues.h"

namespace orvel::instrumentControls
{

void setUpKnobs (NodeEditorPanel& panel, std::span<const KnobSpec> knobs, TitleTooltip tooltip, const std::function<void()>& onChange)
{
    for (const auto& spec : knobs)
    {
        auto& k = *spec.knob;
        k.setup ({}, spec.minimum, spec.maximum, spec.step, spec.defaultValue);
        // 0 means no skew. The skew depends on the range, so it has to follow setup().
        if (spec.skewMidPoint != 0.0)
            k.slider.setSkewFactorFromMidPoint (spec.skewMidPoint);
        k.slider.setTextValueSuffix (spec.suffix);
        if (tooltip == TitleTooltip::same)
            k.slider.setTooltip (spec.title);
        k.slider.setTitle (spec.title);
        // Attached after setup(), so a value set there does not reach the callback.
        k.slider.onValueChange = onChange;
        panel.addAndMakeVisible (k);
        panel.setupSliderReadout (k.slider, spec.readout, spec.readoutSuffix, spec.decimals);
    }
}

void setUpLists (NodeEditorPanel& panel, std::span<const ListSpec> lists, TitleTooltip tooltip, const std::function<void()>& onChange)
{
    for (const auto& spec : lists)
    {
        auto& box = *spec.box;
        // Filled before the callback is attached, so filling cannot be reported as a user change.
        fillList (box, spec.names);
        if (tooltip == TitleTooltip::same)
            box.setTooltip (spec.title);
        box.setTitle (spec.title);
        box.onChange = onChange;
        panel.addAndMakeVisible (box);
    }
}

void setUpSwitches (NodeEditorPanel& panel, std::initializer_list<std::pair<juce::ToggleButton*, const char*>> switches,
                    TitleTooltip tooltip, const std::function<void()>& onClick)
{
    for (const auto& [toggle, title] : switches)
    {
        if (tooltip == TitleTooltip::same)
            toggle->setTooltip (title);
        toggle->setTitle (title);
        toggle->onClick = onClick;
        panel.addAndMakeVisible (*toggle);
    }
}

void placeKnobs (juce::Rectangle<int> area, std::initializer_list<ParamKnob*> knobs, int width, int spacing)
{
    for (auto* knob : knobs)
    {
        // Knobs late in the list lose out when space is short: with width 94, spacing 4 and an
        // area 200 wide, the third knob gets 4.
        knob->setBounds (area.removeFromLeft (juce::jmax (0, juce::jmin (width, area.getWidth()))));
        area.removeFromLeft (juce::jmax (0, juce::jmin (spacing, area.getWidth())));
    }
}

// Shortens content by the rows used, so the caller can continue below them. columns must be at
// least 1.
void layOutBoxRows (juce::Rectangle<int>& content, std::span<juce::Component* const> boxes, int columns, int rowHeight, int gap)
{
    // A width of 600 with three columns and a gap of 12 gives (600 - 24) / 3 = 192. An incomplete
    // last row keeps this width.
    const int each = juce::jmax (0, (content.getWidth() - gap * (columns - 1)) / columns);
    juce::Rectangle<int> row;
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        if (i % (size_t) columns == 0)
        {
            if (i > 0)
                content.removeFromTop (juce::jmin (gap, content.getHeight()));
            row = content.removeFromTop (juce::jmin (rowHeight, content.getHeight()));
        }
        boxes[i]->setBounds (row.removeFromLeft (juce::jmin (each, row.getWidth())));
        row.removeFromLeft (juce::jmin (gap, row.getWidth()));
    }
}

// The result is in the coordinates of the box's parent, and its height is not limited to the box.
juce::Rectangle<int> innerFrom (const juce::Component& box, int top, int height)
{
    const auto b = box.getBounds();
    return { b.getX() + 8, b.getY() + top, juce::jmax (0, b.getWidth() - 16), juce::jmax (0, height) };
}

} // namespace orvel::instrumentControls
