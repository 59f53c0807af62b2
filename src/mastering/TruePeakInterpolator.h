#pragma once

#include <vector>

namespace orvel::mastering
{

/** Polyphase windowed-sinc interpolator that estimates the true peak of a channel: 64 taps in 8
    phases at factor 4, 96 taps in 16 phases at factor 8 (Blackman window, each phase normalised to
    unit gain at DC). The estimate of each call refers to the sample `getDelay()` positions older than
    the newest and the interval after it. Allocation-free after prepare(). */
class TruePeakInterpolator
{
public:
    /** Builds the table for an oversampling factor (8 selects the long table, anything else the short one).
        The sums use AVX2/FMA where the CPU has them unless `allowWideInstructions` is false; both give
        the same estimate within float rounding. */
    void prepare (int oversamplingFactor, bool allowWideInstructions = true);
    void reset() noexcept;

    /** Pushes one sample; returns the largest absolute value of the phase outputs. */
    float push (float x) noexcept;

    int getDelay() const noexcept { return delay; }
    int getNumTaps() const noexcept { return taps; }
    int getNumPhases() const noexcept { return phases; }
    /** Coefficient of a phase and tap (tap k multiplies the sample k positions older than the newest). */
    float getCoefficient (int phase, int tap) const noexcept;

private:
    using Estimator = float (*) (const float* coefficients, const float* newestFirst, int taps) noexcept;
    Estimator estimate = nullptr;

    int taps = 64, phases = 8, delay = 31;
    std::vector<float> table;   // tap-major: table[k * phases + p]
    std::vector<float> history; // 2 x taps, each sample written twice
    int writePosition = 0;
};

} // namespace orvel::mastering
