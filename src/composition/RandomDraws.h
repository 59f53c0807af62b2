#pragma once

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

/** The same in double precision. */
inline double drawUniformDouble (NodeRng& rng)
{
    return (double) rng() * 0x1.0p-64;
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
