#pragma once

#include "composition/clock/RandomDraws.h"

#include <cmath>
#include <cstdint>

namespace orvel
{

/** The forms in which arrangement generation draws from its engine. They accept any engine that
    returns 64-bit outputs from operator(), so a scripted engine can stand in for the generator. */
namespace arrangementDraws
{
/** The next output in single precision times 2^-64, as every node draws it. */
inline float unitFloat (NodeRng& rng) { return drawUniform (rng); }

template <typename Engine>
float unitFloat (Engine& engine)
{
    return (float) engine() * 0x1.0p-64f;
}

/** A real in [a, b): unit value x (b - a) + a in single precision. A value that rounds to b becomes
    the largest float below b, so the interval stays half-open; one output is used either way. */
template <typename Engine>
float uniformReal (Engine& engine, float a, float b)
{
    const float value = unitFloat (engine) * (b - a) + a;
    if (b > a && value >= b)
        return std::nextafter (b, a);
    return value;
}

/** An integer in [a, b]: with k the fewest bits that hold the count b - a + 1, the low k bits of
    outputs until one lies below the count. A single value still takes one output; b below a gives
    a without a draw. */
template <typename Engine>
int uniformInt (Engine& engine, int a, int b)
{
    if (b < a)
        return a;

    const auto count = (std::uint64_t) ((std::int64_t) b - (std::int64_t) a) + 1;
    int bits = 0;
    while (bits < 64 && (std::uint64_t { 1 } << bits) < count)
        ++bits;
    const auto mask = bits >= 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << bits) - 1);

    for (;;)
    {
        const std::uint64_t value = (std::uint64_t) engine() & mask;
        if (value < count)
            return (int) ((std::int64_t) a + (std::int64_t) value);
    }
}
} // namespace arrangementDraws

/** The one random engine of an arrangement generation: a 64-bit Mersenne Twister seeded with the
    given seed, or, for seed 0, with one 32-bit value from the system's random device. Every draw
    of the generation's steps comes from it, in step order. */
class ArrangementRandom
{
public:
    /** Where seed 0 takes its value from; readSystemSeed unless a caller hands in its own. */
    using SystemSeedSource = std::uint32_t (*)();

    explicit ArrangementRandom (std::uint64_t seed, SystemSeedSource systemSeed = &readSystemSeed);

    /** One 32-bit value of "/dev/urandom"; a clock-derived value when the device cannot be read. */
    static std::uint32_t readSystemSeed();

    /** The seed the engine was started from (the system value for seed 0). */
    std::uint64_t getSeed() const noexcept { return seedUsed; }

    std::uint64_t raw() { return rng(); }
    float uniformReal (float a, float b) { return arrangementDraws::uniformReal (rng, a, b); }
    /** A real in [0, 1) that is below p. */
    bool probability (float p) { return uniformReal (0.0f, 1.0f) < p; }
    int uniformInt (int a, int b) { return arrangementDraws::uniformInt (rng, a, b); }

    NodeRng& engine() noexcept { return rng; }

private:
    std::uint64_t seedUsed = 0;
    NodeRng rng;
};

} // namespace orvel
