/*
 * Fills the shared I/O box with an OSC output's colour and target host, read from the node at each
 * call.
 */
#include "ui/canvas/boxes/OscOutputNodeComponent.h"

#include "composition/nodes/io/OscOutputNode.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

OscOutputNodeComponent::OscOutputNodeComponent (CompositionNode* nodeToShow)
    : IoNodeComponent (nodeToShow, dynamic_cast<OscOutputNode*> (nodeToShow), 1, 0, 11),
      typed (dynamic_cast<OscOutputNode*> (nodeToShow))
{
}

juce::Colour OscOutputNodeComponent::getPillColour() const { return ThemePalette::getNodeTypeColour (11); }

juce::String OscOutputNodeComponent::getSecondLine() const
{
    // A node without a host of its own shows "Global Sender" rather than a blank line.
    return typed->targetHost.isNotEmpty() ? typed->targetHost : juce::String ("Global Sender");
}

} // namespace orvel
