#pragma once

#include "ui/canvas/boxes/IoNodeComponent.h"

namespace orvel
{

class AudioInputNode;

/** The box of an Audio Input node: its gain and input device. */
class AudioInputNodeComponent final : public IoNodeComponent
{
public:
    explicit AudioInputNodeComponent (CompositionNode* node);

protected:
    juce::String getTag() const override { return "IN"; }
    juce::Colour getPillColour() const override;
    juce::String getFirstLine() const override;
    juce::String getSecondLine() const override;

private:
    AudioInputNode* const typed;
};

} // namespace orvel
