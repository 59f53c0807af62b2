#include "mastering/TruePeakInterpolator.h"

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
} // namespace

void TruePeakInterpolator::prepare (int oversamplingFactor)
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

template <int P>
float TruePeakInterpolator::estimate (const float* newestFirst) const noexcept
{
    // All phases at once: the inner loop runs over independent accumulators and vectorises.
    float sums[P] = {};
    const float* coefficients = table.data();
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

float TruePeakInterpolator::push (float x) noexcept
{
    history[(size_t) writePosition] = x;
    history[(size_t) (writePosition + taps)] = x;
    const float* newestFirst = history.data() + writePosition;
    const float result = phases == 16 ? estimate<16> (newestFirst) : estimate<8> (newestFirst);
    writePosition = writePosition == 0 ? taps - 1 : writePosition - 1;
    return result;
}

} // namespace orvel::mastering
