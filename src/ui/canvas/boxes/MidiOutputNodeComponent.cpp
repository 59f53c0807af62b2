/*
 * Fills the shared box with the name of the open device and the channel, both asked from the node
 * at each paint.
 */
#include "ui/canvas/boxes/MidiOutputNodeComponent.h"

#include "composition/nodes/io/MidiOutputNode.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

MidiOutputNodeComponent::MidiOutputNodeComponent (CompositionNode* nodeToShow)
    : IoNodeComponent (nodeToShow, dynamic_cast<MidiOutputNode*> (nodeToShow), 1, 0, 9),
      typed (dynamic_cast<MidiOutputNode*> (nodeToShow))
{
}

juce::Colour MidiOutputNodeComponent::getPillColour() const { return ThemePalette::getBusColour(); }

juce::String MidiOutputNodeComponent::getFirstLine() const
{
    // Names of up to 18 characters stay whole; longer ones keep 16 and gain two dots, so the
    // result is again 18 long.
    auto text = typed->isDeviceOpen() ? typed->getDeviceName() : juce::String ("No Device");
    if (text.length() >= 19)
        text = text.substring (0, 16) + "..";
    return text;
}

juce::String MidiOutputNodeComponent::getSecondLine() const
{
    return "Ch " + juce::String (typed->getMidiChannel());
}

} // namespace orvel
