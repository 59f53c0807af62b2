/*
 * Fills the shared box with the controller number, channel and stored value of a CC node, which it
 * reads afresh for each paint.
 */
#include "ui/canvas/boxes/MidiCCOutNodeComponent.h"

#include "composition/nodes/io/MidiCCOutNode.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

MidiCCOutNodeComponent::MidiCCOutNodeComponent (CompositionNode* nodeToShow)
    : IoNodeComponent (nodeToShow, dynamic_cast<MidiCCOutNode*> (nodeToShow), 1, 1, 9),
      typed (dynamic_cast<MidiCCOutNode*> (nodeToShow))
{
}

juce::Colour MidiCCOutNodeComponent::getPillColour() const { return ThemePalette::getBusColour(); }

juce::String MidiCCOutNodeComponent::getFirstLine() const
{
    return "CC " + juce::String (typed->ccNumber.load()) + "  Ch " + juce::String (typed->channel.load());
}

juce::String MidiCCOutNodeComponent::getSecondLine() const
{
    // The stored value, not the modulated one: the line shows what the user set.
    const auto* p = typed->findParameter ("value");
    const float v = p != nullptr ? p->getValue() : typed->value.load();
    // The cast drops the fraction instead of rounding, so 63.9 reads as 63.
    return juce::String ((int) v);
}

} // namespace orvel
