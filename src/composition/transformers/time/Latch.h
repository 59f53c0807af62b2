#pragma once

#include "composition/transformers/Transformer.h"

#include <map>
#include <set>
#include <utility>

namespace orvel
{

/** Keeps notes sounding after their keys are released, until the next chord begins: while any
    key is down, new note-ons join the latched chord; the first note-on after every key was
    released ends the latched chord first.

    Notes are told apart by pitch and channel. A latched note is released on the channel it was
    sent on (release note-offs are otherwise fixed: time 0, duration 1, velocity 0.8).

    Bypassed, notes pass unchanged, and their note-offs pass too even once the latch is on again;
    a key the latch took down that is released while bypassed ends its latched note and counts as
    released, so bypassing never leaves a note or a key hanging. */
class Latch final : public Transformer
{
public:
    static constexpr const char* typeName = "Latch";

    Latch();

    void receiveNoteEvent (const NoteEvent& event) override;
    /** Passes every event unchanged; receiveNoteEvent() does the work. */
    bool transform (NoteEvent& event) override;
    /** Releases the latched notes and forgets the keys that are down. */
    void reset() override;
    juce::String getSummaryText() const override;

    int getNumLatched() const noexcept { return (int) latchedNotes.size(); }

private:
    using NoteKey = std::pair<int, int>;   // pitch, channel: ascending pitch first

    void releaseLatchedNotes();
    /** Takes one from the key's count; false when the key has none. */
    static bool takeOne (std::map<NoteKey, int>& counts, const NoteKey& key);

    std::map<NoteKey, int> heldKeys;       // keys the latch took down, with a count for repeats
    std::map<NoteKey, int> passedKeys;     // note-ons passed while bypassed, awaiting their note-offs
    std::set<NoteKey> latchedNotes;        // notes sounding through the latch
};

} // namespace orvel
