/*
 * Drives sines through an engine whose only active module is Color and measures what saturation,
 * clip and bypass do to level, shape and timing. The renders append silence to flush the latency,
 * and the measurements skip the first part of the tone so that its onset does not count. The last
 * test instead switches the module off between two process calls and compares the settled output
 * with the delayed input.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvel::mastering::colorStageTest
{
namespace
{
using namespace orvel::mastering::test;

MasteringState colorWith (float drive, float mix, bool clip, float clipDrive)
{
    auto s = onlyModule (moduleColor);
    // The aggregate takes clipDrive before clip, the reverse of this function's parameter order.
    s.color = { drive, mix, clipDrive, clip };
    return s;
}

/** Amplitude and phase (radians) of the tone at a known frequency, by a least-squares fit. */
struct ToneFit
{
    double amplitude, phase;
};

// Fits a * sin(w) + b * cos(w) over [from, to) by solving the two normal equations. A tone A *
// sin(w + p) has a = A * cos(p) and b = A * sin(p), so hypot returns A and atan2 returns p. The
// angle counts from index 0, not from `from`, so fits of two renders compare directly. The window
// must be long enough to keep det away from zero.
ToneFit fitTone (const std::vector<float>& x, double frequency, double rate, size_t from, size_t to)
{
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * M_PI * frequency * (double) i / rate;
        const double s = std::sin (w), c = std::cos (w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return { std::hypot (a, b), std::atan2 (b, a) };
}

TEST (ColorStage, MixZeroWithoutClipPassesASineUnchangedAtZeroLag)
{
    for (const int quality : { 0, 1 })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, quality " + std::to_string (quality));
            const auto in = tone (rate, 1000.0, 0.3, 0.5f);
            auto on = colorWith (12.0f, 0.0f, false, 6.0f);
            on.quality = quality;
            auto off = on;
            // The reference goes through the same engine with the module disabled, so the chain's
            // own delay is in both renders and cancels out of the comparison.
            off.enabled[moduleColor] = false;

            auto renderWith = [&] (const MasteringState& s)
            {
                MasteringChainEngine engine;
                engine.prepare (specFor (rate, quality), s);
                return render (engine, withSilence (in, 4096), 512);
            };
            const auto a = renderWith (on);
            const auto b = renderWith (off);
            const auto from = (size_t) (0.1 * rate), to = (size_t) (0.3 * rate);
            const auto fa = fitTone (a.left, 1000.0, rate, from, to);
            const auto fb = fitTone (b.left, 1000.0, rate, from, to);
            EXPECT_NEAR (dbOf (fa.amplitude / fb.amplitude), 0.0, 0.01);
            // Converts the phase difference to samples: at 48 kHz a 1 kHz tone advances 0.131
            // radians per sample, so the limit of 0.01 samples is about 0.0013 radians.
            const double lagSamples = (fa.phase - fb.phase) / (2.0 * M_PI * 1000.0 / rate);
            EXPECT_NEAR (lagSamples, 0.0, 0.01);
        }
}

TEST (ColorStage, FullDriveAndMixTurnAFullScaleSineIntoANearSquareAtMinus24dB)
{
    const double rate = 48000.0;
    for (const int quality : { 0, 1 })
    {
        auto settings = colorWith (24.0f, 1.0f, false, 0.0f);
        settings.quality = quality;
        MasteringChainEngine engine;
        engine.prepare (specFor (rate, quality), settings);
        const auto out = render (engine, withSilence (tone (rate, 100.0, 0.5, 1.0f), 4096), 512);
        const auto from = (size_t) (0.2 * rate), to = (size_t) (0.5 * rate);
        std::vector<float> magnitudes;
        for (size_t i = from; i < to; ++i)
            magnitudes.push_back (std::abs (out.left[i]));
        std::sort (magnitudes.begin(), magnitudes.end());
        // The level of the flat tops (the median magnitude) and the share of samples near it.
        const double level = magnitudes[magnitudes.size() / 2];
        // The tops must sit as far below full scale as the drive is high: 24 dB down is a level of
        // about 0.063. The median finds them because a near-square wave spends most of its time
        // there, and a few edge samples or overshoots barely move it.
        EXPECT_NEAR (dbOf (level), -24.0, 0.5) << "quality " << quality;
        const auto nearTop = std::count_if (magnitudes.begin(), magnitudes.end(), [&] (float m) { return m > 0.9 * level; });
        EXPECT_GT ((double) nearTop / (double) magnitudes.size(), 0.8) << "a sine has 29 % of its samples there";
        EXPECT_LT (dbOf (magnitudes.back()), -24.0 + 1.5) << "no ringing far above the tops";
    }
}

TEST (ColorStage, TheClipHoldsPeaksAtMinusItsDrive)
{
    const double rate = 48000.0;
    for (const float clipDrive : { 6.0f, 12.0f })
    {
        MasteringChainEngine engine;
        engine.prepare (specFor (rate, 0), colorWith (0.0f, 0.0f, true, clipDrive));
        const auto out = render (engine, withSilence (tone (rate, 100.0, 0.5, 1.0f), 4096), 512);
        // samplePeak takes a start but no end, so the window is copied out to stop at 0.5 s.
        // Expected peaks are about 0.50 for 6 dB and 0.25 for 12 dB.
        const double peak = samplePeak (std::vector<float> (out.left.begin() + (long) (0.2 * rate), out.left.begin() + (long) (0.5 * rate)));
        EXPECT_NEAR (dbOf (peak), -clipDrive, 0.5) << clipDrive;
    }
    // The clip switched off passes the full-scale sine.
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), colorWith (0.0f, 0.0f, false, 6.0f));
    const auto out = render (engine, withSilence (tone (rate, 100.0, 0.5, 1.0f), 4096), 512);
    EXPECT_NEAR (dbOf (samplePeak (out.left, (size_t) (0.2 * rate))), 0.0, 0.1);
}

TEST (ColorStage, SwitchedOffItSettlesIntoAnExactDelayOfItsInput)
{
    const double rate = 48000.0;
    MasteringChainEngine engine;
    const auto on = colorWith (18.0f, 1.0f, true, 6.0f);
    engine.prepare (specFor (rate, 0), on);
    const int latency = engine.getLatencySamples();
    const auto in = tone (rate, 220.0, 0.6, 0.8f);
    auto out = in;
    // Each call processes a full 480 samples, so the length must be a multiple of 480; 0.6 s at 48
    // kHz is 60 calls. The switch at 4800 also has to fall on a call boundary to be reached.
    for (size_t start = 0; start < out.size(); start += 480)
    {
        if (start == 4800)
        {
            auto off = on;
            off.enabled[moduleColor] = false;
            engine.setState (off);
        }
        float* channels[2] = { out.left.data() + start, out.right.data() + start };
        engine.process (channels, 2, 480);
    }
    EXPECT_NE (out.left[4800], in.left[4800 - (size_t) latency]) << "saturated while on";
    EXPECT_EQ (engine.getLatencySamples(), latency);
    // 200 ms after the switch the enable fade has died away.
    for (size_t i = 4800 + (size_t) (0.2 * rate); i < out.size(); ++i)
        ASSERT_EQ (out.left[i], in.left[i - (size_t) latency]) << i;
}

} // namespace
} // namespace orvel::mastering::colorStageTest
