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
    // Worked out once, outside this program, from a reference MT19937-64 and the draw forms done in
    // exact single-precision arithmetic. Each form starts from a freshly seeded engine.
    struct Golden
    {
        std::uint64_t seed;
        std::vector<std::uint64_t> raw;
        std::vector<float> realQuarterToThreeQuarters, realMinusThreeToFive;
        std::vector<bool> belowPointThree;
        std::vector<int> fourToEight, minusThreeToHundred;
    };
    const std::vector<Golden> table {
        { 1,
          { 2469588189546311528ull, 2516265689700432462ull, 8323445853463659930ull, 387828560950575246ull,
            6472927700900931384ull, 16811588669333006409ull },
          { 0x1.448b7ap-2f, 0x1.45d724p-2f, 0x1.e705a4p-2f, 0x1.0ac3b0p-2f, 0x1.b3a8ecp-2f, 0x1.694ec4p-1f },
          { -0x1.edd216p+0f, -0x1.e8a36ep+0f, 0x1.382d20p-1f, -0x1.6a78a0p+1f, -0x1.8ae2a0p-3f, 0x1.129d86p+2f },
          { true, true, false, true, false, false, false, true, false, false },
          { 4, 6, 4, 5, 8, 5 },
          { 75, 23, 11, 53, 70, 49 } },
        { 42,
          { 13930160852258120406ull, 11788048577503494824ull, 13874630024467741450ull, 2513787319205155662ull,
            16662371453428439381ull, 1735254072534978428ull },
          { 0x1.4151e0p-1f, 0x1.239790p-1f, 0x1.408c96p-1f, 0x1.45c588p-2f, 0x1.673ca4p-1f, 0x1.3029b8p-2f },
          { 0x1.85477cp+1f, 0x1.0e5e40p+1f, 0x1.823258p+1f, -0x1.e8e9dep+0f, 0x1.0e7946p+2f, -0x1.1fac8ep+1f },
          { false, false, false, true, false, true, false, false, true, false },
          { 4, 6, 8, 4, 4, 5 },
          { 83, 37, 7, 75, 82, 29 } },
        { 0x123456789abcdefull,
          { 13169394222641354532ull, 341231063478520994ull, 9087906688904613890ull, 14133500640045507207ull,
            10409822327491941954ull, 16085697135919046013ull },
          { 0x1.36c316p-1f, 0x1.097898p-2f, 0x1.fc3d76p-2f, 0x1.442448p-1f, 0x1.10771ep-1f, 0x1.5f3be0p-1f },
          { 0x1.5b0c58p+1f, -0x1.6d0ed0p+1f, 0x1.e1ebb0p-1f, 0x1.909120p+1f, 0x1.83b8f0p+0f, 0x1.fcef80p+1f },
          { false, true, false, false, false, false, false, false, true, false },
          { 8, 6, 6, 6, 4, 5 },
          { 33, 31, -1, 4, 63, 62 } },
    };

    for (const auto& g : table)
    {
        SCOPED_TRACE (g.seed);
        const auto drawn = [&g] (size_t count, auto draw)
        {
            ArrangementRandom random (g.seed);
            std::vector<decltype (draw (random))> values;
            for (size_t i = 0; i < count; ++i)
                values.push_back (draw (random));
            return values;
        };
        EXPECT_EQ (drawn (g.raw.size(), [] (ArrangementRandom& r) { return r.raw(); }), g.raw);
        EXPECT_EQ (drawn (g.realQuarterToThreeQuarters.size(), [] (ArrangementRandom& r) { return r.uniformReal (0.25f, 0.75f); }),
                   g.realQuarterToThreeQuarters);
        EXPECT_EQ (drawn (g.realMinusThreeToFive.size(), [] (ArrangementRandom& r) { return r.uniformReal (-3.0f, 5.0f); }),
                   g.realMinusThreeToFive);
        EXPECT_EQ (drawn (g.belowPointThree.size(), [] (ArrangementRandom& r) { return r.probability (0.3f); }),
                   g.belowPointThree);
        EXPECT_EQ (drawn (g.fourToEight.size(), [] (ArrangementRandom& r) { return r.uniformInt (4, 8); }), g.fourToEight);
        EXPECT_EQ (drawn (g.minusThreeToHundred.size(), [] (ArrangementRandom& r) { return r.uniformInt (-3, 100); }),
                   g.minusThreeToHundred);
    }

    ArrangementRandom first (77), second (77), other (78);
    EXPECT_EQ (first.raw(), second.raw());
    EXPECT_NE (ArrangementRandom (77).raw(), other.raw());
}

TEST (ArrangementRandomDraws, SeedZeroTakesOneThirtyTwoBitValueFromTheSystem)
{
    // Through the seam: the engine is seeded with exactly the system's value (golden outputs of
    // MT19937-64 seeded with 0xdeadbeef), and a non-zero seed never asks the system.
    static int asked = 0;
    const ArrangementRandom::SystemSeedSource fixed = [] { ++asked; return std::uint32_t { 0xdeadbeef }; };
    ArrangementRandom seeded (0, fixed);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (seeded.getSeed(), 0xdeadbeefull);
    EXPECT_EQ (seeded.raw(), 13980133821717319617ull);
    EXPECT_EQ (seeded.raw(), 14349066955625060511ull);
    EXPECT_EQ (ArrangementRandom (5, fixed).getSeed(), 5u);
    EXPECT_EQ (asked, 1);

    // The real device: two seed-0 engines start from different values (equal only once in 2^32)
    // and each plays the twister of its own seed.
    ArrangementRandom first (0), second (0);
    EXPECT_NE (first.getSeed(), second.getSeed());
    const auto firstOutput = first.raw();
    EXPECT_NE (firstOutput, second.raw());
    std::mt19937_64 reference (first.getSeed());
    EXPECT_EQ (firstOutput, reference());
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
