#pragma once

#include "composition/sources/PatternLane.h"
#include "ui/canvas/NodeComponent.h"

#include <array>

namespace orvel
{

class Pattern;

/** The box of a Pattern node: a miniature piano roll of the active state with a playhead line
    per playing lane, in the lane's colour. A moving playhead repaints only the strips it leaves
    and enters, and only when it reaches another half unit of the body. */
class PatternNodeComponent final : public NodeComponent
{
public:
    explicit PatternNodeComponent (CompositionNode* node);

    int getNumInputs() const override { return 1; }
    /** Four (one per lane) when the active state routes its lanes apart, else one. */
    int getNumOutputs() const override;
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    bool followsPlayback() const override { return true; }
    bool changesFromOutside() const override { return false; }
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    /** "Empty" for a state without notes; nothing else is text. */
    juce::StringArray getBodyLines() const override;

    /** Note rectangles as drawn in `area`: one per note of the active state, in note order. */
    std::vector<juce::Rectangle<float>> layoutNotes (juce::Rectangle<float> area) const;

private:
    /** A playhead's place in half units across the body as last painted, or -1 when not drawn. */
    int playheadColumn (double position) const noexcept;

    Pattern* const typed;
    std::array<LanePlayhead, 4> cachedLanes {};
    juce::Rectangle<float> paintedBodyArea;
};

} // namespace orvel
