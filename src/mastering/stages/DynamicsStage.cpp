/*
 * Compresses a stereo signal with one full-band glue compressor, then fades towards a four-band
 * compressor fed by the glue result. processBlock() cuts the block into runs, keeps a dry copy of
 * each, calls processRun() and applies the enable fade; processSample() uses the same path with a
 * run of one and no such fade. The multiband smoother sets the blend for audio, reported gain
 * change and meters alike.
 */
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

    // Unchanged frequencies are not sent again, because each later call would leave a design
    // pending and start another fade.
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
    float change = 0.0f;
    processRun (&left, &right, 1, &change);
    return change;
}

// n may not exceed maximumRun, the size of the local arrays.
void DynamicsStage::processRun (float* left, float* right, int n, float* changes) noexcept
{
    constexpr int run = BandCompressor::maximumRun;
    float glueChanges[run], weights[run];
    glue.processBlock (left, right, n, glueChanges);

    // The multiband smoother decays monotonically once its target is off, so the samples that need
    // the bands are a leading part of the run.
    int banded = 0;
    // The smoother steps for all n samples even when the bands are skipped. With the target at 0
    // and weights 0.5, 0.1 and 1e-8, banded ends at 2.
    for (int i = 0; i < n; ++i)
    {
        weights[i] = multiband.step();
        if (! (multiband.target <= 0.0f && weights[i] < 1.0e-7f))
            banded = i + 1;
    }
    std::copy_n (glueChanges, n, changes);
    if (banded == 0)
        return;

    float bandLeft[numDynamicsBands][run], bandRight[numDynamicsBands][run], bandChanges[numDynamicsBands][run];
    // These lists name four bands, matching what the crossover delivers, so numDynamicsBands has
    // to stay four.
    float* const bandsLeft[numDynamicsBands] = { bandLeft[0], bandLeft[1], bandLeft[2], bandLeft[3] };
    float* const bandsRight[numDynamicsBands] = { bandRight[0], bandRight[1], bandRight[2], bandRight[3] };
    CrossfadingCrossover::processStereo (crossovers[0], crossovers[1], left, right, banded, bandsLeft, bandsRight);
    float* const changesOfBands[numDynamicsBands] = { bandChanges[0], bandChanges[1], bandChanges[2], bandChanges[3] };
    BandCompressor::processFour (bands, bandsLeft, bandsRight, banded, changesOfBands);

    for (int i = 0; i < banded; ++i)
    {
        // Starting from 0 means only negative changes count: -3, 1, -5 and 0 give -5.
        float sumLeft = 0.0f, sumRight = 0.0f, deepest = 0.0f;
        for (size_t k = 0; k < numDynamicsBands; ++k)
        {
            deepest = std::min (deepest, bandChanges[k][i]);
            sumLeft += bandLeft[k][i];
            sumRight += bandRight[k][i];
        }
        const float mb = weights[i];
        left[i] += mb * (sumLeft - left[i]);
        right[i] += mb * (sumRight - right[i]);
        // With a glue change of -2, a deepest band change of -6 and a weight of 0.5, the reported
        // change is -4.
        changes[i] = glueChanges[i] + mb * (deepest - glueChanges[i]);
    }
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
    constexpr int run = BandCompressor::maximumRun;
    for (int start = 0; start < numSamples; start += run)
    {
        // The last run takes the remainder: 2 * run + 5 samples are processed as run, run and 5.
        const int n = std::min (run, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        float dryLeft[run], dryRight[run], changes[run];
        // The copy has to come before processRun(), which overwrites l and r.
        std::copy_n (l, n, dryLeft);
        std::copy_n (r, n, dryRight);
        processRun (l, r, n, changes);
        for (int i = 0; i < n; ++i)
        {
            const float e = enable.step();
            l[i] = dryLeft[i] + (l[i] - dryLeft[i]) * e;
            r[i] = dryRight[i] + (r[i] - dryRight[i]) * e;
            // The caller's value is only ever lowered, and the change is scaled by the fade: -4 at
            // e = 0.5 counts as -2.
            reduction = std::min (reduction, e * changes[i]);
        }
    }
}

} // namespace orvel::mastering
