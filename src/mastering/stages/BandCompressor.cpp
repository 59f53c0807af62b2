#include "mastering/stages/BandCompressor.h"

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
    double dl = left, dr = right;
    if (detectorHz > 0.0f)
    {
        dl = detectors[0].process (dl);
        dr = detectors[1].process (dr);
    }
    const auto p = static_cast<float> (std::max (dl * dl, dr * dr));
    envelope = p + (envelope - p) * (p > envelope ? attack : release);

    const float change = gainChangeDb (parameters, 10.0f * std::log10 (std::max (envelope, 1.0e-16f)));
    const float gain = makeup.step() * std::pow (10.0f, change / 20.0f);
    left *= gain;
    right *= gain;
    lastChange = change;
    return change;
}

} // namespace orvel::mastering
