#pragma once

#include "mastering/dsp/VectorLogExp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace orvel::mastering
{

/** Hyperbolic tangent written without branches or library calls, so that loops over arrays of it
    vectorise. An odd polynomial below |x| = 0.625, above it 1 - 2 / (e^2|x| + 1) with a polynomial
    exponential; within a few float roundings of std::tanh everywhere. */
[[gnu::always_inline]] inline float vectorTanh (float x) noexcept
{
    const float a = std::abs (x);

    // Small arguments: x + x^3 P(x^2) (on a clamped copy, so that it stays finite for every x).
    const float xs = std::min (std::max (x, -0.625f), 0.625f);
    const float z = xs * xs;
    const float small = ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z
                         - 3.33332819422e-1f) * z * xs + xs;

    // Large arguments: e^t for t = 2|x| (clamped where tanh is 1 in float anyway), split as 2^n e^r.
    const float t = std::min (a + a, 40.0f);
    const float n = std::floor (t * 1.44269504088896341f + 0.5f);
    float e = expOfRemainder (t, n);
    e *= std::bit_cast<float> ((static_cast<std::int32_t> (n) + 127) << 23);
    const float large = std::copysign (1.0f - 2.0f / (e + 1.0f), x);

    // Both are finite, so weights of exactly 1 and 0 pick one without a branch. The bits of a
    // non-negative float order like integers; an integer compare keeps the loop branch-free.
    const float useSmall = std::bit_cast<std::int32_t> (a) < 0x3F200000 /* 0.625f */ ? 1.0f : 0.0f;
    return useSmall * small + (1.0f - useSmall) * large;
}

/** The same hyperbolic tangent of four (or eight) floats, lane by lane the very operations the
    single-float form takes in the same order, so that every lane rounds as it does (where neither
    form is built with fused multiply-adds). The exponent is truncated instead of floored: its
    argument is positive. */
template <typename FloatVector>
[[gnu::always_inline]] inline FloatVector vectorTanh (FloatVector x) noexcept
{
    using Ints = typename IntsOf<FloatVector>::type;
    const Ints bits = std::bit_cast<Ints> (x);
    const Ints magnitudeBits = bits & 0x7FFFFFFF;
    const FloatVector a = std::bit_cast<FloatVector> (magnitudeBits);

    FloatVector xs = x < -0.625f ? FloatVector {} - 0.625f : x;
    xs = 0.625f < xs ? FloatVector {} + 0.625f : xs;
    const FloatVector z = xs * xs;
    const FloatVector small = ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z
                               - 3.33332819422e-1f) * z * xs + xs;

    const FloatVector doubled = a + a;
    const FloatVector t = 40.0f < doubled ? FloatVector {} + 40.0f : doubled;
    const Ints whole = __builtin_convertvector (t * 1.44269504088896341f + 0.5f, Ints);
    const FloatVector n = __builtin_convertvector (whole, FloatVector);
    FloatVector e = expOfRemainder (t, n);
    e *= std::bit_cast<FloatVector> ((whole + 127) << 23);
    const FloatVector magnitude = 1.0f - 2.0f / (e + 1.0f);
    const FloatVector large = std::bit_cast<FloatVector> ((std::bit_cast<Ints> (magnitude) & 0x7FFFFFFF) | (bits & (Ints {} - 0x7FFFFFFF - 1)));

    const FloatVector useSmall = magnitudeBits < 0x3F200000 ? FloatVector {} + 1.0f : FloatVector {};
    return useSmall * small + (1.0f - useSmall) * large;
}

} // namespace orvel::mastering
