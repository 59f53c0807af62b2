#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace orvel::mastering
{

/** Oversampling by 2^stages with a cascade of half-band equiripple FIR filters at maximum quality and
    integer latency: the same filter designs, stage layout, latency and fractional latency compensation
    as juce::dsp::Oversampling (filterHalfBandFIREquiripple, maximum quality, integer latency), but
    computed block-wise on contiguous histories with vector operations instead of shifting the filter
    state every sample, which makes it several times faster. Allocation-free after prepare(). */
class HalfBandOversampler
{
public:
    HalfBandOversampler();
    ~HalfBandOversampler();

    /** Builds the stages (1 to 3) for up to `maximumBlockSize` base-rate samples per call. May allocate. */
    void prepare (int numChannels, int numStages, int maximumBlockSize);
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }
    /** Latency in base-rate samples, a whole number (the compensating fractional delay included). */
    float getLatencyInSamples() const noexcept { return latency; }

    /** Upsamples the block; the returned block (factor x its length) stays valid until the next call. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    /** Downsamples the block returned by the last processSamplesUp into `output`. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    class Stage;

    /** The fractional delay after downsampling: a first-order Thiran allpass, as the framework's
        delay line with Thiran interpolation computes it (y[n] = x[n - d - 1] + alpha (x[n - d] -
        y[n - 1])), for every channel in one loop. */
    struct ThiranDelay
    {
        void setDelay (float delayInSamples) noexcept;
        void reset() noexcept;
        void process (juce::dsp::AudioBlock<float>& block) noexcept;
        /** Two channels with a fraction in one loop; wholeDelay is `whole`. */
        template <int wholeDelay>
        void processPair (float* left, float* right, int n) noexcept;

        int whole = 0;      // d, 0 or 1
        float fraction = 0.0f, alpha = 0.0f;
        std::array<std::array<float, 3>, 2> inputs {}; // x[n - 1], x[n - 2] per channel (first two used)
        std::array<float, 2> outputs {};               // y[n - 1] per channel
    };

    std::vector<std::unique_ptr<Stage>> stages;
    ThiranDelay delay;
    float fractionalDelay = 0.0f;
    float latency = 0.0f;
    int factor = 1;
    int maximumInput = 0;
};

} // namespace orvel::mastering
