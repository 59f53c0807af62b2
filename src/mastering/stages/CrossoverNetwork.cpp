/*
 * Splits audio into four bands, either one sample of one channel at a time or a block of two
 * channels together. design() fills fifteen biquad sections, and process() chains them in a tree
 * where each high-pass result feeds the next split. processStereo() follows the same tree with
 * vectors: it gathers coefficients and states of both networks into local section pairs, runs a
 * kernel over the block, and stores the states back. Section numbers are shared by design(),
 * process() and the pairing table, so they have to change together.
 */
#include "mastering/stages/CrossoverNetwork.h"

#include "mastering/dsp/WideInstructions.h"

#include <array>
#include <cmath>

// The four-wide pairs are always inlined into their kernels, so how a plain build would pass them
// to a call does not arise.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvel::mastering
{

namespace
{
/** Left and right side by side. */
using Doubles2 = double __attribute__ ((vector_size (16)));
/** Two sections' left and right: lanes 0 and 1 the first section, lanes 2 and 3 the second. */
using Doubles4 = double __attribute__ ((vector_size (32)));

/** Two sections for both channels, in locals for a block; each lane computes what one section of
    one channel computes. */
struct SectionPair
{
    Doubles4 b0, b1, b2, a1, a2, s1, s2;

    // Transposed direct form II: y needs the old s1, and the new s1 needs the old s2, so the order
    // of these statements matters.
    [[gnu::always_inline]] Doubles4 run (Doubles4 x) noexcept
    {
        const Doubles4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** The fifteen sections in pairs whose inputs are ready at the same step (the last pair's second
    half is a silent stand-in): band 0 = 13(12(1(0 x))), h1 = 7(6 x), band 1 = 14(3(2 h1)),
    h2 = 9(8 h1), band 2 = 5(4 h2), band 3 = 11(10 h2). */
constexpr std::array<std::array<int, 2>, 8> sectionPairs { { { 0, 6 }, { 1, 7 }, { 2, 8 }, { 3, 9 }, { 14, 4 }, { 5, 10 }, { 11, 12 }, { 13, -1 } } };

using StereoSections = std::array<SectionPair, 8>;

[[gnu::always_inline]] inline Doubles4 join (Doubles2 a, Doubles2 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline Doubles2 lowHalf (Doubles4 v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1);
}
[[gnu::always_inline]] inline Doubles2 highHalf (Doubles4 v) noexcept
{
    return __builtin_shufflevector (v, v, 2, 3);
}

// Each pair runs exactly once per sample, since run() advances its states. Within a sample, a pair
// may run only after the pairs that produce its inputs.
[[gnu::always_inline]] inline void crossoverStereoKernel (StereoSections& s, const float* inLeft, const float* inRight, int n,
                                                         float* const* bandsLeft, float* const* bandsRight) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const Doubles2 x { (double) inLeft[i], (double) inRight[i] };
        // Both halves of pair 0 take x, for sections 0 and 6. Pair 1 then leaves the finished
        // low-pass of the first split in the low half and h1 in the high half.
        const Doubles4 o1 = s[1].run (s[0].run (join (x, x))); // 1(0 x), h1
        const Doubles2 h1 = highHalf (o1);
        const Doubles4 o3 = s[3].run (s[2].run (join (h1, h1))); // 3(2 h1), h2
        const Doubles2 h2 = highHalf (o3);
        // Section 14 finishes band 1 while section 4 starts band 2, which is why the two halves
        // get different inputs.
        const Doubles4 o4 = s[4].run (join (lowHalf (o3), h2)); // band 1, 4 h2
        const Doubles4 o5 = s[5].run (join (highHalf (o4), h2)); // band 2, 10 h2
        // The low half finishes band 3 in section 11. The high half sends the low-pass result kept
        // in o1 since the first step through section 12, the first allpass of band 0.
        const Doubles4 o6 = s[6].run (join (highHalf (o5), lowHalf (o1))); // band 3, 12(1(0 x))
        const Doubles4 o7 = s[7].run (join (highHalf (o6), Doubles2 {})); // band 0
        bandsLeft[0][i] = (float) o7[0];
        bandsRight[0][i] = (float) o7[1];
        bandsLeft[1][i] = (float) o4[0];
        bandsRight[1][i] = (float) o4[1];
        bandsLeft[2][i] = (float) o5[0];
        bandsRight[2][i] = (float) o5[1];
        bandsLeft[3][i] = (float) o6[0];
        bandsRight[3][i] = (float) o6[1];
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
    // Working on a local copy means the networks' own states are out of date until the loop after
    // the kernel writes them back.
    StereoSections s;
    for (size_t p = 0; p < s.size(); ++p)
    {
        auto& pair = s[p];
        pair = SectionPair {};
        for (int half = 0; half < 2; ++half)
        {
            const int k = sectionPairs[p][(size_t) half];
            if (k < 0)
                continue; // the stand-in: no coefficients, no state, silent
            const auto& l = left.sections[(size_t) k];
            const auto& r = right.sections[(size_t) k];
            // The first half uses lanes 0 and 1, the second lanes 2 and 3, left before right. For
            // pair 3, section 9 of the right channel therefore sits in lane 3.
            const int lane = 2 * half;
            pair.b0[lane] = l.coefficients.b0;
            pair.b0[lane + 1] = r.coefficients.b0;
            pair.b1[lane] = l.coefficients.b1;
            pair.b1[lane + 1] = r.coefficients.b1;
            pair.b2[lane] = l.coefficients.b2;
            pair.b2[lane + 1] = r.coefficients.b2;
            pair.a1[lane] = l.coefficients.a1;
            pair.a1[lane + 1] = r.coefficients.a1;
            pair.a2[lane] = l.coefficients.a2;
            pair.a2[lane + 1] = r.coefficients.a2;
            pair.s1[lane] = l.s1;
            pair.s1[lane + 1] = r.s1;
            pair.s2[lane] = l.s2;
            pair.s2[lane + 1] = r.s2;
        }
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
        crossoverStereoWide (s, inLeft, inRight, n, bandsLeft, bandsRight);
    else
#endif
        crossoverStereoPlain (s, inLeft, inRight, n, bandsLeft, bandsRight);
    // Only the states go back, as the kernel does not change coefficients. Each of the fifteen
    // sections appears once in the table, so none is missed or written twice.
    for (size_t p = 0; p < s.size(); ++p)
        for (int half = 0; half < 2; ++half)
        {
            const int k = sectionPairs[p][(size_t) half];
            if (k < 0)
                continue;
            const int lane = 2 * half;
            left.sections[(size_t) k].s1 = s[p].s1[lane];
            right.sections[(size_t) k].s1 = s[p].s1[lane + 1];
            left.sections[(size_t) k].s2 = s[p].s2[lane];
            right.sections[(size_t) k].s2 = s[p].s2[lane + 1];
        }
}

void CrossoverNetwork::design (const std::array<float, 3>& frequencies, double sampleRate) noexcept
{
    // Two cascaded second-order Butterworth sections with this Q form one fourth-order
    // Linkwitz-Riley filter, so each design below is installed twice.
    const double q = 1.0 / std::sqrt (2.0);
    for (size_t i = 0; i < 3; ++i)
    {
        const double f = frequencies[i];
        const auto lowPass = Biquad::lowPass (sampleRate, f, q);
        const auto highPass = Biquad::highPass (sampleRate, f, q);
        // For i = 1 the low-pass pair lands in sections 2 and 3 and the high-pass pair in 8 and 9.
        sections[2 * i].coefficients = sections[2 * i + 1].coefficients = lowPass;
        sections[6 + 2 * i].coefficients = sections[6 + 2 * i + 1].coefficients = highPass;
    }
    // Band 0 leaves the tree before the splits at f2 and f3, so it needs an allpass for both. Band
    // 1 misses only the split at f3.
    sections[12].coefficients = Biquad::allPass (sampleRate, frequencies[1], q);
    sections[13].coefficients = sections[14].coefficients = Biquad::allPass (sampleRate, frequencies[2], q);
}

// Keeping the states lets a running network change its design without its filter memory being
// cleared.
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
    // Band 0 takes the low-pass pair at f1 and then its two allpasses; h1 and h2 below carry what
    // lies above f1 and f2 to the higher bands.
    bands[0] = run (13, run (12, run (1, run (0, x))));
    const float h1 = run (7, run (6, x));
    bands[1] = run (14, run (3, run (2, h1)));
    const float h2 = run (9, run (8, h1));
    bands[2] = run (5, run (4, h2));
    bands[3] = run (11, run (10, h2));
    return bands;
}

} // namespace orvel::mastering
