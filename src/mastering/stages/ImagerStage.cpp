/*
 * Changes stereo width separately in four frequency bands. Each channel passes through its own
 * crossover, widenBands() scales the side signal of every band by a smoothed width and sums the
 * bands, and the result is blended with the input. prepare() must precede applySettings(), which
 * tunes the crossovers at the stored rate.
 */
#include "mastering/stages/ImagerStage.h"

#include <algorithm>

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
    // Retunes only on a real change; the first flag is passed on to the crossovers.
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
    widenBands (left, right, leftBands.data(), rightBands.data(), 1);
    return 0.0f;
}

void ImagerStage::widenBands (float& left, float& right, const float* leftBands, const float* rightBands, int stride) noexcept
{
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (size_t k = 0; k < 4; ++k)
    {
        // Steps each smoother, so call this exactly once per sample.
        const float w = widths[k]->step();
        const float l = leftBands[(size_t) k * (size_t) stride], r = rightBands[(size_t) k * (size_t) stride];
        const float mid = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * w;
        sumLeft += mid + side;
        sumRight += mid - side;
    }
    const float a = active.step();
    left += (sumLeft - left) * a;
    right += (sumRight - right) * a;
}

void ImagerStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    // The crossovers run over runs of samples in one stereo pass; the widths and the crossfades
    // step sample by sample as in processSample.
    constexpr int run = 64;
    float bandLeft[4][run], bandRight[4][run];
    float* const bandsLeft[4] = { bandLeft[0], bandLeft[1], bandLeft[2], bandLeft[3] };
    float* const bandsRight[4] = { bandRight[0], bandRight[1], bandRight[2], bandRight[3] };
    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        CrossfadingCrossover::processStereo (crossovers[0], crossovers[1], l, r, n, bandsLeft, bandsRight);
        for (int i = 0; i < n; ++i)
        {
            // Works on copies because the blend below still needs the dry samples.
            float processedLeft = l[i], processedRight = r[i];
            widenBands (processedLeft, processedRight, &bandLeft[0][i], &bandRight[0][i], run);
            const float e = enable.step();
            l[i] = l[i] + (processedLeft - l[i]) * e;
            r[i] = r[i] + (processedRight - r[i]) * e;
            // Widening reports no gain reduction; this only caps the value at 0.
            reduction = std::min (reduction, e * 0.0f);
        }
    }
}

} // namespace orvel::mastering
