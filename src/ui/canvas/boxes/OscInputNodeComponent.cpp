/*
 * Fills the shared I/O box with an OSC input's colour and note address, which is read from the
 * node at each call.
 */
#include "ui/canvas/boxes/OscInputNodeComponent.h"

#include "composition/nodes/io/OscInputNode.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

OscInputNodeComponent::OscInputNodeComponent (CompositionNode* nodeToShow)
    : IoNodeComponent (nodeToShow, dynamic_cast<OscInputNode*> (nodeToShow), 0, 1, 11),
      typed (dynamic_cast<OscInputNode*> (nodeToShow))
{
}

juce::Colour OscInputNodeComponent::getPillColour() const { return ThemePalette::getNodeTypeColour (11); }

// The node must really be an OscInputNode, since typed is null otherwise.
juce::String OscInputNodeComponent::getSecondLine() const { return typed->noteAddress; }

} // namespace orvel
