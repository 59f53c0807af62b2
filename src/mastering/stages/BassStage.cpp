#include "mastering/stages/BassStage.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

void BassStage::prepare (double sampleRate, int)
{
    rate = sampleRate;
    fastCoefficient = static_cast<float> (std::exp (-1.0 / (0.008 * sampleRate)));
    slowCoefficient = static_cast<float> (std::exp (-1.0 / (0.12 * sampleRate)));
    peakHoldLength = std::max (1, static_cast<int> (std::ceil (0.025 * sampleRate)));
    peakHoldCount = 0;
    peakHoldCurrent = peakHoldPrevious = 0.0f;
    for (auto* smoother : { &punch, &sustain, &harmonics, &shaping })
        smoother->setTimeConstant (0.01, sampleRate);
    for (auto& shelf : shelves)
        shelf.prepare (sampleRate);

    const double splitHz = std::min (140.0, 0.45 * sampleRate);
    const double q = 1.0 / std::sqrt (2.0);
    const auto lowPass = Biquad::lowPass (sampleRate, splitHz, q);
    const auto highPass = Biquad::highPass (sampleRate, splitHz, q);
    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < 2; ++s)
        {
            lowPasses[c][s].coefficients = lowPass;
            highPasses[c][s].coefficients = highPass;
        }
}

void BassStage::applySettings (const MasteringState& state, bool first) noexcept
{
    if (first || state.bass.weight != weightDb)
    {
        weightDb = state.bass.weight;
        const auto coefficients = Biquad::lowShelf (rate, std::min (110.0, 0.45 * rate), weightDb);
        for (auto& shelf : shelves)
            shelf.setCoefficients (coefficients, first);
    }
    punch.target = state.bass.punch;
    sustain.target = state.bass.sustain;
    harmonics.target = state.bass.harmonics;
    const bool shapes = state.bass.punch != 0.0f || state.bass.sustain != 0.0f || state.bass.harmonics != 0.0f;
    shaping.target = shapes ? 1.0f : 0.0f;
    if (first)
        for (auto* smoother : { &punch, &sustain, &harmonics, &shaping })
            smoother->snapToTarget();
}

void BassStage::reset() noexcept
{
    for (auto& shelf : shelves)
        shelf.reset();
    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < 2; ++s)
        {
            lowPasses[c][s].clearState();
            highPasses[c][s].clearState();
        }
    fast = slow = 0.0f;
    peakHoldCount = 0;
    peakHoldCurrent = peakHoldPrevious = 0.0f;
    for (auto* smoother : { &punch, &sustain, &harmonics, &shaping })
        smoother->snapToTarget();
}

float BassStage::processSample (float& left, float& right) noexcept
{
    const double yLeft = shelves[0].process (left);
    const double yRight = shelves[1].process (right);
    const float lowLeft = static_cast<float> (lowPasses[0][1].process (lowPasses[0][0].process (yLeft)));
    const float lowRight = static_cast<float> (lowPasses[1][1].process (lowPasses[1][0].process (yRight)));

    // The peak over the current and the previous 25 ms window.
    peakHoldCurrent = std::max ({ peakHoldCurrent, std::abs (lowLeft), std::abs (lowRight) });
    const float v = std::max (peakHoldCurrent, peakHoldPrevious);
    if (++peakHoldCount >= peakHoldLength)
    {
        peakHoldPrevious = peakHoldCurrent;
        peakHoldCurrent = 0.0f;
        peakHoldCount = 0;
    }
    fast = v + (fast - v) * fastCoefficient;
    slow = v + (slow - v) * slowCoefficient;

    const float p = punch.step();
    const float s = sustain.step();
    const float h = harmonics.step();
    const float a = shaping.step();

    if (shaping.isSettledOff())
    {
        // The high band rests from silence, so a later fade-in starts without a stale tail.
        for (auto& channel : highPasses)
            for (auto& section : channel)
                section.clearState();
        left = static_cast<float> (yLeft);
        right = static_cast<float> (yRight);
        return 0.0f;
    }

    const float highLeft = static_cast<float> (highPasses[0][1].process (highPasses[0][0].process (yLeft)));
    const float highRight = static_cast<float> (highPasses[1][1].process (highPasses[1][0].process (yRight)));
    const float t = std::clamp (2.0f * (fast - slow) / (slow + 0.001f), 0.0f, 1.0f);
    // 10^x as e^(x ln 10), and tanh, without library calls.
    const float g = vectorExp (Floats4 {} + 0.15f * (t * p + (1.0f - t) * s) * 2.30258509299404568f)[0];
    const float shapedLeft = highLeft + g * lowLeft + h * (vectorTanh (3.0f * lowLeft) / 3.0f - lowLeft);
    const float shapedRight = highRight + g * lowRight + h * (vectorTanh (3.0f * lowRight) / 3.0f - lowRight);
    left = static_cast<float> (yLeft) + (shapedLeft - static_cast<float> (yLeft)) * a;
    right = static_cast<float> (yRight) + (shapedRight - static_cast<float> (yRight)) * a;
    return 0.0f;
}

void BassStage::readMeters (MeterSnapshot& snapshot, float scale) const noexcept
{
    snapshot.bassLevels[0] = fast * scale;
    snapshot.bassLevels[1] = slow * scale;
}

void BassStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    processStageBlock (*this, left, right, numSamples, enable, reduction);
}

} // namespace orvel::mastering
