/*
 * Compares the response the EQ display draws with what the mastering chain does to real audio.
 * Most tests build settings with the EQ module alone, send steady tones through the chain, fit the
 * output's amplitude and hold the gain in dB against MasteringEQVisual::bandResponseDb or
 * summedResponseDb for the same settings, rate and frequency. The dynamic bell also needs the gain
 * the engine metered, so that test runs the engine itself and passes the metered value on to the
 * display's function. The last two tests need no audio: they check which bands count in a sum and
 * that unusable numbers still give finite results.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"
#include "mastering/editor/displays/MasteringEQVisual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orvel::mastering::eqResponseTest
{
namespace
{
using namespace orvel::mastering::test;

// The dynamic fields keep EQBand's own defaults, so a test of the dynamic part sets range,
// threshold, attack and release afterwards. Gain, q and frequency are taken as double and narrowed
// here, which lets the case tables mix literals such as 0 and 0.7071.
EQBand bandOf (std::int32_t type, double gainDb, double q, double hz = 1000.0, std::int32_t channel = eqStereo)
{
    EQBand b;
    b.type = type;
    b.gain = (float) gainDb;
    b.q = (float) q;
    b.frequency = (float) hz;
    b.channel = channel;
    b.enabled = true;
    return b;
}

std::string describe (const EQBand& b)
{
    // The type indexes this table directly, so it must be 0 to 4, in the order of these names. The
    // test that uses type 9 prints the bare number instead.
    static const char* names[] = { "high pass", "low shelf", "bell", "high shelf", "low pass" };
    return std::string (names[b.type]) + " " + std::to_string (b.gain) + " dB q " + std::to_string (b.q) + " at "
           + std::to_string (b.frequency) + " Hz";
}

/** The EQ module alone with band 3 replaced (the other factory bands are neutral or off). */
MasteringState eqWith (const EQBand& band)
{
    auto s = onlyModule (moduleEQ);
    s.eqBands[3] = band;
    return s;
}

/** The gain in dB the real chain gives a steady tone (both channels equal, or opposite). */
double chainGainDb (const MasteringState& settings, double rate, double f, bool opposite = false)
{
    // Dividing the fitted amplitude by the input's makes the result a gain: an output of 0.5 would
    // read about +6 dB. The fit skips the first 0.04 s of the 0.15 s tone, so the filter's onset
    // does not count.
    constexpr float amplitude = 0.25f;
    const auto out = renderAligned (settings, rate, tone (rate, f, 0.15, amplitude, opposite));
    return dbOf (toneAmplitude (out.left, f, rate, (size_t) (0.04 * rate), out.size()) / amplitude);
}

//==============================================================================
struct ResponseCase
{
    double rate;
    EQBand band;
};

// Twelve bands at two rates and two more at 20 kHz make 26 cases, each rendered anew for every one
// of 20 frequencies. The display gets a dynamic gain of 0 dB, so only the static curve is
// compared.
TEST (EQResponse, DrawnCurveIsTheChainsMeasuredResponseAtTwentyFrequencies)
{
    std::vector<ResponseCase> cases;
    for (const double rate : { 44100.0, 96000.0 })
        for (const auto& band : { bandOf (eqHighPass, 0, 0.7), bandOf (eqHighPass, 0, 4), bandOf (eqLowPass, 0, 0.7),
                                  bandOf (eqLowPass, 0, 4), bandOf (eqBell, 12, 0.5), bandOf (eqBell, -12, 0.5),
                                  bandOf (eqBell, 12, 4), bandOf (eqBell, -12, 4), bandOf (eqLowShelf, 9, 0.7071),
                                  bandOf (eqLowShelf, -9, 0.7071), bandOf (eqHighShelf, 9, 0.7071),
                                  bandOf (eqHighShelf, -9, 0.7071) })
            cases.push_back ({ rate, band });
    // Above the design limit: designed at 0.45 x 44100 = 19845 Hz by the stage and the display alike.
    cases.push_back ({ 44100.0, bandOf (eqBell, 12, 0.5, 20000.0) });
    cases.push_back ({ 44100.0, bandOf (eqLowPass, 0, 4, 20000.0) });

    for (const auto& c : cases)
    {
        double span = 0.0;
        for (const double f : logSpaced (20.0, 20000.0, 20))
        {
            const double drawn = MasteringEQVisual::bandResponseDb (c.band, c.rate, f, 0.0f);
            EXPECT_NEAR (chainGainDb (eqWith (c.band), c.rate, f), drawn, 0.05) << describe (c.band) << " at " << c.rate << ", " << f << " Hz";
            span = std::max (span, std::abs (drawn));
        }
        // If chain and display both ignored a band, they would still agree at 0 dB throughout.
        // Asking for a departure of more than 1 dB somewhere keeps such a case from passing.
        EXPECT_GT (span, 1.0) << describe (c.band) << ": the case shapes the response";
    }
}

TEST (EQResponse, DynamicBellMatchesTheResponseAtTheMeteredDynamicGain)
{
    constexpr double rate = 48000.0, f0 = 1000.0;
    // A static boost of 4 dB works against a dynamic range of -6 dB. The loud tone peaks at 0.1,
    // or -20 dB, above the -24 dB threshold; the probe at 0.01 peaks at -40 dB and hardly moves
    // the detector.
    auto band = bandOf (eqBell, 4, 1.0, f0);
    band.dynamicRange = -6.0f;
    band.threshold = -24.0f;
    band.attack = 5.0f;
    band.release = 50.0f;
    const auto settings = eqWith (band);

    // A steady tone at f0 drives the detector; a quiet probe an octave below reads the curve's skirt.
    constexpr float loud = 0.1f, quiet = 0.01f;
    // Long against the 5 ms attack and 50 ms release, so the dynamic gain has settled well before
    // the last 0.3 s are measured.
    const double seconds = 1.5;
    auto in = tone (rate, f0, seconds, loud);
    const auto probe = tone (rate, f0 / 2.0, seconds, quiet);
    for (size_t i = 0; i < in.size(); ++i)
    {
        in.left[i] += probe.left[i];
        in.right[i] += probe.right[i];
    }

    // The test keeps the engine because it reads the meter snapshot after the last block; that
    // value must belong to the same run as the measured output.
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0, 512), settings);
    const auto out = render (engine, in, 512);
    const float d = engine.getMeterSnapshot().eqDynamicGainDb[3];
    // These bounds stop the test, since the comparisons below rest on d. Its lower limit is the
    // range of -6 dB with 0.01 dB of leeway.
    ASSERT_LT (d, -0.5f) << "the tone must drive the dynamic part";
    ASSERT_GT (d, -6.01f);

    // The last 0.3 s hold whole cycles of both tones, so the two fits do not see each other.
    const size_t to = out.size(), from = to - (size_t) (0.3 * rate);
    // At 48 kHz the window is 14400 samples: 300 cycles of the 1000 Hz tone and 150 of the 500 Hz
    // probe.
    const double toneGain = dbOf (toneAmplitude (out.left, f0, rate, from, to) / loud);
    const double probeGain = dbOf (toneAmplitude (out.left, f0 / 2.0, rate, from, to) / quiet);
    EXPECT_NEAR (toneGain, MasteringEQVisual::bandResponseDb (band, rate, f0, d), 0.1);
    EXPECT_NEAR (probeGain, MasteringEQVisual::bandResponseDb (band, rate, f0 / 2.0, d), 0.1);
    // And not the static curve: the dynamic gain moved the centre by more than the tolerance.
    EXPECT_GT (std::abs (toneGain - MasteringEQVisual::bandResponseDb (band, rate, f0, 0.0f)), 0.4);
}

TEST (EQResponse, MidSumIsTheGainOfEqualChannelsAndSideSumOfOppositeOnes)
{
    constexpr double rate = 48000.0;
    // Equal channels hold no side signal and opposite ones no mid signal, so each tone meets the
    // stereo bell and just one of the other two bands. At 60 Hz the shelf lifts the mid by nearly
    // 5 dB while the 400 Hz high pass cuts the side, hence the gap of over 10 dB checked at the
    // end.
    auto settings = onlyModule (moduleEQ);
    settings.eqBands[2] = bandOf (eqBell, 6, 1.0, 2000.0, eqStereo);
    settings.eqBands[3] = bandOf (eqLowShelf, 5, 0.7071, 200.0, eqMid);
    settings.eqBands[4] = bandOf (eqHighPass, 0, 0.7071, 400.0, eqSide);
    const MeterSnapshot meters;

    for (const double f : logSpaced (40.0, 16000.0, 10))
    {
        const float mid = MasteringEQVisual::summedResponseDb (settings, meters, rate, f, false);
        const float side = MasteringEQVisual::summedResponseDb (settings, meters, rate, f, true);
        EXPECT_NEAR (chainGainDb (settings, rate, f, false), mid, 0.05) << f << " Hz, mid";
        EXPECT_NEAR (chainGainDb (settings, rate, f, true), side, 0.05) << f << " Hz, side";
    }
    // The two sums differ where the mid shelf and the side high pass act.
    EXPECT_GT (MasteringEQVisual::summedResponseDb (settings, meters, rate, 60.0, false)
                   - MasteringEQVisual::summedResponseDb (settings, meters, rate, 60.0, true),
               10.0f);
}

TEST (EQResponse, SumsCountOnlyEnabledBandsAtTheirMeteredGain)
{
    auto settings = defaultState();
    const MeterSnapshot reset;
    for (const double f : logSpaced (20.0, 20000.0, 30))
    {
        EXPECT_NEAR (MasteringEQVisual::summedResponseDb (settings, reset, 48000.0, f, false), 0.0f, 1.0e-4f) << f;
        EXPECT_NEAR (MasteringEQVisual::summedResponseDb (settings, reset, 48000.0, f, true), 0.0f, 1.0e-4f) << f;
    }

    settings.eqBands[5] = bandOf (eqBell, 3, 2.0, 3000.0, eqStereo);
    settings.eqBands[5].dynamicRange = -6.0f;
    MeterSnapshot metered;
    metered.eqDynamicGainDb[5] = -2.0f;
    // The two gains do not add in dB: 1.4125 + (0.7943 - 1) = 1.2069, which is about 1.63 dB and
    // not 3 - 2 = 1 dB.
    EXPECT_NEAR (MasteringEQVisual::summedResponseDb (settings, metered, 48000.0, 3000.0, false),
                 MasteringEQVisual::bandResponseDb (settings.eqBands[5], 48000.0, 3000.0, -2.0f), 1.0e-4f);
    // At the centre the bell and the band-pass are both real: 10^(3/20) + (10^(-2/20) - 1).
    EXPECT_NEAR (MasteringEQVisual::bandResponseDb (settings.eqBands[5], 48000.0, 3000.0, -2.0f),
                 20.0 * std::log10 (std::pow (10.0, 3.0 / 20.0) + std::pow (10.0, -2.0 / 20.0) - 1.0), 1.0e-3);
    // The meter still reports -2 dB for the band here, and a disabled band must not let that
    // through.
    settings.eqBands[5].enabled = false;
    EXPECT_NEAR (MasteringEQVisual::summedResponseDb (settings, metered, 48000.0, 3000.0, false), 0.0f, 1.0e-4f);
}

TEST (EQResponse, UnusableValuesGiveFiniteResponses)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = { nan, inf, -inf, 0.0f, -5.0f, 1.0e30f, -1.0e30f };
    for (const std::int32_t type : { 0, 1, 2, 3, 4, 9 })
        for (const float v : values)
        {
            // One field is spoiled at a time, so a guard on one cannot hide a gap in another. The
            // same value also goes in as the dynamic gain.
            EQBand frequency = bandOf (type, 6, 1), gain = frequency, q = frequency;
            frequency.frequency = v;
            gain.gain = v;
            q.q = v;
            for (const auto& band : { frequency, gain, q })
                for (const double rate : { 48000.0, 0.0, (double) nan, 1.0e-300, 1.0e300 })
                    for (const double f : { 1000.0, 0.0, (double) nan, 1.0e12, -50.0 })
                        EXPECT_TRUE (std::isfinite (MasteringEQVisual::bandResponseDb (band, rate, f, v)))
                            << "type " << type << " value " << v << " rate " << rate << " f " << f;
        }

    // A rate of 0 or NaN is drawn as 48000.
    const auto bell = bandOf (eqBell, 9, 2, 15000.0);
    // A bell at 15 kHz read at 12 kHz lies close enough to the top of the band for its curve to
    // depend on the rate, so another fallback than 48000 would show.
    EXPECT_FLOAT_EQ (MasteringEQVisual::bandResponseDb (bell, 0.0, 12000.0, 0.0f),
                     MasteringEQVisual::bandResponseDb (bell, 48000.0, 12000.0, 0.0f));
    EXPECT_FLOAT_EQ (MasteringEQVisual::bandResponseDb (bell, (double) nan, 12000.0, 0.0f),
                     MasteringEQVisual::bandResponseDb (bell, 48000.0, 12000.0, 0.0f));
    // A type the stage does not know passes the signal unchanged.
    EXPECT_FLOAT_EQ (MasteringEQVisual::bandResponseDb (bandOf (7, 12, 1), 48000.0, 1000.0, 0.0f), 0.0f);
}

} // namespace
} // namespace orvel::mastering::eqResponseTest
