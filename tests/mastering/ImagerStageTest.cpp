/*
 * Checks the stereo imager by rendering mono, side-only and mixed signals with a width for each of
 * its four bands. Width 0 must remove the side, 1 must leave it unchanged and 2 must double it,
 * while the mid passes at its own level. The last test changes the widths during playback and
 * waits for the output to become the delayed input again, sample for sample.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvel::mastering::imagerStageTest
{
namespace
{
using namespace orvel::mastering::test;

MasteringState imagerWith (std::array<float, 4> widths)
{
    auto s = onlyModule (moduleImager);
    s.width = widths;
    return s;
}

Stereo stereoNoise (double rate, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    Stereo s ((size_t) (rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] = u (rng);
        // The right channel shares part of the left and adds noise of its own, so the signal has
        // both a mid and a side for the widths to act on.
        s.right[i] = 0.3f * s.left[i] + u (rng);
    }
    return s;
}

TEST (ImagerStage, WidthsZeroMakeTheOutputMono)
{
    const double rate = 48000.0;
    const auto in = stereoNoise (rate, 0.5, 4);
    const auto out = renderAligned (imagerWith ({ 0.0f, 0.0f, 0.0f, 0.0f }), rate, in);
    double worst = 0.0, level = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        worst = std::max (worst, (double) std::abs (out.left[i] - out.right[i]));
        level = std::max (level, (double) std::abs (out.left[i]));
    }
    // The level check below belongs to this one: silence would also have equal channels.
    EXPECT_LT (worst, 1.0e-6);
    EXPECT_GT (level, 0.1);
}

TEST (ImagerStage, AMonoInputStaysMonoAndFlat)
{
    const double rate = 48000.0;
    // The widths differ from band to band, but a mono tone has no side to scale. A level change
    // could therefore only come from splitting the bands and adding them up again.
    const auto settings = imagerWith ({ 0.0f, 0.5f, 1.5f, 2.0f });
    for (const double f : logSpaced (30.0, 18000.0, 14))
    {
        const auto out = renderAligned (settings, rate, tone (rate, f, 0.3, 0.25f));
        const auto from = (size_t) (0.1 * rate);
        EXPECT_NEAR (dbOf (toneAmplitude (out.left, f, rate, from, out.size()) / 0.25), 0.0, 0.01) << f << " Hz";
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, (double) std::abs (out.left[i] - out.right[i]));
        EXPECT_LT (worst, 1.0e-6) << f << " Hz";
    }
}

TEST (ImagerStage, WidthTwoOnOneBandDoublesTheSideAtItsCentreOnly)
{
    // Default crossovers 200, 1500 and 8000 Hz; a centre for each band.
    const double rate = 48000.0;
    // The inner centres are geometric means, about 548 and 3464 Hz, which lie equally far from
    // both crossovers on a logarithmic scale.
    const double centres[] = { 60.0, std::sqrt (200.0 * 1500.0), std::sqrt (1500.0 * 8000.0), 16000.0 };
    for (size_t band = 0; band < 4; ++band)
    {
        std::array<float, 4> widths { 1.0f, 1.0f, 1.0f, 1.0f };
        widths[band] = 2.0f;
        const auto settings = imagerWith (widths);
        for (size_t other = 0; other < 4; ++other)
        {
            const double f = centres[other];
            const auto out = renderAligned (settings, rate, tone (rate, f, 0.4, 0.2f, true));
            const auto from = (size_t) (0.15 * rate);
            const double gain = dbOf (toneAmplitude (out.left, f, rate, from, out.size()) / 0.2);
            // Doubling is 20 * log10(2) = 6.02 dB. The tolerances leave room for neighbouring
            // bands that overlap at the measured frequency.
            if (other == band)
                EXPECT_NEAR (gain, 6.0, 0.5) << "band " << band << " at " << f << " Hz";
            else
                EXPECT_NEAR (gain, 0.0, 1.0) << "band " << band << " at " << f << " Hz";
            // A side signal stays a side signal.
            EXPECT_NEAR (toneAmplitude (out.left, f, rate, from, out.size()), toneAmplitude (out.right, f, rate, from, out.size()), 1.0e-4);
        }
    }
}

TEST (ImagerStage, AllWidthsBackAtOneFadeItOutToTheExactDelayedInput)
{
    const double rate = 48000.0;
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0, 480), imagerWith ({ 0.0f, 2.0f, 0.5f, 1.5f }));
    const int latency = engine.getLatencySamples();
    const auto in = stereoNoise (rate, 0.6, 9);
    auto out = in;
    const size_t change = 9600;
    // The 28800 samples make exactly 60 blocks of 480, so every call gets a full block. Processing
    // overwrites `out`, while `in` stays as the reference.
    for (size_t start = 0; start < out.size(); start += 480)
    {
        if (start == change)
            engine.setState (imagerWith ({ 1.0f, 1.0f, 1.0f, 1.0f }));
        float* channels[2] = { out.left.data() + start, out.right.data() + start };
        engine.process (channels, 2, 480);
    }
    const auto at = change + (size_t) latency;
    EXPECT_GT (std::abs (out.left[at] - in.left[at - (size_t) latency]), 1.0e-4) << "still imaging at the change";
    // From 0.2 s after the change, equality must be exact. That leaves 9600 samples less the
    // latency to compare.
    for (size_t i = at + (size_t) (0.2 * rate); i < out.size(); ++i)
    {
        ASSERT_EQ (out.left[i], in.left[i - (size_t) latency]) << i;
        ASSERT_EQ (out.right[i], in.right[i - (size_t) latency]) << i;
    }
}

} // namespace
} // namespace orvel::mastering::imagerStageTest
