#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

class Transformer;

/** The box of a Transformer node: a short tag of its kind, its summary (or "(Bypassed)"), an
    activity bar and, for the Arpeggiator and the Euclidean rhythm, a row of step dots. */
class TransformerNodeComponent final : public NodeComponent
{
public:
    explicit TransformerNodeComponent (CompositionNode* node);

    int getNumInputs() const override;
    /** The Transformer colour, greyed and darkened while the node is bypassed. */
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    bool followsPlayback() const override { return true; }
    bool changesFromOutside() const override { return false; }
    /** Activity lights the body, not only the corner dot. */
    juce::Rectangle<int> getActivityArea() const override { return getLocalBounds(); }
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    /** The tag, then the summary text or "(Bypassed)". */
    juce::StringArray getBodyLines() const override;

    /** "PROB", "TRANS" ... by the transformer's class; empty for the learning kinds and others. */
    static juce::String tagFor (const Transformer* transformer);

    /** How the step dots look: n dots, which is the current step, which are hits (Euclidean). */
    enum class DotStyle { accent, filled, hit, rest };
    std::vector<DotStyle> getStepDots() const;

private:
    Transformer* const typed;
    int lastActivityCount = 0;
    bool lastEnabled = true;
    juce::String summary;
};

} // namespace orvel
