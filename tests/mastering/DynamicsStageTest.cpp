/*
 * Checks the dynamics module of the mastering chain by rendering known signals and comparing the
 * measured level change, and the engine's own meters, with reductions worked out by hand. Small
 * builders make a compressor band and a chain state around it; each test adjusts that state,
 * prepares an engine, renders and measures. Levels are read late in the render, once the envelopes
 * have settled. The closing tests turn to the multiband path: it must leave no trace when off, and
 * it must fade in and out smoothly when switched.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace orvel::mastering::dynamicsStageTest
{
namespace
{
using namespace orvel::mastering::test;

float fromDb (double db) { return (float) std::pow (10.0, db / 20.0); }

/** +A, -A, +A, ...: a signal whose square is A^2 at every sample, so every detector (high-passed or
    not) settles on exactly A^2. */
Stereo alternating (size_t frames, float amplitude)
{
    Stereo s (frames);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = (i % 2 == 0) ? amplitude : -amplitude;
    return s;
}

MasteringState dynamicsWith (const DynamicsBand& glue)
{
    auto s = onlyModule (moduleDynamics);
    s.glue = glue;
    return s;
}

// Attack and release are short so that the gain has settled well before the measurements at frame
// 12000. Callers that need a held peak override both, as peakCompressor does.
DynamicsBand compressor (float threshold, float ratio, float knee, float range)
{
    DynamicsBand b;
    b.threshold = threshold;
    b.ratio = ratio;
    b.knee = knee;
    b.range = range;
    b.attack = 1.0f;
    b.release = 10.0f;
    return b;
}

struct ReductionCase
{
    const char* name;
    double levelDbfs;
    DynamicsBand glue;
    // Positive means quieter: the tests negate the rendered gain and the meter values before
    // comparing.
    double expectedDb;
};

TEST (DynamicsStage, GlueReductionFollowsRatioKneeAndRange)
{
    const double rate = 48000.0;
    // Above a hard knee the reduction is (level - threshold) * (1 - 1/ratio): 10 dB over at 4:1
    // gives 10 * 0.75 = 7.5. Inside a knee of width W it is (1 - 1/ratio) * (over + W/2)^2 / (2W),
    // so at the threshold with W = 10 it is 0.75 * 25 / 20 = 0.9375. The 20:1 row would reach 30 *
    // 0.95 = 28.5 dB, but its range stops it at 1. In the last row the knee starts at -25, so a
    // level of -30 is left alone.
    const ReductionCase cases[] = {
        { "ratio 1", -6.0, compressor (-40.0f, 1.0f, 0.0f, 36.0f), 0.0 },
        { "hard knee 4:1, 10 dB over", -10.0, compressor (-20.0f, 4.0f, 0.0f, 36.0f), 7.5 },
        { "knee 10 at the threshold", -20.0, compressor (-20.0f, 4.0f, 10.0f, 36.0f), 0.9375 },
        { "range 1 caps 20:1", -10.0, compressor (-40.0f, 20.0f, 0.0f, 1.0f), 1.0 },
        { "below the knee", -30.0, compressor (-20.0f, 4.0f, 10.0f, 36.0f), 0.0 },
    };
    for (const auto& c : cases)
    {
        const float amplitude = fromDb (c.levelDbfs);
        MasteringChainEngine engine;
        engine.prepare (specFor (rate, 0), dynamicsWith (c.glue));
        const auto out = render (engine, alternating (24000, amplitude), 512);
        const auto snapshot = engine.getMeterSnapshot();

        const double rendered = -dbOf (samplePeak (out.left, 12000) / amplitude);
        EXPECT_NEAR (rendered, c.expectedDb, 0.01) << c.name;
        EXPECT_NEAR (-dbOf (samplePeak (out.right, 12000) / amplitude), c.expectedDb, 0.01) << c.name;
        // The single glue reduction must show in all four band meters as well as in the module's
        // total.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (-snapshot.dynamicsGainReductionDb[k], c.expectedDb, 0.01) << c.name << " band " << k;
        EXPECT_NEAR (-snapshot.moduleGainReductionDb[moduleDynamics], c.expectedDb, 0.01) << c.name;
    }
}

TEST (DynamicsStage, OneLoudChannelReducesTheOtherByTheSameAmount)
{
    const double rate = 48000.0;
    const auto glue = compressor (-30.0f, 4.0f, 0.0f, 36.0f); // -10 dBFS: 20 dB over, 15 dB reduction
    for (const bool loudLeft : { true, false })
    {
        auto in = alternating (24000, fromDb (-10.0));
        // At -40 dBFS the sine is under the -30 threshold and would get no reduction by itself, so
        // the 15 dB found on it has to come from the loud channel. Trying both placements catches
        // a detector that listens to one side.
        const auto quiet = sine (rate, 1000.0, 0.5, fromDb (-40.0));
        (loudLeft ? in.right : in.left) = quiet.left;

        const auto out = renderAligned (dynamicsWith (glue), rate, in);
        const auto& loudOut = loudLeft ? out.left : out.right;
        const auto& quietOut = loudLeft ? out.right : out.left;
        EXPECT_NEAR (-dbOf (samplePeak (loudOut, 12000) / fromDb (-10.0)), 15.0, 0.01) << loudLeft;
        EXPECT_NEAR (-dbOf (toneAmplitude (quietOut, 1000.0, rate, 12000, 24000) / fromDb (-40.0)), 15.0, 0.01) << loudLeft;
    }
}

//==============================================================================
/** Reduction reported and rendered for a steady tone through the settings. */
struct ToneReduction
{
    double reportedDb;   // deepest of the four dynamics meters
    double renderedDb;
};

ToneReduction reductionOfTone (const MasteringState& settings, double frequency, float amplitude)
{
    const double rate = 48000.0;
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), settings);
    const auto out = render (engine, tone (rate, frequency, 1.5, amplitude), 512);
    const auto snapshot = engine.getMeterSnapshot();
    const double deepest = *std::min_element (snapshot.dynamicsGainReductionDb.begin(), snapshot.dynamicsGainReductionDb.end());
    // Reads from 0.9 s to 1.5 s, which is 600 whole periods at 1 kHz and 18 at 30 Hz. The latency
    // needs no correction, since the amplitude of a steady tone is the same wherever it is read.
    const double level = toneAmplitude (out.left, frequency, rate, (size_t) (0.9 * rate), out.size());
    return { -deepest, -dbOf (level / amplitude) };
}

DynamicsBand peakCompressor (float threshold)
{
    auto b = compressor (threshold, 4.0f, 0.0f, 36.0f);
    // The fast attack lets the envelope climb to the tone's peak, and the long release keeps it
    // there from one peak to the next, even at 30 Hz.
    b.attack = 0.1f;
    b.release = 2000.0f; // the envelope holds the peak
    return b;
}

TEST (DynamicsStage, GlueDetectorHighPassNeeds17dBMoreLowEndForTheSameReduction)
{
    const float amplitude = fromDb (-6.0);
    auto settings = dynamicsWith (peakCompressor (-50.0f));
    settings.detectorHP = 80.0f;

    // The 1 kHz tone is 44 dB over the threshold and gets 33 dB; the 30 Hz tone reaches the
    // detector about 17 dB weaker, so it is 27 dB over and gets about 20.25. The difference, 12.75
    // / 0.75, gives back the 17 dB. This works only while both tones stay above the threshold and
    // under the range of 36.
    const auto mid = reductionOfTone (settings, 1000.0, amplitude);
    const auto low = reductionOfTone (settings, 30.0, amplitude);
    // Above the threshold each dB of detector level adds (1 - 1/ratio) dB of reduction.
    const double slope = 1.0 - 1.0 / 4.0;
    EXPECT_NEAR ((mid.reportedDb - low.reportedDb) / slope, 17.0, 1.0);
    EXPECT_NEAR ((mid.renderedDb - low.renderedDb) / slope, 17.0, 1.0);
    EXPECT_NEAR (mid.reportedDb, 44.0 * slope, 0.2) << "the pass band reaches the detector at full level";
}

TEST (DynamicsStage, BandCompressorsDetectTheLowEndUnfiltered)
{
    const float amplitude = fromDb (-6.0);
    auto settings = onlyModule (moduleDynamics);
    // Ratio 1 keeps the glue from reducing anything, so the measured reduction comes from the
    // bands.
    settings.glue.ratio = 1.0f;
    settings.detectorHP = 80.0f;
    settings.multiband = true;
    settings.dynamicsCrossover = { 100.0f, 3000.0f, 8000.0f }; // 30 Hz in band 0, 1 kHz inside band 1
    // 8 dB over: a 6 dB reduction, small enough that what the neighbouring bands let through of each
    // tone (about 35 dB down) barely changes the rendered level.
    settings.dynamicsBands.fill (peakCompressor (-14.0f));

    const auto mid = reductionOfTone (settings, 1000.0, amplitude);
    const auto low = reductionOfTone (settings, 30.0, amplitude);
    EXPECT_NEAR (mid.reportedDb, 6.0, 0.2);
    EXPECT_NEAR (low.reportedDb, mid.reportedDb, 0.2);
    EXPECT_NEAR (low.renderedDb, mid.renderedDb, 0.3);

    // The glue with the same settings passes the low tone untouched.
    auto glueOnly = dynamicsWith (peakCompressor (-14.0f));
    // Behind the high pass the 30 Hz tone sits near -6 - 17 = -23 dB, under the -14 threshold,
    // while 1 kHz still arrives 8 dB over.
    glueOnly.detectorHP = 80.0f;
    EXPECT_NEAR (reductionOfTone (glueOnly, 30.0, amplitude).reportedDb, 0.0, 0.01);
    EXPECT_NEAR (reductionOfTone (glueOnly, 1000.0, amplitude).reportedDb, 6.0, 0.2);
}

//==============================================================================
Stereo noise (size_t frames, unsigned seed, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    Stereo s (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        s.left[i] = u (rng);
        s.right[i] = u (rng);
    }
    return s;
}

TEST (DynamicsStage, MultibandOffAtRatioOneIsBitExact)
{
    auto settings = onlyModule (moduleDynamics);
    // The threshold and knee put the noise well into the compression range, so the ratio of 1
    // alone makes the glue neutral.
    settings.glue = compressor (-60.0f, 1.0f, 12.0f, 36.0f);
    settings.multiband = false;
    settings.dynamicsBands.fill (compressor (-60.0f, 20.0f, 0.0f, 36.0f)); // would compress hard if it ran
    const auto in = noise (48000, 17, 0.95f);
    const auto out = renderAligned (settings, 48000.0, in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);

    settings.multiband = true;
    EXPECT_NE (renderAligned (settings, 48000.0, in).left, in.left);
}

/** Renders with multiband switched to `to` at sample `at` (a block boundary), aligned. */
Stereo renderWithMultibandSwitch (MasteringState settings, const Stereo& in, size_t at, bool to)
{
    MasteringChainEngine engine;
    engine.prepare (specFor (48000.0, 0), settings);
    const auto latency = (size_t) engine.getLatencySamples();
    auto y = withSilence (in, latency);
    // Processes in place in blocks of 480. The switch happens only if `at` is a multiple of 480,
    // because otherwise no block starts there; the new state is set before the block that begins
    // at that sample is processed.
    for (size_t start = 0; start < y.size(); start += 480)
    {
        if (start == at)
        {
            settings.multiband = to;
            engine.setState (settings);
        }
        float* channels[2] = { y.left.data() + start, y.right.data() + start };
        engine.process (channels, 2, (int) std::min<size_t> (480, y.size() - start));
    }
    y.left.erase (y.left.begin(), y.left.begin() + (long) latency);
    y.right.erase (y.right.begin(), y.right.begin() + (long) latency);
    return y;
}

TEST (DynamicsStage, SwitchingMultibandCrossfadesWithA10msTimeConstant)
{
    const double rate = 48000.0;
    auto settings = onlyModule (moduleDynamics);
    settings.glue.ratio = 1.0f;
    for (auto& band : settings.dynamicsBands)
    {
        band.ratio = 1.0f;
        band.makeup = -12.0f; // the band path is clearly quieter than the glue path
    }
    const size_t at = 4800;
    // Silence until the switch, so the networks of every render start from the same (zero) state.
    auto in = noise (24000, 4, 0.5f);
    std::fill (in.left.begin(), in.left.begin() + (long) at, 0.0f);
    std::fill (in.right.begin(), in.right.begin() + (long) at, 0.0f);

    auto off = settings, on = settings;
    off.multiband = false;
    on.multiband = true;
    const auto glueOnly = renderAligned (off, rate, in);
    const auto bands = renderAligned (on, rate, in);

    struct Case
    {
        bool to;
        const Stereo& from;
        const Stereo& target;
    };
    for (const auto c : { Case { true, glueOnly, bands }, Case { false, bands, glueOnly } })
    {
        const auto y = renderWithMultibandSwitch (c.to ? off : on, in, at, c.to);
        double worst = 0.0, largestGap = 0.0;
        for (size_t i = at; i < at + 4800; ++i)
        {
            // With n counted from the switch, the share is 1 - exp(-n / 480): about 0.002 on the
            // first sample, 0.632 at n = 480 and 0.99995 at the end of the 4800-sample window.
            const double share = 1.0 - std::exp (-(double) (i - at + 1) / (0.01 * rate));
            const double expected = c.from.left[i] + share * (c.target.left[i] - c.from.left[i]);
            worst = std::max (worst, std::abs (y.left[i] - expected));
            largestGap = std::max (largestGap, (double) std::abs (c.target.left[i] - c.from.left[i]));
        }
        EXPECT_LT (worst, 2.0e-4) << "to " << c.to;
        EXPECT_GT (largestGap, 0.1) << "the two paths must differ for the fade to show";
        for (size_t i = 0; i < at; ++i)
            ASSERT_EQ (y.left[i], c.from.left[i]) << i;
    }
}

} // namespace
} // namespace orvel::mastering::dynamicsStageTest
