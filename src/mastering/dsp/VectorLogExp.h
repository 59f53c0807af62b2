#pragma once

#include <bit>
#include <cstdint>

// The eight-wide forms are always inlined into code built for AVX2, so how a plain build would pass
// them to a call does not arise. The note stays off in the files that use them: a template is made
// at the end of the file, where a diagnostic pop would come too early.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvel::mastering
{

/** Four floats as one vector value (the compiler's vector extension), for branch-free loops that
    must vectorise whatever the optimisation level. */
using Floats4 = float __attribute__ ((vector_size (16)));
using Ints4 = std::int32_t __attribute__ ((vector_size (16)));

/** Eight floats, for loops built for AVX2 as well: there one instruction takes all eight. */
using Floats8 = float __attribute__ ((vector_size (32)));
using Ints8 = std::int32_t __attribute__ ((vector_size (32)));

/** The integer vector of the same width as a float vector. */
template <typename FloatVector>
struct IntsOf;
template <>
struct IntsOf<Floats4>
{
    using type = Ints4;
};
template <>
struct IntsOf<Floats8>
{
    using type = Ints8;
};

/** Natural logarithm of four (or eight) positive normal floats: the mantissa in [sqrt(1/2), sqrt 2) through a
    polynomial plus the exponent times ln 2 in two parts. Within about two float roundings of
    std::log. */
template <typename FloatVector = Floats4>
[[gnu::always_inline]] inline FloatVector vectorLog (FloatVector x) noexcept
{
    using Ints = typename IntsOf<FloatVector>::type;
    const auto bits = std::bit_cast<Ints> (x);
    const FloatVector exponent = __builtin_convertvector (((bits >> 23) & 0xFF) - 126, FloatVector);
    const Ints mantissaBits = (bits & 0x007FFFFF) | 0x3F000000; // [0.5, 1)
    const FloatVector mantissa = std::bit_cast<FloatVector> (mantissaBits);
    // 1 where the mantissa lies below sqrt(1/2), else 0 (a comparison gives -1 or 0).
    const FloatVector below = __builtin_convertvector (-((bits & 0x007FFFFF) < 0x003504F3), FloatVector);
    const FloatVector e = exponent - below;
    const FloatVector m = mantissa + mantissa * below - 1.0f;
    const FloatVector z = m * m;
    FloatVector y = ((((((((7.0376836292e-2f * m - 1.1514610310e-1f) * m + 1.1676998740e-1f) * m - 1.2420140846e-1f) * m
                     + 1.4249322787e-1f) * m - 1.6668057665e-1f) * m + 2.0000714765e-1f) * m - 2.4999993993e-1f) * m
                 + 3.3333331174e-1f) * m * z;
    y += -2.12194440e-4f * e;
    y += -0.5f * z;
    return m + y + 0.693359375f * e;
}

/** e^r for r = t - n ln 2 (ln 2 in two parts), the polynomial every exponential here shares: of a
    float or of a vector of floats, lane by lane the same operations. */
template <typename T>
[[gnu::always_inline]] inline T expOfRemainder (T t, T n) noexcept
{
    T r = t - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    const T r2 = r * r;
    const T e = ((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r + 1.6666665459e-1f) * r
                + 5.0000001201e-1f;
    return e * r2 + r + 1.0f;
}

/** e^x of four (or eight) floats (arguments clamped to -80..80): 2^n e^r with a polynomial for e^r. Within
    about two float roundings of std::exp. */
template <typename FloatVector = Floats4>
[[gnu::always_inline]] inline FloatVector vectorExp (FloatVector x) noexcept
{
    using Ints = typename IntsOf<FloatVector>::type;
    const FloatVector low = FloatVector {} - 80.0f, high = FloatVector {} + 80.0f;
    FloatVector t = x < low ? low : x;
    t = t > high ? high : t;
    // n = floor(t log2 e + 0.5): truncating a value made positive rounds down.
    const Ints whole = __builtin_convertvector (t * 1.44269504088896341f + 200.5f, Ints) - 200;
    const FloatVector n = __builtin_convertvector (whole, FloatVector);
    const FloatVector e = expOfRemainder (t, n);
    const Ints scaleBits = (whole + 127) << 23;
    return e * std::bit_cast<FloatVector> (scaleBits);
}

} // namespace orvel::mastering
