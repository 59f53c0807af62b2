#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

/** The box of a Plugin node: the instrument or effect category (or the built-in instrument's
    description), the plug-in's name and format, its output count, one output port per stereo
    pair it offers, and hollow ports for pairs it stopped offering while cables still use them. */
class PluginNodeComponent final : public NodeComponent
{
public:
    explicit PluginNodeComponent (CompositionNode* node);

    int getNumInputs() const override;
    int getNumOutputs() const override;
    bool isOutputPortAvailable (int port) const override;
    juce::Colour getInputPortColour (int port) const override;
    juce::Colour getOutputPortColour (int port) const override;
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    /** A hosted plug-in shows its activity; a built-in instrument's box shows nothing moving. */
    bool followsPlayback() const override;
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    juce::String getTooltip() override;
    /** The label line, the plug-in's name (hosted plug-ins only), then the format / output line. */
    juce::StringArray getBodyLines() const override;

    /** "MIDI EFFECT", "AUDIO EFFECT", "INSTRUMENT", or a built-in instrument's description. */
    juce::String getLabelText() const;
    /** The tooltip text with a port hovered (-1 for none on that side). */
    juce::String tooltipFor (int hoveredInput, int hoveredOutput) const;

private:
    int getMainOutputCount() const;
    juce::String nameOfOutput (int port) const;

    PluginNode* const typed;
    int lastActivityCount = 0;
};

} // namespace orvel
