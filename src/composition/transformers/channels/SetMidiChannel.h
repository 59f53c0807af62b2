#pragma once

#include "composition/nodes/HeldNoteQueue.h"
#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Stamps one MIDI channel ("channel", 1..16; its modulation is ignored) on every note.

    Each note-off leaves on the channel its own note-on left on, whatever the setting or the
    bypass switch has become meanwhile: the channel sent is remembered per incoming pitch and
    channel until the note-off, so changing the channel while notes are held strands none. */
class SetMidiChannel final : public Transformer
{
public:
    static constexpr const char* typeName = "Set MIDI Channel";

    SetMidiChannel();

    void receiveNoteEvent (const NoteEvent& event) override;
    bool transform (NoteEvent& event) override;
    void reset() override;
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setter: the field and the parameter's value together, clamped to 1..16. */
    void setChannel (int newChannel);

    /** Used when the "channel" parameter is missing. */
    int channel = 1;

private:
    /** The parameter's value truncated and clamped to 1..16 (the field when it is missing). */
    int getStampedChannel() const;

    HeldNoteQueue<int> sentChannels;
};

} // namespace orvel
