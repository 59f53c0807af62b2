/*
 * Estimates the peak between samples by running recent input through a bank of interpolation
 * filters and taking the largest absolute output. prepare() computes the coefficient table, sizes
 * the history and picks the plain or the AVX2 summing routine, so it comes before processing.
 * processBlock() keeps the last taps - 1 samples directly in front of the new ones in one buffer,
 * which lets both routines index backwards without wrapping. push() takes the same path with one
 * sample.
 */
#include "mastering/TruePeakInterpolator.h"

#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
    #include <immintrin.h>
#endif

namespace orvel::mastering
{

namespace
{
constexpr double pi = 3.14159265358979323846;

double sinc (double x) noexcept
{
    // At phase 0 and tap `delay` the argument is exactly 0, where the quotient would be 0/0, so
    // the limit 1 is returned.
    return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
}

/** out[i] = the largest absolute phase output for the sample at newest[i]; tap k of a phase
    multiplies newest[i - k]. Every sum runs over the taps in order. */
void truePeakBlockPlain (const float* table, const float* newest, float* out, int taps, int phases, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float largest = 0.0f;
        for (int p = 0; p < phases; ++p)
        {
            const float* c = table + p * taps;
            float sum = 0.0f;
            for (int k = 0; k < taps; ++k)
                sum += c[k] * newest[i - k];
            largest = std::max (largest, std::abs (sum));
        }
        out[i] = largest;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
/** The same sums with fused multiply-adds, sixteen samples and four phases at a time: eight
    independent accumulators keep the multiply-add units busy instead of waiting on one chain per
    phase, and each coefficient is loaded once for sixteen samples. The phase count must be a
    multiple of four. */
[[gnu::target ("avx2,fma")]] void truePeakBlockWide (const float* table, const float* newest, float* out, int taps, int phases, int n) noexcept
{
    const __m256 signMask = _mm256_set1_ps (-0.0f);
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        __m256 largestLow = _mm256_setzero_ps(), largestHigh = _mm256_setzero_ps();
        for (int p = 0; p < phases; p += 4)
        {
            const float* c0 = table + p * taps;
            const float* c1 = c0 + taps;
            const float* c2 = c1 + taps;
            const float* c3 = c2 + taps;
            __m256 s0l = _mm256_setzero_ps(), s0h = _mm256_setzero_ps(), s1l = _mm256_setzero_ps(), s1h = _mm256_setzero_ps();
            __m256 s2l = _mm256_setzero_ps(), s2h = _mm256_setzero_ps(), s3l = _mm256_setzero_ps(), s3h = _mm256_setzero_ps();
            for (int k = 0; k < taps; ++k)
            {
                const float* x = newest + i - k;
                const __m256 xl = _mm256_loadu_ps (x), xh = _mm256_loadu_ps (x + 8);
                const __m256 b0 = _mm256_broadcast_ss (c0 + k), b1 = _mm256_broadcast_ss (c1 + k);
                const __m256 b2 = _mm256_broadcast_ss (c2 + k), b3 = _mm256_broadcast_ss (c3 + k);
                s0l = _mm256_fmadd_ps (b0, xl, s0l);
                s0h = _mm256_fmadd_ps (b0, xh, s0h);
                s1l = _mm256_fmadd_ps (b1, xl, s1l);
                s1h = _mm256_fmadd_ps (b1, xh, s1h);
                s2l = _mm256_fmadd_ps (b2, xl, s2l);
                s2h = _mm256_fmadd_ps (b2, xh, s2h);
                s3l = _mm256_fmadd_ps (b3, xl, s3l);
                s3h = _mm256_fmadd_ps (b3, xh, s3h);
            }
            // Clearing the sign bit gives the absolute value.
            const __m256 low = _mm256_max_ps (_mm256_max_ps (_mm256_andnot_ps (signMask, s0l), _mm256_andnot_ps (signMask, s1l)),
                                              _mm256_max_ps (_mm256_andnot_ps (signMask, s2l), _mm256_andnot_ps (signMask, s3l)));
            const __m256 high = _mm256_max_ps (_mm256_max_ps (_mm256_andnot_ps (signMask, s0h), _mm256_andnot_ps (signMask, s1h)),
                                               _mm256_max_ps (_mm256_andnot_ps (signMask, s2h), _mm256_andnot_ps (signMask, s3h)));
            largestLow = _mm256_max_ps (largestLow, low);
            largestHigh = _mm256_max_ps (largestHigh, high);
        }
        _mm256_storeu_ps (out + i, largestLow);
        _mm256_storeu_ps (out + i + 8, largestHigh);
    }
    // The samples left after the groups of sixteen, such as the last 8 of 40. std::fma rounds once
    // like the vector form and the taps run in the same order, so an estimate does not depend on
    // where a block was split.
    for (; i < n; ++i)
    {
        float largest = 0.0f;
        for (int p = 0; p < phases; ++p)
        {
            const float* c = table + p * taps;
            float sum = 0.0f;
            for (int k = 0; k < taps; ++k)
                sum = std::fma (c[k], newest[i - k], sum);
            largest = std::max (largest, std::abs (sum));
        }
        out[i] = largest;
    }
}
#endif
} // namespace

void TruePeakInterpolator::prepare (int oversamplingFactor, bool allowWideInstructions, int maximumBlockSize)
{
    if (oversamplingFactor == 8)
    {
        // The delay is taps / 2 - 1 in both layouts, and both phase counts are multiples of four,
        // as truePeakBlockWide() needs.
        taps = 96;
        phases = 16;
        delay = 47;
    }
    else
    {
        taps = 64;
        phases = 8;
        delay = 31;
    }

    table.assign (static_cast<size_t> (taps * phases), 0.0f);
    std::vector<double> row (static_cast<size_t> (taps));
    for (int p = 0; p < phases; ++p)
    {
        double rowSum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            // Sampling the window at tap centres keeps it symmetric over the row, with the first
            // and last taps just inside its zero ends.
            const double t = (k + 0.5) / taps;
            const double w = 0.42 - 0.5 * std::cos (2.0 * pi * t) + 0.08 * std::cos (4.0 * pi * t);
            // With the short table, phase 0 peaks at tap 31 and so picks out that sample, while
            // phase 4 peaks at 30.5, halfway to the next newer one.
            row[(size_t) k] = w * sinc (k - delay + static_cast<double> (p) / phases);
            rowSum += row[(size_t) k];
        }
        for (int k = 0; k < taps; ++k)
            table[(size_t) (p * taps + k)] = static_cast<float> (row[(size_t) k] / rowSum);
    }

    // At least 1, because processBlock() advances by this amount and would not finish with 0.
    maximumBlock = std::max (1, maximumBlockSize);
    history.assign (static_cast<size_t> (taps - 1 + maximumBlock), 0.0f);

    estimate = &truePeakBlockPlain;
#if defined(__x86_64__) && defined(__GNUC__)
    // The wide routine is compiled for AVX2 and FMA whatever the rest of the build targets, so the
    // CPU has to be asked at run time before the routine is chosen.
    if (allowWideInstructions && cpuHasAvx2AndFma())
        estimate = &truePeakBlockWide;
#endif
}

void TruePeakInterpolator::reset() noexcept
{
    // The table and the chosen routine stay, so processing can go on at once; the next taps - 1
    // estimates still include the silence written here.
    std::fill (history.begin(), history.end(), 0.0f);
}

float TruePeakInterpolator::getCoefficient (int phase, int tap) const noexcept
{
    return table[(size_t) (phase * taps + tap)];
}

void TruePeakInterpolator::processBlock (const float* input, float* estimates, int n) noexcept
{
    if (estimate == nullptr)
    {
        std::fill_n (estimates, std::max (n, 0), 0.0f); // not prepared
        return;
    }
    const int keep = taps - 1;
    float* samples = history.data();
    for (int start = 0; start < n; start += maximumBlock)
    {
        // 1000 samples with a maximum block of 512 run as 512 and then 488. A stretch of input is
        // copied before its estimates are written, so both pointers may name the same array.
        const int count = std::min (maximumBlock, n - start);
        std::copy_n (input + start, count, samples + keep);
        estimate (table.data(), samples + keep, estimates + start, taps, phases, count);
        // Moves the newest taps - 1 samples to the front for the next stretch. The ranges overlap
        // when count is below keep, which rules out memcpy.
        std::memmove (samples, samples + count, sizeof (float) * (size_t) keep);
    }
}

float TruePeakInterpolator::push (float x) noexcept
{
    float result = 0.0f;
    processBlock (&x, &result, 1);
    return result;
}

} // namespace orvel::mastering
