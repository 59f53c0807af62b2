#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvel::mininotation
{

/** Number literals of a pattern text read at most this far from 0: longer digit runs saturate here,
    so every literal, and every count or position made from one, fits an int and a float exactly. */
inline constexpr double largestLiteral = 1.0e9;

/** A number kept within -largestLiteral..largestLiteral; NaN gives 0. */
inline double limitLiteral (double value) noexcept
{
    if (std::isnan (value))
        return 0.0;
    return std::fmax (-largestLiteral, std::fmin (largestLiteral, value));
}

/** Truncation toward zero that saturates at the int range instead of being undefined; NaN gives 0. */
inline int truncateToInt (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) value;
}

/** A 64-bit value brought into the int range. */
inline int saturateToInt (int64_t value) noexcept
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) value;
}

} // namespace orvel::mininotation
