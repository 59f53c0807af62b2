#pragma once

#include "ui/canvas/boxes/IoNodeComponent.h"

namespace orvel
{

class OscOutputNode;

/** The box of an OSC Output node: the host its notes go to. */
class OscOutputNodeComponent final : public IoNodeComponent
{
public:
    explicit OscOutputNodeComponent (CompositionNode* node);

protected:
    juce::String getTag() const override { return "OSC"; }
    juce::Colour getPillColour() const override;
    float getTagWidth() const override { return 20.0f; }
    bool usesOscLook() const override { return true; }
    juce::String getFirstLine() const override { return "OUT"; }
    juce::String getSecondLine() const override;

private:
    OscOutputNode* const typed;
};

} // namespace orvel
