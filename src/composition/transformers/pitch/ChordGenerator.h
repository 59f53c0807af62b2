#pragma once

#include "composition/transformers/Transformer.h"

#include <vector>

namespace orvel
{

/** Turns every note into a chord of the chosen type (index into the chord table; any other
    index gives the note alone) and inversion (the first `inversion` intervals an octave up, in
    list order, without sorting again). Pitches are clamped to 0..127. The extra notes leave
    first, then the note itself; it tracks note-offs, so a chord ends with exactly the pitches
    it started, whatever the settings are by then. */
class ChordGenerator final : public Transformer
{
public:
    static constexpr const char* typeName = "Chord Generator";

    ChordGenerator();

    /** The chord table's names in index order: "Major" ... "Octave". */
    static juce::StringArray getChordTypeNames();

    /** The intervals of the current chord type, before the inversion. */
    std::vector<int> getChordIntervals() const;

    bool transform (NoteEvent& event) override;
    bool tracksNoteOffs() const override { return true; }
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    int chordType = 0;
    int inversion = 0;
};

} // namespace orvel
