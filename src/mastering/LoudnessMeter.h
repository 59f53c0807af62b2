#pragma once

#include "mastering/MeterSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orvel::mastering
{

/** Loudness and peak meter after ITU-R BS.1770-4 (K-weighting, gated integrated loudness,
    4x true peak) with the loudness range after EBU Tech 3342 and a left/right correlation.
    One thread per instance; process() never allocates. */
class LoudnessMeter
{
public:
    LoudnessMeter();

    /** Sets the format (1 or 2 channels; a non-finite rate counts as 48 kHz, others are clamped to
        8..384 kHz), sizes the 3 s ring and resets. May allocate. */
    void prepare (int numChannels, double sampleRate);

    /** Starts an empty measurement; the format stays. */
    void reset() noexcept;

    /** Measures numSamples frames of the first min(numChannels, prepared channels) channels. */
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Measures a range of a buffer (a negative or too large count means "to the end"), at most
        its first two channels. */
    void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Pushes twelve zero frames through the true-peak interpolators so that the interpolation
        around the last real samples counts; for the end of an offline measurement. */
    void flushTruePeak() noexcept;

    const MeterSnapshot& getSnapshot() const noexcept { return snapshot; }
    bool isPrepared() const noexcept { return prepared; }
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;

        double process (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct Histogram
    {
        static constexpr int numBins = 2000;
        std::array<std::uint64_t, numBins> counts {};
        std::array<double, numBins> energies {};

        void clear() noexcept;
        void add (double loudness, double energy) noexcept;
        static int binFor (double loudness) noexcept;
    };

    static constexpr int truePeakTaps = 12;
    /** The most frames whose true peaks are worked out at once. */
    static constexpr int truePeakRun = 256;

    struct Channel
    {
        Biquad preFilter, highPass;
        // The eleven samples before the run, then the run's samples: every sample's twelve-tap
        // window lies contiguously in front of it.
        std::array<double, truePeakTaps - 1 + truePeakRun> window {};
    };

    void processFrames (const float* const* channels, int channelsToMeasure, int numSamples) noexcept;
    /** The largest true-peak candidate of the run's n samples in a channel's window, then moves the
        last eleven samples to the window's front. */
    double truePeakOfRun (Channel& channel, int n) noexcept;
    void raiseTruePeak (double candidate) noexcept;
    void updateBlock() noexcept;
    void updateIntegrated() noexcept;
    void updateLoudnessRange() noexcept;

    bool prepared = false;
    int numChannels = 2;
    double sampleRate = 48000.0;
    int n400 = 19200, n3s = 144000, hop = 4800;

    std::array<Channel, 2> channelState {};
    std::vector<double> ring;
    int ringIndex = 0;
    double sum400 = 0.0, sum3s = 0.0;
    std::uint64_t samplesMeasured = 0;
    int hopCounter = 0;

    double maxSum400 = -1.0;
    std::uint64_t maxSumCount = 0;

    double samplePeak = 0.0;
    double truePeak = 0.0;

    double leftSquares = 0.0, rightSquares = 0.0, crossProducts = 0.0;

    Histogram momentaryHistogram, shortTermHistogram;

    MeterSnapshot snapshot;
};

} // namespace orvel::mastering
