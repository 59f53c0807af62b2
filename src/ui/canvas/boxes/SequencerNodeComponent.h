#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

class Sequencer;

/** The box of a Sequencer node: its end mode and a 4 x 8 grid of the 32 steps, each with the
    letter of its state, the current step lit. */
class SequencerNodeComponent final : public NodeComponent
{
public:
    explicit SequencerNodeComponent (CompositionNode* node);

    int getNumInputs() const override { return 0; }
    int getNumOutputs() const override { return 1; }
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    bool followsPlayback() const override { return true; }
    bool changesFromOutside() const override { return false; }
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    /** The mode line, then the letters of the steps that hold a state, in step order. */
    juce::StringArray getBodyLines() const override;

    /** "Mode: Loop", "Mode: Hold", "Mode: Jump", or "Mode: " for any other value. */
    static juce::String modeLineFor (int endMode);
    /** The fill of one grid cell, by the step's state, its validity and whether it is current. */
    static juce::Colour stepFillFor (int state, bool valid, bool current);

private:
    Sequencer* const typed;
    int lastStep = -1;
};

} // namespace orvel
