#pragma once

#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Transposes each note-on by a random whole number of semitones between the parameters
    "minSemi" and "maxSemi" (in either order); the note-off releases the transposed pitch. */
class RandomTranspose final : public Transformer
{
public:
    RandomTranspose();

    bool usesRandomness() const override { return true; }
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;
    juce::String getSummaryText() const override;
    bool tracksNoteOffs() const override { return true; }

    /** Transposes a note-on, clamped to 0..127; note-offs pass unchanged. Always true. */
    bool transform (NoteEvent& event) override;

    int minSemitones = -12;   // mirrored by the parameter "minSemi"
    int maxSemitones = 12;    // mirrored by the parameter "maxSemi"
};

} // namespace orvel
