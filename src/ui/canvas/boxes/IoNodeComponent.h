#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

/** The shared box of the nodes that bring notes, controller values and audio into the graph or
    send them out: a tag pill that glows while the node is active, then two centred text lines.
    Kinds give the tag, its pill colour and the lines; the box polls the node's activity count. */
class IoNodeComponent : public NodeComponent
{
public:
    /** `shownNode` is the node when it is of the kind's class, else null (no body is drawn). */
    IoNodeComponent (CompositionNode* node, CompositionNode* shownNode, int numInputs, int numOutputs, int accentEntry);

    int getNumInputs() const override { return inputs; }
    int getNumOutputs() const override { return outputs; }
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    bool followsPlayback() const override { return true; }
    /** Activity lights the body, not only the corner dot. */
    juce::Rectangle<int> getActivityArea() const override { return getLocalBounds(); }
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    /** Tag, then the two text lines (or what a kind draws instead of them). */
    juce::StringArray getBodyLines() const override;

protected:
    virtual juce::String getTag() const = 0;
    virtual juce::Colour getPillColour() const = 0;
    /** The width q of the tag item; the pill is q + 4 wide (q + 8 with a wide margin). */
    virtual float getTagWidth() const { return 16.0f; }
    virtual bool hasWidePillMargin() const { return false; }
    /** OSC boxes: smaller tag and first line, a 2 px gap above the lines, a light second line. */
    virtual bool usesOscLook() const { return false; }
    virtual float getSecondLineHeight() const { return 9.0f; }
    virtual juce::String getFirstLine() const { return {}; }
    virtual juce::String getSecondLine() const { return {}; }
    /** Kinds that draw something else than the two lines override both of these. */
    virtual bool drawsTextLines() const { return true; }
    virtual void paintInsteadOfLines (juce::Graphics&, juce::Rectangle<float>) {}
    virtual juce::StringArray getLinesInsteadOfText() const { return {}; }

    CompositionNode* const shown;

private:
    const int inputs, outputs, accentEntry;
    int lastActivityCount = 0;
};

} // namespace orvel
