#pragma once

#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Lets each note-on through by chance ("probability", 0..1); note-offs always pass, so a
    dropped note's note-off goes out too, which ends nothing. One draw from the node's generator
    per note-on. */
class ProbabilityGate final : public Transformer
{
public:
    static constexpr const char* typeName = "Probability Gate";

    ProbabilityGate();

    bool transform (NoteEvent& event) override;
    bool usesRandomness() const override { return true; }
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setter: the field and the parameter's value together, clamped to 0..1. */
    void setProbability (float newProbability);

    /** Used when the "probability" parameter is missing. */
    float probability = 0.5f;

private:
    float getSetting() const;
};

} // namespace orvel
