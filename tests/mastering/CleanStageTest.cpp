/*
 * Plays sines and noise through an engine whose only active module is Clean, then checks the band
 * cuts on the meter, the rendered audio, or both. One helper builds the settings and another feeds
 * a signal through in fixed calls and reads the meter at the end. Each case prepares its own
 * engine, so no level history carries over from one to the next.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"
#include "mastering/stages/CleanStage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

namespace orvel::mastering::cleanStageTest
{
namespace
{
using namespace orvel::mastering::test;

MasteringState cleanWith (float amount, float maxCut)
{
    auto s = onlyModule (moduleClean);
    s.clean.amount = amount;
    s.clean.maxCut = maxCut;
    return s;
}

/** Renders in 480-sample calls and returns the Clean cuts the meter showed after the last call. */
std::array<float, 8> cutsAfter (MasteringChainEngine& engine, Stereo& signal)
{
    // Only whole 480-sample calls run, so up to 479 trailing samples stay unprocessed; 0.3 s at 48
    // kHz makes exactly 30 calls. The signal is overwritten with the delayed output, so a caller
    // that still needs the input must copy it first.
    for (size_t start = 0; start + 480 <= signal.size(); start += 480)
    {
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        engine.process (channels, 2, 480);
    }
    return engine.getMeterSnapshot().cleanCutDb;
}

/** Pink noise (a sum of octave-spaced one-pole filtered noises) at about -20 dBFS. */
Stereo pinkNoise (double rate, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    std::array<float, 12> states {};
    Stereo s ((size_t) (rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
    {
        float sum = 0.0f;
        for (size_t k = 0; k < states.size(); ++k)
        {
            // Decay of a one-pole filter with its corner at 20 * 2^k Hz. At 48 kHz, k = 0 gives
            // about 0.997 and k = 11 about 0.005; the exponential keeps c between 0 and 1 even for
            // corners above half the rate.
            const float c = std::exp (-2.0f * (float) M_PI * 20.0f * std::pow (2.0f, (float) k) / (float) rate);
            states[k] = c * states[k] + (1.0f - c) * gauss (rng) * std::sqrt (std::pow (2.0f, (float) k));
            sum += states[k];
        }
        s.left[i] = s.right[i] = 0.002f * sum;
    }
    return s;
}

TEST (CleanStage, BandCentresSpreadLogarithmicallyOverTheRange)
{
    // Neighbouring centres keep a constant ratio: centre i is 200 * 60^(i / 7), since 12000 / 200
    // = 60. For band 3 that is 200 * 5.78 = 1156 Hz.
    const float expected[] = { 200.0f, 359.0f, 644.0f, 1156.0f, 2076.0f, 3725.0f, 6686.0f, 12000.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (CleanStage::bandFrequency (200.0f, 12000.0f, i), expected[i], 1.0f) << "band " << i;
}

TEST (CleanStage, ASineAtEachCentreIsCutByTheMaximumOnItsBandOnly)
{
    const double rate = 48000.0;
    constexpr float amplitude = 0.25f;
    for (int band = 0; band < 8; ++band)
    {
        SCOPED_TRACE ("band " + std::to_string (band));
        const double f = CleanStage::bandFrequency (200.0f, 12000.0f, band);
        const auto settings = cleanWith (1.0f, 3.0f);

        // The meter 0.3 s after the tone starts.
        MasteringChainEngine engine;
        engine.prepare (specFor (rate, 0), settings);
        auto first = tone (rate, f, 0.3, amplitude);
        const auto cuts = cutsAfter (engine, first);
        for (int i = 0; i < 8; ++i)
        {
            if (i == band)
                EXPECT_NEAR (cuts[(size_t) i], -3.0f, 0.1f);
            else
                EXPECT_EQ (cuts[(size_t) i], 0.0f) << "band " << i;
        }

        // The rendered tone from 0.3 s on.
        const auto out = renderAligned (settings, rate, tone (rate, f, 0.6, amplitude));
        // Dividing by the input amplitude turns the level into a gain, and starting at 0.3 s
        // leaves out the time in which the cut builds up.
        const double gain = dbOf (toneAmplitude (out.left, f, rate, (size_t) (0.3 * rate), (size_t) (0.6 * rate)) / amplitude);
        EXPECT_NEAR (gain, -3.0, 0.1);
        const double right = dbOf (toneAmplitude (out.right, f, rate, (size_t) (0.3 * rate), (size_t) (0.6 * rate)) / amplitude);
        EXPECT_NEAR (right, -3.0, 0.1);
    }
}

TEST (CleanStage, TheCutFollowsTheAmountAndStopsAtTheMaximum)
{
    // A 1156 Hz tone stands about 11.7 dB over its neighbours: 6.7 dB of prominence.
    const double rate = 48000.0;
    const double f = CleanStage::bandFrequency (200.0f, 12000.0f, 3);
    struct Case
    {
        float amount, maxCut, lowest, highest;
    };
    // The cut is amount times prominence, limited by maxCut: 0.5 * 6.7 = 3.35 dB and 1.0 * 6.7 =
    // 6.7 dB fall inside the first two ranges, and in the third row 6.7 dB is held at 2 dB.
    const Case cases[] = { { 0.5f, 12.0f, -3.6f, -3.0f }, { 1.0f, 12.0f, -7.0f, -6.3f }, { 1.0f, 2.0f, -2.05f, -1.95f } };
    for (const auto& c : cases)
    {
        MasteringChainEngine engine;
        engine.prepare (specFor (rate, 0), cleanWith (c.amount, c.maxCut));
        auto signal = tone (rate, f, 0.5, 0.25f);
        const float cut = cutsAfter (engine, signal)[3];
        EXPECT_GE (cut, c.lowest) << "amount " << c.amount << " max " << c.maxCut;
        EXPECT_LE (cut, c.highest) << "amount " << c.amount << " max " << c.maxCut;
        EXPECT_NEAR (engine.getMeterSnapshot().moduleGainReductionDb[moduleClean], cut, 1.0e-3f);
    }
}

TEST (CleanStage, AmountZeroNeverCutsEvenAResonanceInPinkNoise)
{
    const double rate = 48000.0;
    auto signal = pinkNoise (rate, 1.0, 5);
    const double f = CleanStage::bandFrequency (200.0f, 12000.0f, 3);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const float ring = 0.3f * (float) std::sin (2.0 * M_PI * f * (double) i / rate);
        signal.left[i] += ring;
        signal.right[i] += ring;
    }

    // The same signal at amount 1 is cut: the fixture has something to cut.
    MasteringChainEngine cutting;
    cutting.prepare (specFor (rate, 0), cleanWith (1.0f, 12.0f));
    auto copy = signal;
    EXPECT_LT (cutsAfter (cutting, copy)[3], -1.0f);

    // Amount 0: no band ever cuts, and the output is the input, delayed.
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), cleanWith (0.0f, 12.0f));
    const int latency = engine.getLatencySamples();
    auto out = signal;
    for (size_t start = 0; start + 480 <= out.size(); start += 480)
    {
        float* channels[2] = { out.left.data() + start, out.right.data() + start };
        engine.process (channels, 2, 480);
        for (const float cut : engine.getMeterSnapshot().cleanCutDb)
            ASSERT_EQ (cut, 0.0f) << "at " << start;
    }
    // Nothing of the input has come out before the latency has passed, so the comparison starts
    // there. Equality is exact: even a filter with a negligible gain change would fail.
    for (size_t i = (size_t) latency; i < out.size(); ++i)
        ASSERT_EQ (out.left[i], signal.left[i - (size_t) latency]) << i;
}

TEST (CleanStage, BandsAboveTheDesignLimitAreClampedAndStayFinite)
{
    // 16000..20000 Hz at 32 kHz: every band designs at 14400 Hz, so none stands out.
    const double rate = 32000.0;
    auto settings = cleanWith (1.0f, 12.0f);
    settings.clean.lowHz = 16000.0f;
    settings.clean.highHz = 20000.0f;
    // The next check shows that sanitize keeps 16000 Hz, so the limit of 0.45 * 32000 = 14400 Hz
    // has to be applied later, where the bands are designed.
    settings = sanitize (settings);
    ASSERT_EQ (settings.clean.lowHz, 16000.0f);
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), settings);
    auto signal = tone (rate, 14400.0, 0.5, 0.5f);
    const auto cuts = cutsAfter (engine, signal);
    for (const float cut : cuts)
        EXPECT_EQ (cut, 0.0f);
    for (const float v : signal.left)
        ASSERT_TRUE (std::isfinite (v));
    // Silence would pass the checks above, so the tone must also still be there.
    EXPECT_GT (samplePeak (signal.left, signal.size() / 2), 0.4);
}

} // namespace
} // namespace orvel::mastering::cleanStageTest
