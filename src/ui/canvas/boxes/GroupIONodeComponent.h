#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

/** The box of a group's boundary inside the group view: a Group Input has only outputs (into the
    group), a Group Output only inputs (out of it). It shows one port more than the highest its
    node's cables use, and grows to fit them on the next display frame. Message thread only. */
class GroupIONodeComponent final : public NodeComponent
{
public:
    explicit GroupIONodeComponent (CompositionNode* node);
    bool changesFromOutside() const override { return false; }

    bool isInputSide() const noexcept { return isInput; }
    /** The ports its side shows: one more than the highest its cables use, at least 1. */
    int getPortsInUse() const;

    juce::StringArray getBodyLines() const override;
    int getNumInputs() const override  { return isInput ? 0 : getPortsInUse(); }
    int getNumOutputs() const override { return isInput ? getPortsInUse() : 0; }
    void refreshSummary() override;
    juce::Colour getAccentColour() const override;
    void paintBody (juce::Graphics&, juce::Rectangle<float>) override;

private:
    const bool isInput;
};

} // namespace orvel
