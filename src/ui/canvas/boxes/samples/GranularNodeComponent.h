#pragma once

#include "ui/canvas/boxes/samples/SampleNodeComponent.h"

namespace orvel
{

class Granular;

/** The box of a Granular node: the waveform of its audio with a line where the grains are taken
    from (the "position" parameter with its modulation), which follows the modulation as it moves. */
class GranularNodeComponent final : public SampleNodeComponent
{
public:
    explicit GranularNodeComponent (CompositionNode* node);

    int getNumInputs() const override { return 1; }
    int getNumOutputs() const override { return 1; }
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;

    /** The grain position drawn, 0..1 of the audio; -1 for a node without a "position" parameter. */
    float getShownPosition() const noexcept { return shownPosition; }

private:
    /** The parameter's effective value, or -1. */
    float currentPosition() const;

    Granular* const typed;
    int lastActivityCount = 0;
    float shownPosition = -1.0f;
};

} // namespace orvel
