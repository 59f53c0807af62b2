#pragma once

#include "ui/widgets/ToolbarFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <span>

namespace orvel
{

class StateSelector;

/** The frame the clip editors (Pattern, Rhythm) share above their grids: the state selector,
    then the toolbar flow, one of whose items is the length group (the "Length" label and the
    length slider). */
class ClipEditorFrame
{
public:
    static constexpr int stateSelectorHeight = 28, stateSelectorGap = 8, toolbarGap = 40, lengthLabelWidth = 50;

    /** Sets up the length group's label: its text and font. */
    static void setUpLengthLabel (juce::Label& label);

    /** Lays out the top of the content: the state selector `stateSelectorHeight` high, after
        `stateSelectorGap` the toolbar (`items` in the toolbar's flow order, a null item standing
        for the length group: the label at most `lengthLabelWidth` wide, the slider beside it).
        Returns what is left `toolbarGap` below the toolbar's last row. */
    static juce::Rectangle<int> layOutTop (juce::Rectangle<int> content, StateSelector& stateSelector, const ToolbarFlow& toolbar,
                                           std::span<juce::Component* const> items, juce::Label& lengthLabel,
                                           juce::Slider& lengthSlider);
};

} // namespace orvel
