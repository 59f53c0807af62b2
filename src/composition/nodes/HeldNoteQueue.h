#pragma once

#include "composition/nodes/NoteEvent.h"

#include <deque>
#include <map>
#include <optional>

namespace orvel
{

/** What a transformer remembers about each note it let through, until that note's note-off.

    Entries are keyed by the incoming note's pitch and channel, so the same pitch held on two
    channels (MPE) is kept apart; repeated note-ons of one key queue up first in first out, so
    each note-off takes what its own note-on left behind. */
template <typename Value>
class HeldNoteQueue
{
public:
    void push (const NoteEvent& noteOn, const Value& value)
    {
        entries[NoteEvent::heldNoteKey (noteOn.pitch, noteOn.channel)].push_back (value);
    }

    /** Takes out the oldest entry of the note-off's key, or nothing when there is none. */
    std::optional<Value> pop (const NoteEvent& noteOff)
    {
        const auto found = entries.find (NoteEvent::heldNoteKey (noteOff.pitch, noteOff.channel));
        if (found == entries.end())
            return std::nullopt;

        std::optional<Value> value (std::move (found->second.front()));
        found->second.pop_front();
        if (found->second.empty())
            entries.erase (found);
        return value;
    }

    void clear() noexcept { entries.clear(); }
    bool empty() const noexcept { return entries.empty(); }

private:
    std::map<int, std::deque<Value>> entries;
};

} // namespace orvel
