#pragma once

#include "ui/canvas/boxes/samples/SampleNodeComponent.h"

#include <array>

namespace orvel
{

class Waveform;

/** The box of a Waveform node: the waveform of its audio with a playhead line per playing lane,
    in the lane's colour, and one output per lane (in the lanes' colours) while the node routes its
    lanes apart. A moving playhead repaints only the strips it leaves and enters. */
class WaveformNodeComponent final : public SampleNodeComponent
{
public:
    explicit WaveformNodeComponent (CompositionNode* node);

    int getNumInputs() const override { return 1; }
    /** Four while the node routes each lane to its own output, else one. */
    int getNumOutputs() const override;
    juce::Colour getAccentColour() const override;
    /** The lane outputs in the lanes' colours, a single output in the audio colour. */
    juce::Colour getOutputPortColour (int port) const override;
    void refreshSummary() override;
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;

    /** The lanes' playheads as last read, 0..1 of the node's length (0 for a lane that is off). */
    const std::array<double, 4>& getShownPositions() const noexcept { return shownPositions; }

private:
    Waveform* const typed;
    std::array<double, 4> shownPositions {};
    juce::Rectangle<float> paintedBodyArea;
};

} // namespace orvel
