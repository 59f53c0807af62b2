#pragma once

#include "composition/nodes/HeldNoteQueue.h"
#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Spreads successive note-ons over the channels firstChannel..lastChannel: in turn (mode 0,
    and any mode other than 1 and 2), at random (1) or back and forth (2).

    Each note-off leaves on the channel its own note-on got. The channel is remembered per
    incoming pitch and channel, first in first out for repeated note-ons, so the same pitch
    held on two incoming channels, or twice, ends every voice it started, also across bypass. */
class MidiRoundRobin final : public Transformer
{
public:
    static constexpr const char* typeName = "MIDI Round Robin";

    MidiRoundRobin();

    void receiveNoteEvent (const NoteEvent& event) override;
    bool transform (NoteEvent& event) override;
    bool usesRandomness() const override { return true; }
    /** Starts the rotation again at firstChannel. */
    void reset() override;
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setter: both clamped to 1..16; a last channel below the first is raised to it. */
    void setChannelRange (int first, int last);

    int mode = 0;            // 0 cycle, 1 random, 2 ping-pong; other values rotate like cycle
    int firstChannel = 1;
    int lastChannel = 4;

private:
    int nextChannel();

    int position = 0;
    bool ascending = true;
    HeldNoteQueue<int> noteChannels;
};

} // namespace orvel
