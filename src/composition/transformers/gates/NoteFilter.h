#pragma once

#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Lets through only the note-ons whose pitch lies in minPitch..maxPitch and whose velocity lies
    in minVelocity..maxVelocity, bounds included. Note-offs always pass, so a dropped note's
    note-off goes out too, which ends nothing, and a note passed before the range changed still
    ends. A minimum above its maximum drops every note-on. */
class NoteFilter final : public Transformer
{
public:
    static constexpr const char* typeName = "Note Filter";

    NoteFilter();

    bool transform (NoteEvent& event) override;
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    int minPitch = 0;
    int maxPitch = 127;
    float minVelocity = 0.0f;
    float maxVelocity = 1.0f;
};

} // namespace orvel
