/*
 * Note-ons with a known length are sent with that length multiplied by a factor, and their
 * note-off is scheduled here instead of being taken from the input. `swallowedNoteOffs` links the
 * two halves: a note-on enters its key, and the next incoming note-off with that key is dropped
 * and removes it. Other notes pass with their own note-offs.
 */
#include "composition/transformers/time/GateLength.h"

#include "base/TreeValues.h"

#include <cmath>

namespace orvel
{

namespace
{
const juce::Identifier amountKey ("amount");
const juce::String amountId ("amount");
} // namespace

GateLength::GateLength() : Transformer (typeName)
{
    addParameter (amountId, "Amount", minAmount, maxAmount, 1.0f);
}

void GateLength::receiveNoteEvent (const NoteEvent& event)
{
    const int key = NoteEvent::heldNoteKey (event.pitch, event.channel);

    if (! event.isNoteOn)
    {
        // Checked without looking at `enabled`: if the node is switched off during a note, the
        // incoming note-off is still dropped, as its replacement is already scheduled.
        if (swallowedNoteOffs.erase (key) == 0)
            emit (event);
        return;
    }

    countNoteOn();

    // A duration that is not finite counts as unknown, like one of 0 or less.
    if (! enabled || ! (event.duration > 0.0) || ! std::isfinite (event.duration))
    {
        // No key is stored on this path, so it adds nothing that would hold back the note's own
        // note-off.
        emit (event);
        return;
    }

    const auto* parameter = findParameter (amountId);
    const double factor = parameter != nullptr ? parameter->getEffectiveValue() : amount;

    auto gated = event;
    // A factor of 0.5 turns a duration of 2 into 1, and the note-off is delayed by that same 1.
    gated.duration = factor * event.duration;

    auto noteOff = gated;
    noteOff.isNoteOn = false;

    // Remembered before sending, so a note-off coming back through a cycle is dropped too.
    swallowedNoteOffs.insert (key);
    emit (gated);
    emitDelayed (noteOff, gated.duration);
}

bool GateLength::transform (NoteEvent&)
{
    return true;
}

void GateLength::reset()
{
    Transformer::reset();
    swallowedNoteOffs.clear();
}

float GateLength::getSetting() const
{
    const auto* parameter = findParameter (amountId);
    return parameter != nullptr ? parameter->getValue() : amount;
}

juce::String GateLength::getSummaryText() const
{
    return juce::String::fromUTF8 ("\xc3\x97 ") + juce::String (getSetting(), 2);
}

void GateLength::setAmount (float newAmount)
{
    // jlimit() works by comparisons, which a NaN would pass through unchanged.
    if (! std::isfinite (newAmount))
        return;

    const GraphLock lock (nodeMutex);
    amount = juce::jlimit (minAmount, maxAmount, newAmount);
    setParameterValue (amountId, amount);
}

juce::ValueTree GateLength::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (amountKey, (double) getSetting(), nullptr);
    return tree;
}

void GateLength::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    setAmount (readClampedFloat (tree, amountKey, 1.0f, minAmount, maxAmount));
}

} // namespace orvel
