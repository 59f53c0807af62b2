#pragma once

#include "composition/nodes/HeldNoteQueue.h"
#include "composition/transformers/Transformer.h"

#include <vector>

namespace orvel
{

/** Turns notes that start together into a strum: the note-ons arriving between two ticks are
    held back, put in order (direction 0 rising pitch, 1 falling pitch, 2 random, any other value
    arrival order) and sent `spread` beats apart by the next tick. Each note-off is delayed by the
    offset its own note-on got, so strummed notes keep their lengths; a note-on whose note-off
    arrives before the tick is never sent.

    Offsets are remembered per incoming pitch and channel, first in first out for repeated
    note-ons, and note-offs follow them even when the node was bypassed meanwhile, so a note-off
    never overtakes its own delayed note-on. */
class Strum final : public Transformer
{
public:
    static constexpr const char* typeName = "Strum";

    Strum();

    void receiveNoteEvent (const NoteEvent& event) override;
    /** Passes every event unchanged; receiveNoteEvent() does the work. */
    bool transform (NoteEvent& event) override;
    void tick (double deltaBeats) override;
    void reset() override;
    bool usesRandomness() const override { return true; }
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setter: the field and the parameter's value together, clamped to 0..1. */
    void setSpread (double newSpread);

    double spread = 0.03;   // used when the "spread" parameter is missing
    int direction = 0;      // 0 up, 1 down, 2 random, other values arrival order

private:
    void strumCollected();
    double getSetting() const;

    std::vector<NoteEvent> collected;   // note-ons held back since the last tick, in arrival order
    std::vector<NoteEvent> strumOrder;  // reused by each strum so ticking does not allocate
    HeldNoteQueue<double> noteOffsets;
};

} // namespace orvel
