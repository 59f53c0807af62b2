/*
 * Builds the card that edits an AudioSidechainSource. User changes leave the controls through
 * lambdas that call write, which runs the change at once if the matrix still holds the source. In
 * the other direction refreshKind reads colour, node list and mode back from the source. The input
 * box and inputNodes are filled together and read together to turn a selection into a node id.
 */
#include "ui/modulation/cards/AudioSidechainSourceCard.h"

#include "composition/modulation/AudioSidechainSource.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"
#include "ui/modulation/cards/NodeBoxes.h"

#include <utility>

namespace orvel::sourceCardKinds
{

class AudioSidechainSourceCard : public KindCard<AudioSidechainSource>
{
public:
    // The source must not be null, as its threshold and shape are read here directly.
    AudioSidechainSourceCard (AudioSidechainSource* s, ModulationMatrix* m, SourcePanelDeps d)
        : KindCard (s, m), deps (std::move (d))
    {
        const auto colour = sourceColour();
        rebuildInputList();
        inputBox.onChange = [this]
        {
            juce::String idText;
            // Without a chosen node nothing is written. The lambda may capture idText by reference
            // because write runs it before returning.
            if (chosenNodeId (inputBox, inputNodes, idText))
                write ([&] (AudioSidechainSource& sc) { chooseInputNode (sc, idText, deps); });
        };
        addAndMakeVisible (inputBox);

        setupToggle (envelopeToggle, "Env", "Envelope mode", colour);
        envelopeToggle.onClick = [this] { chooseMode (AudioSidechainSource::envelopeMode); };
        addAndMakeVisible (envelopeToggle);
        setupToggle (gateToggle, "Gate", "Gate mode", colour);
        gateToggle.onClick = [this] { chooseMode (AudioSidechainSource::gateMode); };
        addAndMakeVisible (gateToggle);

        // A stored threshold that is NaN or infinite shows as -20 dB.
        thresholdKnob.setupStandard (AudioSidechainSource::minThresholdDb, AudioSidechainSource::maxThresholdDb, 0.1,
                                     shown (src->getThreshold(), -20.0), -20.0, "Threshold (dB)",
                                     [this] (float v) { write ([v] (AudioSidechainSource& sc) { sc.setThreshold (v); }); });
        addAndMakeVisible (thresholdKnob);

        shapeEditor.colour = colour;
        shapeEditor.setValues (src->getAttack(), src->getDecay(), src->getSustain(), src->getRelease());
        shapeEditor.onValueChange = [this] (const juce::String& name, float value)
        { write ([&] (AudioSidechainSource& sc) { writeAdsrField (sc, name, value); }); };
        addAndMakeVisible (shapeEditor);

        setScopeBipolar (false);
        showMode();
    }

    // The sum of layoutBody's rows and gaps, 22 + 4 + 30 + 4 + 80; change both together.
    int getBodyHeight() const override { return 140; }

    void refreshKind() override
    {
        // The caller, refreshFromSource, has already checked the source, so src is read without
        // another check.
        const auto colour = src->getColour();
        envelopeToggle.accent = gateToggle.accent = colour;
        envelopeToggle.repaint();
        gateToggle.repaint();
        shapeEditor.colour = colour;
        shapeEditor.repaint();
        rebuildInputList();
        showMode();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        inputBox.setBounds (area.removeFromTop (22));
        area.removeFromTop (4);
        auto row = area.removeFromTop (30);
        envelopeToggle.setBounds (row.removeFromLeft (44).reduced (2));
        gateToggle.setBounds (row.removeFromLeft (44).reduced (2));
        row.removeFromLeft (4);
        // The knob takes what the toggles leave: a 200 px row gives it 200 - 88 - 4 = 108 px.
        thresholdKnob.setBounds (row);
        area.removeFromTop (4);
        shapeEditor.setBounds (area.removeFromTop (80));
    }

private:
    void chooseMode (int mode)
    {
        write ([mode] (AudioSidechainSource& sc) { sc.setMode (mode); });
        // Reads the mode back, so the toggles show what the source holds after the write.
        showMode();
    }

    void showMode()
    {
        if (! sourceAlive())
            return;
        // Both toggles compare with the one stored mode; a mode equal to neither constant turns
        // both off.
        setToggle (envelopeToggle, src->getMode() == AudioSidechainSource::envelopeMode);
        setToggle (gateToggle, src->getMode() == AudioSidechainSource::gateMode);
    }

    void rebuildInputList()
    {
        // The check keeps src from being read once the source has gone.
        fillNodeBox (inputBox, inputNodes, deps.getPluginNodes, sourceAlive() ? src->getInputNodeId() : juce::String());
    }

    SourcePanelDeps deps;
    juce::ComboBox inputBox;
    GlyphToggle envelopeToggle, gateToggle;
    CaptionedKnob thresholdKnob { "Thresh", {} };
    AdsrShapeEditor shapeEditor;
    SourcePanelDeps::NodeList inputNodes;
};

std::unique_ptr<SourceCardBase> makeAudioSidechainSourceCard (AudioSidechainSource* source, ModulationMatrix* matrix, SourcePanelDeps deps)
{
    return std::make_unique<AudioSidechainSourceCard> (source, matrix, std::move (deps));
}

} // namespace orvel::sourceCardKinds
