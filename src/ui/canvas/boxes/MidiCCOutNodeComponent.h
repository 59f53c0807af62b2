#pragma once

#include "ui/canvas/boxes/IoNodeComponent.h"

namespace orvel
{

class MidiCCOutNode;

/** The box of a MIDI CC Out node: its controller and channel, and the value it sends. */
class MidiCCOutNodeComponent final : public IoNodeComponent
{
public:
    explicit MidiCCOutNodeComponent (CompositionNode* node);

protected:
    juce::String getTag() const override { return "CC"; }
    juce::Colour getPillColour() const override;
    bool hasWidePillMargin() const override { return true; }
    float getSecondLineHeight() const override { return 10.0f; }
    juce::String getFirstLine() const override;
    juce::String getSecondLine() const override;

private:
    MidiCCOutNode* const typed;
};

} // namespace orvel
