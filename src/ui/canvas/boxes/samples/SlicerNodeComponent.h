#pragma once

#include "ui/canvas/boxes/samples/SampleNodeComponent.h"

#include <cstdint>

namespace orvel
{

class Slicer;

/** The box of a Slicer node: the waveform of its audio with a marker at every slice start but the
    first and the slices that sound tinted; "No slices" while the audio has none. Its trigger
    notes come in at the first input, the audio to record at the second, an audio port of its own. */
class SlicerNodeComponent final : public SampleNodeComponent
{
public:
    explicit SlicerNodeComponent (CompositionNode* node);

    int getNumInputs() const override { return 2; }
    int getNumOutputs() const override { return 1; }
    juce::Colour getAccentColour() const override;
    juce::Colour getInputPortColour (int port) const override;
    void refreshSummary() override;
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    juce::StringArray getBodyLines() const override;

    /** Where the slice markers lie in a body area: one x per slice start after the first. */
    std::vector<float> markerPositions (juce::Rectangle<float> area) const;

private:
    Slicer* const typed;
    int lastActivityCount = 0;
};

} // namespace orvel
