/*
 * Checks the EQ module by sending steady tones and noise through a full engine and comparing the
 * result with an independently calculated filter response. A test describes one band, places it in
 * slot 3 of an EQ-only state, renders, and reads the tone's amplitude after the start-up part has
 * passed. Tolerances in dB are used where a band shapes the sound, and exact float equality where
 * it must leave the signal alone or return to an earlier state. The remaining tests follow changes
 * over time: a gain step and the level-dependent cut, the latter also checked on the meters.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>

namespace orvel::mastering::eqStageTest
{
namespace
{
using namespace orvel::mastering::test;

/** The cookbook response, from the analog prototypes through the bilinear transform prewarped at
    f0 (an independent route to the same filters as the cookbook's digital coefficients). */
double cookbookGainDb (const EQBand& band, double designHz, double f, double rate)
{
    // The frequency axis is normalised so that omega is 1 when f equals designHz. Both frequencies
    // must lie below half the rate, where the tangent is still finite and positive.
    const double omega = std::tan (M_PI * f / rate) / std::tan (M_PI * designHz / rate);
    const std::complex<double> s (0.0, omega);
    // Dividing by 40 makes a the square root of the linear gain. At the centre of a bell the
    // response is (a/q) / (1/(a*q)) = a^2, so 12 dB gives a = 1.995 and a^2 = 3.98, which is 12 dB
    // again.
    const double a = std::pow (10.0, band.gain / 40.0);
    const double q = band.q;
    const double shelf = std::sqrt (2.0 * a); // shelf slope 1
    std::complex<double> h;
    switch (band.type)
    {
        case eqHighPass: h = s * s / (s * s + s / q + 1.0); break;
        case eqLowPass: h = 1.0 / (s * s + s / q + 1.0); break;
        // At very low frequencies this tends to a * a, the full gain, and at very high ones to 1.
        // The high shelf mirrors it. Neither shelf uses q here, since the slope is fixed.
        case eqLowShelf: h = a * (s * s + shelf * s + a) / (a * s * s + shelf * s + 1.0); break;
        case eqHighShelf: h = a * (a * s * s + shelf * s + 1.0) / (s * s + shelf * s + a); break;
        default: h = (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0); break;
    }
    return 20.0 * std::log10 (std::abs (h));
}

EQBand bandOf (std::int32_t type, double gainDb, double q, double hz = 1000.0)
{
    EQBand b;
    b.type = type;
    b.gain = (float) gainDb;
    b.q = (float) q;
    b.frequency = (float) hz;
    b.enabled = true;
    return b;
}

/** The EQ module alone with band 3 replaced (the other factory bands are neutral or off). */
MasteringState eqWith (const EQBand& band)
{
    auto s = onlyModule (moduleEQ);
    s.eqBands[3] = band;
    return s;
}

/** The rendered gain in dB of a steady tone through the settings. */
double renderedGainDb (const MasteringState& settings, double rate, double f)
{
    // A 12 dB boost takes this amplitude to about 0.995, still under full scale. The first 0.04 s
    // of the 0.15 s tone are skipped so that the filter's onset does not enter the measurement.
    constexpr float amplitude = 0.25f;
    const auto out = renderAligned (settings, rate, tone (rate, f, 0.15, amplitude));
    const auto from = (size_t) (0.04 * rate);
    return dbOf (toneAmplitude (out.left, f, rate, from, out.size()) / amplitude);
}

std::string describe (const EQBand& b)
{
    // Indexed directly by the band type, so the order must follow the numeric values of the type
    // constants, and a type has to be within 0 to 4.
    static const char* names[] = { "high pass", "low shelf", "bell", "high shelf", "low pass" };
    return std::string (names[b.type]) + " " + std::to_string (b.gain) + " dB q " + std::to_string (b.q) + " at "
           + std::to_string (b.frequency) + " Hz";
}

//==============================================================================
class EQCookbookResponse : public ::testing::TestWithParam<double>
{
};

TEST_P (EQCookbookResponse, RenderedSineGainsMatchTheCookbookAtTwentyFrequencies)
{
    const double rate = GetParam();
    const EQBand bands[] = {
        bandOf (eqHighPass, 0, 0.7),    bandOf (eqHighPass, 0, 4),    bandOf (eqLowPass, 0, 0.7),
        bandOf (eqLowPass, 0, 4),       bandOf (eqBell, 12, 0.5),     bandOf (eqBell, -12, 0.5),
        bandOf (eqBell, 12, 4),         bandOf (eqBell, -12, 4),      bandOf (eqLowShelf, 9, 0.7071f),
        bandOf (eqLowShelf, -9, 0.7071f), bandOf (eqHighShelf, 9, 0.7071f), bandOf (eqHighShelf, -9, 0.7071f),
    };
    for (const auto& band : bands)
    {
        double worst = 0.0;
        for (const double f : logSpaced (20.0, 20000.0, 20))
        {
            // The tolerance stays at 0.05 dB even far down the slopes: the high pass with q 0.7 at
            // 1 kHz is expected near -68 dB at 20 Hz, since the response there falls with omega
            // squared, 0.02^2 = 0.0004.
            const double expected = cookbookGainDb (band, band.frequency, f, rate);
            const double measured = renderedGainDb (eqWith (band), rate, f);
            EXPECT_NEAR (measured, expected, 0.05) << describe (band) << ", " << f << " Hz";
            worst = std::max (worst, std::abs (measured - expected));
        }
        // The table is not trivially flat: every band shapes the response by several dB somewhere.
        double span = 0.0;
        for (const double f : logSpaced (20.0, 20000.0, 20))
            span = std::max (span, std::abs (cookbookGainDb (band, band.frequency, f, rate)));
        EXPECT_GT (span, 3.0) << describe (band);
        RecordProperty (describe (band) + " worst dB", std::to_string (worst));
    }
}

// GoogleTest accepts only letters, digits and underscores in these name suffixes. The cast to int
// gives "rate44100", whereas a double would be printed with a decimal point.
INSTANTIATE_TEST_SUITE_P (Rates, EQCookbookResponse, ::testing::Values (44100.0, 96000.0),
                          [] (const auto& testInfo) { return "rate" + std::to_string ((int) testInfo.param); });

TEST (EQStage, BandAboveTheDesignLimitIsDesignedAtPoint45OfTheRate)
{
    const double rate = 44100.0;
    const auto band = bandOf (eqBell, 12, 2, 20000.0);
    bool distinguishable = false;
    for (const double f : { 16000.0, 18000.0, 19000.0, 19845.0, 20500.0, 21500.0 })
    {
        const double measured = renderedGainDb (eqWith (band), rate, f);
        // 0.45 * 44100 = 19845, so the band asked for at 20000 Hz must measure like one designed
        // at 19845 Hz. The test frequencies lie on both sides of that centre.
        EXPECT_NEAR (measured, cookbookGainDb (band, 19845.0, f, rate), 0.05) << f << " Hz";
        // A design at the asked 20000 Hz would be told apart at some of these frequencies.
        distinguishable |= std::abs (cookbookGainDb (band, 20000.0, f, rate) - measured) > 0.5;
    }
    EXPECT_TRUE (distinguishable);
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

TEST (EQStage, FactoryBandsReturnTheInputBitExactly)
{
    const auto in = noise (48000, 5, 0.9f);
    const auto out = renderAligned (onlyModule (moduleEQ), 48000.0, in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);

    // A band that shapes the sound is not passed through: the check above can tell.
    auto shaped = onlyModule (moduleEQ);
    shaped.eqBands[2].gain = 0.5f;
    EXPECT_NE (renderAligned (shaped, 48000.0, in).left, in.left);
}

struct ChannelModeCase
{
    std::int32_t channel;
    bool treatedIsSide;   // the component the band treats
};

// A band edited and set back crossfades to its settings and then settles: its output is bit-exact
// the output of a band that was never edited (for a neutral band, the input itself).
TEST (EQStage, BandEditedAndSetBackSettlesToTheUneditedOutputBitExactly)
{
    const double rate = 48000.0;
    const auto in = noise ((size_t) (2.0 * rate), 11, 0.5f);
    const EQBand shaping = bandOf (eqBell, 6, 1, 800.0);
    struct Case
    {
        const char* name;
        MasteringState settings;
    };
    const Case cases[] = { { "factory neutral band", onlyModule (moduleEQ) }, { "bell", eqWith (shaping) } };
    for (const auto& c : cases)
    {
        // Two engines start with identical settings and receive the same input; only one of them
        // goes through the edit. Both outputs carry the same latency, so they can be compared
        // without aligning them.
        MasteringChainEngine unedited, edited;
        unedited.prepare (specFor (rate, 0), c.settings);
        edited.prepare (specFor (rate, 0), c.settings);
        auto changed = c.settings;
        changed.eqBands[3].gain += 4.0f;
        changed.eqBands[3].frequency *= 1.5f;

        // 0.1 s of the edit, then the settings back for 1.9 s; the last second must match exactly.
        const auto editFrames = (size_t) (0.1 * rate);
        Stereo head (editFrames), tail (in.size() - editFrames);
        std::copy_n (in.left.begin(), editFrames, head.left.begin());
        std::copy_n (in.right.begin(), editFrames, head.right.begin());
        std::copy (in.left.begin() + (long) editFrames, in.left.end(), tail.left.begin());
        std::copy (in.right.begin() + (long) editFrames, in.right.end(), tail.right.begin());
        const auto expected = render (unedited, in, 512);
        edited.setState (changed);
        const auto during = render (edited, head, 512);
        edited.setState (c.settings);
        const auto after = render (edited, tail, 512);

        // Index 43200 in the tail is sample 48000 of the whole input, because the head took the
        // first 4800. The band therefore has 0.9 s to settle after being set back, and the offset
        // editFrames is added again when indexing the unbroken render.
        const auto from = (size_t) (1.0 * rate) - editFrames;
        const std::vector<float> expectedLeft (expected.left.begin() + (long) (from + editFrames), expected.left.end());
        const std::vector<float> expectedRight (expected.right.begin() + (long) (from + editFrames), expected.right.end());
        EXPECT_EQ (std::vector<float> (after.left.begin() + (long) from, after.left.end()), expectedLeft) << c.name;
        EXPECT_EQ (std::vector<float> (after.right.begin() + (long) from, after.right.end()), expectedRight) << c.name;
        // The edit was heard: the check above compares a band that really changed.
        EXPECT_NE (std::vector<float> (during.left.begin() + 2048, during.left.end()),
                   std::vector<float> (expected.left.begin() + 2048, expected.left.begin() + (long) editFrames))
            << c.name;
    }
}

TEST (EQStage, MidAndSideModesTreatOnlyTheirComponent)
{
    const double rate = 48000.0;
    for (const auto mode : { ChannelModeCase { eqMid, false }, ChannelModeCase { eqSide, true } })
    {
        auto band = bandOf (eqBell, 12, 1);
        band.channel = mode.channel;
        const auto settings = eqWith (band);

        // The treated component follows the cookbook on both channels.
        for (const double f : { 300.0, 1000.0, 2500.0 })
        {
            const auto in = tone (rate, f, 0.15, 0.1f, mode.treatedIsSide);
            const auto out = renderAligned (settings, rate, in);
            const auto from = (size_t) (0.04 * rate);
            const double expected = cookbookGainDb (band, 1000.0, f, rate);
            EXPECT_NEAR (dbOf (toneAmplitude (out.left, f, rate, from, out.size()) / 0.1), expected, 0.05) << f;
            EXPECT_NEAR (dbOf (toneAmplitude (out.right, f, rate, from, out.size()) / 0.1), expected, 0.05) << f;
        }

        // The other component passes bit-exactly.
        auto other = noise (24000, 9, 0.7f);
        // Equal channels have no side and opposite channels have no mid, so this noise contains
        // nothing of the component the band treats.
        for (size_t i = 0; i < other.size(); ++i)
            other.right[i] = mode.treatedIsSide ? other.left[i] : -other.left[i];
        const auto out = renderAligned (settings, rate, other);
        EXPECT_EQ (out.left, other.left) << mode.channel;
        EXPECT_EQ (out.right, other.right) << mode.channel;
    }
}

TEST (EQStage, GainStepMovesTheLevelAtTheCentreWithA20msTimeConstant)
{
    const double rate = 48000.0;
    const double f0 = 1000.0;
    auto band = bandOf (eqBell, -6, 1);
    auto settings = eqWith (band);

    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), settings);
    const auto latency = (size_t) engine.getLatencySamples();

    const size_t step = 9600; // a whole number of periods and of blocks
    // The tone is generated once and then cut at the step, which keeps its phase continuous across
    // the two renders. 9600 samples are 200 periods of 48 and 20 blocks of 480, so the new gain is
    // set exactly on a block boundary.
    auto in = tone (rate, f0, 0.4, 0.5f);
    auto before = in;
    before.left.resize (step);
    before.right.resize (step);
    auto after = in;
    after.left.erase (after.left.begin(), after.left.begin() + (long) step);
    after.right.erase (after.right.begin(), after.right.begin() + (long) step);

    const auto first = render (engine, before, 480);
    settings.eqBands[3].gain = 6.0f;
    engine.setState (settings);
    const auto second = render (engine, after, 480);
    std::vector<float> out = first.left;
    out.insert (out.end(), second.left.begin(), second.left.end());

    const double oldLevel = 0.5 * std::pow (10.0, -6.0 / 20.0);
    const double newLevel = 0.5 * std::pow (10.0, 6.0 / 20.0);
    const size_t period = 48;
    double worst = 0.0;
    // The output is not aligned, so the latency is added to each position. Windows of one period
    // run from 96 samples after the step to 0.12 s, six time constants. The render has 19200
    // samples, so the latency must not exceed 3840 for the last windows to fit.
    for (size_t start = step + latency + 96; start + period < step + latency + (size_t) (0.12 * rate); start += period)
    {
        const double level = toneAmplitude (out, f0, rate, start, start + period);
        // Time is taken at the middle of the window, as the measured amplitude is an average over
        // it. The first window gives (96 + 24) / 48000 = 2.5 ms, where 1 - exp(-0.125) expects
        // about 0.118 of the move.
        const double t = ((double) (start - step - latency) + period / 2.0) / rate;
        const double expected = 1.0 - std::exp (-t / 0.02);
        // The progress is measured in linear amplitude, from about 0.251 to 0.998. In dB the same
        // movement would not follow this exponential.
        const double moved = (level - oldLevel) / (newLevel - oldLevel);
        worst = std::max (worst, std::abs (moved - expected));
    }
    EXPECT_LT (worst, 0.01);
    // Before the step the level is the old one.
    EXPECT_NEAR (toneAmplitude (out, f0, rate, step + latency - 960, step + latency), oldLevel, 1.0e-4);
}

//==============================================================================
struct DynamicCase
{
    double peakDbfs;
    double expectedCutDb;
};

TEST (EQStage, DynamicPartCutsByTheLevelOverTheThreshold)
{
    const double rate = 48000.0, f0 = 1000.0;
    // A static gain of 0 leaves the dynamic part as the sole source of any cut.
    auto band = bandOf (eqBell, 0, 1);
    band.dynamicRange = -6.0f;
    band.threshold = -24.0f;
    band.attack = 0.1f;
    band.release = 2000.0f;
    const auto settings = eqWith (band);

    // The cut grows by half a dB for each dB over the -24 threshold and stops at the range of 6:
    // -18 is 6 over and gives 3, -12.5 gives 5.75, -12 just reaches 6, and -6 would give 9 but is
    // held at 6. The rows at -24.5 and -23.5 bracket the threshold.
    for (const auto c : { DynamicCase { -30, 0 }, DynamicCase { -24.5, 0 }, DynamicCase { -23.5, 0.25 }, DynamicCase { -18, 3 },
                          DynamicCase { -12.5, 5.75 }, DynamicCase { -12, 6 }, DynamicCase { -6, 6 } })
    {
        const auto amplitude = (float) std::pow (10.0, c.peakDbfs / 20.0);
        MasteringChainEngine engine;
        engine.prepare (specFor (rate, 0), settings);
        const auto out = render (engine, tone (rate, f0, 0.5, amplitude), 512);
        const auto snapshot = engine.getMeterSnapshot();

        const double cut = -dbOf (toneAmplitude (out.left, f0, rate, (size_t) (0.3 * rate), out.size()) / amplitude);
        EXPECT_NEAR (cut, c.expectedCutDb, 0.1) << c.peakDbfs << " dBFS";
        EXPECT_NEAR (-snapshot.eqDynamicGainDb[3], c.expectedCutDb, 0.1) << c.peakDbfs << " dBFS";
        EXPECT_NEAR (-snapshot.moduleGainReductionDb[moduleEQ], c.expectedCutDb, 0.1) << c.peakDbfs << " dBFS";
        // Bands without a dynamic part must report exactly zero, not merely a small value.
        for (size_t other : { 0u, 1u, 2u, 4u, 5u, 6u, 7u })
            EXPECT_EQ (snapshot.eqDynamicGainDb[other], 0.0f);
    }
}

} // namespace
} // namespace orvel::mastering::eqStageTest
