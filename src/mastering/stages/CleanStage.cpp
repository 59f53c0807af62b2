/*
 * Finds which of eight band-pass signals stands out from its neighbours and turns that band down
 * by adding a negative share of it back to the input. applySettings designs the bands from the
 * rate that prepare stored, so prepare comes first. Audio then takes one of two paths with the
 * same steps: processSample handles a single stereo sample, while processBlock works in short runs
 * through vector kernels. Both paths filter, follow one envelope per band, compare envelopes,
 * smooth the cuts and sum the weighted bands. They share the envelopes, cuts and filter states
 * kept in bands, which readMeters also reads.
 */
#include "mastering/stages/CleanStage.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
// A band whose envelope stands this far above its neighbours' (10^(5 / 10)) is not yet prominent.
constexpr float cleanProminenceFloor = 3.16227766f;
// Q is centre frequency over bandwidth, so a band centred on 1200 Hz is about 400 Hz wide at its
// -3 dB points.
constexpr float cleanQ = 3.0f;
} // namespace

// Spaces the centres by equal ratios, with band 0 on low and band 7 on high. From 100 to 12800 Hz
// the ratio is 128 = 2^7, so each band lies an octave above the last: 100, 200, 400 and so on. The
// divisor 7 is the band count less one and has to change with it. low must be above 0.
float CleanStage::bandFrequency (float low, float high, int band) noexcept
{
    return low * std::pow (high / low, static_cast<float> (band) / 7.0f);
}

void CleanStage::prepare (double sampleRate, int)
{
    rate = sampleRate;
    // attack and release are the parts of the old distance kept per sample, so values nearer 1
    // move more slowly. At 48 kHz, 15 ms is 720 samples and attack is exp(-1/720), about 0.9986.
    attack = static_cast<float> (std::exp (-1.0 / (0.015 * sampleRate)));
    release = static_cast<float> (std::exp (-1.0 / (0.25 * sampleRate)));
    // Unlike the two above, this is the part of the distance covered per sample: about 0.0007 at
    // 48 kHz for 30 ms.
    cutCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    for (auto& band : bands)
        for (auto& filter : band.filters)
            filter.prepare (sampleRate);
}

void CleanStage::applySettings (const MasteringState& state, bool first) noexcept
{
    // Amount and limit are taken on every call, ahead of the early return below, because they need
    // no new filter design. The smoothing of cutDb keeps a jump in either from reaching the gain
    // at once.
    amount = state.clean.amount;
    maxCut = state.clean.maxCut;
    // Designs are redone only when an edge moves or on a first application. A new sample rate with
    // unchanged edges therefore needs a call with first set, or the old designs stay.
    if (! first && state.clean.lowHz == lowHz && state.clean.highHz == highHz)
        return;

    lowHz = state.clean.lowHz;
    highHz = state.clean.highHz;
    for (int i = 0; i < numBands; ++i)
    {
        const auto coefficients = Biquad::bandPass (rate, bandFrequency (lowHz, highHz, i), cleanQ);
        for (auto& filter : bands[(size_t) i].filters)
            filter.setCoefficients (coefficients, first);
    }
}

void CleanStage::reset() noexcept
{
    for (auto& band : bands)
    {
        for (auto& filter : band.filters)
            filter.reset();
        // With the envelopes equal, each ratio starts at 1 and no band counts as prominent; a cut
        // of exactly 0 adds nothing to the signal.
        band.envelope = 0.0f;
        band.cutDb = 0.0f;
    }
}

float CleanStage::processSample (float& left, float& right) noexcept
{
    std::array<float, numBands> bl, br;
    // All envelopes are brought up to date before any is compared. In a single loop, a band would
    // meet the new envelope of the band below but the old one of the band above.
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& band = bands[i];
        bl[i] = static_cast<float> (band.filters[0].process (left));
        br[i] = static_cast<float> (band.filters[1].process (right));
        // The louder channel's square drives one envelope for both channels, so both get the same
        // cut and the stereo balance within the band holds. The envelope is a power, hence 10
        // log10 rather than 20 further down.
        const float p = std::max (bl[i] * bl[i], br[i] * br[i]);
        band.envelope = p + (band.envelope - p) * (p > band.envelope ? attack : release);
    }

    float deepest = 0.0f, sumLeft = 0.0f, sumRight = 0.0f;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& band = bands[i];
        const float neighbour = i == 0 ? bands[1].envelope
                              : i == bands.size() - 1 ? bands[i - 1].envelope
                                                      : 0.5f * (bands[i - 1].envelope + bands[i + 1].envelope);
        // The small constant avoids 0 / 0: in silence the ratio is 1, below the floor, and the cut
        // fades out.
        const float ratio = (band.envelope + 1.0e-12f) / (neighbour + 1.0e-12f);
        // Prominence 10 log10(ratio) - 5 dB; below the floor the target is exactly 0.
        float target = 0.0f;
        // A ratio of 10 is 10 dB, less 5 gives 5 dB of prominence, and an amount of 0.5 makes the
        // target -2.5 dB unless maxCut is smaller. At the floor itself the prominence is 0, so the
        // cut sets in without a step.
        if (ratio > cleanProminenceFloor && amount > 0.0f)
            target = -std::min ((10.0f * std::log10 (ratio) - 5.0f) * amount, maxCut);
        band.cutDb += (target - band.cutDb) * cutCoefficient;

        if (band.cutDb != 0.0f)
        {
            // The gain less 1 is what must be added to the input. At -6 dB, g is about -0.5, which
            // removes half of the band's signal; at the band's centre, where the filter has 0 dB
            // gain, that leaves the input at about half.
            const float g = std::pow (10.0f, band.cutDb * 0.05f) - 1.0f;
            sumLeft += g * bl[i];
            sumRight += g * br[i];
            deepest = std::min (deepest, band.cutDb);
        }
    }
    left += sumLeft;
    right += sumRight;
    // The deepest cut in dB, 0 or below, with no enable share applied.
    return deepest;
}

void CleanStage::readMeters (MeterSnapshot& snapshot, float scale) const noexcept
{
    for (size_t i = 0; i < bands.size(); ++i)
        snapshot.cleanCutDb[i] = bands[i].cutDb * scale;
}

namespace
{
// Also the length of the stack buffers below, so no run may be longer.
constexpr int cleanRun = 64;
using Doubles4 = double __attribute__ ((vector_size (32)));

/** The state of the block path: every band's filtered samples, sample by sample with the eight
    bands of a sample side by side (band k of sample i at [i][k]), so that the cuts read a sample's
    bands as one vector. */
struct CleanRun
{
    alignas (32) float filteredLeft[cleanRun][CleanStage::numBands];
    alignas (32) float filteredRight[cleanRun][CleanStage::numBands];
};

/** The eight band-pass filters of both channels over n samples: two bands per vector of four
    doubles (each band's left and right). */
[[gnu::always_inline]] inline void cleanFilters (std::array<Biquad*, 16>& sections, const float* left, const float* right, int n,
                                                CleanRun& run) noexcept
{
    Doubles4 b0[4], b1[4], b2[4], a1[4], a2[4], s1[4], s2[4];
    for (int p = 0; p < 4; ++p)
    {
        Biquad* q[4] = { sections[(size_t) (4 * p)], sections[(size_t) (4 * p + 1)], sections[(size_t) (4 * p + 2)],
                         sections[(size_t) (4 * p + 3)] };
        b0[p] = Doubles4 { q[0]->coefficients.b0, q[1]->coefficients.b0, q[2]->coefficients.b0, q[3]->coefficients.b0 };
        b1[p] = Doubles4 { q[0]->coefficients.b1, q[1]->coefficients.b1, q[2]->coefficients.b1, q[3]->coefficients.b1 };
        b2[p] = Doubles4 { q[0]->coefficients.b2, q[1]->coefficients.b2, q[2]->coefficients.b2, q[3]->coefficients.b2 };
        a1[p] = Doubles4 { q[0]->coefficients.a1, q[1]->coefficients.a1, q[2]->coefficients.a1, q[3]->coefficients.a1 };
        a2[p] = Doubles4 { q[0]->coefficients.a2, q[1]->coefficients.a2, q[2]->coefficients.a2, q[3]->coefficients.a2 };
        s1[p] = Doubles4 { q[0]->s1, q[1]->s1, q[2]->s1, q[3]->s1 };
        s2[p] = Doubles4 { q[0]->s2, q[1]->s2, q[2]->s2, q[3]->s2 };
    }
    for (int i = 0; i < n; ++i)
    {
        const Doubles4 x { (double) left[i], (double) right[i], (double) left[i], (double) right[i] };
        for (int p = 0; p < 4; ++p)
        {
            // The same recursion as Biquad::process. The s1 line reads the old s2, so it must stay
            // ahead of the s2 line.
            const Doubles4 y = b0[p] * x + s1[p];
            s1[p] = b1[p] * x - a1[p] * y + s2[p];
            s2[p] = b2[p] * x - a2[p] * y;
            run.filteredLeft[i][2 * p] = (float) y[0];
            run.filteredRight[i][2 * p] = (float) y[1];
            run.filteredLeft[i][2 * p + 1] = (float) y[2];
            run.filteredRight[i][2 * p + 1] = (float) y[3];
        }
    }
    // The states go back to their sections so that the next run, or a per-sample call, continues
    // from them.
    for (int p = 0; p < 4; ++p)
        for (int lane = 0; lane < 4; ++lane)
        {
            sections[(size_t) (4 * p + lane)]->s1 = s1[p][lane];
            sections[(size_t) (4 * p + lane)]->s2 = s2[p][lane];
        }
}

struct CleanSettings
{
    // processRun fills these by position, so the order of the fields must match its braces.
    float attack, release, cutCoefficient, amount, maxCut;
};

/** Envelopes, cuts and the subtracted band signals of n samples, with the eight bands in one
    vector: the neighbours' mean by shuffles, the prominence's logarithm and the cut's gain by the
    vector logarithm and exponential. */
[[gnu::always_inline]] inline void cleanCuts (const CleanRun& run, const CleanSettings& s, Floats8& envelope, Floats8& cut,
                                             float* left, float* right, float* changes, int n) noexcept
{
    const Floats8 zero {}, attack = zero + s.attack, release = zero + s.release;
    for (int i = 0; i < n; ++i)
    {
        Floats8 l, r;
        static_assert (sizeof (l) == sizeof (run.filteredLeft[i]));
        __builtin_memcpy (&l, run.filteredLeft[i], sizeof (l));
        __builtin_memcpy (&r, run.filteredRight[i], sizeof (r));
        const Floats8 ll = l * l, rr = r * r;
        // Comparisons and selections on these vectors work lane by lane, so each band picks its
        // own louder channel and its own attack or release.
        const Floats8 p = ll > rr ? ll : rr;
        envelope = p + (envelope - p) * (p > envelope ? attack : release);

        // Each band against its neighbours: the mean of both, or the one neighbour of an end band.
        const Floats8 below = __builtin_shufflevector (envelope, envelope, 1, 0, 1, 2, 3, 4, 5, 6);
        // Lane 3 of below holds band 2 and lane 3 of above holds band 4.
        const Floats8 above = __builtin_shufflevector (envelope, envelope, 1, 2, 3, 4, 5, 6, 7, 6);
        const Floats8 both = 0.5f * (below + above);
        Floats8 neighbour = both;
        neighbour[0] = envelope[1];
        neighbour[7] = envelope[6];
        const Floats8 ratio = (envelope + 1.0e-12f) / (neighbour + 1.0e-12f);
        // Prominence 10 log10(ratio) - 5 dB; below the floor the target is exactly 0.
        const Floats8 prominence = 4.34294481903251828f * vectorLog (ratio) - 5.0f;
        Floats8 amounted = prominence * s.amount;
        amounted = amounted < s.maxCut ? amounted : zero + s.maxCut;
        // The prominence is computed for every lane, even where it is negative. The selection is
        // what keeps a ratio of 1, with its prominence of -5 dB, from turning into a boost.
        const Floats8 target = (ratio > cleanProminenceFloor && s.amount > 0.0f) ? -amounted : zero;
        cut += (target - cut) * s.cutCoefficient;

        // A band cut by 0 dB adds nothing; 10^(cut / 20) = exp(cut x ln10 / 20).
        const Floats8 gain = cut != 0.0f ? vectorExp (cut * 0.115129254649702284f) - 1.0f : zero;
        // The eight bands' signals summed as a tree (the four halves' sums side by side, then their
        // pairs), so that no sample waits on a chain of eight additions; likewise the deepest cut.
        const Floats8 weightedLeft = gain * l, weightedRight = gain * r;
        // Lanes 0 to 3 now hold the left sums of bands 0+4, 1+5, 2+6 and 3+7, and lanes 4 to 7 the
        // same for the right. The next step adds lanes two apart, so quarters 0 and 1 together
        // make the whole left sum, and 4 and 5 the right.
        const Floats8 halves = __builtin_shufflevector (weightedLeft, weightedRight, 0, 1, 2, 3, 8, 9, 10, 11)
                               + __builtin_shufflevector (weightedLeft, weightedRight, 4, 5, 6, 7, 12, 13, 14, 15);
        const Floats8 quarters = halves + __builtin_shufflevector (halves, halves, 2, 3, 0, 1, 6, 7, 4, 5);
        // Three folds spread the minimum to every lane. A deepest cut in lane 5 reaches lane 1
        // first, then lanes 3 and 7, then all eight, so lane 0 can be read.
        Floats8 deepest = __builtin_shufflevector (cut, cut, 4, 5, 6, 7, 0, 1, 2, 3);
        deepest = deepest < cut ? deepest : cut;
        Floats8 folded = __builtin_shufflevector (deepest, deepest, 2, 3, 0, 1, 6, 7, 4, 5);
        deepest = folded < deepest ? folded : deepest;
        folded = __builtin_shufflevector (deepest, deepest, 1, 0, 3, 2, 5, 4, 7, 6);
        deepest = folded < deepest ? folded : deepest;
        left[i] += quarters[0] + quarters[1];
        right[i] += quarters[4] + quarters[5];
        changes[i] = std::min (0.0f, deepest[0]);
    }
}

// Wraps the kernels as static members so that processRun can take the instruction set as a
// template argument.
struct CleanPlain
{
    static void filters (std::array<Biquad*, 16>& sections, const float* l, const float* r, int n, CleanRun& run) noexcept
    {
        cleanFilters (sections, l, r, n, run);
    }
    static void cuts (const CleanRun& run, const CleanSettings& s, Floats8& envelope, Floats8& cut, float* l, float* r,
                      float* changes, int n) noexcept
    {
        cleanCuts (run, s, envelope, cut, l, r, changes, n);
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
struct CleanWide
{
    // The always-inline kernel is compiled into this function and so takes on its AVX2 and FMA
    // target. It may run only after cpuHasAvx2AndFma() has said yes.
    [[gnu::target ("avx2,fma")]] static void filters (std::array<Biquad*, 16>& sections, const float* l, const float* r, int n,
                                                      CleanRun& run) noexcept
    {
        cleanFilters (sections, l, r, n, run);
    }
    [[gnu::target ("avx2,fma")]] static void cuts (const CleanRun& run, const CleanSettings& s, Floats8& envelope, Floats8& cut,
                                                   float* l, float* r, float* changes, int n) noexcept
    {
        cleanCuts (run, s, envelope, cut, l, r, changes, n);
    }
};
#endif
} // namespace

template <typename Kernel>
void CleanStage::processRun (float* left, float* right, int n, ParameterSmoother& enable, float& reduction) noexcept
{
    CleanRun run;
    bool steady = true;
    std::array<Biquad*, 16> sections;
    for (size_t k = 0; k < bands.size(); ++k)
    {
        auto& band = bands[k];
        steady = steady && band.filters[0].isSteady() && band.filters[1].isSteady();
        // Two bands per vector: band 2p's left and right, then band 2p + 1's.
        sections[2 * k] = &band.filters[0].getActiveSection();
        sections[2 * k + 1] = &band.filters[1].getActiveSection();
    }
    // The kernel reads coefficients and states straight from the active sections, which is done
    // only when all sixteen filters report steady. Otherwise each filter's own process() runs
    // sample by sample, filling the same layout for the cuts.
    if (steady)
        Kernel::filters (sections, left, right, n, run);
    else
        for (int i = 0; i < n; ++i)
            for (size_t k = 0; k < bands.size(); ++k)
            {
                run.filteredLeft[i][k] = static_cast<float> (bands[k].filters[0].process (left[i]));
                run.filteredRight[i][k] = static_cast<float> (bands[k].filters[1].process (right[i]));
            }

    // The cuts work on copies, because the blend at the end still needs the untouched input.
    float processedLeft[cleanRun], processedRight[cleanRun], changes[cleanRun];
    std::copy_n (left, n, processedLeft);
    std::copy_n (right, n, processedRight);
    Floats8 envelope, cut;
    for (int k = 0; k < numBands; ++k)
    {
        envelope[k] = bands[(size_t) k].envelope;
        cut[k] = bands[(size_t) k].cutDb;
    }
    Kernel::cuts (run, { attack, release, cutCoefficient, amount, maxCut }, envelope, cut, processedLeft, processedRight, changes, n);
    for (int k = 0; k < numBands; ++k)
    {
        bands[(size_t) k].envelope = envelope[k];
        bands[(size_t) k].cutDb = cut[k];
    }

    for (int i = 0; i < n; ++i)
    {
        // Stepped exactly once per sample. Filters, envelopes and cuts have already run at full
        // strength whatever e is, so they stay current while the stage is faded out.
        const float e = enable.step();
        left[i] = left[i] + (processedLeft[i] - left[i]) * e;
        right[i] = right[i] + (processedRight[i] - right[i]) * e;
        // Keeps the deepest change seen, on top of the value the caller passed in. A cut of -6 dB
        // at e = 0.5 counts as -3.
        reduction = std::min (reduction, e * changes[i]);
    }
}

void CleanStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    // 150 samples run as 64, 64 and 22; the state in bands carries over between runs.
    for (int start = 0; start < numSamples; start += cleanRun)
    {
        const int n = std::min (cleanRun, numSamples - start);
#if defined(__x86_64__) && defined(__GNUC__)
        if (cpuHasAvx2AndFma())
        {
            processRun<CleanWide> (left + start, right + start, n, enable, reduction);
            continue;
        }
#endif
        processRun<CleanPlain> (left + start, right + start, n, enable, reduction);
    }
}

} // namespace orvel::mastering
