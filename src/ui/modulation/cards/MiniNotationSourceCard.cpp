/*
 * Edits a MiniNotationSource through a text field and two knobs. The pattern text travels both
 * ways: committing the field stores it in the source, and refreshKind copies the source's text
 * back when the two differ. The knobs start from the source's values and write each change
 * straight to it.
 */
#include "ui/modulation/cards/MiniNotationSourceCard.h"

#include "composition/modulation/MiniNotationSource.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"

namespace orvel::sourceCardKinds
{

class MiniNotationSourceCard : public KindCard<MiniNotationSource>
{
public:
    MiniNotationSourceCard (MiniNotationSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        patternEditor.setText (src->getPatternText(), juce::dontSendNotification);
        // A text that does not parse is stored as typed; the source keeps playing its last pattern.
        commitOnReturnAndFocusLoss (patternEditor,
                                    [this]
                                    {
                                        const auto text = patternEditor.getText();
                                        // The text is captured by reference, so this lambda has to
                                        // run before the enclosing callback returns.
                                        write ([&text] (MiniNotationSource& mini) { mini.setPatternText (text); });
                                    });
        addAndMakeVisible (patternEditor);

        // The limits come from the source's own constants, so the knob follows if they are changed
        // there.
        rateKnob.setupStandard (MiniNotationSource::minRate, MiniNotationSource::maxRate, 0.01, shown (src->getRate(), 1.0), 1.0,
                                "Cycles per beat", [this] (float v) { write ([v] (MiniNotationSource& mini) { mini.setRate (v); }); });
        addAndMakeVisible (rateKnob);
        smoothingKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothing(), 0.0), 0.0, "Smoothing",
                                     [this] (float v)
                                     { write ([v] (MiniNotationSource& mini) { mini.setSmoothing (juce::jlimit (0.0f, 1.0f, v)); }); });
        addAndMakeVisible (smoothingKnob);

        setScopeBipolar (false);
    }

    // layoutBody uses 28 + 4 + 40 = 72 of these pixels, which leaves 4 free at the bottom.
    int getBodyHeight() const override { return 76; }

    void refreshKind() override
    {
        // The source's text wins: typing that has not been committed yet is replaced if a refresh
        // comes in between.
        if (patternEditor.getText() != src->getPatternText())
            patternEditor.setText (src->getPatternText(), juce::dontSendNotification);
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        patternEditor.setBounds (area.removeFromTop (28));
        area.removeFromTop (4);
        layoutKnobPair (area.removeFromTop (40), rateKnob, smoothingKnob);
    }

private:
    juce::TextEditor patternEditor;
    CaptionedKnob rateKnob { "Rate", {} }, smoothingKnob { "Smooth", {} };
};

std::unique_ptr<SourceCardBase> makeMiniNotationSourceCard (MiniNotationSource* source, ModulationMatrix* matrix)
{
    return std::make_unique<MiniNotationSourceCard> (source, matrix);
}

} // namespace orvel::sourceCardKinds
