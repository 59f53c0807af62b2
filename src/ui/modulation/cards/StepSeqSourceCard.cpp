/*
 * Puts together the editor card for a step sequencer source and keeps its controls and the source
 * in step. Edits go through write() with a lambda that changes the sequencer. In the other
 * direction, refreshKind() copies the source's state into the controls without notifications, so a
 * refresh does not come back as an edit. The free and synced views of the rate are both driven by
 * showSyncState(), which reads the mode from the source.
 */
#include "ui/modulation/cards/StepSeqSourceCard.h"

#include "composition/modulation/StepSequencerSource.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"
#include "ui/modulation/cards/RateSyncGroup.h"
#include "ui/modulation/cards/StepSeqGrid.h"

#include <utility>

namespace orvel::sourceCardKinds
{

class StepSeqSourceCard : public KindCard<StepSequencerSource>
{
public:
    // The grid keeps a lambda that captures this card and calls it from its timer and from
    // painting. As a member, the grid is destroyed before the base class, so its timer is stopped
    // while sourceAlive() can still be called.
    StepSeqSourceCard (StepSequencerSource* s, ModulationMatrix* m)
        : KindCard (s, m), grid (s, [this] { return sourceAlive(); })
    {
        const auto colour = sourceColour();
        grid.colour = colour;
        addAndMakeVisible (grid);

        RateSyncGroup::Setup rateSetup;
        rateSetup.freeText = "Free";
        rateSetup.freeTooltip = "Free rate in steps per beat";
        rateSetup.syncTooltip = "Step length locked to a musical division";
        rateSetup.minimum = StepSequencerSource::minRate;
        rateSetup.maximum = StepSequencerSource::maxRate;
        rateSetup.step = 0.25;
        rateSetup.value = shown (src->getRate(), 1.0);
        rateSetup.rateTooltip = "Steps per beat";
        rateSetup.rateUnit = "st/bt";
        rateSetup.noteDivision = src->getNoteDivision();
        rateSetup.divisionTooltip = "Step length as a note division";
        rateSetup.chooseSync = [this] (bool synced) { chooseSync (synced); };
        rateSetup.writeRate = [this] (float v) { write ([v] (StepSequencerSource& seq) { seq.setRate (v); }); };
        rateSetup.writeDivision = [this] (int division)
        { write ([division] (StepSequencerSource& seq) { seq.setNoteDivision (division); }); };
        rate.setup (*this, colour, std::move (rateSetup));

        // More than 32 steps show as 32 and stay until the knob is moved.
        stepsKnob.setupStandard (1.0, 32.0, 1.0, src->getNumSteps(), 8.0, "Number of steps",
                                 [this] (float v)
                                 {
                                     write ([v] (StepSequencerSource& seq) { seq.setNumSteps ((int) v); });
                                     // Needed here because the grid's own timer repaints just for
                                     // a changed played step, not for a changed number of steps.
                                     grid.repaint();
                                 });
        addAndMakeVisible (stepsKnob);

        setupToggle (smoothToggle, juce::String::charToString (0x222B), "Smooth between steps", colour);
        smoothToggle.on = src->isSmooth();
        smoothToggle.onClick = [this]
        {
            // The new state is the opposite of what the sequencer holds, not of what the button
            // shows, and the button is then set from the sequencer.
            write ([this] (StepSequencerSource& seq)
                   {
                       seq.setSmooth (! seq.isSmooth());
                       setToggle (smoothToggle, seq.isSmooth());
                   });
        };
        addAndMakeVisible (smoothToggle);

        setScopeBipolar (true);
        showSyncState();
        rate.updateRateCaption();
    }

    // The sum of the heights in layoutBody(): 80 for the grid, a gap of 4 and 40 for the control
    // row. Change both together.
    int getBodyHeight() const override { return 124; }

    void refreshKind() override
    {
        const auto colour = src->getColour();
        grid.colour = colour;
        grid.repaint();
        for (auto* t : { &rate.freeToggle, &rate.syncToggle, &smoothToggle })
        {
            t->accent = colour;
            t->repaint();
        }
        setToggle (smoothToggle, src->isSmooth());
        // Item ids are the division plus one, because a ComboBox keeps id 0 for "nothing
        // selected"; division 0 is id 1.
        rate.divisionBox.setSelectedId (src->getNoteDivision() + 1, juce::dontSendNotification);
        showSyncState();
        rate.updateRateCaption();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        grid.setBounds (area.removeFromTop (80));
        area.removeFromTop (4);
        auto row = area.removeFromTop (40);
        rate.layout (row, 60, 8);
        row.removeFromLeft (4);
        stepsKnob.setBounds (row.removeFromLeft (60));
        row.removeFromLeft (4);
        // Leaves a toggle of 40 by 24 pixels, centred in the 40 pixel row.
        smoothToggle.setBounds (row.removeFromLeft (44).reduced (2, 8));
    }

private:
    void chooseSync (bool synced)
    {
        // The sequencer stores the mode as a number, 1 for synced and 0 for free; showSyncState()
        // tests for the same 1.
        write ([synced] (StepSequencerSource& seq) { seq.setSyncMode (synced ? 1 : 0); });
        showSyncState();
        rate.updateRateCaption();
    }

    void showSyncState()
    {
        // Also reached from the rate group's callback, so the source is checked again before it is
        // read.
        if (! sourceAlive())
            return;
        const bool synced = src->getSyncMode() == 1;
        rate.showMode (synced);
        rate.showRateOrDivision (synced);
    }

    StepSeqGrid grid;
    RateSyncGroup rate;
    CaptionedKnob stepsKnob { "Steps", {} };
    GlyphToggle smoothToggle;
};

std::unique_ptr<SourceCardBase> makeStepSeqSourceCard (StepSequencerSource* source, ModulationMatrix* matrix)
{
    return std::make_unique<StepSeqSourceCard> (source, matrix);
}

} // namespace orvel::sourceCardKinds
