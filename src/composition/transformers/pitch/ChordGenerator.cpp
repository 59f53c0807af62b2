/*
 * Turns each incoming event into a chord: the event itself becomes the first chord tone, and the
 * other tones are emitted as copies of it. Note-offs take the same path, so they yield the pitches
 * of their note-on as long as chord type and inversion have not changed in between.
 */
#include "composition/transformers/pitch/ChordGenerator.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <array>

namespace orvel
{

namespace
{
const juce::Identifier chordTypeKey ("chordType");
const juce::Identifier inversionKey ("inversion");

// Only the first `count` intervals, in semitones above the root, are tones; the rest are zero
// filler.
struct ChordShape
{
    const char* name;
    int count;
    std::array<int, 4> intervals;
};

// The position in this table is the saved chordType and the index in getChordTypeNames(), so
// reordering rows changes the chord of saved nodes.
constexpr std::array<ChordShape, 11> chordTable { {
    { "Major", 3, { 0, 4, 7 } },
    { "Minor", 3, { 0, 3, 7 } },
    { "Diminished", 3, { 0, 3, 6 } },
    { "Augmented", 3, { 0, 4, 8 } },
    { "Major 7", 4, { 0, 4, 7, 11 } },
    { "Minor 7", 4, { 0, 3, 7, 10 } },
    { "Dominant 7", 4, { 0, 4, 7, 10 } },
    { "Sus2", 3, { 0, 2, 7 } },
    { "Sus4", 3, { 0, 5, 7 } },
    { "Power", 2, { 0, 7 } },
    { "Octave", 2, { 0, 12 } },
} };

constexpr ChordShape singleNote { "", 1, { 0 } };

const ChordShape& shapeOf (int chordType)
{
    return chordType >= 0 && chordType < (int) chordTable.size() ? chordTable[(size_t) chordType] : singleNote;
}
} // namespace

ChordGenerator::ChordGenerator() : Transformer (typeName) {}

juce::StringArray ChordGenerator::getChordTypeNames()
{
    juce::StringArray names;
    for (const auto& shape : chordTable)
        names.add (shape.name);
    return names;
}

std::vector<int> ChordGenerator::getChordIntervals() const
{
    const auto& shape = shapeOf (chordType);
    return { shape.intervals.begin(), shape.intervals.begin() + shape.count };
}

bool ChordGenerator::transform (NoteEvent& event)
{
    const auto& shape = shapeOf (chordType);

    auto intervals = shape.intervals;
    // Each inversion step lifts one more tone by an octave, from the front. Major on 60 with
    // inversion 1 gives 72, 64, 67. The bound keeps the index inside the chord.
    const int raised = std::min (std::max (inversion, 0), shape.count);
    for (int i = 0; i < raised; ++i)
        intervals[(size_t) i] += 12;

    // Read before the event's pitch is overwritten, since the other tones are measured from it.
    const int root = event.pitch;
    event.pitch = juce::jlimit (0, 127, root + intervals[0]);

    auto extra = event;
    for (int i = 1; i < shape.count; ++i)
    {
        extra.pitch = juce::jlimit (0, 127, root + intervals[(size_t) i]);
        emit (extra);
    }

    return true;
}

juce::String ChordGenerator::getSummaryText() const
{
    juce::String text = chordType >= 0 && chordType < (int) chordTable.size() ? chordTable[(size_t) chordType].name : "";
    if (inversion > 0)
        text << " inv" << inversion;
    return text;
}

juce::ValueTree ChordGenerator::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (chordTypeKey, chordType, nullptr);
    tree.setProperty (inversionKey, inversion, nullptr);
    return tree;
}

void ChordGenerator::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);

    // Kept as read: a type outside the table plays the note alone and the inversion is bounded
    // by the chord's size when it is applied.
    chordType = readTreeInt (tree, chordTypeKey, 0);
    inversion = readTreeInt (tree, inversionKey, 0);
}

} // namespace orvel
