/*
 * Checks the fast tanh against the standard library and checks its four-lane form against its
 * single-float form. The first test bounds the error over a dense sweep, the second covers
 * symmetry and limits at extreme inputs, and the third carries both over to four lanes by
 * demanding identical bits.
 */
#include "mastering/dsp/VectorTanh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvel::mastering::vectorTanhTest
{
namespace
{
TEST (VectorTanh, FollowsTheLibraryTanhOverTheWholeRange)
{
    double largestAbsolute = 0.0, largestRelative = 0.0;
    for (int i = -400000; i <= 400000; ++i)
    {
        const float x = (float) i * 1.0e-4f; // -40 .. 40 in small steps, across the 0.625 seam
        const double expected = std::tanh ((double) x);
        const double got = vectorTanh (x);
        largestAbsolute = std::max (largestAbsolute, std::abs (got - expected));
        // Only i = 0 gives an expected value of zero, where a relative error has no meaning. Near
        // zero the relative bound is the strict one, since the absolute one would accept a result
        // of 0.
        if (expected != 0.0)
            largestRelative = std::max (largestRelative, std::abs (got - expected) / std::abs (expected));
    }
    EXPECT_LT (largestAbsolute, 3.0e-7);
    EXPECT_LT (largestRelative, 5.0e-7);
}

TEST (VectorTanh, StaysOddFiniteAndBoundedAtExtremes)
{
    for (const float x : { 0.0f, 1.0e-30f, 0.625f, 9.0f, 50.0f, 1.0e6f, 3.0e38f })
    {
        const float y = vectorTanh (x);
        EXPECT_TRUE (std::isfinite (y)) << x;
        EXPECT_LE (std::abs (y), 1.0f) << x;
        EXPECT_EQ (vectorTanh (-x), -y) << x;
    }
    EXPECT_EQ (vectorTanh (1.0e6f), 1.0f);
    EXPECT_EQ (vectorTanh (0.0f), 0.0f);
}
TEST (VectorTanh, FourAtOnceGiveExactlyWhatEachAloneGives)
{
    // Across both pieces, the seam between them, the clamp and the extremes, both signs, and a
    // non-finite input: every lane must be the single-float result bit for bit.
    std::vector<float> xs;
    for (int i = -450000; i <= 450000; i += 7)
        xs.push_back ((float) i * 1.0e-4f);
    for (const float x : { 0.0f, -0.0f, 1.0e-30f, 0.625f, -0.625f, std::nextafter (0.625f, 0.0f), std::nextafter (0.625f, 1.0f), 20.0f,
                           20.5f, 1.0e6f, 3.0e38f, -3.0e38f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
        xs.push_back (x);
    // Whole groups of four are needed, or the last read below would run past the end; here 128572
    // swept values and 14 special ones leave two to fill.
    while (xs.size() % 4 != 0)
        xs.push_back (0.3f);
    for (size_t i = 0; i < xs.size(); i += 4)
    {
        const Floats4 x { xs[i], xs[i + 1], xs[i + 2], xs[i + 3] };
        const Floats4 y = vectorTanh (x);
        // Comparing bits also tells -0.0 from 0.0, which == would treat as equal.
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (y[j]), std::bit_cast<std::uint32_t> (vectorTanh (xs[i + (size_t) j])))
                << xs[i + (size_t) j];
    }
}
} // namespace
} // namespace orvel::mastering::vectorTanhTest
