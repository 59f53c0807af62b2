#pragma once

#include "mastering/MasteringState.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/stages/Biquad.h"

#include <array>

namespace orvel::mastering
{

/** A stereo-linked feed-forward compressor of the Dynamics module: a power envelope of the louder
    channel (optionally high-passed first), a soft knee, a reduction range limit and smoothed makeup
    gain. The glue compressor detects through a high-pass; the band compressors (detector frequency
    0) detect their band unfiltered. */
class BandCompressor
{
public:
    /** Sets the makeup smoother's 10 ms time constant. */
    void prepare (double sampleRate) noexcept;

    /** Takes a band's settings. Time constants are recomputed on a first application or when any
        parameter changed; the detector high-pass (10 Hz .. 0.45 x rate) when its frequency changed.
        A first application also sets the makeup gain at once. */
    void setParameters (const DynamicsBand& band, bool firstApplication, double sampleRate, float detectorFrequency) noexcept;

    /** Zeroes the detector states, the envelope and the last change; the makeup jumps to its target. */
    void reset() noexcept;

    /** Compresses a stereo sample in place; returns the gain change in dB (0 or negative). */
    float process (float& left, float& right) noexcept;

    /** The longest run processBlock() takes at once. */
    static constexpr int maximumRun = 64;

    /** Compresses n <= maximumRun stereo samples in place and writes each one's gain change in dB,
        as n calls of process() would. */
    void processBlock (float* left, float* right, int n, float* changes) noexcept;

    /** Four compressors over their own signals (compressor k on lefts[k] and rights[k]), exactly
        as each one's processBlock(): the power envelopes of compressors without a detector filter
        run side by side, one vector lane each. */
    static void processFour (std::array<BandCompressor, 4>& compressors, float* const* lefts, float* const* rights, int n,
                             float* const* changes) noexcept;

    /** The gain change of the last sample, for metering. */
    float getLastChange() const noexcept { return lastChange; }

    /** The static gain change in dB for a detector level in dB (knee and range applied). */
    static float gainChangeDb (const DynamicsBand& band, float levelDb) noexcept;

private:
    /** The static curve and makeup of n envelope values applied to the samples. */
    void applyGains (const float* envelopes, float* left, float* right, int n, float* changes) noexcept;
    void applyGainsWide (const float* envelopes, float* left, float* right, int n, float* changes) noexcept;
    template <typename FloatVector>
    void applyGainsOf (const float* envelopes, float* left, float* right, int n, float* changes) noexcept;

    DynamicsBand parameters;
    float detectorHz = 0.0f;
    std::array<Biquad, 2> detectors {};
    float attack = 0.0f, release = 0.0f;
    float envelope = 0.0f;
    float lastChange = 0.0f;
    ParameterSmoother makeup { 1.0f, 1.0f, 1.0f };
};

} // namespace orvel::mastering
