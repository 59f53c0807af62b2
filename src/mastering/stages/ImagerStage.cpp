#include "mastering/stages/ImagerStage.h"

namespace orvel::mastering
{

void ImagerStage::prepare (double sampleRate, int)
{
    rate = sampleRate;
    for (auto& crossover : crossovers)
        crossover.prepare (sampleRate);
}

void ImagerStage::applySettings (const MasteringState& state, bool first) noexcept
{
    if (first || state.imagerCrossover != crossoverHz)
    {
        for (auto& crossover : crossovers)
            crossover.setFrequencies (state.imagerCrossover, rate, first);
        crossoverHz = state.imagerCrossover;
    }
}

void ImagerStage::reset() noexcept
{
    for (auto& crossover : crossovers)
        crossover.reset();
}

float ImagerStage::processSample (float& left, float& right) noexcept
{
    const auto leftBands = crossovers[0].process (left);
    const auto rightBands = crossovers[1].process (right);
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (size_t k = 0; k < 4; ++k)
    {
        const float w = widths[k]->step();
        const float mid = (leftBands[k] + rightBands[k]) * 0.5f;
        const float side = (leftBands[k] - rightBands[k]) * 0.5f * w;
        sumLeft += mid + side;
        sumRight += mid - side;
    }
    const float a = active.step();
    left += (sumLeft - left) * a;
    right += (sumRight - right) * a;
    return 0.0f;
}

void ImagerStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    processStageBlock (*this, left, right, numSamples, enable, reduction);
}

} // namespace orvel::mastering
