#pragma once

#include <bit>
#include <cstdint>

namespace orvel::mastering
{

/** Four floats as one vector value (the compiler's vector extension), for branch-free loops that
    must vectorise whatever the optimisation level. */
using Floats4 = float __attribute__ ((vector_size (16)));
using Ints4 = std::int32_t __attribute__ ((vector_size (16)));

/** Natural logarithm of four positive normal floats: the mantissa in [sqrt(1/2), sqrt 2) through a
    polynomial plus the exponent times ln 2 in two parts. Within about two float roundings of
    std::log. */
[[gnu::always_inline]] inline Floats4 vectorLog (Floats4 x) noexcept
{
    const auto bits = std::bit_cast<Ints4> (x);
    const Floats4 exponent = __builtin_convertvector (((bits >> 23) & 0xFF) - 126, Floats4);
    const Ints4 mantissaBits = (bits & 0x007FFFFF) | 0x3F000000; // [0.5, 1)
    const Floats4 mantissa = std::bit_cast<Floats4> (mantissaBits);
    // 1 where the mantissa lies below sqrt(1/2), else 0 (a comparison gives -1 or 0).
    const Floats4 below = __builtin_convertvector (-((bits & 0x007FFFFF) < 0x003504F3), Floats4);
    const Floats4 e = exponent - below;
    const Floats4 m = mantissa + mantissa * below - 1.0f;
    const Floats4 z = m * m;
    Floats4 y = ((((((((7.0376836292e-2f * m - 1.1514610310e-1f) * m + 1.1676998740e-1f) * m - 1.2420140846e-1f) * m
                     + 1.4249322787e-1f) * m - 1.6668057665e-1f) * m + 2.0000714765e-1f) * m - 2.4999993993e-1f) * m
                 + 3.3333331174e-1f) * m * z;
    y += -2.12194440e-4f * e;
    y += -0.5f * z;
    return m + y + 0.693359375f * e;
}

/** e^x of four floats (arguments clamped to -80..80): 2^n e^r with a polynomial for e^r. Within
    about two float roundings of std::exp. */
[[gnu::always_inline]] inline Floats4 vectorExp (Floats4 x) noexcept
{
    const Floats4 low = Floats4 {} - 80.0f, high = Floats4 {} + 80.0f;
    Floats4 t = x < low ? low : x;
    t = t > high ? high : t;
    // n = floor(t log2 e + 0.5): truncating a value made positive rounds down.
    const Ints4 whole = __builtin_convertvector (t * 1.44269504088896341f + 200.5f, Ints4) - 200;
    const Floats4 n = __builtin_convertvector (whole, Floats4);
    Floats4 r = t - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    const Floats4 r2 = r * r;
    Floats4 e = ((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r + 1.6666665459e-1f) * r
                + 5.0000001201e-1f;
    e = e * r2 + r + 1.0f;
    const Ints4 scaleBits = (whole + 127) << 23;
    return e * std::bit_cast<Floats4> (scaleBits);
}

} // namespace orvel::mastering
