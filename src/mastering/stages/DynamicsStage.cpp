#include "mastering/stages/DynamicsStage.h"

#include <algorithm>

namespace orvel::mastering
{

void DynamicsStage::prepare (double sampleRate, int)
{
    rate = sampleRate;
    glue.prepare (sampleRate);
    for (auto& band : bands)
        band.prepare (sampleRate);
    for (auto& crossover : crossovers)
        crossover.prepare (sampleRate);
}

void DynamicsStage::applySettings (const MasteringState& state, bool first) noexcept
{
    glue.setParameters (state.glue, first, rate, state.detectorHP);
    for (size_t k = 0; k < bands.size(); ++k)
        bands[k].setParameters (state.dynamicsBands[k], first, rate, 0.0f);

    if (first || state.dynamicsCrossover != crossoverHz)
    {
        for (auto& crossover : crossovers)
            crossover.setFrequencies (state.dynamicsCrossover, rate, first);
        crossoverHz = state.dynamicsCrossover;
    }
}

void DynamicsStage::reset() noexcept
{
    glue.reset();
    for (auto& band : bands)
        band.reset();
    for (auto& crossover : crossovers)
        crossover.reset();
}

float DynamicsStage::processSample (float& left, float& right) noexcept
{
    const float glueChange = glue.process (left, right);
    const float mb = multiband.step();
    if (multiband.target <= 0.0f && mb < 1.0e-7f)
        return glueChange;

    const auto leftBands = crossovers[0].process (left);
    const auto rightBands = crossovers[1].process (right);
    float sumLeft = 0.0f, sumRight = 0.0f, deepest = 0.0f;
    for (size_t k = 0; k < bands.size(); ++k)
    {
        float l = leftBands[k], r = rightBands[k];
        deepest = std::min (deepest, bands[k].process (l, r));
        sumLeft += l;
        sumRight += r;
    }
    left += mb * (sumLeft - left);
    right += mb * (sumRight - right);
    return glueChange + mb * (deepest - glueChange);
}

void DynamicsStage::readMeters (MeterSnapshot& snapshot, float scale) const noexcept
{
    const float glueChange = glue.getLastChange();
    const float mb = multiband.current;
    for (size_t k = 0; k < bands.size(); ++k)
        snapshot.dynamicsGainReductionDb[k] = scale * (glueChange + mb * (bands[k].getLastChange() - glueChange));
}

void DynamicsStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    processStageBlock (*this, left, right, numSamples, enable, reduction);
}

} // namespace orvel::mastering
