#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

class Generator;

/** The box of a Generator node: the active state's scale and rhythm rules, a bar chart of the
    scale's degree weights and the progress through the rhythm cycle. */
class GeneratorNodeComponent final : public NodeComponent
{
public:
    explicit GeneratorNodeComponent (CompositionNode* node);

    int getNumInputs() const override { return 1; }
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    bool followsPlayback() const override { return true; }
    bool changesFromOutside() const override { return false; }
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    /** "Scale: " + the scale rule's name, "Rhythm: " + the rhythm rule's pattern name. */
    juce::StringArray getBodyLines() const override;

    double getShownPosition() const noexcept { return position; }

private:
    Generator* const typed;
    double position = 0.0;
    int soundingNotes = 0, previousSoundingNotes = 0;
};

} // namespace orvel
