#include "mastering/stages/CrossoverNetwork.h"

#include "mastering/dsp/WideInstructions.h"

#include <array>
#include <cmath>

namespace orvel::mastering
{

namespace
{
/** Left and right side by side. */
using Doubles2 = double __attribute__ ((vector_size (16)));

/** One section for both channels, in locals for a block. */
struct StereoSection
{
    Doubles2 b0, b1, b2, a1, a2, s1, s2;

    [[gnu::always_inline]] Doubles2 run (Doubles2 x) noexcept
    {
        const Doubles2 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

using StereoSections = std::array<StereoSection, 15>;

[[gnu::always_inline]] inline void crossoverStereoKernel (StereoSections& s, const float* inLeft, const float* inRight, int n,
                                                         float* const* bandsLeft, float* const* bandsRight) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const Doubles2 x { (double) inLeft[i], (double) inRight[i] };
        const Doubles2 band0 = s[13].run (s[12].run (s[1].run (s[0].run (x))));
        const Doubles2 h1 = s[7].run (s[6].run (x));
        const Doubles2 band1 = s[14].run (s[3].run (s[2].run (h1)));
        const Doubles2 h2 = s[9].run (s[8].run (h1));
        const Doubles2 band2 = s[5].run (s[4].run (h2));
        const Doubles2 band3 = s[11].run (s[10].run (h2));
        bandsLeft[0][i] = (float) band0[0];
        bandsRight[0][i] = (float) band0[1];
        bandsLeft[1][i] = (float) band1[0];
        bandsRight[1][i] = (float) band1[1];
        bandsLeft[2][i] = (float) band2[0];
        bandsRight[2][i] = (float) band2[1];
        bandsLeft[3][i] = (float) band3[0];
        bandsRight[3][i] = (float) band3[1];
    }
}

void crossoverStereoPlain (StereoSections& s, const float* inLeft, const float* inRight, int n, float* const* bandsLeft,
                           float* const* bandsRight) noexcept
{
    crossoverStereoKernel (s, inLeft, inRight, n, bandsLeft, bandsRight);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma")]] void crossoverStereoWide (StereoSections& s, const float* inLeft, const float* inRight, int n,
                                                      float* const* bandsLeft, float* const* bandsRight) noexcept
{
    crossoverStereoKernel (s, inLeft, inRight, n, bandsLeft, bandsRight);
}
#endif
} // namespace

void CrossoverNetwork::processStereo (CrossoverNetwork& left, CrossoverNetwork& right, const float* inLeft, const float* inRight,
                                      int n, float* const* bandsLeft, float* const* bandsRight) noexcept
{
    StereoSections s;
    for (size_t k = 0; k < s.size(); ++k)
    {
        const auto& l = left.sections[k];
        const auto& r = right.sections[k];
        auto& section = s[k];
        section.b0 = Doubles2 { l.coefficients.b0, r.coefficients.b0 };
        section.b1 = Doubles2 { l.coefficients.b1, r.coefficients.b1 };
        section.b2 = Doubles2 { l.coefficients.b2, r.coefficients.b2 };
        section.a1 = Doubles2 { l.coefficients.a1, r.coefficients.a1 };
        section.a2 = Doubles2 { l.coefficients.a2, r.coefficients.a2 };
        section.s1 = Doubles2 { l.s1, r.s1 };
        section.s2 = Doubles2 { l.s2, r.s2 };
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
        crossoverStereoWide (s, inLeft, inRight, n, bandsLeft, bandsRight);
    else
#endif
        crossoverStereoPlain (s, inLeft, inRight, n, bandsLeft, bandsRight);
    for (size_t k = 0; k < s.size(); ++k)
    {
        left.sections[k].s1 = s[k].s1[0];
        right.sections[k].s1 = s[k].s1[1];
        left.sections[k].s2 = s[k].s2[0];
        right.sections[k].s2 = s[k].s2[1];
    }
}

void CrossoverNetwork::design (const std::array<float, 3>& frequencies, double sampleRate) noexcept
{
    const double q = 1.0 / std::sqrt (2.0);
    for (size_t i = 0; i < 3; ++i)
    {
        const double f = frequencies[i];
        const auto lowPass = Biquad::lowPass (sampleRate, f, q);
        const auto highPass = Biquad::highPass (sampleRate, f, q);
        sections[2 * i].coefficients = sections[2 * i + 1].coefficients = lowPass;
        sections[6 + 2 * i].coefficients = sections[6 + 2 * i + 1].coefficients = highPass;
    }
    sections[12].coefficients = Biquad::allPass (sampleRate, frequencies[1], q);
    sections[13].coefficients = sections[14].coefficients = Biquad::allPass (sampleRate, frequencies[2], q);
}

void CrossoverNetwork::takeCoefficients (const CrossoverNetwork& other) noexcept
{
    for (size_t i = 0; i < sections.size(); ++i)
        sections[i].coefficients = other.sections[i].coefficients;
}

void CrossoverNetwork::clearState() noexcept
{
    for (auto& section : sections)
        section.clearState();
}

CrossoverNetwork::Bands CrossoverNetwork::process (float x) noexcept
{
    Bands bands;
    bands[0] = run (13, run (12, run (1, run (0, x))));
    const float h1 = run (7, run (6, x));
    bands[1] = run (14, run (3, run (2, h1)));
    const float h2 = run (9, run (8, h1));
    bands[2] = run (5, run (4, h2));
    bands[3] = run (11, run (10, h2));
    return bands;
}

} // namespace orvel::mastering
