/*
 * Builds the card body that edits a RandomSource: three mode toggles and two knobs. A click stores
 * the mode, then showMode reads it back and lights the matching toggle; refreshKind ends with the
 * same call. The knobs write straight to the source.
 */
#include "ui/modulation/cards/RandomSourceCard.h"

#include "composition/modulation/RandomSource.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"
#include "ui/modulation/cards/SineGlyphToggle.h"

#include <array>
#include <memory>

namespace orvel::sourceCardKinds
{

class RandomSourceCard : public KindCard<RandomSource>
{
public:
    RandomSourceCard (RandomSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        const auto colour = sourceColour();
        // The toggles are held by pointer because the middle one is a derived type with its own
        // drawing, which an array of plain GlyphToggle values could not hold. All three must exist
        // before setupToggle dereferences them.
        modeToggles[0] = std::make_unique<GlyphToggle>();
        modeToggles[1] = std::make_unique<SineGlyphToggle>();
        modeToggles[2] = std::make_unique<GlyphToggle>();
        setupToggle (*modeToggles[0], "S/H", "Sample & Hold", colour);
        setupToggle (*modeToggles[1], {}, "Smooth", colour);
        setupToggle (*modeToggles[2], "N", "Noise", colour);
        for (int i = 0; i < 3; ++i)
        {
            // The index doubles as the mode number, both here and in showMode, so reordering the
            // toggles would change which mode each one stores.
            modeToggles[(size_t) i]->onClick = [this, i]
            {
                write ([i] (RandomSource& r) { r.setMode (i); });
                showMode();
            };
            addAndMakeVisible (*modeToggles[(size_t) i]);
        }

        rateKnob.setupStandard (RandomSource::minRate, RandomSource::maxRate, 0.25, shown (src->getRate(), 1.0), 1.0,
                                "Triggers per beat", [this] (float v) { write ([v] (RandomSource& r) { r.setRate (v); }); });
        addAndMakeVisible (rateKnob);
        smoothnessKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothness(), 0.0), 0.0, "Smoothness",
                                      [this] (float v) { write ([v] (RandomSource& r) { r.setSmoothness (v); }); });
        addAndMakeVisible (smoothnessKnob);

        // The scope is bipolar in all three modes, so it is set once and showMode leaves it alone.
        setScopeBipolar (true);
        showMode();
    }

    // The rows in layoutBody take 28 + 4 + 40 = 72 of this height.
    int getBodyHeight() const override { return 80; }

    void refreshKind() override
    {
        for (auto& t : modeToggles)
        {
            t->accent = src->getColour();
            t->repaint();
        }
        showMode();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto modeRow = area.removeFromTop (28);
        // Integer division: a width of 200 gives cells of 66 and leaves 2 pixels unused at the
        // right.
        const int cell = area.getWidth() / 3;
        for (auto& t : modeToggles)
            t->setBounds (modeRow.removeFromLeft (cell).reduced (2));
        area.removeFromTop (4);
        layoutKnobPair (area.removeFromTop (40), rateKnob, smoothnessKnob);
    }

private:
    // Takes the mode from the source, so at most one toggle is lit, and none for a mode outside 0
    // to 2. Without a live source the toggles stay as they are.
    void showMode()
    {
        if (! sourceAlive())
            return;
        for (int i = 0; i < 3; ++i)
            setToggle (*modeToggles[(size_t) i], src->getMode() == i);
    }

    std::array<std::unique_ptr<GlyphToggle>, 3> modeToggles;
    CaptionedKnob rateKnob { "Rate", {} }, smoothnessKnob { "Smooth", {} };
};

std::unique_ptr<SourceCardBase> makeRandomSourceCard (RandomSource* source, ModulationMatrix* matrix)
{
    return std::make_unique<RandomSourceCard> (source, matrix);
}

} // namespace orvel::sourceCardKinds
