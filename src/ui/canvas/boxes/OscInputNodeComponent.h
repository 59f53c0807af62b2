#pragma once

#include "ui/canvas/boxes/IoNodeComponent.h"

namespace orvel
{

class OscInputNode;

/** The box of an OSC Input node: the address its notes arrive on. */
class OscInputNodeComponent final : public IoNodeComponent
{
public:
    explicit OscInputNodeComponent (CompositionNode* node);

protected:
    juce::String getTag() const override { return "OSC"; }
    juce::Colour getPillColour() const override;
    float getTagWidth() const override { return 20.0f; }
    bool usesOscLook() const override { return true; }
    juce::String getFirstLine() const override { return "IN"; }
    juce::String getSecondLine() const override;

private:
    OscInputNode* const typed;
};

} // namespace orvel
