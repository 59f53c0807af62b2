#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

class Rhythm;

/** The box of a Rhythm node: a dot grid of the active state's eight drum lanes (lane 1 at the
    bottom) with a playhead line. */
class RhythmNodeComponent final : public NodeComponent
{
public:
    explicit RhythmNodeComponent (CompositionNode* node);

    int getNumInputs() const override { return 1; }
    /** Eight (one per lane) when the active state routes its lanes apart, else one. */
    int getNumOutputs() const override;
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    bool followsPlayback() const override { return true; }
    bool changesFromOutside() const override { return false; }
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    /** "Empty" when no lane has a hit. */
    juce::StringArray getBodyLines() const override;

    struct Dot
    {
        juce::Rectangle<float> bounds;
        float alpha;
    };
    /** The hit dots as drawn in `area`, lane by lane. */
    std::vector<Dot> layoutHits (juce::Rectangle<float> area) const;

private:
    Rhythm* const typed;
    double position = 0.0;
    int pendingOffs = 0;
};

} // namespace orvel
