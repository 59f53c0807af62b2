#pragma once

#include "ui/widgets/ParamKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <utility>

namespace orvel
{

class NodeEditorPanel;

/** The control rows the built-in instrument editors build from their tables: knobs, lists and
    switches set up alike, and the knob rows laid out alike. Message thread only. */
namespace instrumentControls
{

/** Whether a control's title is also its tooltip, or the control keeps the tooltip it has (a
    knob the one it was made with). */
enum class TitleTooltip
{
    keep,
    same
};

/** A knob's range, default, skew (0: none), value suffix, title, and the label, suffix and
    decimals of its status readout, as an editor's control table gives them. */
struct KnobSpec
{
    ParamKnob* knob;
    double minimum, maximum, step, defaultValue, skewMidPoint;
    juce::String suffix, title, readout, readoutSuffix;
    int decimals;
};

/** A list, its item names (item id = index + 1) and its title. */
struct ListSpec
{
    juce::ComboBox* box;
    juce::StringArray names;
    juce::String title;
};

/** Sets up each knob of the table on the panel: range and default, skew, value suffix, title
    (and tooltip when asked), the change action, visibility, and last the status readout, which
    runs after the action. */
void setUpKnobs (NodeEditorPanel& panel, std::span<const KnobSpec> knobs, TitleTooltip tooltip, const std::function<void()>& onChange);

/** Fills each list with its names, titles it (and gives the tooltip when asked), sets the change
    action and shows it on the panel. */
void setUpLists (NodeEditorPanel& panel, std::span<const ListSpec> lists, TitleTooltip tooltip, const std::function<void()>& onChange);

/** Titles each switch (and gives the tooltip when asked), sets the click action and shows it. */
void setUpSwitches (NodeEditorPanel& panel, std::initializer_list<std::pair<juce::ToggleButton*, const char*>> switches,
                    TitleTooltip tooltip, const std::function<void()>& onClick);

/** Places knobs left to right, each the given width, the given spacing apart, cut to the area:
    a knob past its end gets no width. */
void placeKnobs (juce::Rectangle<int> area, std::initializer_list<ParamKnob*> knobs, int width, int spacing);

/** Places the boxes in rows taken from the top of the content, `columns` to a row left to
    right, `gap` apart and each (content width - gaps) / columns wide; a row is `rowHeight` high
    and `gap` below the one before, each cut to what is left of the content. */
void layOutBoxRows (juce::Rectangle<int>& content, std::span<juce::Component* const> boxes, int columns, int rowHeight, int gap);

/** The area of a box from the given distance below its top, 8 px in at the sides, this high
    (no less than empty). */
juce::Rectangle<int> innerFrom (const juce::Component& box, int top, int height);

} // namespace instrumentControls
} // namespace orvel
