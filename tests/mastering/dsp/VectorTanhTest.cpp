#include "mastering/dsp/VectorTanh.h"

#include <gtest/gtest.h>

#include <cmath>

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
} // namespace
} // namespace orvel::mastering::vectorTanhTest
