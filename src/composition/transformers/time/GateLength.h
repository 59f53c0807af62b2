#pragma once

#include "composition/transformers/Transformer.h"

#include <set>

namespace orvel
{

/** Makes every note with a known duration last `amount` times that duration: the note-on goes
    out with the new duration, a note-off made from it follows that many beats later, and the
    note's own note-off is dropped. Notes without a duration (0 or less) pass unchanged.

    The note-offs to drop are remembered per incoming pitch and channel, and one is dropped even
    when the node was bypassed after its note-on: the gated note has its own note-off already, and
    a leftover entry would later swallow the note-off of a note that has none. */
class GateLength final : public Transformer
{
public:
    static constexpr const char* typeName = "Gate Length";

    static constexpr float minAmount = 0.05f;
    static constexpr float maxAmount = 4.0f;

    GateLength();

    void receiveNoteEvent (const NoteEvent& event) override;
    /** Passes every event unchanged; receiveNoteEvent() does the work. */
    bool transform (NoteEvent& event) override;
    void reset() override;
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setter: the field and the parameter's value together, clamped to 0.05..4. */
    void setAmount (float newAmount);

    /** Used when the "amount" parameter is missing. */
    float amount = 1.0f;

private:
    float getSetting() const;

    /** Held-note keys (pitch and channel) whose next incoming note-off is dropped. */
    std::set<int> swallowedNoteOffs;
};

} // namespace orvel
