/*
 * Drops note-ons outside a pitch and velocity window and changes nothing in the events it passes.
 * The decision is made afresh for each event from the four bounds, with no memory of earlier
 * notes, which is why note-offs have to be let through untested.
 */
#include "composition/transformers/gates/NoteFilter.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace
{
const juce::Identifier minPitchKey ("minPitch");
const juce::Identifier maxPitchKey ("maxPitch");
const juce::Identifier minVelocityKey ("minVelocity");
const juce::Identifier maxVelocityKey ("maxVelocity");
} // namespace

NoteFilter::NoteFilter() : Transformer (typeName) {}

bool NoteFilter::transform (NoteEvent& event)
{
    if (! event.isNoteOn)
        return true;

    // Both tests must hold: with pitches 48..72, pitch 72 passes if its velocity fits too, while
    // 73 is dropped whatever its velocity.
    return minPitch <= event.pitch && event.pitch <= maxPitch
        && minVelocity <= event.velocity && event.velocity <= maxVelocity;
}

juce::String NoteFilter::getSummaryText() const
{
    return juce::String (minPitch) + "-" + juce::String (maxPitch);
}

juce::ValueTree NoteFilter::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (minPitchKey, minPitch, nullptr);
    tree.setProperty (maxPitchKey, maxPitch, nullptr);
    tree.setProperty (minVelocityKey, (double) minVelocity, nullptr);
    tree.setProperty (maxVelocityKey, (double) maxVelocity, nullptr);
    return tree;
}

void NoteFilter::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);

    // Kept as read: any bounds only compare, and an inverted range means "drop every note-on".
    minPitch = readTreeInt (tree, minPitchKey, 0);
    // Missing keys fall back to the full range, 0..127 and 0..1.
    maxPitch = readTreeInt (tree, maxPitchKey, 127);
    minVelocity = readTreeFloat (tree, minVelocityKey, 0.0f);
    maxVelocity = readTreeFloat (tree, maxVelocityKey, 1.0f);
}

} // namespace orvel
