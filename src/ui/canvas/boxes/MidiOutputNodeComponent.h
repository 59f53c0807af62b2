#pragma once

#include "ui/canvas/boxes/IoNodeComponent.h"

namespace orvel
{

class MidiOutputNode;

/** The box of a MIDI Output node: its device (or "No Device") and channel. */
class MidiOutputNodeComponent final : public IoNodeComponent
{
public:
    explicit MidiOutputNodeComponent (CompositionNode* node);

protected:
    juce::String getTag() const override { return "OUT"; }
    juce::Colour getPillColour() const override;
    juce::String getFirstLine() const override;
    juce::String getSecondLine() const override;

private:
    MidiOutputNode* const typed;
};

} // namespace orvel
