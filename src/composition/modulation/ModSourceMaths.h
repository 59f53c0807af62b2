#pragma once

#include "composition/clock/RandomDraws.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace orvel::modmaths
{

/** A setting plus its modulation offset, clamped to the setting's range; a sum that is not a
    number gives the minimum. */
inline float clampSetting (double value, float minimum, float maximum) noexcept
{
    if (! (value >= (double) minimum))
        return minimum;
    if (value > (double) maximum)
        return maximum;
    return (float) value;
}

/** The floored remainder of x divided by 1: 0 up to but excluding 1 for every finite x, without
    a loop, so a huge phase costs the same as a small one. Not finite gives 0. */
inline double wrapUnit (double x) noexcept
{
    if (! std::isfinite (x))
        return 0.0;
    const double wrapped = x - std::floor (x);
    return wrapped < 1.0 ? wrapped : 0.0;
}

/** floor (x) as a 64-bit integer, held at the type's ends instead of converting a double that
    does not fit; not a number gives 0. */
inline std::int64_t floorToInt64Saturated (double x) noexcept
{
    constexpr double upper = 9223372036854775807.0; // rounds to 2^63, the first value that does not fit
    if (std::isnan (x))
        return 0;
    const double floored = std::floor (x);
    if (floored >= upper)
        return std::numeric_limits<std::int64_t>::max();
    if (floored < -upper)
        return std::numeric_limits<std::int64_t>::min();
    return (std::int64_t) floored;
}

/** One step of a one-pole glide of `current` towards `target` with the given time constant in
    seconds: the fraction 1 - e^(-delta / timeConstant) of the way, the exponent in single
    precision. A time constant of 0 or less jumps. */
inline float glideTowards (float current, float target, double deltaSeconds, double timeConstant) noexcept
{
    if (! (timeConstant > 0.0))
        return target;
    const float k = 1.0f - std::exp ((float) (-deltaSeconds / timeConstant));
    return current + (target - current) * k;
}

/** Seeds a source's generator with one 32-bit draw of the platform's non-deterministic device. */
inline void seedFromRandomDevice (NodeRng& rng)
{
    std::random_device device;
    rng.seed ((std::uint64_t) device());
}

} // namespace orvel::modmaths
