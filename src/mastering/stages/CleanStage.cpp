#include "mastering/stages/CleanStage.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
// A band whose envelope stands this far above its neighbours' (10^(5 / 10)) is not yet prominent.
constexpr float cleanProminenceFloor = 3.16227766f;
constexpr float cleanQ = 3.0f;
} // namespace

float CleanStage::bandFrequency (float low, float high, int band) noexcept
{
    return low * std::pow (high / low, static_cast<float> (band) / 7.0f);
}

void CleanStage::prepare (double sampleRate, int)
{
    rate = sampleRate;
    attack = static_cast<float> (std::exp (-1.0 / (0.015 * sampleRate)));
    release = static_cast<float> (std::exp (-1.0 / (0.25 * sampleRate)));
    cutCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    for (auto& band : bands)
        for (auto& filter : band.filters)
            filter.prepare (sampleRate);
}

void CleanStage::applySettings (const MasteringState& state, bool first) noexcept
{
    amount = state.clean.amount;
    maxCut = state.clean.maxCut;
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
        band.envelope = 0.0f;
        band.cutDb = 0.0f;
    }
}

float CleanStage::processSample (float& left, float& right) noexcept
{
    std::array<float, numBands> bl, br;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& band = bands[i];
        bl[i] = static_cast<float> (band.filters[0].process (left));
        br[i] = static_cast<float> (band.filters[1].process (right));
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
        const float ratio = (band.envelope + 1.0e-12f) / (neighbour + 1.0e-12f);
        // Prominence 10 log10(ratio) - 5 dB; below the floor the target is exactly 0.
        float target = 0.0f;
        if (ratio > cleanProminenceFloor && amount > 0.0f)
            target = -std::min ((10.0f * std::log10 (ratio) - 5.0f) * amount, maxCut);
        band.cutDb += (target - band.cutDb) * cutCoefficient;

        if (band.cutDb != 0.0f)
        {
            const float g = std::pow (10.0f, band.cutDb * 0.05f) - 1.0f;
            sumLeft += g * bl[i];
            sumRight += g * br[i];
            deepest = std::min (deepest, band.cutDb);
        }
    }
    left += sumLeft;
    right += sumRight;
    return deepest;
}

void CleanStage::readMeters (MeterSnapshot& snapshot, float scale) const noexcept
{
    for (size_t i = 0; i < bands.size(); ++i)
        snapshot.cleanCutDb[i] = bands[i].cutDb * scale;
}

void CleanStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    processStageBlock (*this, left, right, numSamples, enable, reduction);
}

} // namespace orvel::mastering
