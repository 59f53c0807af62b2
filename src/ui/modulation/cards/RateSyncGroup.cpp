/*
 * Wires the rate controls of a card to the callbacks passed in Setup. The group does not remember
 * whether it is synced: a toggle click only calls chooseSync, and the card has to call showMode
 * and showRateOrDivision to make the change visible.
 */
#include "ui/modulation/cards/RateSyncGroup.h"

#include "ui/modulation/cards/CardControls.h"

#include <utility>

namespace orvel::sourceCardKinds
{

// The callbacks are copied into the controls because s ends with this call. Those of the knob and
// the box also capture this, so the group must not move in memory while they can fire.
void RateSyncGroup::setup (juce::Component& card, juce::Colour colour, Setup s)
{
    rateUnit = s.rateUnit;
    setupToggle (freeToggle, s.freeText, s.freeTooltip, colour);
    freeToggle.onClick = [choose = s.chooseSync] { choose (false); };
    card.addAndMakeVisible (freeToggle);

    setupToggle (syncToggle, "Sync", s.syncTooltip, colour);
    syncToggle.onClick = [choose = s.chooseSync] { choose (true); };
    card.addAndMakeVisible (syncToggle);

    rateKnob.setupStandard (s.minimum, s.maximum, s.step, s.value, 1.0, s.rateTooltip,
                            [this, writeRate = s.writeRate] (float v)
                            {
                                writeRate (v);
                                updateRateCaption();
                            });
    card.addAndMakeVisible (rateKnob);

    fillDivisionBox (divisionBox, s.noteDivision);
    if (s.divisionTooltip.isNotEmpty())
        divisionBox.setTooltip (s.divisionTooltip);
    divisionBox.onChange = [this, writeDivision = s.writeDivision]
    {
        // Ids are the division plus one: id 3 writes division 2, and id 0, no selection, writes
        // nothing.
        if (const int id = divisionBox.getSelectedId(); id > 0)
            writeDivision (id - 1);
    };
    card.addAndMakeVisible (divisionBox);
}

void RateSyncGroup::layout (juce::Rectangle<int>& row, int rateWidth, int divisionInset)
{
    const int r = row.getHeight();
    auto left = row.removeFromLeft (52);
    // The sync toggle takes what is left, so a row 41 high splits into 20 and 21.
    freeToggle.setBounds (left.removeFromTop (r / 2).reduced (2));
    syncToggle.setBounds (left.reduced (2));
    row.removeFromLeft (4);
    const auto rateCell = row.removeFromLeft (rateWidth);
    rateKnob.setBounds (rateCell);
    // The box lies over the knob in the same cell, which is why showRateOrDivision shows just one
    // of them.
    divisionBox.setBounds (rateCell.reduced (2, divisionInset));
}

void RateSyncGroup::showMode (bool synced)
{
    setToggle (freeToggle, ! synced);
    setToggle (syncToggle, synced);
}

void RateSyncGroup::showRateOrDivision (bool synced)
{
    rateKnob.setVisible (! synced);
    divisionBox.setVisible (synced);
}

void RateSyncGroup::updateRateCaption()
{
    // Two decimals, then the unit: a rate of 0.5 starts the caption with "0.50".
    rateKnob.caption.setText (juce::String (rateKnob.slider.getValue(), 2) + " " + rateUnit, juce::dontSendNotification);
}

} // namespace orvel::sourceCardKinds
