#pragma once

#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Moves every pitch to the nearest pitch of a scale on a root (the lower one when two are
    equally near); the matching note-off releases the pitch the note-on became. The project's
    master key sets `scaleName` and `rootNote` on every scale quantizer. */
class ScaleQuantizer final : public Transformer
{
public:
    ScaleQuantizer();

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;
    juce::String getSummaryText() const override;
    bool tracksNoteOffs() const override { return true; }

    /** Quantizes note-ons and note-offs alike; always true. */
    bool transform (NoteEvent& event) override;

    /** "C", "C#", ... "B", indexed by `rootNote`. */
    static juce::StringArray getRootNoteNames();

    /** The scale name an older saved scale index stands for ("Major" outside 0..12). */
    static juce::String getLegacyScaleName (int index);

    juce::String scaleName { "Major" };   // a name of the scale library; unknown names act as "Major"
    int rootNote = 0;                     // pitch class of the root, 0 = C .. 11 = B
};

} // namespace orvel
