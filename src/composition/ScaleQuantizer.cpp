/*
 * Moves each note to a pitch of the chosen scale and stores that choice as a scale name and a
 * root. transform() looks the intervals up by name and passes them with the root to
 * quantizeToScale(). saveState() and restoreState() hold the node lock and extend the base class's
 * tree; restoring also accepts a scale stored as an index.
 */
#include "composition/ScaleQuantizer.h"

#include "composition/ScaleLibrary.h"
#include "core/TreeValues.h"

#include <algorithm>

namespace orvel
{

namespace
{
namespace Keys
{
const juce::Identifier scaleName ("scaleName");
const juce::Identifier rootNote ("rootNote");
const juce::Identifier legacyScale ("scale");
} // namespace Keys
} // namespace

ScaleQuantizer::ScaleQuantizer()
    : Transformer ("Scale Quantizer")
{
}

juce::StringArray ScaleQuantizer::getRootNoteNames()
{
    return { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

// Stored indices refer to positions in this table, so its order must not change. An index outside
// 0..12 gives "Major", the same as index 1.
juce::String ScaleQuantizer::getLegacyScaleName (int index)
{
    static const char* const names[] = { "Chromatic", "Major", "Minor", "Dorian", "Phrygian", "Lydian",
                                         "Mixolydian", "Locrian", "Harmonic Minor", "Melodic Minor",
                                         "Pentatonic Major", "Blues", "Whole Tone" };
    if (index < 0 || index >= (int) std::size (names))
        return "Major";
    return names[index];
}

// Returns true for every event. The root is reduced in two steps because % keeps the sign: -13
// gives -1, then 11, while 26 gives 2, then 14, then 2 again.
bool ScaleQuantizer::transform (NoteEvent& event)
{
    // Quantizing depends only on the root's pitch class; reducing it first keeps any stored
    // root, however large, from overflowing the arithmetic.
    const int root = ((rootNote % 12) + 12) % 12;
    const int quantized = quantizeToScale (getScaleIntervals (scaleName), event.pitch, root);

    // Near the top of the range the nearest scale note can lie above 127.
    event.pitch = std::clamp (quantized, 0, 127);
    return true;
}

//==============================================================================
juce::String ScaleQuantizer::getSummaryText() const
{
    const auto names = getRootNoteNames();
    // A root outside 0..11 leaves the note name empty here, although transform() still reduces it
    // to a pitch class.
    const auto root = juce::isPositiveAndBelow (rootNote, 12) ? names[rootNote] : juce::String();
    return root + " " + scaleName;
}

juce::ValueTree ScaleQuantizer::saveState() const
{
    const GraphLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (Keys::scaleName, scaleName, nullptr);
    tree.setProperty (Keys::rootNote, rootNote, nullptr);
    return tree;
}

void ScaleQuantizer::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);

    // The name wins when both forms are present. With neither, the scale is left as it is here,
    // while the root is read with 0 as its fallback.
    if (tree.hasProperty (Keys::scaleName))
        scaleName = readTreeString (tree, Keys::scaleName, "Major");
    else if (tree.hasProperty (Keys::legacyScale))
        scaleName = getLegacyScaleName (readTreeInt (tree, Keys::legacyScale, 1));

    rootNote = readTreeInt (tree, Keys::rootNote, 0);
}

} // namespace orvel
