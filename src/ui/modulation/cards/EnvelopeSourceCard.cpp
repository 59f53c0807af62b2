/*
 * Builds the card that edits an EnvelopeSource: its four ADSR values and the node that triggers
 * it. The shape editor reports one named field at a time, which writeAdsrField turns into the
 * matching setter call. A refresh runs the other way and loads colour, all four values and the
 * node list from the source. Both directions depend on the matrix still holding the source.
 */
#include "ui/modulation/cards/EnvelopeSourceCard.h"

#include "composition/modulation/EnvelopeSource.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"
#include "ui/modulation/cards/NodeBoxes.h"

#include <utility>

namespace orvel::sourceCardKinds
{

class EnvelopeSourceCard : public KindCard<EnvelopeSource>
{
public:
    // The source must not be null, as its four values are read here without a check.
    EnvelopeSourceCard (EnvelopeSource* s, ModulationMatrix* m, SourcePanelDeps d) : KindCard (s, m), deps (std::move (d))
    {
        shapeEditor.colour = sourceColour();
        const AdsrShapeEditor::Range times { EnvelopeSource::minTime, EnvelopeSource::maxTime };
        // Attack, decay and release are times and share the source's limits; sustain is a level
        // and gets no time range.
        shapeEditor.attackRange = shapeEditor.decayRange = shapeEditor.releaseRange = times;
        shapeEditor.setValues (src->getAttack(), src->getDecay(), src->getSustain(), src->getRelease());
        shapeEditor.setTooltip ("Drag the four points to set Attack, Decay, Sustain, Release");
        shapeEditor.onValueChange = [this] (const juce::String& name, float value)
        { write ([&] (EnvelopeSource& env) { writeAdsrField (env, name, value); }); };
        addAndMakeVisible (shapeEditor);

        setupSmallLabel (triggerLabel, "Trigger:");
        addAndMakeVisible (triggerLabel);

        rebuildTriggerList();
        triggerBox.onChange = [this]
        {
            // Captured by reference below, which holds because write runs the change before it
            // returns.
            juce::String idText;
            if (chosenNodeId (triggerBox, triggerNodes, idText))
                // The clock thread compares the id under the matrix lock; the setter takes it.
                write ([&] (EnvelopeSource& env) { env.setTriggerNodeId (idText); });
        };
        addAndMakeVisible (triggerBox);

        setScopeBipolar (false);
    }

    int getBodyHeight() const override { return 134; }

    void refreshKind() override
    {
        // refreshFromSource has checked the source before this runs.
        shapeEditor.colour = src->getColour();
        shapeEditor.setValues (src->getAttack(), src->getDecay(), src->getSustain(), src->getRelease());
        rebuildTriggerList();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        shapeEditor.setBounds (area.removeFromTop (110));
        area.removeFromTop (4);
        auto row = area.removeFromTop (22);
        triggerLabel.setBounds (row.removeFromLeft (54));
        triggerBox.setBounds (row);
    }

private:
    // Rebuilds the box and triggerNodes as a pair, since chosenNodeId uses both to find the id of
    // a selection.
    void rebuildTriggerList()
    {
        fillNodeBox (triggerBox, triggerNodes, deps.getNoteSourceNodes, sourceAlive() ? src->getTriggerNodeId() : juce::String());
    }

    SourcePanelDeps deps;
    AdsrShapeEditor shapeEditor;
    juce::Label triggerLabel;
    juce::ComboBox triggerBox;
    SourcePanelDeps::NodeList triggerNodes;
};

std::unique_ptr<SourceCardBase> makeEnvelopeSourceCard (EnvelopeSource* source, ModulationMatrix* matrix, SourcePanelDeps deps)
{
    return std::make_unique<EnvelopeSourceCard> (source, matrix, std::move (deps));
}

} // namespace orvel::sourceCardKinds
