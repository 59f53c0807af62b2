/*
 * Sizes and paints the box of a group's boundary node from the cables attached to it. The port
 * count is worked out afresh from the node at each call and feeds the height, the text and the
 * number of ports on the visible side. Since the height changes only in refreshSummary, it can
 * trail the count until the next refresh.
 */
#include "ui/canvas/boxes/GroupIONodeComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

GroupIONodeComponent::GroupIONodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow),
      isInput (nodeToShow != nullptr && nodeToShow->getNodeType() == toInt (NodeType::groupInput))
{
    setSize (140, 50);
}

int GroupIONodeComponent::getPortsInUse() const
{
    auto* n = getNode();
    if (n == nullptr)
        return 1;
    // Starts at -1 so that a node without cables comes to 0 ports, which the clamp below raises to
    // 1; a highest port of 2 gives 3.
    int highest = -1;
    for (const auto& c : n->getInputs())
        highest = std::max (highest, c.targetPort);
    for (const auto& c : n->getOutputs())
        highest = std::max (highest, c.sourcePort);
    // Ports beyond the model's range (a damaged document) never make the box grow past it.
    return juce::jlimit (1, GroupNodeComponent::maxPorts, highest + 1);
}

void GroupIONodeComponent::refreshSummary()
{
    const int ports = getPortsInUse();
    // One port (18) keeps the base height of 50; two give 36 + 30 = 66.
    const int height = 18 * ports < 21 ? 50 : 18 * ports + 30;
    if (height != getHeight())
        setSize (140, height);
}

juce::Colour GroupIONodeComponent::getAccentColour() const
{
    return isInput ? ThemePalette::getGroupInputNodeColour() : ThemePalette::getGroupOutputNodeColour();
}

juce::StringArray GroupIONodeComponent::getBodyLines() const
{
    const int ports = getPortsInUse();
    return { juce::String (ports) + (ports == 1 ? " port" : " ports") + (isInput ? " to group" : " to outside") };
}

void GroupIONodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    g.drawText (getBodyLines()[0], juce::Rectangle<float> (area.getX() + 4.0f, area.getY(), std::max (area.getWidth() - 8.0f, 0.0f),
                                                           std::max (area.getHeight(), 0.0f)),
                juce::Justification::centredLeft, true);
}

} // namespace orvel
