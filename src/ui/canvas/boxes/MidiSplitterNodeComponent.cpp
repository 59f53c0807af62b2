/*
 * Replaces the shared box's two text lines with one label beside each output port, and keeps the
 * box tall enough for them. The port count is polled on refresh, and a change resizes the box
 * before the shared activity check runs. Painting and the body lines build their labels from the
 * same text, so the two agree.
 */
#include "ui/canvas/boxes/MidiSplitterNodeComponent.h"

#include "composition/nodes/io/MidiSplitterNode.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

MidiSplitterNodeComponent::MidiSplitterNodeComponent (CompositionNode* nodeToShow)
    : IoNodeComponent (nodeToShow, dynamic_cast<MidiSplitterNode*> (nodeToShow), 1, 1, 10),
      typed (dynamic_cast<MidiSplitterNode*> (nodeToShow))
{
    // A node of another class counts as one port here and in the output count, so size and ports
    // match.
    lastPortCount = typed != nullptr ? typed->getNumPorts() : 1;
    sizeForPorts (lastPortCount);
}

void MidiSplitterNodeComponent::sizeForPorts (int ports)
{
    // Each port adds 24 px once past the 90 px minimum: two ports would need 68 and get 90, three
    // get 92.
    setSize (150, std::max (90, 24 * ports + 20)); // the top-left corner stays where it is
}

int MidiSplitterNodeComponent::getNumOutputs() const
{
    return typed != nullptr ? typed->getNumPorts() : 1;
}

void MidiSplitterNodeComponent::refreshSummary()
{
    if (typed != nullptr)
    {
        const int ports = typed->getNumPorts();
        if (ports != lastPortCount)
        {
            lastPortCount = ports;
            sizeForPorts (ports);
        }
    }
    IoNodeComponent::refreshSummary();
}

juce::Colour MidiSplitterNodeComponent::getPillColour() const
{
    return ThemePalette::getNodeTypeColour (10);
}

juce::String MidiSplitterNodeComponent::getPortText (int port) const
{
    const int channel = typed != nullptr ? typed->getPortChannel (port) : 0;
    return channel == 0 ? juce::String ("in All") : "in Ch " + juce::String (channel);
}

juce::StringArray MidiSplitterNodeComponent::getLinesInsteadOfText() const
{
    juce::StringArray lines;
    for (int i = 0; i < getNumOutputs(); ++i)
        lines.add (getPortText (i));
    return lines;
}

void MidiSplitterNodeComponent::paintInsteadOfLines (juce::Graphics& g, juce::Rectangle<float>)
{
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 9.0f));
    for (int i = 0; i < getNumOutputs(); ++i)
    {
        const auto p = getOutputPortPosition (i);
        // The label ends 8 px left of its port and is centred on the port's height.
        g.drawText (getPortText (i), juce::Rectangle<float> (p.x - 42.0f, p.y - 6.0f, 34.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}

} // namespace orvel
