#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel::sourceCardKinds
{

/** The rate of a card whose source runs free or synced to the tempo: a pair of toggles that
    choose the mode, a rate knob shown when free and a note-division box shown when synced. */
struct RateSyncGroup
{
    struct Setup
    {
        juce::String freeText, freeTooltip, syncTooltip;
        double minimum = 0.0, maximum = 1.0, step = 0.01, value = 1.0;
        juce::String rateTooltip, rateUnit;
        int noteDivision = 0;
        juce::String divisionTooltip;
        std::function<void (bool)> chooseSync;
        std::function<void (float)> writeRate;
        std::function<void (int)> writeDivision;
    };

    /** Sets the controls up and adds them to the card: the toggles, the knob, then the box. */
    void setup (juce::Component& card, juce::Colour colour, Setup s);

    /** Lays the toggles out in a column at the row's left, then the knob (or the box, inset by
        divisionInset from the cell's top and bottom) in a cell rateWidth wide, taking both from the row. */
    void layout (juce::Rectangle<int>& row, int rateWidth, int divisionInset);

    void showMode (bool synced);
    void showRateOrDivision (bool synced);
    void updateRateCaption();

    GlyphToggle freeToggle, syncToggle;
    CaptionedKnob rateKnob { "Rate", {} };
    juce::ComboBox divisionBox;
    juce::String rateUnit;
};

} // namespace orvel::sourceCardKinds
