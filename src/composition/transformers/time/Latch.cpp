#include "composition/transformers/time/Latch.h"

namespace orvel
{

Latch::Latch() : Transformer (typeName) {}

void Latch::receiveNoteEvent (const NoteEvent& event)
{
    const NoteKey key { event.pitch, event.channel };

    if (! event.isNoteOn)
    {
        // A note-off first ends a note that passed while bypassed; else it releases a key the
        // latch took down, which drops it unless bypassed: then it ends the latched note itself.
        if (takeOne (passedKeys, key))
        {
            emit (event);
            return;
        }

        if (! takeOne (heldKeys, key))
        {
            emit (event);   // not a note this node started
            return;
        }

        if (! enabled)
        {
            latchedNotes.erase (key);
            emit (event);
        }
        return;
    }

    countNoteOn();

    if (! enabled)
    {
        ++passedKeys[key];
        emit (event);
        return;
    }

    if (heldKeys.empty())
        releaseLatchedNotes();

    ++heldKeys[key];

    if (latchedNotes.insert (key).second)
        emit (event);
}

bool Latch::takeOne (std::map<NoteKey, int>& counts, const NoteKey& key)
{
    const auto found = counts.find (key);
    if (found == counts.end())
        return false;

    if (--found->second <= 0)
        counts.erase (found);
    return true;
}

void Latch::releaseLatchedNotes()
{
    // Out of the set before sending, so a note coming back through a cycle starts a fresh chord.
    std::set<NoteKey> released;
    released.swap (latchedNotes);

    for (const auto& [pitch, channel] : released)
    {
        NoteEvent off;
        off.pitch = pitch;
        off.channel = channel;
        off.isNoteOn = false;
        emit (off);
    }
}

bool Latch::transform (NoteEvent&)
{
    return true;
}

void Latch::reset()
{
    Transformer::reset();
    releaseLatchedNotes();
    heldKeys.clear();
    passedKeys.clear();
}

juce::String Latch::getSummaryText() const
{
    return latchedNotes.empty() ? juce::String ("Empty") : juce::String ((int) latchedNotes.size()) + " held";
}

} // namespace orvel
