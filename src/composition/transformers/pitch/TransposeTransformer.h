#pragma once

#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Shifts every note by a number of semitones ("semitones", -48..48, truncated toward zero),
    keeping pitches within 0..127. It tracks note-offs, so a held note ends at the pitch its
    note-on was sent at even when the shift changes meanwhile. */
class TransposeTransformer final : public Transformer
{
public:
    static constexpr const char* typeName = "Transpose";

    TransposeTransformer();

    bool transform (NoteEvent& event) override;
    bool tracksNoteOffs() const override { return true; }
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setter: the field and the parameter's value together, clamped to -48..48. */
    void setSemitones (int newSemitones);

    /** Used when the "semitones" parameter is missing. */
    int semitones = 0;

private:
    int getSetting() const;
};

} // namespace orvel
