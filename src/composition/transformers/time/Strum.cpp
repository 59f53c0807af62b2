/*
 * Gathers note-ons until the next tick and then sends them one after another as a rolled chord.
 * receiveNoteEvent() fills collected; tick() hands it to strumCollected(), which orders the notes,
 * records each one's offset in noteOffsets and queues them. A note-off therefore looks in
 * collected first, for a note not yet sent, and only then takes an offset from noteOffsets.
 * Bypassed note-ons skip both.
 */
#include "composition/transformers/time/Strum.h"

#include "base/TreeValues.h"
#include "composition/transformers/TransformerSettings.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
const juce::Identifier spreadKey ("spread");
const juce::Identifier directionKey ("direction");
const juce::String spreadId ("spread");

constexpr int upDirection = 0;
constexpr int downDirection = 1;
constexpr int randomDirection = 2;

} // namespace

Strum::Strum() : Transformer (typeName)
{
    addParameter (spreadId, "Spread", 0.0f, 1.0f, 0.03f);
}

void Strum::receiveNoteEvent (const NoteEvent& event)
{
    if (event.isNoteOn)
    {
        countNoteOn();
        if (enabled)
            collected.push_back (event);
        else
            emit (event);
        return;
    }

    // Whatever the bypass switch says now: a note-on still held back never sounds, and a
    // strummed one keeps its note-off behind it.
    const auto waiting = std::find_if (collected.begin(), collected.end(), [&event] (const NoteEvent& on)
    {
        return on.pitch == event.pitch && on.channel == event.channel;
    });

    // The note-on has not gone out, so its note-off has nothing to end and both are dropped.
    if (waiting != collected.end())
    {
        collected.erase (waiting);
        return;
    }

    // With a gap of 0.03 the third note of a strum started 0.06 late, and its note-off leaves 0.06
    // late too. A note with no stored offset, such as one passed while bypassed, ends at once.
    emitDelayed (event, noteOffsets.pop (event).value_or (0.0));
}

bool Strum::transform (NoteEvent&)
{
    return true;
}

void Strum::tick (double deltaBeats)
{
    // The base goes first, so the notes queued below are not yet there while it handles the beats
    // of this tick.
    Transformer::tick (deltaBeats);

    // The bypass switch is not tested here: notes gathered before bypassing still go out as a
    // strum.
    if (! collected.empty())
        strumCollected();
}

void Strum::strumCollected()
{
    const auto* parameter = findParameter (spreadId);
    const double gap = parameter != nullptr ? (double) parameter->getEffectiveValue() : spread;

    // Taken out first: notes that a cycle brings back while sending wait for the next tick.
    strumOrder.clear();
    strumOrder.swap (collected);

    const auto count = strumOrder.size();

    if (direction == randomDirection)
    {
        // A shuffle that fixes one position per step, swapping in a note from the rest. The upper
        // bound keeps i + j inside the list: with four notes and i = 1, j is at most 2 and reaches
        // index 3. A single note needs no draw.
        for (size_t i = 0; i + 1 < count; ++i)
        {
            const int j = drawInt (rng, 0, (int) (count - 1 - i));
            if (j != 0)
                std::swap (strumOrder[i], strumOrder[i + (size_t) j]);
        }
    }
    else if (direction == downDirection)
    {
        // Stable, so equal pitches on different channels keep their arrival order. Pitches 60, 67,
        // 64 with a gap of 0.03 go out as 67 at 0, 64 at 0.03 and 60 at 0.06.
        std::stable_sort (strumOrder.begin(), strumOrder.end(),
                          [] (const NoteEvent& a, const NoteEvent& b) { return a.pitch > b.pitch; });
    }
    else if (direction == upDirection)
    {
        std::stable_sort (strumOrder.begin(), strumOrder.end(),
                          [] (const NoteEvent& a, const NoteEvent& b) { return a.pitch < b.pitch; });
    }

    // Offsets are all remembered before the first note is sent, so a note-off arriving during
    // that send already finds its own.
    for (size_t i = 0; i < count; ++i)
        noteOffsets.push (strumOrder[i], (double) i * gap);

    // Notes that sending brings back join collected; strumOrder is not touched by that.
    for (size_t i = 0; i < count; ++i)
        emitDelayed (strumOrder[i], (double) i * gap);
}

void Strum::reset()
{
    Transformer::reset();
    // These notes were never sent, so they need no note-offs; any that still arrive find no offset
    // and pass without delay.
    collected.clear();
    noteOffsets.clear();
}

double Strum::getSetting() const
{
    const auto* parameter = findParameter (spreadId);
    return parameter != nullptr ? (double) parameter->getValue() : spread;
}

juce::String Strum::getSummaryText() const
{
    const char* directionText = direction == downDirection ? "Down" : (direction == randomDirection ? "Rnd" : "Up");
    return juce::String (directionText) + " " + formatTrimmed (getSetting(), 3);
}

void Strum::setSpread (double newSpread)
{
    // jlimit would let NaN through, and a NaN spread would spoil every offset computed from it.
    if (! std::isfinite (newSpread))
        return;

    const GraphLock lock (nodeMutex);
    spread = juce::jlimit (0.0, 1.0, newSpread);
    setParameterValue (spreadId, (float) spread);
}

juce::ValueTree Strum::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (spreadKey, getSetting(), nullptr);
    tree.setProperty (directionKey, direction, nullptr);
    return tree;
}

void Strum::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    setSpread (readClampedDouble (tree, spreadKey, 0.03, 0.0, 1.0));
    // Not clamped, because strumCollected() accepts any number and leaves the arrival order for
    // values outside 0..2.
    direction = readTreeInt (tree, directionKey, 0);
}

} // namespace orvel
