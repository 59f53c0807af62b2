/*
 * Checks a node that shifts each note by a random whole number of semitones between two bounds.
 * Notes go in through receiveNoteEvent and the results are read from a NoteSink, attached to the
 * node before the first note. A table of bounds drives one test that collects many draws and
 * compares the set of offsets with the expected span. The other tests cover the MIDI limit, the
 * summary text and the saved bounds.
 */
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace randomTransposeTest
{

using orvel::RandomTranspose;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
struct RangeCase
{
    const char* name;
    float minimum;
    float maximum;
    float minModulation;
    int low;
    int high;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the type it prints.
void PrintTo (const RangeCase& c, std::ostream* os) { *os << c.name; }

// In the last row -20 plus a modulation of -30 gives -50, which is held at -24.
const std::vector<RangeCase> rangeCases {
    { "Default", -12.0f, 12.0f, 0.0f, -12, 12 },
    { "BoundsInEitherOrder", 5.0f, -3.0f, 0.0f, -3, 5 },
    { "FractionsTruncateTowardZero", -2.7f, 3.9f, 0.0f, -2, 3 },
    { "SingleValue", 7.0f, 7.0f, 0.0f, 7, 7 },
    { "ModulatedMinimumClampedToRange", -20.0f, 0.0f, -30.0f, -24, 0 },
};

class RandomTransposeRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P (RandomTransposeRange, DrawsEveryOffsetOfTheRangeAndNoOther)
{
    const auto& c = GetParam();
    RandomTranspose t;
    // A fixed seed keeps the draws repeatable; 2000 of them leave practically no chance of missing
    // one of at most 25 offsets.
    t.setRandomSeed (5);
    t.setParameterValue ("minSemi", c.minimum);
    t.setParameterValue ("maxSemi", c.maximum);
    t.setParameterModulation ("minSemi", c.minModulation);
    NoteSink sink (t);

    std::set<int> offsets;
    for (int i = 0; i < 2000; ++i)
    {
        t.receiveNoteEvent (makeNote (true, 64));
        t.receiveNoteEvent (makeNote (false, 64));
    }
    // Events come in pairs, note-on then note-off, hence the step of two. Pitch 64 plus or minus
    // 24 stays within 0 to 127, so the MIDI limit can't distort an offset.
    for (size_t i = 0; i < sink.events.size(); i += 2)
    {
        offsets.insert (sink.events[i].pitch - 64);
        EXPECT_EQ (sink.events[i + 1].pitch, sink.events[i].pitch) << "note-off releases the transposed pitch";
    }

    std::set<int> expected;
    for (int o = c.low; o <= c.high; ++o)
        expected.insert (o);
    EXPECT_EQ (offsets, expected);
}

INSTANTIATE_TEST_SUITE_P (RandomTranspose, RandomTransposeRange, ::testing::ValuesIn (rangeCases),
                          orvel::test::caseName<RangeCase>);

TEST (RandomTranspose, ClampsToTheMidiRangeAndReleasesTheClampedPitch)
{
    RandomTranspose t;
    t.setParameterValue ("minSemi", 12.0f);
    t.setParameterValue ("maxSemi", 12.0f);
    NoteSink sink (t);
    t.receiveNoteEvent (makeNote (true, 120, 4));
    // 120 + 12 = 132 was held at 127. Moving a bound while the note sounds shows that the release
    // uses the remembered pitch, not a new draw.
    t.setParameterValue ("minSemi", -12.0f);
    t.receiveNoteEvent (makeNote (false, 120, 4));
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+127c4", "-127c4" }));
}

TEST (RandomTranspose, SummaryAndSavedBounds)
{
    RandomTranspose original;
    EXPECT_EQ (original.getSummaryText(), "-12..12 st");
    original.setParameterValue ("minSemi", -5.0f);
    original.setParameterValue ("maxSemi", 7.0f);
    EXPECT_EQ (original.getSummaryText(), "-5..7 st");

    RandomTranspose restored;
    restored.restoreState (orvel::test::throughXml (original.saveState()));
    EXPECT_EQ (restored.minSemitones, -5);
    EXPECT_EQ (restored.maxSemitones, 7);
    EXPECT_EQ (restored.getSummaryText(), "-5..7 st");

    // These values bypass setParameterValue, so restoreState itself has to limit them, in the
    // fields and in the matching parameter.
    juce::ValueTree outOfRange ("CompositionNode");
    outOfRange.setProperty ("minSemitones", -100, nullptr);
    outOfRange.setProperty ("maxSemitones", 99, nullptr);
    restored.restoreState (outOfRange);
    EXPECT_EQ (restored.minSemitones, -24);
    EXPECT_EQ (restored.maxSemitones, 24);
    EXPECT_FLOAT_EQ (restored.findParameter ("maxSemi")->getValue(), 24.0f);
}

} // namespace

} // namespace randomTransposeTest
