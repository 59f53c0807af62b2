#pragma once

#include "composition/transformers/Transformer.h"

#include <map>
#include <vector>

namespace orvel
{

/** Delays each note by a small random amount (at most 0.1 beats x the timing amount) and varies
    note-on velocities by up to 0.2 x the velocity amount either way.

    A note-off leaves exactly as late as the note-on it ends, so notes keep their lengths. The
    delays are remembered per pitch and channel: the same pitch on two channels (MPE) is two
    notes, and each note-off takes its own note-on's delay. Repeated note-ons of one pitch and
    channel are ended first in, first out, so no note-off can overtake a note-on still queued. */
class Humanize final : public Transformer
{
public:
    Humanize();

    bool usesRandomness() const override { return true; }
    void receiveNoteEvent (const NoteEvent& event) override;
    void reset() override;
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;
    juce::String getSummaryText() const override;

    /** Varies a note-on's velocity; note-offs pass unchanged. Always true. */
    bool transform (NoteEvent& event) override;

    float timingAmount = 0.1f;     // mirrored by the parameter "timing"
    float velocityAmount = 0.1f;   // mirrored by the parameter "velocity"

private:
    /** Note-ons of one key still waiting for their note-offs remembered at most; a source that
        never sends note-offs cannot grow the list without bound. */
    static constexpr size_t maxPendingPerKey = 16;

    /** Held-note key (pitch and channel) -> delays in beats given to its note-ons not yet ended,
        oldest first. */
    std::map<int, std::vector<double>> pendingDelays;
};

} // namespace orvel
