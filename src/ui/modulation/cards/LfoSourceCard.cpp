/*
 * Builds the card that edits an LFOSource. A click on a waveform or toggle writes to the source
 * first and then calls syncControlsFromSource, which sets the selected waveform and the paired
 * toggles from what the source holds. The rate and division controls live in a RateSyncGroup,
 * which reaches the source through the callbacks in its Setup. The scope's polarity follows the
 * unipolar setting at construction, on a refresh and on a click.
 */
#include "ui/modulation/cards/LfoSourceCard.h"

#include "composition/modulation/LFOSource.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"
#include "ui/modulation/cards/RateSyncGroup.h"
#include "ui/modulation/cards/WaveformGlyph.h"

#include <array>
#include <memory>
#include <utility>

namespace orvel::sourceCardKinds
{

class LfoSourceCard : public KindCard<LFOSource>
{
public:
    // Needs a non-null source, whose rate, phase and polarity are read directly.
    LfoSourceCard (LFOSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        const auto colour = sourceColour();
        for (int j = 0; j < 6; ++j)
        {
            auto& glyph = glyphs[(size_t) j];
            // The index is the waveform number itself: the glyph is built with it and a click
            // writes it to the source.
            glyph = std::make_unique<WaveformGlyph> (j);
            glyph->colour = colour;
            // j is captured by value, since the loop variable is gone when a click comes.
            glyph->onClick = [this, j]
            {
                write ([j] (LFOSource& lfo) { lfo.setWaveform (j); });
                syncControlsFromSource();
            };
            addAndMakeVisible (*glyph);
        }

        RateSyncGroup::Setup rateSetup;
        rateSetup.freeText = "Hz";
        rateSetup.freeTooltip = "Free-running rate in Hz";
        rateSetup.syncTooltip = "Sync to tempo";
        rateSetup.minimum = LFOSource::minFrequency;
        rateSetup.maximum = LFOSource::maxFrequency;
        rateSetup.step = 0.01;
        rateSetup.value = shown (src->getFrequency(), 1.0);
        rateSetup.rateTooltip = "Rate (Hz)";
        rateSetup.rateUnit = "Hz";
        rateSetup.noteDivision = src->getNoteDivision();
        // These callbacks hold this; the group is a member of the card and goes with it.
        rateSetup.chooseSync = [this] (bool synced) { chooseSync (synced); };
        rateSetup.writeRate = [this] (float v) { write ([v] (LFOSource& lfo) { lfo.setFrequency (v); }); };
        rateSetup.writeDivision = [this] (int division)
        { write ([division] (LFOSource& lfo) { lfo.setNoteDivision (division); }); };
        rate.setup (*this, colour, std::move (rateSetup));

        phaseKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getPhaseOffset(), 0.0), 0.0, "Phase",
                                 [this] (float v) { write ([v] (LFOSource& lfo) { lfo.setPhaseOffset (v); }); });
        addAndMakeVisible (phaseKnob);

        setupToggle (bipolarToggle, juce::String::charToString (0x2195), "Bipolar (-1 to +1)", colour);
        bipolarToggle.onClick = [this] { chooseUnipolar (false); };
        addAndMakeVisible (bipolarToggle);

        setupToggle (unipolarToggle, juce::String::charToString (0x2191), "Unipolar (0 to +1)", colour);
        unipolarToggle.onClick = [this] { chooseUnipolar (true); };
        addAndMakeVisible (unipolarToggle);

        setScopeBipolar (! src->isUnipolar());
        rate.showRateOrDivision (src->getSyncMode() == 1);
        rate.updateRateCaption();
        syncControlsFromSource();
    }

    // 28 for the glyphs, 4 for the gap and 44 for the controls in layoutBody.
    int getBodyHeight() const override { return 76; }

    void refreshKind() override
    {
        const auto colour = src->getColour();
        for (auto& glyph : glyphs)
        {
            glyph->colour = colour;
            glyph->repaint();
        }
        // The accent can change while the on state does not, so each toggle is repainted here.
        for (auto* t : { &rate.freeToggle, &rate.syncToggle, &bipolarToggle, &unipolarToggle })
        {
            t->accent = colour;
            t->repaint();
        }
        setScopeBipolar (! src->isUnipolar());
        syncControlsFromSource();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto glyphRow = area.removeFromTop (28);
        // Cells are whole pixels: 200 / 6 gives 33 px each, and the 2 px left over stay empty on
        // the right.
        const int cell = area.getWidth() / 6;
        for (auto& glyph : glyphs)
            glyph->setBounds (glyphRow.removeFromLeft (cell).reduced (2));
        area.removeFromTop (4);

        auto row = area.removeFromTop (44);
        const int r = row.getHeight();
        rate.layout (row, 62, 4);
        row.removeFromLeft (4);
        phaseKnob.setBounds (row.removeFromLeft (54));
        row.removeFromLeft (4);
        auto right = row.removeFromLeft (44);
        // Half of 44 is 22, so each toggle is 40 by 18 px after its margin.
        bipolarToggle.setBounds (right.removeFromTop (r / 2).reduced (2));
        unipolarToggle.setBounds (right.reduced (2));
    }

private:
    void chooseSync (bool synced)
    {
        // Sync mode 1 is tempo sync and 0 the free rate.
        write ([synced] (LFOSource& lfo) { lfo.setSyncMode (synced ? 1 : 0); });
        rate.showRateOrDivision (synced);
        rate.updateRateCaption();
        syncControlsFromSource();
    }

    void chooseUnipolar (bool unipolar)
    {
        write ([unipolar] (LFOSource& lfo) { lfo.setUnipolar (unipolar); });
        setScopeBipolar (! unipolar);
        syncControlsFromSource();
    }

    void syncControlsFromSource()
    {
        if (! sourceAlive())
            return;
        const int waveform = src->getWaveform();
        for (auto& glyph : glyphs)
        {
            // A waveform outside 0 to 5 would leave all six unselected.
            glyph->selected = glyph->waveform == waveform;
            glyph->repaint();
        }
        rate.showMode (src->getSyncMode() == 1);
        // Opposite tests of one flag, so one toggle goes on as the other goes off.
        setToggle (bipolarToggle, ! src->isUnipolar());
        setToggle (unipolarToggle, src->isUnipolar());
    }

    // Null until the constructor fills the six slots; the loops dereference them without a check.
    std::array<std::unique_ptr<WaveformGlyph>, 6> glyphs;
    RateSyncGroup rate;
    CaptionedKnob phaseKnob { "Phase", {} };
    GlyphToggle bipolarToggle, unipolarToggle;
};

std::unique_ptr<SourceCardBase> makeLfoSourceCard (LFOSource* source, ModulationMatrix* matrix)
{
    return std::make_unique<LfoSourceCard> (source, matrix);
}

} // namespace orvel::sourceCardKinds
