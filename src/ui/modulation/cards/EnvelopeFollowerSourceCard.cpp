/*
 * Builds the card that edits an EnvelopeFollowerSource through a node box and three knobs. Each
 * control's callback wraps its new value in a change and passes it to write, which drops it once
 * the matrix no longer holds the source. The node list is built from the dependencies at
 * construction and again on each refresh, and layoutBody places the controls in two rows.
 */
#include "ui/modulation/cards/EnvelopeFollowerSourceCard.h"

#include "composition/modulation/EnvelopeFollowerSource.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"
#include "ui/modulation/cards/NodeBoxes.h"

#include <utility>

namespace orvel::sourceCardKinds
{

class EnvelopeFollowerSourceCard : public KindCard<EnvelopeFollowerSource>
{
public:
    // Needs a non-null source: the knobs take their first values straight from it.
    EnvelopeFollowerSourceCard (EnvelopeFollowerSource* s, ModulationMatrix* m, SourcePanelDeps d)
        : KindCard (s, m), deps (std::move (d))
    {
        setupSmallLabel (inputLabel, "Input:");
        addAndMakeVisible (inputLabel);

        rebuildInputList();
        inputBox.onChange = [this]
        {
            juce::String idText;
            // chosenNodeId fills idText from the list kept beside the box; when it returns false
            // the source keeps its input.
            if (chosenNodeId (inputBox, inputNodes, idText))
                write ([&] (EnvelopeFollowerSource& f) { chooseInputNode (f, idText, deps); });
        };
        addAndMakeVisible (inputBox);

        // The knobs' fallbacks for values that are not finite are 0.01 for attack, 0.1 for release
        // and 1 for sensitivity.
        attackKnob.setupStandard (0.001, 1.0, 0.001, shown (src->getAttack(), 0.01), 0.01, "Attack",
                                  [this] (float v) { write ([v] (EnvelopeFollowerSource& f) { f.setAttack (v); }); });
        addAndMakeVisible (attackKnob);
        releaseKnob.setupStandard (0.001, 1.0, 0.001, shown (src->getRelease(), 0.1), 0.1, "Release",
                                   [this] (float v) { write ([v] (EnvelopeFollowerSource& f) { f.setRelease (v); }); });
        addAndMakeVisible (releaseKnob);
        sensitivityKnob.setupStandard (0.0, EnvelopeFollowerSource::maxSensitivity, 0.01, shown (src->getSensitivity(), 1.0), 1.0,
                                       "Sensitivity",
                                       [this] (float v) { write ([v] (EnvelopeFollowerSource& f) { f.setSensitivity (v); }); });
        addAndMakeVisible (sensitivityKnob);

        setScopeBipolar (false);
    }

    // The two rows and the gap take 22 + 4 + 46 = 72 px, which leaves 4 px below.
    int getBodyHeight() const override { return 76; }

    void refreshKind() override
    {
        rebuildInputList();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto top = area.removeFromTop (22);
        inputLabel.setBounds (top.removeFromLeft (54));
        inputBox.setBounds (top);
        area.removeFromTop (4);
        auto row = area.removeFromTop (46);
        // The last knob takes the division's remainder: 200 px gives slots of 66, 66 and 68, each
        // 8 px narrower after the side margins.
        const int third = row.getWidth() / 3;
        attackKnob.setBounds (row.removeFromLeft (third).reduced (4, 0));
        releaseKnob.setBounds (row.removeFromLeft (third).reduced (4, 0));
        sensitivityKnob.setBounds (row.reduced (4, 0));
    }

private:
    void rebuildInputList()
    {
        // A source that has gone gives an empty id instead of being read.
        fillNodeBox (inputBox, inputNodes, deps.getPluginNodes, sourceAlive() ? src->getInputNodeId() : juce::String());
    }

    SourcePanelDeps deps;
    juce::Label inputLabel;
    juce::ComboBox inputBox;
    CaptionedKnob attackKnob { "Attack", {} }, releaseKnob { "Release", {} }, sensitivityKnob { "Sens", {} };
    SourcePanelDeps::NodeList inputNodes;
};

std::unique_ptr<SourceCardBase> makeEnvelopeFollowerSourceCard (EnvelopeFollowerSource* source, ModulationMatrix* matrix, SourcePanelDeps deps)
{
    return std::make_unique<EnvelopeFollowerSourceCard> (source, matrix, std::move (deps));
}

} // namespace orvel::sourceCardKinds
