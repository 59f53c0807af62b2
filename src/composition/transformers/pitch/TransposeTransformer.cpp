/*
 * Every event, note-on or note-off, has the same shift added to its pitch. The shift comes from
 * the "semitones" parameter, with the field of that name as the fallback. Edits and restores both
 * end in setSemitones(), which keeps field and parameter equal.
 */
#include "composition/transformers/pitch/TransposeTransformer.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace
{
const juce::Identifier semitonesKey ("semitones");
const juce::String semitonesId ("semitones");
constexpr int maxSemitones = 48;
} // namespace

TransposeTransformer::TransposeTransformer() : Transformer (typeName)
{
    addParameter (semitonesId, "Semitones", (float) -maxSemitones, (float) maxSemitones, 0.0f);
}

bool TransposeTransformer::transform (NoteEvent& event)
{
    const auto* parameter = findParameter (semitonesId);
    // The effective value is used for playing, while getSetting() reads the stored one for the
    // summary and for saving. Both casts truncate, so -3.9 shifts by -3.
    const int shift = parameter != nullptr ? (int) parameter->getEffectiveValue() : semitones;
    event.pitch = juce::jlimit (0, 127, event.pitch + shift);
    return true;
}

int TransposeTransformer::getSetting() const
{
    const auto* parameter = findParameter (semitonesId);
    return parameter != nullptr ? (int) parameter->getValue() : semitones;
}

juce::String TransposeTransformer::getSummaryText() const
{
    const int shift = getSetting();
    // Only the plus sign has to be added, as the number brings its own minus: "+7 st", "0 st", "-5
    // st".
    return (shift > 0 ? "+" : "") + juce::String (shift) + " st";
}

void TransposeTransformer::setSemitones (int newSemitones)
{
    // restoreState() calls this while it already holds `nodeMutex`, so the lock must allow the
    // same thread to take it twice.
    const GraphLock lock (nodeMutex);
    semitones = juce::jlimit (-maxSemitones, maxSemitones, newSemitones);
    setParameterValue (semitonesId, (float) semitones);
}

juce::ValueTree TransposeTransformer::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (semitonesKey, getSetting(), nullptr);
    return tree;
}

void TransposeTransformer::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    setSemitones (readClampedInt (tree, semitonesKey, 0, -maxSemitones, maxSemitones));
}

} // namespace orvel
