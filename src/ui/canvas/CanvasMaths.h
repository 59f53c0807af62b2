#pragma once

#include <cmath>

namespace orvel
{

/** A canvas position turned into a whole pixel, truncating toward zero like a plain cast but
    saturating: positions restored from a document may be huge (3e38) or not finite, and a plain
    cast of those is undefined. The limit leaves room for adding a box size without overflow. */
inline int canvasPixel (double value) noexcept
{
    constexpr double limit = 1.0e9;
    if (std::isnan (value))
        return 0;
    if (value >= limit)
        return (int) limit;
    if (value <= -limit)
        return -(int) limit;
    return (int) value;
}

} // namespace orvel
