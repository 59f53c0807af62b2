/*
 * Checks the half-band oversampler against JUCE's own and then on its own terms. The comparison
 * feeds identical blocks to both, clips the oversampled samples alike and tracks the largest
 * differences on the way up and on the way down. The other tests cover what a reset must forget
 * and whether the reported latency is the real delay. Preparing comes first, and every block goes
 * up and then down with the same audio block.
 */
#include "mastering/dsp/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orvel::mastering::halfBandOversamplerTest
{
namespace
{
/** Runs a two-channel signal through the framework's oversampler and ours with the same block sizes,
    applying the same non-linearity in the oversampled domain, and returns the largest difference of
    the oversampled and of the downsampled samples. */
struct Comparison
{
    float oversampled = 0.0f, output = 0.0f;
    // Peak of our own output; two silent outputs would also differ by zero, so the caller needs
    // this to know that sound came through.
    float outputPeak = 0.0f;
};

Comparison compareWithFramework (int numStages, const std::vector<int>& blockSizes, int maximumBlock, int rounds)
{
    // The stage count is an exponent: 3 stages mean a factor of 1 << 3 = 8. The last argument asks
    // JUCE for a whole-sample latency, which is what the latency checks below rely on.
    juce::dsp::Oversampling<float> reference (2, (size_t) numStages,
                                              juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    reference.initProcessing ((size_t) maximumBlock);
    HalfBandOversampler ours;
    ours.prepare (2, numStages, maximumBlock);
    EXPECT_EQ (ours.getFactor(), 1 << numStages);
    EXPECT_FLOAT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (ours.getLatencyInSamples(), std::round (ours.getLatencyInSamples()));

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    Comparison result;
    double phase = 0.0;
    for (int round = 0; round < rounds; ++round)
        for (const int n : blockSizes)
        {
            // Both oversamplers write their result back into the block they were given, so each
            // needs its own copy of the input, kept until the outputs are compared.
            std::vector<float> a[2], b[2];
            for (int c = 0; c < 2; ++c)
            {
                a[c].resize ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    // The phase runs on across channels and blocks, and the weights 0.7 and 0.3
                    // keep the input within -1..1.
                    phase += 0.013;
                    a[c][(size_t) i] = 0.7f * (float) std::sin (phase * (c + 1)) + 0.3f * noise (rng);
                }
                b[c] = a[c];
            }
            float* pa[2] = { a[0].data(), a[1].data() };
            float* pb[2] = { b[0].data(), b[1].data() };
            juce::dsp::AudioBlock<float> blockA (pa, 2, (size_t) n), blockB (pb, 2, (size_t) n);

            auto upA = reference.processSamplesUp (blockA);
            auto upB = ours.processSamplesUp (blockB);
            EXPECT_EQ (upA.getNumSamples(), upB.getNumSamples());
            for (size_t c = 0; c < 2; ++c)
                for (size_t j = 0; j < upA.getNumSamples(); ++j)
                {
                    const float x = upA.getSample ((int) c, (int) j), y = upB.getSample ((int) c, (int) j);
                    // The difference is taken before the clipper overwrites the sample in place;
                    // the downsampling then reads those clipped samples.
                    result.oversampled = std::max (result.oversampled, std::abs (x - y));
                    // A clipper in the oversampled domain, as the saturation stages use it.
                    upA.setSample ((int) c, (int) j, std::clamp (x * 1.5f, -1.0f, 1.0f));
                    upB.setSample ((int) c, (int) j, std::clamp (y * 1.5f, -1.0f, 1.0f));
                }
            reference.processSamplesDown (blockA);
            ours.processSamplesDown (blockB);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    result.output = std::max (result.output, std::abs (a[c][(size_t) i] - b[c][(size_t) i]));
                    result.outputPeak = std::max (result.outputPeak, std::abs (b[c][(size_t) i]));
                }
        }
    return result;
}

struct Case
{
    int stages;
    std::vector<int> blocks;
};

TEST (HalfBandOversampler, MatchesTheFrameworkOversamplerWithinRounding)
{
    // The last two rows mix odd and single-sample blocks, up to the prepared maximum of 512, and
    // run eight times over, so filter history has to carry correctly across uneven block borders.
    const Case cases[] = {
        { 1, { 512 } },
        { 2, { 512 } },
        { 3, { 512 } },
        { 2, { 1, 7, 512, 33, 200 } },
        { 3, { 64, 3, 511, 1, 90 } },
    };
    for (const auto& c : cases)
    {
        const auto r = compareWithFramework (c.stages, c.blocks, 512, 8);
        EXPECT_LT (r.oversampled, 2.0e-6f) << c.stages << " stages";
        EXPECT_LT (r.output, 2.0e-6f) << c.stages << " stages";
        EXPECT_GT (r.outputPeak, 0.5f) << "the signal must actually pass";
    }
}

TEST (HalfBandOversampler, ResetClearsEveryHistory)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (2, 3, 128);
    // Loud input of opposite sign fills the filter histories, so that anything left after the
    // reset would show up in the silent block.
    std::vector<float> left (128, 0.9f), right (128, -0.9f);
    float* channels[2] = { left.data(), right.data() };
    juce::dsp::AudioBlock<float> block (channels, 2, 128);
    oversampler.processSamplesUp (block);
    oversampler.processSamplesDown (block);

    oversampler.reset();
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    const auto up = oversampler.processSamplesUp (block);
    for (size_t c = 0; c < 2; ++c)
        for (size_t j = 0; j < up.getNumSamples(); ++j)
            ASSERT_EQ (up.getSample ((int) c, (int) j), 0.0f);
    oversampler.processSamplesDown (block);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (left[(size_t) i] + right[(size_t) i], 0.0f) << i;
}

TEST (HalfBandOversampler, DelaysALowToneByItsWholeLatency)
{
    // A slow sine comes back at unit gain, shifted by exactly the reported latency.
    HalfBandOversampler oversampler;
    oversampler.prepare (1, 3, 256);
    const int latency = (int) oversampler.getLatencyInSamples();
    std::vector<float> in (4096), out (4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (2.0 * M_PI * 0.01 * (double) i);
    for (size_t start = 0; start < in.size(); start += 256)
    {
        std::copy_n (in.begin() + (long) start, 256, out.begin() + (long) start);
        float* channel = out.data() + start;
        juce::dsp::AudioBlock<float> block (&channel, 1, 256);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
    }
    float largestError = 0.0f;
    // The first 1000 samples are skipped: the filters start from silence there, and the index
    // minus the latency must not fall below zero.
    for (size_t i = 1000; i < in.size(); ++i)
        largestError = std::max (largestError, std::abs (out[i] - in[i - (size_t) latency]));
    EXPECT_LT (largestError, 1.0e-3f);
}
} // namespace
} // namespace orvel::mastering::halfBandOversamplerTest
