/*
 * Pins the random helpers to exact results for fixed seeds, then checks their edge cases and
 * spread. Each test builds its own engine, because a draw advances the engine and so decides what
 * later draws return. The later tests look at properties instead of single values: inputs that
 * must not advance the engine, the spread of normal draws, and the range of integers.
 */
#include "composition/clock/RandomDraws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace randomDrawsTest
{

using orvel::NodeRng;

// The first draws of every helper for seed 42 are pinned: any change of draw order, of the number
// of outputs a draw takes or of the conversion would change a seeded node's music.

TEST (RandomDrawsGolden, EngineIsTheStandard64BitMersenneTwister)
{
    NodeRng fresh;
    EXPECT_EQ (fresh(), 14514284786278117030ull);   // default seed 5489

    NodeRng rng;
    rng.discard (9999);
    EXPECT_EQ (rng(), 9981545732273789042ull);      // the standard's 10000th output
}

TEST (RandomDrawsGolden, UniformFloatAndDouble)
{
    NodeRng rng (42);
    // Hexadecimal literals state the exact bits, so the comparison needs no tolerance. The doubles
    // below agree with these floats after rounding: 0x1.472f1f73724ap-1 becomes 0x1.472f2p-1.
    const float expectedFloats[] = { 0x1.82a3bep-1f, 0x1.472f2p-1f, 0x1.81192cp-1f, 0x1.171622p-3f, 0x1.ce7946p-1f };
    for (float expected : expectedFloats)
        EXPECT_EQ (orvel::drawUniform (rng), expected);

    NodeRng rngD (42);
    const double expectedDoubles[] = { 0x1.82a3befaddcbcp-1, 0x1.472f1f73724ap-1, 0x1.81192cfe1cbcfp-1 };
    for (double expected : expectedDoubles)
        EXPECT_EQ (orvel::drawUniformDouble (rngD), expected);
}

TEST (RandomDrawsGolden, Integers)
{
    NodeRng rng (42);
    for (int expected : { 3, 5, 7, 2, 9, -3, -3, 3, -2, 8 })
        EXPECT_EQ (orvel::drawInt (rng, -3, 9), expected);

    NodeRng wide (42);
    for (int expected : { 385750, 328360, 949002, 709454, 399701, 271392 })
        EXPECT_EQ (orvel::drawInt (wide, 0, 1000000), expected);
}

TEST (RandomDrawsGolden, PolarNormal)
{
    NodeRng rng (42);
    const float expected[] = { 0x1.4b37d2p+0f, 0x1.97875ep-2f, 0x1.1e59ap+0f, -0x1.7e03e8p+0f, -0x1.3c385ep-2f, 0x1.69d266p+0f };
    for (float e : expected)
        EXPECT_EQ (orvel::drawNormal (rng), e);
}

TEST (RandomDrawsGolden, PickWeighted)
{
    NodeRng rng (42);
    const std::vector<int> values { 10, 20, 30, 40 };
    // The weights add up to 10, with running sums 1, 3, 6 and 10. The results fit the uniform
    // draws pinned above: 0.755 x 10 = 7.55 lies past 6 and gives 40, while 0.136 x 10 = 1.36
    // gives 20.
    const std::vector<float> weights { 1, 2, 3, 4 };
    for (int expected : { 40, 40, 40, 20, 40, 10, 30, 30, 20, 30 })
        EXPECT_EQ (orvel::pickWeighted (values, weights, rng, -1), expected);
}

TEST (RandomDraws, DegenerateCasesDrawNothing)
{
    NodeRng rng (42);
    EXPECT_EQ (orvel::drawInt (rng, 5, 5), 5);
    // Lists of different length give the first value; the fallback is returned when there are no
    // values.
    EXPECT_EQ (orvel::pickWeighted (std::vector<int> { 1, 2 }, std::vector<float> { 1.0f }, rng, 0), 1);
    EXPECT_EQ (orvel::pickWeighted (std::vector<int> {}, std::vector<float> {}, rng, 7), 7);

    NodeRng untouched (42);
    // Equal next outputs show that none of the three calls advanced the engine.
    EXPECT_EQ (rng(), untouched());
}

TEST (RandomDraws, NormalDrawsHaveUnitSpread)
{
    NodeRng rng (7);
    constexpr int count = 200000;
    double sum = 0.0, sumSquares = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double z = orvel::drawNormal (rng);
        ASSERT_TRUE (std::isfinite (z));
        sum += z;
        sumSquares += z * z;
    }
    const double mean = sum / count;
    EXPECT_NEAR (mean, 0.0, 0.01);
    // The variance is the mean of the squares minus the square of the mean.
    EXPECT_NEAR (sumSquares / count - mean * mean, 1.0, 0.02);
}

TEST (RandomDraws, IntegersCoverTheWholeRangeAndNothingElse)
{
    NodeRng rng (3);
    std::vector<int> seen (13, 0);
    for (int i = 0; i < 13000; ++i)
    {
        const int v = orvel::drawInt (rng, -3, 9);
        ASSERT_GE (v, -3);
        ASSERT_LE (v, 9);
        // Shifts -3..9 to the indices 0..12. The checks above must come first, or a bad value
        // would write outside the vector.
        ++seen[(size_t) (v + 3)];
    }
    // 13000 draws over 13 values average 1000 each, so 800 leaves room for chance.
    for (int count : seen)
        EXPECT_GT (count, 800);
}

} // namespace randomDrawsTest
