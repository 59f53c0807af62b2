/*
 * Rewrites the channel of each note-on by a rotating or random pick and sends the note-off on that
 * same channel. A note-on goes through the base to transform(), which asks nextChannel() for a
 * channel and files it in noteChannels; the note-off takes it out again and is emitted directly.
 * The rotation lives in position and ascending, which only nextChannel() advances and reset()
 * rewinds.
 */
#include "composition/transformers/channels/MidiRoundRobin.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace
{
const juce::Identifier modeKey ("mode");
const juce::Identifier firstChannelKey ("firstChannel");
const juce::Identifier lastChannelKey ("lastChannel");

constexpr int randomMode = 1;
constexpr int pingPongMode = 2;
} // namespace

MidiRoundRobin::MidiRoundRobin() : Transformer (typeName) {}

void MidiRoundRobin::receiveNoteEvent (const NoteEvent& event)
{
    if (event.isNoteOn)
    {
        // A bypassed note-on keeps its channel; transform() remembers the channel it picks.
        if (! enabled)
            noteChannels.push (event, event.channel);
        // The base counts the note-on and calls transform() only when enabled, so exactly one of
        // the two pushes happens per note-on.
        Transformer::receiveNoteEvent (event);
        return;
    }

    if (const auto sentOn = noteChannels.pop (event))
    {
        auto off = event;
        off.channel = *sentOn;
        emit (off);
        return;
    }

    // A note-off with no note-on remembered keeps its own channel.
    Transformer::receiveNoteEvent (event);
}

bool MidiRoundRobin::transform (NoteEvent& event)
{
    if (event.isNoteOn)
    {
        const int picked = nextChannel();
        // Filed before the channel is overwritten, because the note-off will arrive with the
        // incoming pitch and channel.
        noteChannels.push (event, picked);
        event.channel = picked;
    }
    return true;
}

int MidiRoundRobin::nextChannel()
{
    // One less than the number of channels: 1..4 gives 3, so offsets run from 0 to span.
    const int span = lastChannel - firstChannel;
    if (span <= 0)
        return firstChannel;

    if (mode == randomMode)
        return firstChannel + drawInt (rng, 0, span);

    // The range may have shrunk since position was set: position 3 with channels 1..2 is limited
    // to offset 1, channel 2.
    const int picked = firstChannel + juce::jlimit (0, span, position);
    const int old = position;

    // The end channels are not played twice in a row: channels 1..3 give 1, 2, 3, 2, 1, 2.
    if (mode == pingPongMode)
    {
        if (ascending)
        {
            position = old + 1;
            if (old + 1 >= span)
            {
                position = span;
                ascending = false;
            }
        }
        else
        {
            position = old - 1;
            if (old <= 1)
            {
                position = 0;
                ascending = true;
            }
        }
    }
    else
    {
        position = (old + 1) % (span + 1);
    }

    return picked;
}

void MidiRoundRobin::reset()
{
    Transformer::reset();
    position = 0;
    ascending = true;
    noteChannels.clear();
}

juce::String MidiRoundRobin::getSummaryText() const
{
    const char* modeText = mode == randomMode ? "Rnd" : (mode == pingPongMode ? "Png" : "Cyc");
    return "Ch " + juce::String (firstChannel) + "-" + juce::String (lastChannel) + " " + modeText;
}

void MidiRoundRobin::setChannelRange (int first, int last)
{
    // The first channel is settled before the last is raised to it: (9, 3) becomes 9..9. position
    // is left alone, as nextChannel() limits it.
    const GraphLock lock (nodeMutex);
    firstChannel = juce::jlimit (1, 16, first);
    lastChannel = juce::jmax (firstChannel, juce::jlimit (1, 16, last));
}

juce::ValueTree MidiRoundRobin::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (modeKey, mode, nullptr);
    tree.setProperty (firstChannelKey, firstChannel, nullptr);
    tree.setProperty (lastChannelKey, lastChannel, nullptr);
    return tree;
}

void MidiRoundRobin::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    mode = readTreeInt (tree, modeKey, 0);
    setChannelRange (readClampedInt (tree, firstChannelKey, 1, 1, 16),
                     readClampedInt (tree, lastChannelKey, 4, 1, 16));
}

} // namespace orvel
