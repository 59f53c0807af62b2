#pragma once

#include <vector>

namespace orvel::mastering
{

/** Polyphase windowed-sinc interpolator that estimates the true peak of a channel: 64 taps in 8
    phases at factor 4, 96 taps in 16 phases at factor 8 (Blackman window, each phase normalised to
    unit gain at DC). The estimate of each sample refers to the sample `getDelay()` positions older
    than it and the interval after that one. Allocation-free after prepare(). */
class TruePeakInterpolator
{
public:
    /** Builds the table for an oversampling factor (8 selects the long table, anything else the short
        one) and sizes the history for blocks of up to `maximumBlockSize` samples. The sums use
        AVX2/FMA where the CPU has them unless `allowWideInstructions` is false; both give the same
        estimate within float rounding. */
    void prepare (int oversamplingFactor, bool allowWideInstructions = true, int maximumBlockSize = 1);
    void reset() noexcept;

    /** Pushes one sample; returns the largest absolute value of the phase outputs. */
    float push (float x) noexcept;

    /** Pushes n samples and writes each one's estimate, exactly as n calls of push() would (longer
        runs than the prepared block size go in several steps). */
    void processBlock (const float* input, float* estimates, int n) noexcept;

    int getDelay() const noexcept { return delay; }
    int getNumTaps() const noexcept { return taps; }
    int getNumPhases() const noexcept { return phases; }
    /** Coefficient of a phase and tap (tap k multiplies the sample k positions older than the newest). */
    float getCoefficient (int phase, int tap) const noexcept;

private:
    using BlockEstimator = void (*) (const float* table, const float* newest, float* out, int taps, int phases, int n) noexcept;
    BlockEstimator estimate = nullptr;

    int taps = 64, phases = 8, delay = 31;
    int maximumBlock = 1;
    std::vector<float> table;   // phase-major: table[p * taps + k]
    std::vector<float> history; // the last taps - 1 samples, oldest first, then room for a block
};

} // namespace orvel::mastering
