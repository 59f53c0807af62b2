#pragma once

#include "ui/canvas/boxes/IoNodeComponent.h"

namespace orvel
{

class MidiInputNode;

/** The box of a MIDI Input node: the channel it listens to. */
class MidiInputNodeComponent final : public IoNodeComponent
{
public:
    explicit MidiInputNodeComponent (CompositionNode* node);

protected:
    juce::String getTag() const override { return "IN"; }
    juce::Colour getPillColour() const override;
    juce::String getFirstLine() const override;
    juce::String getSecondLine() const override { return "MIDI Devices"; }

private:
    MidiInputNode* const typed;
};

} // namespace orvel
