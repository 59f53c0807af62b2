#pragma once

#include "mastering/stages/LookaheadLimiter.h"
#include "mastering/MasteringState.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/SampleDelayLine.h"
#include "mastering/dsp/HalfBandOversampler.h"
#include "mastering/TruePeakInterpolator.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace orvel::mastering
{

/** The last stage of the mastering chain: drive, an oversampled lookahead limiter on sample peaks at
    the oversampled rate, then a base-rate guard limiter on interpolated true peaks, all relative to
    the ceiling. A dry path delayed by the stage's own latency lets the enable smoother crossfade it
    in and out without changing the latency. Two channels; allocation-free after prepare(). */
class Maximizer
{
public:
    /** The smoothers the chain engine owns and this stage steps. */
    struct Controls
    {
        ParameterSmoother& drive;      // linear
        ParameterSmoother& ceiling;    // linear
        ParameterSmoother& stereoLink; // 0..1
        ParameterSmoother& enable;     // 0..1
    };

    Maximizer();
    ~Maximizer();

    /** Builds the oversampler (factor 4 or 8), the limiters, the interpolators and the delay lines for
        the rate and block size. May allocate. */
    void prepare (double sampleRate, int oversamplingFactor, int maximumBlockSize);

    /** Takes the release time; the limiters' release coefficients are recomputed on a first
        application or when the release changed. */
    void applySettings (const MasteringState& state, bool firstApplication) noexcept;

    void reset() noexcept;

    /** Processes n <= block size samples in place; returns the stage's gain change in dB (0 or
        negative; 0 while disabled). */
    float process (float* left, float* right, int numSamples, Controls controls) noexcept;

    int getLookahead() const noexcept { return lookahead; }
    int getGuard() const noexcept { return guard; }
    int getInterpolatorDelay() const noexcept { return interpolators[0].getDelay(); }
    int getOversamplerLatency() const noexcept { return oversamplerLatency; }
    int getOversamplingFactor() const noexcept { return factor; }
    /** Lookahead + guard + interpolator delay + oversampler latency. */
    int getLatencySamples() const noexcept { return latency; }

    const LookaheadLimiter& getOversampledLimiter (int channel) const noexcept { return oversampledLimiters[(size_t) channel]; }
    const LookaheadLimiter& getGuardLimiter (int channel) const noexcept { return guardLimiters[(size_t) channel]; }

    /** Requested peak relative to the ceiling in the oversampled limiter (-0.1 dB) and the guard (-0.15 dB). */
    static constexpr float oversampledTarget = 0.98855311f;
    static constexpr float guardTarget = 0.9828789f;

private:
    void updateReleaseCoefficients() noexcept;

    double sampleRate = 48000.0;
    int factor = 4;
    int blockSize = 512;
    int lookahead = 144, guard = 48, oversamplerLatency = 0, latency = 0;
    float release = 150.0f;

    std::unique_ptr<HalfBandOversampler> oversampler;
    std::array<LookaheadLimiter, 2> oversampledLimiters, guardLimiters;
    std::array<TruePeakInterpolator, 2> interpolators;
    std::array<SampleDelayLine, 2> dryDelays, oversampledDelays, guardDelays;
    std::array<std::vector<float>, 2> dry;
    std::vector<float> ceilings;
    // Per block: the oversampled limiters' requests and gains, the interpolators' estimates.
    std::array<std::vector<float>, 2> requests, gains, estimates;
};

} // namespace orvel::mastering
