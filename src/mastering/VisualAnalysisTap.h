#pragma once

#include "mastering/MasteringVisualSnapshot.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace orvel::mastering
{

/** Carries the mastering chain's input and output from the audio thread to the message thread
    through a lock-free single-producer single-consumer ring, pairing each output sample with the
    input sample the chain made it from (the input is delayed by the chain latency inside the tap).
    All analysis (peak history, spectra, scope) runs in makeSnapshot() on the message thread. */
class VisualAnalysisTap
{
public:
    static constexpr int ringSize = 32768;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;

    VisualAnalysisTap();
    ~VisualAnalysisTap();

    /** Sets the chain latency and the sample rate; only while no block is processed. Allocates. */
    void prepare (int latencySamples, double sampleRate);

    /** Message thread: whether the audio thread feeds the ring. */
    void setEnabled (bool shouldFeed) noexcept { enabled.store (shouldFeed, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }

    /** Audio thread, before the chain processes the block. Channel 0 is left; the right channel is
        channel 1, or channel 0 again when there is only one. */
    void pushInput (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Audio thread, after the chain processed the same block; follows its pushInput with the same
        channels. gainReductionDb is the maximizer's reduction of the block. */
    void pushOutput (const float* const* channels, int numChannels, float gainReductionDb) noexcept;

    /** Message thread: consumes the ready frames and returns the updated display record. */
    MasteringVisualSnapshot makeSnapshot();

private:
    void resetReader (double sampleRate) noexcept;
    void computeSpectrum (const std::array<std::vector<float>, 2>& rings, std::array<float, 128>& spectrum) noexcept;

    // Frame ring.
    juce::AbstractFifo fifo { ringSize };
    std::vector<float> ringInLeft, ringInRight, ringOutLeft, ringOutRight, ringGainReduction;
    std::vector<std::int64_t> ringPosition;
    std::vector<std::uint64_t> ringGeneration;

    // Audio-thread state.
    std::vector<float> delayLeft, delayRight;
    int delayIndex = 0;
    int pendingCount = 0, blockSkip = 0, skipRemaining = 0;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    bool primed = false;
    std::atomic<bool> enabled { false };
    std::atomic<double> publishedSampleRate { 48000.0 };
    std::atomic<std::uint64_t> sequence { 0 };
    std::int64_t streamPosition = 0;

    // Message-thread state.
    std::int64_t lastPosition = 0;
    std::uint64_t lastGeneration = 0;
    bool havePosition = false;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> fftScratch, hann;
    std::array<std::vector<float>, 2> fftInput, fftOutput;
    int fftWrite = 0;
    std::array<float, 256> historyIn {}, historyOut {}, historyGr {};
    int historyWrite = 0;
    int accumulated = 0;
    float inputPeak = 0.0f, outputPeak = 0.0f, minGainReduction = 0.0f;
    std::vector<double> power;
    MasteringVisualSnapshot snapshot;
};

} // namespace orvel::mastering
