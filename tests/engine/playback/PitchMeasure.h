#pragma once

// Pitch of a rendered note, for tests that render synths.

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::engine::test
{

/** The pitch of a periodic sound (a synth's note with its harmonics, where zero crossings
    mislead) by normalised autocorrelation: the first lag between 40 Hz and 2 kHz whose
    correlation peaks within 10 % of the best one, refined by a parabola. 0 when none. */
inline double estimatePitch (const float* x, int numSamples, double sampleRate)
{
    const int minLag = (int) (sampleRate / 2000.0), maxLag = (int) (sampleRate / 40.0);
    if (numSamples <= 2 * maxLag)
        return 0.0;
    std::vector<double> correlation ((size_t) maxLag + 1, 0.0);
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0, energyA = 0.0, energyB = 0.0;
        for (int i = 0; i + lag < numSamples; ++i)
        {
            sum += (double) x[i] * x[i + lag];
            energyA += (double) x[i] * x[i];
            energyB += (double) x[i + lag] * x[i + lag];
        }
        correlation[(size_t) lag] = energyA > 0.0 && energyB > 0.0 ? sum / std::sqrt (energyA * energyB) : 0.0;
        best = std::max (best, correlation[(size_t) lag]);
    }
    for (int lag = minLag + 1; lag < maxLag; ++lag)
    {
        const double a = correlation[(size_t) lag - 1], b = correlation[(size_t) lag], c = correlation[(size_t) lag + 1];
        if (best > 0.0 && b >= 0.9 * best && b >= a && b >= c)
        {
            const double curvature = a - 2.0 * b + c;
            const double offset = curvature != 0.0 ? 0.5 * (a - c) / curvature : 0.0;
            return sampleRate / (lag + offset);
        }
    }
    return 0.0;
}

} // namespace orvel::engine::test
