#pragma once

#include "ui/canvas/boxes/IoNodeComponent.h"

namespace orvel
{

class MidiSplitterNode;

/** The box of a MIDI Splitter node: one output per port, each labelled with the channel it lets
    through; the box grows with the node's port count. */
class MidiSplitterNodeComponent final : public IoNodeComponent
{
public:
    explicit MidiSplitterNodeComponent (CompositionNode* node);

    int getNumOutputs() const override;
    void refreshSummary() override;

    /** "in Ch 3" for a port filtering channel 3, "in All" for a port taking any channel. */
    juce::String getPortText (int port) const;

protected:
    juce::String getTag() const override { return "SPLIT"; }
    juce::Colour getPillColour() const override;
    float getTagWidth() const override { return 34.0f; }
    bool drawsTextLines() const override { return false; }
    void paintInsteadOfLines (juce::Graphics&, juce::Rectangle<float>) override;
    juce::StringArray getLinesInsteadOfText() const override;

private:
    void sizeForPorts (int ports);

    MidiSplitterNode* const typed;
    int lastPortCount = 1;
};

} // namespace orvel
