#include "mastering/stages/BandCompressor.h"

#include "mastering/dsp/VectorLogExp.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

void BandCompressor::prepare (double sampleRate) noexcept
{
    makeup.setTimeConstant (0.01, sampleRate);
}

void BandCompressor::setParameters (const DynamicsBand& band, bool first, double sampleRate, float detectorFrequency) noexcept
{
    if (first || ! (band == parameters))
    {
        attack = static_cast<float> (std::exp (-1.0 / (band.attack * 0.001 * sampleRate)));
        release = static_cast<float> (std::exp (-1.0 / (band.release * 0.001 * sampleRate)));
        makeup.target = static_cast<float> (std::pow (10.0, band.makeup * 0.05));
    }
    if (first || detectorFrequency != detectorHz)
    {
        const auto highPass = Biquad::highPass (sampleRate, detectorFrequency, 1.0 / std::sqrt (2.0));
        for (auto& detector : detectors)
            detector.coefficients = highPass;
        detectorHz = detectorFrequency;
    }
    parameters = band;
    if (first)
        makeup.snapToTarget();
}

void BandCompressor::reset() noexcept
{
    for (auto& detector : detectors)
        detector.clearState();
    envelope = 0.0f;
    lastChange = 0.0f;
    makeup.snapToTarget();
}

float BandCompressor::gainChangeDb (const DynamicsBand& band, float levelDb) noexcept
{
    const float over = levelDb - band.threshold;
    const float k = band.knee;
    const float slope = 1.0f / band.ratio - 1.0f;
    float change = 0.0f;
    if (over > k * 0.5f)
        change = over * slope;
    else if (k > 0.0f && over > -k * 0.5f)
        change = slope * (over + k * 0.5f) * (over + k * 0.5f) / (2.0f * k);
    return std::max (change, -band.range);
}

float BandCompressor::process (float& left, float& right) noexcept
{
    float change = 0.0f;
    processBlock (&left, &right, 1, &change);
    return change;
}

void BandCompressor::processBlock (float* left, float* right, int n, float* changes) noexcept
{
    n = std::min (n, maximumRun);
    alignas (16) float envelopes[maximumRun + 3];

    // Power envelope of the louder (detector-filtered) channel, sample by sample.
    float env = envelope;
    const bool filtered = detectorHz > 0.0f;
    for (int i = 0; i < n; ++i)
    {
        double dl = left[i], dr = right[i];
        if (filtered)
        {
            dl = detectors[0].process (dl);
            dr = detectors[1].process (dr);
        }
        const auto p = static_cast<float> (std::max (dl * dl, dr * dr));
        env = p + (env - p) * (p > env ? attack : release);
        envelopes[i] = env;
    }
    envelope = env;

    // Level in dB (10/ln10 x ln of the power), the static curve with its knee and range, and the
    // gain 10^(change/20) = exp(change x ln10/20), four samples at a time.
    const float threshold = parameters.threshold, knee = parameters.knee, slope = 1.0f / parameters.ratio - 1.0f;
    const Floats4 zero {}, smallest = zero + 1.0e-16f, halfKnee = zero + knee * 0.5f, deepest = zero - parameters.range;
    const Floats4 kneeDenominator = zero + (knee > 0.0f ? 2.0f * knee : 1.0f);
    const bool hasKnee = knee > 0.0f;
    for (int i = 0; i < n; i += 4)
    {
        Floats4 power = smallest;
        const int count = std::min (4, n - i);
        if (count == 4)
            __builtin_memcpy (&power, envelopes + i, sizeof (power));
        else
            for (int j = 0; j < count; ++j)
                power[j] = envelopes[i + j];
        power = power < smallest ? smallest : power;
        const Floats4 over = 4.34294481903251828f * vectorLog (power) - threshold;
        const Floats4 shifted = over + halfKnee;
        const Floats4 inKnee = hasKnee ? slope * shifted * shifted / kneeDenominator : zero;
        Floats4 change = over > halfKnee ? over * slope : (over > -halfKnee ? inKnee : zero);
        change = change < deepest ? deepest : change;
        const Floats4 gain = vectorExp (change * 0.115129254649702284f);
        for (int j = 0; j < count; ++j)
        {
            const float g = makeup.step() * gain[j];
            left[i + j] *= g;
            right[i + j] *= g;
            changes[i + j] = change[j];
        }
    }
    if (n > 0)
        lastChange = changes[n - 1];
}

} // namespace orvel::mastering
