/*
 * Incoming pitches are replaced by the nearest pitch of the named scale, with a second search when
 * that pitch falls outside the MIDI range. Nothing is kept between events: the result follows from
 * the pitch, `scaleName` and `rootNote` alone. Saving writes the scale by name, and restoring also
 * accepts the older numeric index.
 */
#include "composition/transformers/pitch/ScaleQuantizer.h"

#include "composition/theory/ScaleLibrary.h"
#include "base/TreeValues.h"

#include <algorithm>

namespace orvel
{

namespace
{
namespace ScaleQuantizerKeys
{
const juce::Identifier scaleName ("scaleName");
const juce::Identifier rootNote ("rootNote");
const juce::Identifier legacyScale ("scale");
} // namespace ScaleQuantizerKeys
} // namespace

ScaleQuantizer::ScaleQuantizer()
    : Transformer ("Scale Quantizer")
{
}

juce::StringArray ScaleQuantizer::getRootNoteNames()
{
    return { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

juce::String ScaleQuantizer::getLegacyScaleName (int index)
{
    // The position in this list is the saved value, so reordering or inserting names would change
    // what older trees restore to. Index 3, for example, must stay "Dorian".
    static const char* const names[] = { "Chromatic", "Major", "Minor", "Dorian", "Phrygian", "Lydian",
                                         "Mixolydian", "Locrian", "Harmonic Minor", "Melodic Minor",
                                         "Pentatonic Major", "Blues", "Whole Tone" };
    if (index < 0 || index >= (int) std::size (names))
        return "Major";
    return names[index];
}

// In C++ the remainder keeps the sign of its left operand, hence the added 12 and the second
// remainder: a root of -1 becomes 11, and 14 becomes 2.
bool ScaleQuantizer::transform (NoteEvent& event)
{
    // Quantizing depends only on the root's pitch class; reducing it first keeps any stored
    // root, however large, from overflowing the arithmetic.
    const int root = ((rootNote % 12) + 12) % 12;
    const auto& intervals = getScaleIntervals (scaleName);
    // If this gives 128 and the next scale note below is 125, the search tries 127 and 126, then
    // stops at 125. The bounds in the loops end the search at the far end of the range even if no
    // pitch matches.
    int quantized = quantizeToScale (intervals, event.pitch, root);

    // Near the ends of the MIDI range the nearest scale note can lie outside it: take the
    // nearest scale note inside instead.
    if (quantized > 127)
        for (quantized = 127; quantized > 0 && getScaleDegree (intervals, quantized, root) < 0;)
            --quantized;
    else if (quantized < 0)
        for (quantized = 0; quantized < 127 && getScaleDegree (intervals, quantized, root) < 0;)
            ++quantized;

    event.pitch = quantized;
    return true;
}

//==============================================================================
juce::String ScaleQuantizer::getSummaryText() const
{
    const auto names = getRootNoteNames();
    const auto root = juce::isPositiveAndBelow (rootNote, 12) ? names[rootNote] : juce::String();
    return root + " " + scaleName;
}

juce::ValueTree ScaleQuantizer::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (ScaleQuantizerKeys::scaleName, scaleName, nullptr);
    tree.setProperty (ScaleQuantizerKeys::rootNote, rootNote, nullptr);
    return tree;
}

void ScaleQuantizer::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);

    // The name wins when both keys are present. With neither, the current scale stays as it is,
    // unlike the root.
    if (tree.hasProperty (ScaleQuantizerKeys::scaleName))
        scaleName = readTreeString (tree, ScaleQuantizerKeys::scaleName, "Major");
    else if (tree.hasProperty (ScaleQuantizerKeys::legacyScale))
        scaleName = getLegacyScaleName (readTreeInt (tree, ScaleQuantizerKeys::legacyScale, 1));

    rootNote = readTreeInt (tree, ScaleQuantizerKeys::rootNote, 0);
}

} // namespace orvel
