/*
 * Supplies the colour and the two text lines of an audio input's box, reading gain, device and
 * mono flag from the node at each call.
 */
#include "ui/canvas/boxes/AudioInputNodeComponent.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

AudioInputNodeComponent::AudioInputNodeComponent (CompositionNode* nodeToShow)
    : IoNodeComponent (nodeToShow, dynamic_cast<AudioInputNode*> (nodeToShow), 0, 1, 12),
      typed (dynamic_cast<AudioInputNode*> (nodeToShow))
{
}

juce::Colour AudioInputNodeComponent::getPillColour() const { return ThemePalette::getNodeTypeColour (12); }

juce::String AudioInputNodeComponent::getFirstLine() const
{
    return "Gain: " + juce::String (typed->getGainDb(), 1) + " dB";
}

juce::String AudioInputNodeComponent::getSecondLine() const
{
    // An empty device name is shown as the host's audio, so a mono input without one reads "Host
    // Audio (Mono)".
    auto text = typed->inputDevice.isNotEmpty() ? typed->inputDevice : juce::String ("Host Audio");
    if (typed->monoInput)
        text << " (Mono)";
    return text;
}

} // namespace orvel
