/*
 * Checks a modulation source that evaluates pattern text at a transport beat. A test sets text,
 * rate and smoothing, writes the beat into the public field and calls advance, after which the
 * getters report value, cycle and position. Some expectations come from running the parser and
 * valueAt directly on the same text, so the source must agree with them. Other tests cover faulty
 * text, extreme beats, transport sync and the saved tree.
 */
#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternQuery.h"
#include "composition/modulation/MiniNotationSource.h"

#include <gtest/gtest.h>

namespace miniNotationSourceTest
{

using orvel::MiniNotationSource;
namespace mn = orvel::mininotation;

namespace
{
// The beat must be written before advance, because evaluation takes place there. The elapsed
// seconds matter once smoothing is on; without it a single call reaches the pattern's value.
float advanceAt (MiniNotationSource& source, double beat, double seconds = 0.01)
{
    source.beat = beat;
    source.advance (seconds);
    return source.getValue();
}

// Each cycle plays its own pair of values, so both the cycle and the place inside it show.
constexpr const char* cyclePairs = "<[0.1 0.15] [0.2 0.25] [0.3 0.35] [0.4 0.45]>";
} // namespace

TEST (MiniNotationSource, EvaluatesTheCycleAndPositionOfTheBeat)
{
    MiniNotationSource source;
    source.setPatternText (cyclePairs);
    source.setRate (2.0f);
    // Rate 2 makes a cycle 1/2 = 0.5 beats long. Beat 1.25 is 1.25 / 0.5 = 2.5 cycles, so cycle 2
    // counted from 0, half way through.
    advanceAt (source, 1.25);
    EXPECT_DOUBLE_EQ (source.getCycleLength(), 0.5);
    EXPECT_EQ (source.getCycle(), 2);
    EXPECT_DOUBLE_EQ (source.getPosition(), 1.25);

    const auto tree = mn::parsePattern (cyclePairs).root;
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (source.getRawValue(), mn::valueAt (*tree, 2, 0.5, 1.25));
    EXPECT_FLOAT_EQ (source.getValue(), 0.35f) << "the third cycle's second half";
    EXPECT_NE (mn::valueAt (*tree, 1, 0.5, 1.25), 0.35f) << "the fixture tells cycles apart";
    EXPECT_NE (mn::valueAt (*tree, 2, 0.5, 1.0), 0.35f) << "and places inside a cycle";
}

TEST (MiniNotationSource, RateIsClampedAtUse)
{
    struct Case
    {
        float rate, offset;
        double beat, cycleLength;
        int cycle;
    };
    // The cycle length is 1 / (rate + offset), with the sum held to 0.1..16. For instance 1 - 5 =
    // -4 becomes 0.1, so a cycle lasts 10 beats and beat 25 falls in cycle 2. A negative beat
    // reports cycle 0.
    const Case cases[] = {
        { 1.0f, 0.0f, 3.5, 1.0, 3 },   { 0.0f, 0.0f, 25.0, 10.0, 2 },      { 100.0f, 0.0f, 1.0, 1.0 / 16.0, 16 },
        { 1.0f, 3.0f, 1.0, 0.25, 4 },  { 1.0f, -5.0f, 25.0, 10.0, 2 },     { 2.0f, 0.0f, -3.0, 0.5, 0 },
    };
    for (const auto& c : cases)
    {
        MiniNotationSource source;
        source.setRate (c.rate);
        source.addSourceParamModulation ("rate", c.offset);
        advanceAt (source, c.beat);
        // A tolerance is needed because 0.1 has no exact float form, so its reciprocal is not
        // exactly 10.
        EXPECT_NEAR (source.getCycleLength(), c.cycleLength, 1e-6) << c.rate << " + " << c.offset;
        EXPECT_EQ (source.getCycle(), c.cycle) << c.rate << " + " << c.offset << " at " << c.beat;
    }
}

TEST (MiniNotationSource, ATextWithAnErrorKeepsTheOldPattern)
{
    MiniNotationSource source;
    source.setPatternText ("0.5");
    EXPECT_FLOAT_EQ (advanceAt (source, 0.0), 0.5f);

    // The missing closing bracket makes the parse fail, so the stored text and the playing pattern
    // now differ.
    source.setPatternText ("[0.1 0.9");
    EXPECT_EQ (source.getPatternText(), "[0.1 0.9") << "the text is kept for the editor";
    EXPECT_TRUE (source.hasPattern());
    EXPECT_FLOAT_EQ (advanceAt (source, 0.5), 0.5f);

    MiniNotationSource fresh;
    fresh.setPatternText ("[0.1 0.9");
    EXPECT_FALSE (fresh.hasPattern());
    EXPECT_EQ (advanceAt (fresh, 0.5), 0.0f);

    // Empty text is not treated as an error: it removes the pattern instead of keeping the old
    // one.
    source.setPatternText ("");
    EXPECT_FALSE (source.hasPattern());
    EXPECT_EQ (advanceAt (source, 0.5), 0.0f) << "an empty text gives 0";
}

TEST (MiniNotationSource, SmoothingGlidesTowardsThePattern)
{
    MiniNotationSource source;
    source.setPatternText ("0.8");
    source.setSmoothing (0.5f);
    // After 0.05 seconds the value has covered 1 - 1/e of the way, about 0.506 of 0.8. The raw
    // value below skips the glide.
    EXPECT_NEAR (advanceAt (source, 0.0, 0.05), 0.8f * (1.0f - std::exp (-1.0f)), 1e-5);
    EXPECT_FLOAT_EQ (source.getRawValue(), 0.8f);

    source.reset();
    EXPECT_EQ (source.getValue(), 0.0f);
    EXPECT_EQ (source.getRawValue(), 0.0f);
    EXPECT_EQ (source.getCycle(), 0);
}

TEST (MiniNotationSource, SyncStoresThePositionWithoutEvaluating)
{
    MiniNotationSource source;
    source.setPatternText ("0.7");
    source.setRate (4.0f);
    // At rate 4, beat 2.3 is 9.2 cycles, hence cycle 9.
    source.syncToTransport (2.3, 90.0);
    EXPECT_DOUBLE_EQ (source.getPosition(), 2.3);
    EXPECT_EQ (source.getCycle(), 9);
    EXPECT_EQ (source.tempo, 90.0);
    EXPECT_EQ (source.getValue(), 0.0f) << "the value follows at the next advance";
}

TEST (MiniNotationSource, APatternBeyondTheEventCapStillAnswers)
{
    MiniNotationSource source;
    // Fully expanded this would be 2 * 64 * 64 * 64 = 524288 events per cycle. The test asks only
    // for a finite answer at each beat, not for a particular value.
    source.setPatternText ("[[[0 1]*64]*64]*64");
    ASSERT_TRUE (source.hasPattern());
    for (double beat = 0.0; beat < 4.0; beat += 0.37)
        EXPECT_TRUE (std::isfinite (advanceAt (source, beat)));

    source.setPatternText ("<0.2 0.4>");
    // At rate 1 this beat is far above the int range, so the cycle is held at 2147483647. That
    // number is odd, which selects the second of the two alternatives.
    EXPECT_FLOAT_EQ (advanceAt (source, 1e12), 0.4f) << "a far position holds the last int cycle";
    EXPECT_EQ (source.getCycle(), std::numeric_limits<int>::max());
}

TEST (MiniNotationSource, SavedKeysRoundTripAndRestoreTheTree)
{
    MiniNotationSource source;
    source.setPatternText ("0 0.5");
    source.setRate (3.0f);
    source.setSmoothing (0.2f);
    const auto tree = source.toValueTree();
    EXPECT_EQ (tree["sourceType"].toString(), "MiniNotation");

    MiniNotationSource restored;
    restored.fromValueTree (tree);
    EXPECT_EQ (restored.getPatternText(), "0 0.5");
    EXPECT_TRUE (restored.hasPattern());
    EXPECT_FLOAT_EQ (restored.getRate(), 3.0f);
    EXPECT_FLOAT_EQ (restored.getSmoothing(), 0.2f);

    // Loading is no merge: a tree without the keys puts the defaults back and drops the pattern
    // restored just before.
    restored.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_TRUE (restored.getPatternText().isEmpty());
    EXPECT_FALSE (restored.hasPattern());
    EXPECT_FLOAT_EQ (restored.getRate(), 1.0f);
    EXPECT_FLOAT_EQ (restored.getSmoothing(), 0.0f);
}

} // namespace miniNotationSourceTest
