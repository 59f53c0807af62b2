/*
 * Checks the four-band crossover at two levels. The first tests go through the whole engine, with
 * the Dynamics module set so that it only splits, scales and sums the bands, and look at the
 * flatness of the sum, the band a tone lands in, and the fade when a crossover moves. The later
 * ones drive CrossfadingCrossover directly, sample by sample, against plain CrossoverNetwork
 * references or a second instance. Those cover the fade's exact shape, designs that arrive while a
 * fade is running, and reset.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"
#include "mastering/stages/CrossfadingCrossover.h"
#include "mastering/stages/CrossoverNetwork.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

namespace orvel::mastering::crossoverNetworkTest
{
namespace
{
using namespace orvel::mastering::test;

/** The Dynamics module alone with multiband on and every compressor at ratio 1: each compressor is
    then a plain makeup gain, so the chain's output is the crossover network's band sum with those gains. */
MasteringState bandSumSettings (const std::array<float, 3>& crossovers, const std::array<float, 4>& makeupDb = {})
{
    auto s = onlyModule (moduleDynamics);
    s.multiband = true;
    s.glue.ratio = 1.0f;
    for (size_t k = 0; k < 4; ++k)
    {
        s.dynamicsBands[k].ratio = 1.0f;
        s.dynamicsBands[k].makeup = makeupDb[k];
    }
    s.dynamicsCrossover = crossovers;
    return sanitize (s);
}

TEST (CrossoverNetwork, FourBandSumOfAnImpulseIsFlatForRandomCrossovers)
{
    constexpr int order = 16;
    constexpr size_t length = (size_t) 1 << order;
    std::mt19937 rng (2718);
    // Drawing the logarithm makes each octave from 20 Hz to 20 kHz equally likely; a draw in plain
    // Hz would put half of the crossovers above 10 kHz.
    std::uniform_real_distribution<float> logHz (std::log (20.0f), std::log (20000.0f));

    for (const double rate : { 32000.0, 48000.0, 96000.0 })
    {
        int clampedTriples = 0;
        double worstDb = 0.0;
        for (int trial = 0; trial < 50; ++trial)
        {
            std::array<float, 3> f { std::exp (logHz (rng)), std::exp (logHz (rng)), std::exp (logHz (rng)) };
            sanitizeCrossovers (f, { 100.0f, 1000.0f, 8000.0f });
            // Counts triples whose top crossover lies over 0.45 of the rate, which is 14400 Hz at
            // 32 kHz. At 48 kHz that limit is 21600 Hz, beyond the highest draw, so the count is
            // only checked at 32 kHz.
            if (f[2] > 0.45 * rate)
                ++clampedTriples;

            Stereo impulse (length);
            impulse.left[0] = impulse.right[0] = 0.5f;
            const auto out = renderAligned (bandSumSettings (f), rate, impulse);

            // The JUCE transform works in place and needs room for twice its size, so the upper
            // half of this buffer is workspace.
            std::vector<float> spectrum (2 * length, 0.0f);
            std::copy (out.left.begin(), out.left.end(), spectrum.begin());
            juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());
            // Bin b stands for b * rate / length Hz, so at 48 kHz the scan runs from bin 14, just
            // over 10 Hz, to bin 29491, just under 21600 Hz. An impulse of 0.5 has magnitude 0.5
            // in each bin, and dividing by that makes a flat sum read 0 dB.
            for (size_t bin = (size_t) std::ceil (10.0 * length / rate); bin <= (size_t) (0.45 * length); ++bin)
            {
                const double db = dbOf (spectrum[bin] / 0.5);
                worstDb = std::max (worstDb, std::abs (db));
                ASSERT_LT (std::abs (db), 0.01) << rate << " Hz rate, crossovers " << f[0] << " " << f[1] << " " << f[2]
                                                 << ", bin " << bin;
            }
            // The sum is an allpass, not a copy: the networks really ran.
            EXPECT_GT (samplePeak (out.left, 1), 0.01);
        }
        RecordProperty ("worst dB at " + std::to_string ((int) rate), std::to_string (worstDb));
        if (rate == 32000.0)
        {
            EXPECT_GT (clampedTriples, 0) << "no triple reached above 14400 Hz";
        }
    }
}

/** One band of the network through the chain: the difference of two renders that differ only in
    that band's makeup gain (0 and -24 dB), scaled back. */
double bandLevelDb (const std::array<float, 3>& crossovers, size_t band, double frequency, double rate)
{
    std::array<float, 4> quiet {};
    quiet[band] = -24.0f;
    const auto in = tone (rate, frequency, 0.2, 0.5f);
    const auto loud = renderAligned (bandSumSettings (crossovers), rate, in);
    const auto soft = renderAligned (bandSumSettings (crossovers, quiet), rate, in);
    std::vector<float> difference (loud.size());
    // With all ratios at 1 the bands simply add, so those with equal makeup in both renders cancel
    // here. What remains is the chosen band times 1 - 0.063 = 0.937, which scale divides out; the
    // final 0.5 is the tone's amplitude.
    for (size_t i = 0; i < difference.size(); ++i)
        difference[i] = loud.left[i] - soft.left[i];
    const double scale = 1.0 - std::pow (10.0, -24.0 / 20.0);
    return dbOf (toneAmplitude (difference, frequency, rate, (size_t) (0.1 * rate), (size_t) (0.2 * rate)) / scale / 0.5);
}

TEST (CrossoverNetwork, LowAndHighTonesLandInTheOuterBands)
{
    const double rate = 48000.0;
    const std::array<float, 3> crossovers { 100.0f, 1000.0f, 8000.0f };
    struct Case
    {
        double frequency;
        size_t band;
    };
    for (const auto c : { Case { 50.0, 0 }, Case { 15000.0, 3 } })
    {
        // The level in the tone's own band is the reference for the other three, which must each
        // lie at least 20 dB below it.
        const double own = bandLevelDb (crossovers, c.band, c.frequency, rate);
        EXPECT_GT (own, -1.0) << c.frequency;
        for (size_t other = 0; other < 4; ++other)
        {
            if (other != c.band)
            {
                EXPECT_LT (bandLevelDb (crossovers, other, c.frequency, rate), own - 20.0) << c.frequency << " Hz in band " << other;
            }
        }
    }
}

TEST (CrossoverNetwork, MovingACrossoverFadesLinearlyOver20msWithoutAStep)
{
    const double rate = 48000.0;
    // Makes the move audible: 500 Hz starts in the second band at full level, and once the lowest
    // crossover rises from 100 to 2000 Hz it belongs to the low band, which is 24 dB down. The
    // tone then falls from 0.5 to about 0.03.
    const std::array<float, 4> lowBandDown { -24.0f, 0.0f, 0.0f, 0.0f };
    const auto before = bandSumSettings ({ 100.0f, 1000.0f, 8000.0f }, lowBandDown);
    const auto moved = bandSumSettings ({ 2000.0f, 4000.0f, 8000.0f }, lowBandDown);
    const auto in = tone (rate, 500.0, 0.3, 0.5f);
    const size_t change = 4800;

    // a: never moved; c: designed at the new crossovers from the start; y: moved at `change`.
    const auto a = renderAligned (before, rate, in);
    const auto c = renderAligned (moved, rate, in);
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), before);
    const auto latency = (size_t) engine.getLatencySamples();
    // The extra silence pushes the last input samples out of the chain. Erasing the same number of
    // samples from the front afterwards lines y up with a and c, so that one index means the same
    // moment in all three.
    auto y = withSilence (in, latency);
    for (size_t start = 0; start < y.size(); start += 480)
    {
        if (start == change)
            engine.setState (moved);
        float* channels[2] = { y.left.data() + start, y.right.data() + start };
        engine.process (channels, 2, (int) std::min<size_t> (480, y.size() - start));
    }
    y.left.erase (y.left.begin(), y.left.begin() + (long) latency);

    const size_t fade = 960;
    ASSERT_EQ (fade, (size_t) std::ceil (0.02 * rate));
    for (size_t i = 0; i < change; ++i)
        ASSERT_EQ (y.left[i], a.left[i]) << i;
    EXPECT_NE (y.left[change], a.left[change]);

    // During the fade the output is the old network's plus a linearly growing share of the new one's.
    // The new network starts from the old one's states, so its first milliseconds are left out.
    double worstShare = 0.0;
    // Solves for the new network's share in each sample; at change + 479 it should be 480 / 960 =
    // 0.5. Samples where the two networks differ by 0.2 or less are skipped, because dividing by a
    // small difference would magnify rounding errors. The 96 samples left out at the start are 2
    // ms.
    for (size_t i = change + 96; i < change + fade; ++i)
        if (std::abs (c.left[i] - a.left[i]) > 0.2)
        {
            const double share = (y.left[i] - a.left[i]) / (c.left[i] - a.left[i]);
            worstShare = std::max (worstShare, std::abs (share - (double) (i - change + 1) / fade));
        }
    EXPECT_LT (worstShare, 0.01);
    // After it, the moved network alone.
    for (size_t i = change + fade + 96; i < change + fade + 4800; ++i)
        ASSERT_NEAR (y.left[i], c.left[i], 1.0e-4) << i;

    // No step: the sample-to-sample movement never exceeds what the steady tone itself has.
    double steady = 0.0, fading = 0.0;
    // Starts at sample 1000 so that the onset of the tone does not raise the reference.
    for (size_t i = 1000; i < change; ++i)
        steady = std::max (steady, (double) std::abs (y.left[i] - y.left[i - 1]));
    for (size_t i = change; i < change + fade + 96; ++i)
        fading = std::max (fading, (double) std::abs (y.left[i] - y.left[i - 1]));
    EXPECT_LE (fading, steady * 1.02);
    // The move really changed the sound: the low band took the tone and turned it down.
    EXPECT_LT (toneAmplitude (y.left, 500.0, rate, change + 2 * fade, change + 4 * fade), 0.1);
}

//==============================================================================
std::vector<float> testNoise (size_t n, unsigned seed)
{
    // A fixed seed gives the same samples on each run, so the exact comparisons below are
    // repeatable.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-0.8f, 0.8f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = u (rng);
    return x;
}

TEST (CrossfadingCrossover, FadeIsExactlyLinearBetweenTheOldAndTheCopiedNewNetwork)
{
    const double rate = 48000.0;
    const std::array<float, 3> first { 120.0f, 900.0f, 7000.0f }, second { 300.0f, 2500.0f, 11000.0f };
    const auto x = testNoise (4000, 1);

    CrossfadingCrossover set;
    set.prepare (rate);
    // The starting design is set with true and followed by reset before any sample is processed;
    // changes made while running pass false, which starts a fade or waits for the current one.
    set.setFrequencies (first, rate, true);
    set.reset();
    ASSERT_EQ (set.getFadeLength(), 960);

    // References: the old network and, from the change on, a copy of it that takes the new design.
    CrossoverNetwork old;
    old.design (first, rate);
    CrossoverNetwork next;

    const size_t change = 1000;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == change)
        {
            set.setFrequencies (second, rate, false);
            // The copy must be taken here, before old processes sample 1000, so that both networks
            // enter the fade with the same filter states. takeCoefficients then replaces only the
            // design; a freshly designed network would start from silence and its bands would not
            // match.
            next = old;
            CrossoverNetwork design;
            design.design (second, rate);
            next.takeCoefficients (design);
        }
        const auto got = set.process (x[i]);
        const auto a = old.process (x[i]);
        if (i < change)
        {
            ASSERT_EQ (got, a) << i;
            continue;
        }
        const auto b = next.process (x[i]);
        // The weight is 1 / 960 on the first sample of the change, reaches 1 at sample 1959 and
        // stays there, so from then on the expected bands are those of the new network alone.
        const float w = i - change < 960 ? (float) (i - change + 1) / 960.0f : 1.0f;
        for (size_t k = 0; k < 4; ++k)
            ASSERT_NEAR (got[k], a[k] + (b[k] - a[k]) * w, 1.0e-6f) << "sample " << i << " band " << k;
    }
    EXPECT_FALSE (set.isFading());
}

TEST (CrossfadingCrossover, OnlyTheLatestDesignWaitingDuringAFadeIsKept)
{
    const double rate = 48000.0;
    const std::array<float, 3> start { 100.0f, 1000.0f, 8000.0f }, fadeTo { 200.0f, 2000.0f, 9000.0f },
        skipped { 40.0f, 60.0f, 80.0f }, latest { 500.0f, 3000.0f, 12000.0f };
    const auto x = testNoise (6000, 2);

    CrossfadingCrossover many, direct;
    for (auto* set : { &many, &direct })
    {
        set->prepare (rate);
        set->setFrequencies (start, rate, true);
        set->reset();
    }
    // The fade begun at sample 10 lasts 960 samples, so the designs given at 300 and 600 both
    // arrive while it runs. Only `many` is given the skipped one. If that design were ever used,
    // even for a moment, the two outputs would part and the exact comparison would fail.
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == 10)
        {
            many.setFrequencies (fadeTo, rate, false);
            direct.setFrequencies (fadeTo, rate, false);
        }
        if (i == 300)
            many.setFrequencies (skipped, rate, false);
        if (i == 600)
        {
            many.setFrequencies (latest, rate, false);
            direct.setFrequencies (latest, rate, false);
        }
        if (i == 300 || i == 600)
        {
            EXPECT_TRUE (many.isFading()) << "a new design waits while a fade runs";
            EXPECT_TRUE (many.hasPendingDesign());
        }
        ASSERT_EQ (many.process (x[i]), direct.process (x[i])) << i;
    }
    EXPECT_FALSE (many.isFading());
    EXPECT_FALSE (many.hasPendingDesign());
}

TEST (CrossfadingCrossover, ResetCommitsTheWaitingDesignAndSilencesTheStates)
{
    const double rate = 44100.0;
    const std::array<float, 3> first { 100.0f, 1000.0f, 8000.0f }, second { 250.0f, 2500.0f, 10000.0f };
    const auto x = testNoise (3000, 3);

    CrossfadingCrossover set;
    set.prepare (rate);
    set.setFrequencies (first, rate, true);
    set.reset();
    // Fills the filters with signal first, so that any state surviving the reset would show up
    // against the fresh network.
    for (size_t i = 0; i < 100; ++i)
        set.process (x[i]);
    set.setFrequencies (second, rate, false);
    // Comes straight after the new design, with no sample in between, so the fade has had no
    // chance to run: the output must match the second design from the very first sample.
    set.reset();
    EXPECT_FALSE (set.hasPendingDesign());

    CrossoverNetwork fresh;
    fresh.design (second, rate);
    for (const float v : x)
        ASSERT_EQ (set.process (v), fresh.process (v));
    EXPECT_FALSE (set.isFading());
}

} // namespace
} // namespace orvel::mastering::crossoverNetworkTest
