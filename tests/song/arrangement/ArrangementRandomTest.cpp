// The generation's random engine: seeding, the raw, real and integer forms, and the rounding and
// rejection rules checked with a scripted engine that counts its outputs.

#include "song/arrangement/ArrangementRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orvel::test::arrangementRandomTest
{
namespace
{

/** Returns the scripted outputs in order (the last one again when they run out) and counts them. */
struct ScriptedEngine
{
    std::vector<std::uint64_t> outputs;
    int used = 0;

    std::uint64_t operator()()
    {
        const auto value = outputs[(size_t) std::min (used, (int) outputs.size() - 1)];
        ++used;
        return value;
    }
};

TEST (ArrangementRandomDraws, RawDrawsAreTheStandardSixtyFourBitTwister)
{
    // The standard requires the 10000th output of a default-seeded (5489) MT19937-64 to be this value.
    ArrangementRandom random (5489);
    std::uint64_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = random.raw();
    EXPECT_EQ (value, 9981545732273789042ull);
}

TEST (ArrangementRandomDraws, EachSeedGivesItsOwnRepeatableSequenceOfEveryForm)
{
    for (const std::uint64_t seed : { 1ull, 42ull, 0x123456789abcdefull })
    {
        SCOPED_TRACE (seed);
        ArrangementRandom random (seed);
        std::mt19937_64 reference (seed);   // an independent engine to read the outputs from
        for (int round = 0; round < 50; ++round)
        {
            EXPECT_EQ (random.raw(), reference());

            const float expectedReal = (float) reference() * 0x1.0p-64f * 0.5f + 0.25f;
            EXPECT_EQ (random.uniformReal (0.25f, 0.75f), expectedReal);

            const float expectedUnit = (float) reference() * 0x1.0p-64f;
            EXPECT_EQ (random.probability (0.3f), expectedUnit < 0.3f);

            std::uint64_t low = 0;
            do
                low = reference() & 7u;   // count 5 needs three bits
            while (low >= 5);
            EXPECT_EQ (random.uniformInt (4, 8), 4 + (int) low);
        }
    }

    ArrangementRandom first (77), second (77), other (78);
    EXPECT_EQ (first.raw(), second.raw());
    EXPECT_NE (ArrangementRandom (77).raw(), other.raw());
}

TEST (ArrangementRandomDraws, SeedZeroTakesOneThirtyTwoBitValueFromTheSystem)
{
    ArrangementRandom random (0);
    EXPECT_LE (random.getSeed(), 0xffffffffull);
    std::mt19937_64 reference (random.getSeed());
    EXPECT_EQ (random.raw(), reference());
}

TEST (ArrangementRandomDraws, ARealThatRoundsToTheUpperBoundTakesTheFloatBelowItWithOneOutput)
{
    struct Case { float a, b; };
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 0.92f, 1.0f }, Case { -0.08f, 0.08f }, Case { 0.4f, 0.6f } })
    {
        ScriptedEngine engine { { ~std::uint64_t { 0 } } };   // converts to 2^64 in single precision
        const float value = arrangementDraws::uniformReal (engine, c.a, c.b);
        EXPECT_LT (value, c.b) << c.a << ".." << c.b;
        EXPECT_EQ (value, std::nextafter (c.b, c.a));
        EXPECT_EQ (engine.used, 1);
    }

    ScriptedEngine zero { { 0 } };
    EXPECT_EQ (arrangementDraws::uniformReal (zero, -0.08f, 0.08f), -0.08f);
    EXPECT_EQ (zero.used, 1);
}

TEST (ArrangementRandomDraws, IntegersTakeTheLowBitsAndRejectValuesPastTheCount)
{
    struct Case
    {
        int a, b;
        std::vector<std::uint64_t> outputs;
        int expected, outputsUsed;
    };
    const std::vector<Case> cases {
        { 4, 8, { 0xf7, 0x05, 0xffff0002 }, 6, 3 },   // 7 and 5 are past the count of 5
        { 4, 8, { 0xabc0 }, 4, 1 },                     // only the low three bits count
        { 0, 15, { 0x1f }, 15, 1 },                     // a power-of-two count never rejects
        { 0, 16, { 0x11, 0x3f, 0x10 }, 16, 3 },         // five bits: 17 and 31 rejected
        { 5, 5, { 0x9 }, 5, 1 },                        // a single value still takes one output
    };
    for (const auto& c : cases)
    {
        ScriptedEngine engine { c.outputs };
        EXPECT_EQ (arrangementDraws::uniformInt (engine, c.a, c.b), c.expected) << c.a << ".." << c.b;
        EXPECT_EQ (engine.used, c.outputsUsed) << c.a << ".." << c.b;
    }

    ScriptedEngine untouched { { 3 } };
    EXPECT_EQ (arrangementDraws::uniformInt (untouched, 9, 2), 9) << "a reversed range gives its start";
    EXPECT_EQ (untouched.used, 0);
}

} // namespace
} // namespace orvel::test::arrangementRandomTest
