#include "mastering/TruePeakInterpolator.h"

#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
constexpr double pi = 3.14159265358979323846;

double sinc (double x) noexcept
{
    return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
}

// All phases at once: the inner loop runs over independent accumulators and vectorises. Inlined into
// one plain and one AVX2/FMA entry point; the wider one is picked at run time where the CPU has it.
template <int P>
[[gnu::always_inline]] inline float largestPhaseOutput (const float* coefficients, const float* newestFirst, int taps) noexcept
{
    float sums[P] = {};
    for (int k = 0; k < taps; ++k)
    {
        const float x = newestFirst[k];
        const float* c = coefficients + k * P;
        for (int p = 0; p < P; ++p)
            sums[p] += c[p] * x;
    }
    float largest = 0.0f;
    for (int p = 0; p < P; ++p)
        largest = std::max (largest, std::abs (sums[p]));
    return largest;
}

float truePeakPhases8 (const float* c, const float* x, int taps) noexcept { return largestPhaseOutput<8> (c, x, taps); }
float truePeakPhases16 (const float* c, const float* x, int taps) noexcept { return largestPhaseOutput<16> (c, x, taps); }

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma")]] float truePeakPhases8Wide (const float* c, const float* x, int taps) noexcept
{
    return largestPhaseOutput<8> (c, x, taps);
}
[[gnu::target ("avx2,fma")]] float truePeakPhases16Wide (const float* c, const float* x, int taps) noexcept
{
    return largestPhaseOutput<16> (c, x, taps);
}
#endif
} // namespace

void TruePeakInterpolator::prepare (int oversamplingFactor, bool allowWideInstructions)
{
    if (oversamplingFactor == 8)
    {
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
            const double t = (k + 0.5) / taps;
            const double w = 0.42 - 0.5 * std::cos (2.0 * pi * t) + 0.08 * std::cos (4.0 * pi * t);
            row[(size_t) k] = w * sinc (k - delay + static_cast<double> (p) / phases);
            rowSum += row[(size_t) k];
        }
        for (int k = 0; k < taps; ++k)
            table[(size_t) (k * phases + p)] = static_cast<float> (row[(size_t) k] / rowSum);
    }

    history.assign (static_cast<size_t> (2 * taps), 0.0f);
    writePosition = 0;

    estimate = phases == 16 ? &truePeakPhases16 : &truePeakPhases8;
#if defined(__x86_64__) && defined(__GNUC__)
    if (allowWideInstructions && cpuHasAvx2AndFma())
        estimate = phases == 16 ? &truePeakPhases16Wide : &truePeakPhases8Wide;
#endif
}

void TruePeakInterpolator::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    writePosition = 0;
}

float TruePeakInterpolator::getCoefficient (int phase, int tap) const noexcept
{
    return table[(size_t) (tap * phases + phase)];
}

float TruePeakInterpolator::push (float x) noexcept
{
    if (estimate == nullptr)
        return 0.0f; // not prepared
    history[(size_t) writePosition] = x;
    history[(size_t) (writePosition + taps)] = x;
    const float* newestFirst = history.data() + writePosition;
    const float result = estimate (table.data(), newestFirst, taps);
    writePosition = writePosition == 0 ? taps - 1 : writePosition - 1;
    return result;
}

} // namespace orvel::mastering
