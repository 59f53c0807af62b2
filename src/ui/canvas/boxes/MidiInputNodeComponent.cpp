/*
 * Fills the shared box with the channel a MIDI input node listens to, read from the node whenever
 * the line is asked for.
 */
#include "ui/canvas/boxes/MidiInputNodeComponent.h"

#include "composition/nodes/io/MidiInputNode.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

MidiInputNodeComponent::MidiInputNodeComponent (CompositionNode* nodeToShow)
    : IoNodeComponent (nodeToShow, dynamic_cast<MidiInputNode*> (nodeToShow), 0, 1, 10),
      typed (dynamic_cast<MidiInputNode*> (nodeToShow))
{
}

juce::Colour MidiInputNodeComponent::getPillColour() const { return ThemePalette::getNodeTypeColour (10); }

juce::String MidiInputNodeComponent::getFirstLine() const
{
    // Channel 0 stands for no filter; other values are shown as they are.
    return typed->midiChannel != 0 ? "Ch " + juce::String (typed->midiChannel) : juce::String ("All Channels");
}

} // namespace orvel
