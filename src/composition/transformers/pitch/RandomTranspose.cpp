/*
 * Each note-on is moved by one random whole-number offset, while note-offs leave transform() as
 * they came. The two limits exist both as int fields and as float parameters, and restoreState()
 * writes each pair together. Playing reads the effective values, whereas the summary and the saved
 * state read the stored ones.
 */
#include "composition/transformers/pitch/RandomTranspose.h"

#include "base/TreeValues.h"
#include "composition/transformers/TransformerSettings.h"

#include <algorithm>

namespace orvel
{

namespace
{
namespace RandomTransposeKeys
{
const juce::Identifier minSemitones ("minSemitones");
const juce::Identifier maxSemitones ("maxSemitones");
} // namespace RandomTransposeKeys

constexpr const char* minId = "minSemi";
constexpr const char* maxId = "maxSemi";
constexpr int semitoneLimit = 24;
} // namespace

RandomTranspose::RandomTranspose()
    : Transformer ("Random Transpose")
{
    addParameter (minId, "Min Semitones", (float) -semitoneLimit, (float) semitoneLimit, (float) minSemitones);
    addParameter (maxId, "Max Semitones", (float) -semitoneLimit, (float) semitoneLimit, (float) maxSemitones);
}

bool RandomTranspose::transform (NoteEvent& event)
{
    if (! event.isNoteOn)
        return true;

    // The cast drops the fraction toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
    const int a = (int) effectiveSetting (*this, minId, (float) minSemitones);
    const int b = (int) effectiveSetting (*this, maxId, (float) maxSemitones);
    // The limits may be crossed: a minimum of 5 with a maximum of -3 still draws from -3 to 5.
    const int offset = drawInt (rng, std::min (a, b), std::max (a, b));
    event.pitch = std::clamp (event.pitch + offset, 0, 127);
    return true;
}

juce::String RandomTranspose::getSummaryText() const
{
    return juce::String ((int) storedSetting (*this, minId, (float) minSemitones)) + ".."
         + juce::String ((int) storedSetting (*this, maxId, (float) maxSemitones)) + " st";
}

juce::ValueTree RandomTranspose::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (RandomTransposeKeys::minSemitones, (int) storedSetting (*this, minId, (float) minSemitones), nullptr);
    tree.setProperty (RandomTransposeKeys::maxSemitones, (int) storedSetting (*this, maxId, (float) maxSemitones), nullptr);
    return tree;
}

void RandomTranspose::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);

    // Each limit is clamped on its own, without comparing the two, so crossed limits survive a
    // restore; transform() puts them in order when it draws.
    minSemitones = std::clamp (readTreeInt (tree, RandomTransposeKeys::minSemitones, -12), -semitoneLimit, semitoneLimit);
    setParameterValue (minId, (float) minSemitones);
    maxSemitones = std::clamp (readTreeInt (tree, RandomTransposeKeys::maxSemitones, 12), -semitoneLimit, semitoneLimit);
    setParameterValue (maxId, (float) maxSemitones);
}

} // namespace orvel
