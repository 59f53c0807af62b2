/*
 * Checks that a parameter descriptor converts plain values to 0..1 and back, prints them as text
 * and combines a base value with automation, an override and an offset. The tests share no
 * changing state: they set up descriptors, through a small helper or field by field, and call the
 * conversions directly. One test takes its expected results from JUCE's own range instead of
 * written-out numbers. Several feed in NaN or infinity, which must still end in a usable value.
 */
#include "song/automation/ParameterDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::parameterDescriptorTest
{

using song::ParameterDescriptor;
using song::ParameterKind;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Interval and skew keep JUCE's defaults here, none and 1, so conversions are linear until a test
// sets more. A range that leaves out 0 needs its own default value passed in.
ParameterDescriptor rangeOf (float start, float end, ParameterKind kind = ParameterKind::Continuous, float defaultValue = 0.0f)
{
    ParameterDescriptor d;
    d.range = { start, end };
    d.kind = kind;
    d.defaultValue = defaultValue;
    return d;
}

TEST (ParameterDescriptor, ADefaultDescriptorPassesZeroToOneThroughUnchangedAndPrintsTwoDecimals)
{
    const ParameterDescriptor d;
    for (float v : { 0.0f, 0.125f, 0.3f, 0.7071f, 1.0f })
    {
        EXPECT_FLOAT_EQ (d.toNormalised (v), v);
        EXPECT_FLOAT_EQ (d.fromNormalised (v), v) << "continuous, no interval: nothing snaps";
    }
    EXPECT_EQ (d.toNormalised (-2.0f), 0.0f);
    EXPECT_EQ (d.toNormalised (3.0f), 1.0f);
    EXPECT_EQ (d.toNormalised (nan), 0.0f) << "the default value 0";
    EXPECT_EQ (d.getText (0.3f), "0.30") << "no unit";

    const auto r = d.resolveValue (0.4f, std::nullopt, std::nullopt, std::nullopt, 0.0f);
    EXPECT_FLOAT_EQ (r.outputValue, 0.4f);
    EXPECT_FALSE (r.usedFirst || r.usedSecond || r.usedOverride);
}

TEST (ParameterDescriptor, ConversionsClampRoundSnapAndFallBack)
{
    // The span is 280, so 160 gives 140 / 280 = 0.5 and the default 76 gives 56 / 280 = 0.2.
    // Infinity takes the default as NaN does, whereas the finite 1000 clamps to 1. Going back, NaN
    // gives the range start 20, not the default.
    const auto hz = rangeOf (20.0f, 300.0f, ParameterKind::Continuous, 76.0f);
    EXPECT_FLOAT_EQ (hz.toNormalised (160.0f), 0.5f);
    EXPECT_FLOAT_EQ (hz.toNormalised (1000.0f), 1.0f);
    EXPECT_FLOAT_EQ (hz.toNormalised (-5.0f), 0.0f);
    EXPECT_FLOAT_EQ (hz.toNormalised (nan), 0.2f); // the default 76
    EXPECT_FLOAT_EQ (hz.toNormalised (inf), 0.2f);
    EXPECT_FLOAT_EQ (hz.fromNormalised (nan), 20.0f);
    EXPECT_FLOAT_EQ (hz.fromNormalised (7.0f), 300.0f);

    const auto empty = rangeOf (5.0f, 5.0f, ParameterKind::Continuous, 5.0f);
    for (float v : { 5.0f, 4.0f, 9.0f, nan })
        EXPECT_EQ (empty.toNormalised (v), 0.0f);

    const auto discrete = rangeOf (0.0f, 10.0f, ParameterKind::Discrete);
    EXPECT_EQ (discrete.fromNormalised (0.26f), 3.0f);
    EXPECT_EQ (discrete.fromNormalised (0.25f), 3.0f); // 2.5 rounds away from zero

    auto listed = rangeOf (0.0f, 4.0f);
    listed.discreteValues = { 0.0f, 2.0f, 4.0f };
    EXPECT_EQ (listed.fromNormalised (0.75f), 2.0f); // 3 is as near to 2 as to 4: the earlier wins
    EXPECT_EQ (listed.fromNormalised (0.8f), 4.0f);

    auto stepped = rangeOf (0.0f, 1.0f);
    stepped.range.interval = 0.25f;
    EXPECT_EQ (stepped.fromNormalised (0.6f), 0.5f);
}

TEST (ParameterDescriptor, ConversionsMatchTheFrameworkRangeOnSkewedAndSymmetricRanges)
{
    const juce::NormalisableRange<float> ranges[] = {
        { 20.0f, 20000.0f, 0.0f, 0.3f },
        { -24.0f, 24.0f, 0.0f, 0.5f, true },
        { 0.0f, 1.0f, 0.0f, 2.5f, true },
        { -1.0f, 3.0f, 0.0f, 1.7f },
    };
    for (const auto& range : ranges)
    {
        ParameterDescriptor d;
        d.range = range;
        for (int i = 0; i < 1000; ++i)
        {
            const float n = (float) i / 999.0f;
            // Plain values are spaced evenly over the range, not through the skew, and both ends
            // are hit. The comparisons are exact, so a formula that differs from JUCE's in the
            // last bit fails.
            const float plain = range.start + (range.end - range.start) * n;
            ASSERT_EQ (d.toNormalised (plain), range.convertTo0to1 (plain)) << range.start << ".." << range.end << " at " << plain;
            ASSERT_EQ (d.fromNormalised (n), range.convertFrom0to1 (n)) << range.start << ".." << range.end << " at " << n;
        }
    }
}

TEST (ParameterDescriptor, RangesWithoutAUsableSkewConvertLinearly)
{
    // JUCE raises the proportion to the power of the skew, which breaks down for these values: 0
    // to the power of -2 is infinite. The linear fallback gives 2 / 8 = 0.25 and 0.75 * 8 = 6.
    for (float skew : { 0.0f, -2.0f, nan, inf })
    {
        SCOPED_TRACE (skew);
        ParameterDescriptor d;
        d.range.start = 0.0f;
        d.range.end = 8.0f;
        d.range.skew = skew;
        EXPECT_FLOAT_EQ (d.toNormalised (2.0f), 0.25f);
        EXPECT_FLOAT_EQ (d.fromNormalised (0.75f), 6.0f);
        EXPECT_TRUE (std::isfinite (d.toNormalised (0.0f)));
    }
}

TEST (ParameterDescriptor, TextsByKind)
{
    struct Case
    {
        ParameterDescriptor descriptor;
        float value;
        juce::String text;
    };
    auto toggle = rangeOf (0.0f, 1.0f, ParameterKind::Toggle);
    auto choice = rangeOf (0.0f, 2.0f, ParameterKind::Choice);
    choice.choiceLabels = { "Sine", "Saw", "Square" };
    auto unlabelled = rangeOf (0.0f, 5.0f, ParameterKind::Choice);
    auto gain = rangeOf (-60.0f, 12.0f);
    gain.unit = "dB";
    auto discrete = rangeOf (0.0f, 16.0f, ParameterKind::Discrete);
    discrete.unit = "steps";
    auto custom = rangeOf (0.0f, 1.0f);
    custom.textFunction = [] (float v) { return "at " + juce::String (v, 1); };

    // A toggle turns on at 0.5 exactly, a choice without labels prints its rounded index, 400 is
    // clamped to the range end 12 before printing, and NaN prints the default value 0.
    const Case cases[] = {
        { toggle, 0.5f, "On" },         { toggle, 0.49f, "Off" },        { choice, 1.0f, "Saw" },
        { unlabelled, 3.2f, "3" },      { gain, -6.0f, "-6.00 dB" },     { gain, 400.0f, "12.00 dB" },
        { discrete, 6.6f, "7 steps" },  { custom, 0.5f, "at 0.5" },      { gain, nan, "0.00 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.descriptor.getText (c.value), c.text) << c.value;
}

TEST (ParameterDescriptor, ResolveValueTakesTheSecondOverTheFirstThenOverrideAndOffset)
{
    const auto d = rangeOf (0.0f, 100.0f);

    auto r = d.resolveValue (40.0f, std::nullopt, std::nullopt, std::nullopt, 0.0f);
    EXPECT_FLOAT_EQ (r.baseValue, 40.0f);
    EXPECT_FLOAT_EQ (r.outputValue, 40.0f);
    EXPECT_FALSE (r.usedFirst || r.usedSecond || r.usedOverride);

    // The second value wins, 0.6 giving 60, and the offset is normalised too: 0.6 + 0.1 = 0.7
    // gives 70. usedFirst is still true, so the flags tell which values were present and valid,
    // not which one won.
    r = d.resolveValue (40.0f, 0.2f, 0.6f, std::nullopt, 0.1f);
    EXPECT_TRUE (r.usedFirst);
    EXPECT_TRUE (r.usedSecond);
    EXPECT_FLOAT_EQ (r.automatedValue, 60.0f);
    EXPECT_FLOAT_EQ (r.outputValue, 70.0f);

    // A NaN second value counts as absent, so the first one's 0.2 gives 20. The override replaces
    // it with 0.9, and 0.9 + 0.5 = 1.4 is cut to 1.
    r = d.resolveValue (40.0f, 0.2f, nan, 0.9f, 0.5f);
    EXPECT_TRUE (r.usedFirst);
    EXPECT_FALSE (r.usedSecond);
    EXPECT_TRUE (r.usedOverride);
    EXPECT_FLOAT_EQ (r.automatedValue, 20.0f);
    EXPECT_FLOAT_EQ (r.overriddenValue, 90.0f);
    EXPECT_FLOAT_EQ (r.outputValue, 100.0f); // clamped

    r = d.resolveValue (nan, 1.5f, std::nullopt, std::nullopt, inf);
    EXPECT_FLOAT_EQ (r.baseValue, 0.0f);
    EXPECT_FLOAT_EQ (r.automatedValue, 100.0f); // clamped to 1
    EXPECT_EQ (r.offset, 0.0f);
    EXPECT_FLOAT_EQ (r.outputValue, 100.0f);
}

} // namespace orvel::test::parameterDescriptorTest
