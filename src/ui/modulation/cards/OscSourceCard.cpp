/*
 * Builds the card body that edits an OscSource: address, range, smoothing and polarity. Each
 * control writes its change to the source through write. refreshKind brings back the address, the
 * bipolar state and the colour when they change elsewhere.
 */
#include "ui/modulation/cards/OscSourceCard.h"

#include "composition/modulation/OscSource.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"

#include <functional>
#include <utility>

namespace orvel::sourceCardKinds
{

class OscSourceCard : public KindCard<OscSource>
{
public:
    OscSourceCard (OscSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        addressEditor.setText (src->getAddress(), juce::dontSendNotification);
        addressEditor.setTextToShowWhenEmpty ("/osc/address", ThemePalette::getSecondaryTextColour());
        commitOnReturnAndFocusLoss (addressEditor,
                                    [this]
                                    {
                                        const auto text = addressEditor.getText();
                                        // The text is captured by reference, so the lambda must
                                        // run before this callback ends.
                                        write ([&text] (OscSource& osc) { osc.setAddress (text); });
                                    });
        addAndMakeVisible (addressEditor);

        setupLearnButton (learnButton);

        // The two ends are independent: a minimum above the maximum is kept as set.
        setupRangeSlider (rangeMinSlider, src->getRangeMin(), 0.0, "Range minimum",
                          [] (OscSource& osc, float v) { osc.setRange (v, osc.getRangeMax()); });
        // setRange takes both ends at once, so each slider passes on the other end as the source
        // holds it. With 0.2 and 0.9 stored, moving the maximum to 0.5 stores 0.2 and 0.5.
        setupRangeSlider (rangeMaxSlider, src->getRangeMax(), 1.0, "Range maximum",
                          [] (OscSource& osc, float v) { osc.setRange (osc.getRangeMin(), v); });

        smoothingKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothing(), 0.0), 0.0, "Smoothing",
                                     [this] (float v) { write ([v] (OscSource& osc) { osc.setSmoothing (juce::jlimit (0.0f, 1.0f, v)); }); });
        addAndMakeVisible (smoothingKnob);

        setupToggle (bipolarToggle, juce::String::charToString (0x2195), "Bipolar output", sourceColour());
        bipolarToggle.on = src->isBipolar();
        bipolarToggle.onClick = [this]
        {
            // The toggle and the scope are updated inside the lambda, from the value the source
            // has just taken. If the lambda does not run, neither of them changes.
            write ([this] (OscSource& osc)
                   {
                       osc.setBipolar (! osc.isBipolar());
                       setToggle (bipolarToggle, osc.isBipolar());
                       setScopeBipolar (osc.isBipolar());
                   });
        };
        addAndMakeVisible (bipolarToggle);

        setScopeBipolar (src->isBipolar());
    }

    // Exactly the sum of the rows and gaps in layoutBody: 22 + 4 + 22 + 22 + 4 + 40. Change both
    // together.
    int getBodyHeight() const override { return 114; }

    void refreshKind() override
    {
        bipolarToggle.accent = src->getColour();
        setToggle (bipolarToggle, src->isBipolar());
        bipolarToggle.repaint();
        // An address typed but not yet committed gives way to the stored one here.
        if (addressEditor.getText() != src->getAddress())
            addressEditor.setText (src->getAddress(), juce::dontSendNotification);
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto top = area.removeFromTop (22);
        learnButton.setBounds (top.removeFromRight (60));
        top.removeFromRight (4);
        addressEditor.setBounds (top);
        area.removeFromTop (4);
        rangeMinSlider.setBounds (area.removeFromTop (22));
        rangeMaxSlider.setBounds (area.removeFromTop (22));
        area.removeFromTop (4);
        auto row = area.removeFromTop (40);
        // Borrows the learn button's width to line the knob up with a 60-pixel column, so the
        // button must have been given its bounds first.
        smoothingKnob.setBounds (row.removeFromLeft (learnButton.getWidth()));
        row.removeFromLeft (4);
        // Caps the toggle at 36 pixels and shrinks it in a narrow row: 100 pixels left give 40 - 4
        // = 36, 10 give 6, and 2 give 0 instead of a negative width.
        const int toggleWidth = juce::jmax (0, juce::jmin (row.getWidth(), 40) - 4);
        bipolarToggle.setBounds (row.getX() + 2, row.getY() + 8, toggleWidth, juce::jmax (0, row.getHeight() - 16));
    }

private:
    // Shared setup of the two range sliders; store decides which end a slider changes. The
    // starting value is set without a notification and before the callback exists, so building the
    // card writes nothing to the source.
    void setupRangeSlider (juce::Slider& slider, float value, double fallback, const juce::String& tooltip,
                           std::function<void (OscSource&, float)> store)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 16);
        slider.setRange (0.0, 1.0, 0.001);
        slider.setValue (shown (value, fallback), juce::dontSendNotification);
        slider.setTooltip (tooltip);
        // The closure owns store, because the parameter is gone once setup returns. The slider is
        // held by reference and must therefore be a member of the card, not a local.
        slider.onValueChange = [this, &slider, store = std::move (store)]
        {
            const auto v = (float) slider.getValue();
            write ([&] (OscSource& osc) { store (osc, v); });
        };
        addAndMakeVisible (slider);
    }

    juce::TextEditor addressEditor;
    juce::TextButton learnButton;
    juce::Slider rangeMinSlider, rangeMaxSlider;
    CaptionedKnob smoothingKnob { "Smooth", {} };
    GlyphToggle bipolarToggle;
};

std::unique_ptr<SourceCardBase> makeOscSourceCard (OscSource* source, ModulationMatrix* matrix)
{
    return std::make_unique<OscSourceCard> (source, matrix);
}

} // namespace orvel::sourceCardKinds
