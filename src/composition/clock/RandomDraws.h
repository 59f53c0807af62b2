#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orvel
{

/** Random draws from a node's own 64-bit Mersenne Twister, in the fixed form every node uses,
    so a seeded or frozen node repeats itself exactly. */
using NodeRng = std::mt19937_64;

/** u in 0..1: the next output converted to single precision, times 2^-64 (1 itself is possible). */
inline float drawUniform (NodeRng& rng)
{
    return (float) rng() * 0x1.0p-64f;
}

/** u in -1..1: the next output converted to single precision, times 2^-64, doubled, minus 1. */
inline float drawBipolarUniform (NodeRng& rng)
{
    return 2.0f * drawUniform (rng) - 1.0f;
}

/** The same in double precision. */
inline double drawUniformDouble (NodeRng& rng)
{
    return (double) rng() * 0x1.0p-64;
}

/** u in [0, 1): as drawUniform, with the outputs that round to 1 taken as the largest float below 1. */
inline float drawUniformBelowOne (NodeRng& rng)
{
    const float u = drawUniform (rng);
    return u < 1.0f ? u : 0x1.fffffep-1f;
}

/** A standard normal value by the polar method, as from a freshly made distribution: pairs of
    uniform values in [-1, 1) until 0 < s = u^2 + v^2 <= 1, then u x sqrt(-2 ln s / s); the second
    value of the pair is not kept. The factor is computed in double precision and the result
    rounded once to single precision, so differences between maths libraries do not show. */
inline float drawNormal (NodeRng& rng)
{
    for (;;)
    {
        const float u = 2.0f * drawUniformBelowOne (rng) - 1.0f;
        const float v = 2.0f * drawUniformBelowOne (rng) - 1.0f;
        const float s = u * u + v * v;
        if (s > 0.0f && s <= 1.0f)
            return (float) ((double) u * std::sqrt (-2.0 * std::log ((double) s) / (double) s));
    }
}

/** An integer in a..b: outputs cut to the bits needed for the span until one fits; no draw when a == b. */
inline int drawInt (NodeRng& rng, int a, int b)
{
    if (b <= a)
        return a;

    const auto span = (std::uint64_t) ((std::int64_t) b - (std::int64_t) a);
    int bits = 0;
    while (bits < 64 && (span >> bits) != 0)
        ++bits;
    const auto mask = bits >= 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << bits) - 1);

    for (;;)
    {
        const auto value = rng() & mask;
        if (value <= span)
            return (int) ((std::int64_t) a + (std::int64_t) value);
    }
}

/** Weighted choice: the first value whose running weight sum reaches sum x u (the last when rounding
    leaves none). Lists of different lengths give the first value without a draw; an empty list
    gives the fallback. */
template <typename T>
T pickWeighted (const std::vector<T>& values, const std::vector<float>& weights, NodeRng& rng, const T& fallback)
{
    if (values.empty())
        return fallback;
    if (values.size() != weights.size())
        return values.front();

    float sum = 0.0f;
    for (auto w : weights)
        sum += w;

    const float target = sum * drawUniform (rng);
    float running = 0.0f;
    for (size_t i = 0; i < values.size(); ++i)
    {
        running += weights[i];
        if (running >= target)
            return values[i];
    }
    return values.back();
}

} // namespace orvel
