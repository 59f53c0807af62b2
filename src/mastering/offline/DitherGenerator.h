#pragma once

#include <algorithm>
#include <cstdint>

namespace orvel::mastering
{

/** The delivery dither source: a 48-bit linear congruential generator with a fixed seed, so the
    same render always quantises to the same bytes. Each draw yields the upper 32 of the 48 state
    bits scaled to 0..1, capped just below 1. */
class DitherGenerator
{
public:
    static constexpr std::uint64_t deliverySeed = 0x4F5256454CULL;

    explicit DitherGenerator (std::uint64_t seed = deliverySeed) noexcept : state (seed & stateMask) {}

    float nextUniform() noexcept
    {
        state = (state * 25214903917ULL + 11ULL) & stateMask;
        const auto bits = static_cast<std::uint32_t> (state >> 16);
        return std::min (static_cast<float> (bits) * (1.0f / 4294967296.0f), 0.9999999f);
    }

    /** Triangular dither of the given width: (r1 - r2) x lsb, r1 drawn first. */
    float nextTriangular (float lsb) noexcept
    {
        const float r1 = nextUniform();
        const float r2 = nextUniform();
        return (r1 - r2) * lsb;
    }

private:
    static constexpr std::uint64_t stateMask = (1ULL << 48) - 1ULL;
    std::uint64_t state;
};

} // namespace orvel::mastering
