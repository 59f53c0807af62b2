#pragma once

#include "mastering/MasteringModuleStage.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/stages/CrossfadingBiquad.h"

#include <array>

namespace orvel::mastering
{

/** Module 2 of the mastering chain, low-end shaping: a low shelf at 110 Hz ("weight"), then a
    transient-dependent gain of the band below 140 Hz ("punch" on attacks, "sustain" on the steady
    part) and soft saturation of that band ("harmonics").

    The band is split from the shelved signal by a complementary fourth-order Linkwitz-Riley pair at
    140 Hz, and the shaped output is high band + G x low band (+ harmonics). Both bands carry the same
    phase, so a gain above 1 lifts the low end at every frequency without the cancellations that adding
    (G - 1) x low band to the unsplit signal would give. The pair sums to an allpass, not to the input,
    so the shaping is faded in by its own 10 ms smoother only while punch, sustain or harmonics is not
    0: neutral shaping leaves the shelved signal untouched.

    The envelopes follow the peak of the low band held over the last 25 to 50 ms (at least one period
    of the rectified band down to 20 Hz), not its rectified waveform: the 8 ms envelope would
    otherwise ripple at twice the frequency of a steady bass tone, read part of every cycle as an
    attack and modulate the gain within each cycle. A steady tone thus gets the full sustain gain,
    while a new note still lifts the held peak at once. */
class BassStage final : public MasteringModuleStage
{
public:
    void prepare (double sampleRate, int maximumBlockSize) override;
    void applySettings (const MasteringState& state, bool firstApplication) noexcept override;
    void reset() noexcept override;
    float processSample (float& left, float& right) noexcept override;
    void processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept override;
    void readMeters (MeterSnapshot& snapshot, float scale) const noexcept override;

private:
    static constexpr int steadyRun = 64;
    /** Moves the held peak and the fast and slow envelopes on by a sample of the low band; returns
        how much of it is attack (0 steady, 1 a sharp rise). */
    float followLowBand (float lowLeft, float lowRight) noexcept;
    /** Up to steadyRun samples while nothing ramps, each crossfaded with its input by e. */
    void processSteadyRun (float* left, float* right, int n, float e) noexcept;

    double rate = 48000.0;
    float weightDb = 0.0f;
    std::array<CrossfadingBiquad, 2> shelves;
    std::array<std::array<Biquad, 2>, 2> lowPasses, highPasses; // [channel][section]
    float fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    float fast = 0.0f, slow = 0.0f;
    int peakHoldLength = 1, peakHoldCount = 0;
    float peakHoldCurrent = 0.0f, peakHoldPrevious = 0.0f;
    ParameterSmoother punch, sustain, harmonics, shaping;
};

} // namespace orvel::mastering
