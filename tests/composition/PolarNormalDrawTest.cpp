/*
 * Checks drawNormal in two ways with fixed seeds: the mean, variance and one-sigma share of 100000
 * draws must match the standard normal, and 50 draws must equal, bit for bit, values recomputed
 * from a second generator on the same seed.
 */
#include "composition/RandomDraws.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (PolarNormalDraw, FollowsTheStandardNormalDistribution)
{
    orvel::NodeRng rng (42);
    constexpr int count = 100000;
    double sum = 0.0, sumSquares = 0.0;
    int withinOneSigma = 0;
    for (int i = 0; i < count; ++i)
    {
        const double z = orvel::drawNormal (rng);
        ASSERT_TRUE (std::isfinite (z));
        sum += z;
        sumSquares += z * z;
        withinOneSigma += std::abs (z) < 1.0 ? 1 : 0;
    }
    const double mean = sum / count;
    EXPECT_NEAR (mean, 0.0, 0.02);
    EXPECT_NEAR (sumSquares / count - mean * mean, 1.0, 0.02);
    EXPECT_NEAR (withinOneSigma / (double) count, 0.6827, 0.01);
}

TEST (PolarNormalDraw, UsesTheFirstValueOfAPolarPair)
{
    // Recompute the first accepted pair by hand from a copy of the generator.
    orvel::NodeRng rng (7), copy (7);
    for (int n = 0; n < 50; ++n)
    {
        float u = 0.0f, s = 0.0f;
        do
        {
            // The cap keeps u below 1 even for a uniform draw of exactly 1.
            u = 2.0f * std::min (orvel::drawUniform (copy), std::nextafter (1.0f, 0.0f)) - 1.0f;
            const float v = 2.0f * std::min (orvel::drawUniform (copy), std::nextafter (1.0f, 0.0f)) - 1.0f;
            s = u * u + v * v;
        } while (s <= 0.0f || s > 1.0f);

        const double factor = std::sqrt (-2.0 * std::log ((double) s) / (double) s);
        EXPECT_EQ (orvel::drawNormal (rng), (float) (u * factor));
    }
    // Equal next outputs prove that drawNormal used up just as many generator values as the loop,
    // rejected pairs included.
    EXPECT_EQ (rng(), copy());
}
