/*
 * Feeds generated signals through MasteringChainEngine and compares the result with what the
 * settings predict: an exact delayed copy, a peak under the ceiling, a fade of known shape or a
 * meter reading. Each test calls prepare with a rate, quality and settings, then processes audio
 * in place in short calls, and reads the meters last. The latency ties the tests together, because
 * output sample i is held against input sample i minus latency. Where settings change in
 * mid-stream, renderWithChange calls setState between two process calls.
 */
#include "mastering/ChainTestSupport.h"
#include "mastering/MasteringChainEngine.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

namespace orvel::mastering::masteringChainEngineTest
{
namespace
{
using namespace orvel::mastering::test;

// Measures the delay on a real JUCE oversampler instead of hard-coding it. JUCE takes the number
// of doubling stages, so 2 means 4x and 3, used for quality 1, means 8x. The last flag asks for a
// whole-sample latency, which leaves lround only a type conversion to do.
int oversamplerLatency (int quality)
{
    juce::dsp::Oversampling<float> os (2, quality == 1 ? 3 : 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                       true, true);
    // Ask for the latency only after this call, which sets up the compensating delay that makes it
    // a whole number.
    os.initProcessing (512);
    return (int) std::lround (os.getLatencyInSamples());
}

/** The latency the chain must report: maximizer lookahead, guard lookahead, interpolator delay and the
    Maximizer's and Color's oversamplers. */
int expectedLatency (double rate, int quality)
{
    // Fractions round up: at 44.1 kHz, 132.3 becomes 133 here and 44.1 becomes 45 for the guard,
    // so quality 0 gives 133 + 45 + 31 = 209 plus two oversampler delays.
    const int lookahead = (int) std::ceil (0.003 * rate);
    const int guard = (int) std::ceil (0.001 * rate);
    const int interpolator = quality == 1 ? 47 : 31;
    return lookahead + guard + interpolator + 2 * oversamplerLatency (quality);
}

MasteringState bypassed()
{
    auto s = defaultState();
    s.globalBypassed = true;
    return s;
}

// A fixed seed gives the same signal on each run. Left and right take alternate draws from one
// generator, so they differ and swapped channels would fail a comparison.
Stereo randomSignal (size_t frames, unsigned seed, float amplitude = 0.5f)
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

// Compares bit for bit and expects zeros for the first latency samples, so audio left over from an
// earlier render fails too. A failed ASSERT leaves only this helper, and the calling test goes on.
void expectDelayedCopy (const Stereo& in, const Stereo& out, int latency, size_t from = 0)
{
    for (size_t i = from; i < out.size(); ++i)
    {
        // The test on i comes before the subtraction because both are unsigned: with i below
        // latency the index would wrap round to a huge number.
        const float expectedLeft = i >= (size_t) latency ? in.left[i - (size_t) latency] : 0.0f;
        const float expectedRight = i >= (size_t) latency ? in.right[i - (size_t) latency] : 0.0f;
        ASSERT_EQ (out.left[i], expectedLeft) << "sample " << i;
        ASSERT_EQ (out.right[i], expectedRight) << "sample " << i;
    }
}

//==============================================================================
struct RateAndQuality
{
    double rate;
    // 0 or 1 in these tests; 1 selects the longer interpolator (47 samples instead of 31) and the
    // third oversampling stage.
    int quality;
};

// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as the struct;
// without it a failure would print raw bytes.
void PrintTo (const RateAndQuality& f, std::ostream* os)
{
    *os << f.rate << " Hz, quality " << f.quality;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, hence the cast that
// drops the decimal point: 44100.0 with quality 1 becomes rate44100_quality1.
std::string formatName (const RateAndQuality& f)
{
    return "rate" + std::to_string ((int) f.rate) + "_quality" + std::to_string (f.quality);
}

class ChainLatency : public ::testing::TestWithParam<RateAndQuality>
{
};

// Prepares one engine again and again with different settings. Each prepare must also clear the
// delay lines, since expectDelayedCopy wants zeros at the start of each render.
TEST_P (ChainLatency, EqualsTheSumOfLookaheadsInterpolatorAndOversamplers)
{
    const auto [rate, quality] = GetParam();
    MasteringChainEngine engine;
    // Before the first prepare there is no rate to derive a delay from, and the engine reports 0.
    EXPECT_EQ (engine.getLatencySamples(), 0);

    engine.prepare (specFor (rate, quality), defaultState());
    const int latency = expectedLatency (rate, quality);
    ASSERT_EQ (engine.getLatencySamples(), latency);

    // Bypassed: exactly the input, delayed by the latency.
    engine.prepare (specFor (rate, quality), bypassed());
    // The length grows with the latency, so 2 x latency + 1000 samples of real signal are compared
    // after the leading zeros.
    const auto in = randomSignal (3 * (size_t) latency + 1000, 7);
    expectDelayedCopy (in, render (engine, in, 512), latency);

    // Running with every module switched on that leaves the sound alone here (the factory EQ bands,
    // Clean at amount 0, neutral Bass, the glue compressor at ratio 1 without multiband and the
    // Imager at width 1 everywhere), Color off: still the delayed input, bit for bit.
    auto all = defaultState();
    // The two slots left off would alter samples even at rest, and the comparison below allows no
    // difference at all, not even in the last bit.
    all.enabled = { true, true, true, true, false, true, false };
    all.clean.amount = 0.0f;
    all.glue.ratio = 1.0f;
    engine.prepare (specFor (rate, quality), all);
    expectDelayedCopy (in, render (engine, in, 512), latency);

    // With the maximizer on and nothing to limit, the output is the input delayed by the latency,
    // changed only by the oversampling filters (a 1 kHz tone at -12 dBFS, compared after the start;
    // the glue compressor at ratio 1 leaves the tone alone).
    auto unlimited = defaultState();
    unlimited.glue.ratio = 1.0f;
    engine.prepare (specFor (rate, quality), unlimited);
    // A fifth of a second is 8820 frames at 44.1 kHz, which leaves thousands of samples to compare
    // after the skipped start.
    const auto tone = sine (rate, 1000.0, 0.2, 0.25f);
    const auto out = render (engine, tone, 512);
    double worst = 0.0;
    // Skips 2000 samples beyond the latency, because the sudden start of the tone makes the
    // oversampling filters ring and that is not the steady error being measured.
    for (size_t i = (size_t) latency + 2000; i < out.size(); ++i)
        worst = std::max (worst, (double) std::abs (out.left[i] - tone.left[i - (size_t) latency]));
    // The limit is a thousandth of the tone's amplitude, 0.00025, or 60 dB below the tone.
    EXPECT_LT (worst, 1.0e-3 * 0.25) << "worst difference " << worst;
}

// 44.1 kHz matters most here: it is the rate at which the two lookaheads are not whole samples and
// the rounding up shows.
INSTANTIATE_TEST_SUITE_P (RatesAndQualities, ChainLatency,
                          ::testing::Values (RateAndQuality { 44100.0, 0 }, RateAndQuality { 44100.0, 1 },
                                             RateAndQuality { 48000.0, 0 }, RateAndQuality { 48000.0, 1 },
                                             RateAndQuality { 96000.0, 0 }, RateAndQuality { 96000.0, 1 }),
                          [] (const auto& testInfo) { return formatName (testInfo.param); });

// Spells out 144, 48, 31 and 47 as plain numbers, so a mistake in the formula of expectedLatency
// cannot hide here. The second prepare also shows that the latency follows a quality change on a
// live engine.
TEST (MasteringChainEngine, LatencyAt48kHzNamesItsParts)
{
    MasteringChainEngine engine;
    engine.prepare (specFor (48000.0, 0), defaultState());
    EXPECT_EQ (engine.getLatencySamples(), 144 + 48 + 31 + 2 * oversamplerLatency (0));
    engine.prepare (specFor (48000.0, 1), defaultState());
    EXPECT_EQ (engine.getLatencySamples(), 144 + 48 + 47 + 2 * oversamplerLatency (1));
}

//==============================================================================
TEST (MasteringChainEngine, CallLengthDoesNotChangeTheOutput)
{
    // 12 dB of drive keeps the limiter busy. Its gain depends on past samples, so a state that
    // restarted at call borders would change the output.
    auto hot = defaultState();
    hot.maximizer.drive = 12.0f;
    const auto in = hotMix (48000.0, 1.0, 3);

    // Builds a fresh engine for each call length, so no history carries over. The engine is
    // prepared for 512 samples, which makes calls of 3000 and 4096 longer than it was told to
    // expect.
    auto renderWith = [&] (int callLength) {
        MasteringChainEngine engine;
        engine.prepare (specFor (48000.0, 0, 512), hot);
        return render (engine, in, callLength);
    };

    // One 3000-sample call against the same audio in 512-sample chunks (per 3000-sample call).
    MasteringChainEngine chunked;
    chunked.prepare (specFor (48000.0, 0, 512), hot);
    auto byChunks = in;
    for (size_t call = 0; call < in.size(); call += 3000)
        for (size_t start = call; start < std::min (call + 3000, in.size()); start += 512)
        {
            // The smallest of the chunk size, the rest of the 3000-sample call and the rest of the
            // signal. Each call splits into five chunks of 512 and one of 440, so chunk borders do
            // not line up with a plain run of 512s.
            const int n = (int) std::min<size_t> ({ (size_t) 512, call + 3000 - start, in.size() - start });
            float* channels[2] = { byChunks.left.data() + start, byChunks.right.data() + start };
            chunked.process (channels, 2, n);
        }

    const auto byCalls = renderWith (3000);
    // Vector equality is exact, so a rounding difference in a single sample fails.
    EXPECT_EQ (byCalls.left, byChunks.left);
    EXPECT_EQ (byCalls.right, byChunks.right);
    // Guards against an empty success: with no limiting going on, equal outputs would prove
    // little.
    EXPECT_LT (chunked.getMeterSnapshot().moduleGainReductionDb[moduleMaximizer], -1.0f);

    // Any other call length gives the same samples too.
    for (int callLength : { 1, 37, 4096 })
    {
        const auto other = renderWith (callLength);
        EXPECT_EQ (other.left, byCalls.left) << callLength;
        EXPECT_EQ (other.right, byCalls.right) << callLength;
    }
}

// Runs two engines with equal settings, one given the left channel twice as stereo, the other
// given it once with a channel count of 1. The outputs must match exactly.
TEST (MasteringChainEngine, MonoCallRunsChannelZeroAsBothSides)
{
    auto hot = defaultState();
    hot.maximizer.drive = 9.0f;
    const auto in = hotMix (48000.0, 0.5, 11);

    MasteringChainEngine stereo, mono;
    stereo.prepare (specFor (48000.0, 0), hot);
    mono.prepare (specFor (48000.0, 0), hot);

    Stereo both (in.size());
    both.left = both.right = in.left;
    const auto stereoOut = render (stereo, both, 512);

    auto monoSignal = in.left;
    // A constant pattern in the second buffer reveals a write to a channel that the call did not
    // offer.
    std::vector<float> untouched (in.size(), 0.25f);
    for (size_t start = 0; start < in.size(); start += 512)
    {
        // Passes two valid pointers although the count says 1, so a stray write to the second
        // lands in the pattern and is found by the comparison below.
        float* channels[2] = { monoSignal.data() + start, untouched.data() + start };
        mono.process (channels, 1, (int) std::min<size_t> (512, in.size() - start));
    }
    EXPECT_EQ (monoSignal, stereoOut.left);
    EXPECT_EQ (untouched, std::vector<float> (in.size(), 0.25f));
}

TEST (MasteringChainEngine, SilenceStaysSilentAndUnmeasured)
{
    // The 96000 zero frames are two seconds at 48 kHz, long enough for a filter or limiter with an
    // offset of its own to show it.
    MasteringChainEngine engine;
    engine.prepare (specFor (48000.0, 1), defaultState());
    const auto out = render (engine, Stereo (96000), 512);
    EXPECT_EQ (samplePeak (out.left), 0.0);
    EXPECT_EQ (samplePeak (out.right), 0.0);
    const auto m = engine.getMeterSnapshot();
    // -100 is the floor the meters show when there is nothing to measure, in place of the minus
    // infinity that a logarithm of zero would give.
    EXPECT_EQ (m.momentaryLufs, -100.0f);
    EXPECT_EQ (m.shortTermLufs, -100.0f);
    EXPECT_EQ (m.integratedLufs, -100.0f);
    EXPECT_EQ (m.truePeakDb, -100.0f);
    // Measured time counts silent frames too: 96000 / 48000 = 2.0 seconds.
    EXPECT_NEAR (m.measuredSeconds, 2.0, 1e-9);
}

//==============================================================================
struct CeilingCase
{
    const char* name;
    // A function instead of a finished buffer, because Combine pairs each signal with several
    // rates and the samples have to be generated at the rate under test.
    Stereo (*make) (double rate);
    // Drive and ceiling are both in decibels, the ceiling relative to full scale.
    float drive;
    float ceiling;
};

void PrintTo (const CeilingCase& c, std::ostream* os)
{
    *os << c.name;
}

Stereo square100 (double rate) { return squareWave (rate, 100.0, 1.0); }
// 1003 Hz does not divide 48000 evenly (about 47.86 samples per period), so the edges keep moving
// against the sample grid.
Stereo square1k (double rate) { return squareWave (rate, 1003.0, 1.0); }
Stereo isp (double rate) { return interSamplePeaks (rate, 0.5); }
Stereo mixA (double rate) { return hotMix (rate, 2.0, 1); }
Stereo mixB (double rate) { return hotMix (rate, 2.0, 2); }
Stereo noise (double rate) { return clippedNoise (rate, 1.0, 5); }

class MaximizerCeiling : public ::testing::TestWithParam<std::tuple<CeilingCase, RateAndQuality>>
{
};

// Checks three bounds per channel. With a ceiling of -1 dB the sample peak has to lie above -4 dB
// and no higher than -1.1 dB, while the 4x oversampled peak may reach -1 dB but not pass it. The
// lower bound stops a limiter that simply turns everything down from passing.
TEST_P (MaximizerCeiling, SamplePeakAndTruePeakStayAtOrBelowTheCeiling)
{
    const auto& [c, format] = GetParam();
    auto state = defaultState();
    state.maximizer.drive = c.drive;
    state.maximizer.ceiling = c.ceiling;

    MasteringChainEngine engine;
    engine.prepare (specFor (format.rate, format.quality), state);
    const auto out = render (engine, withSilence (c.make (format.rate), (size_t) (0.1 * format.rate)), 512);

    // truePeak4x returns a linear level, so the ceiling is converted too: -1 dB gives about 0.891.
    const double ceilingLevel = std::pow (10.0, c.ceiling / 20.0);
    for (const auto* channel : { &out.left, &out.right })
    {
        const double peak = samplePeak (*channel);
        const double truePeak = truePeak4x (*channel, format.rate);
        EXPECT_LE (dbOf (peak), c.ceiling - 0.1) << c.name;
        EXPECT_LE (truePeak, ceilingLevel) << c.name << ": true peak " << dbOf (truePeak) << " dB";
        EXPECT_GT (dbOf (peak), c.ceiling - 3.0) << c.name << ": the limiter should reach close to the ceiling";
    }
    // Reduction is reported as negative decibels, and a value below 0 shows that the limiter, not
    // a quiet signal, kept the peak down.
    EXPECT_LT (engine.getMeterSnapshot().moduleGainReductionDb[moduleMaximizer], 0.0f);
}

// Six signals times three formats make 18 tests.
INSTANTIATE_TEST_SUITE_P (
    HotSignals, MaximizerCeiling,
    ::testing::Combine (::testing::Values (CeilingCase { "full-scale square 100 Hz", square100, 0.0f, -1.0f },
                                           CeilingCase { "full-scale square 1 kHz", square1k, 0.0f, -1.0f },
                                           CeilingCase { "inter-sample peaks", isp, 0.0f, -0.1f },
                                           CeilingCase { "hot mix, +12 dB drive", mixA, 12.0f, -1.0f },
                                           CeilingCase { "hot mix, +24 dB drive, 0 dB ceiling", mixB, 24.0f, 0.0f },
                                           CeilingCase { "clipped noise, -6 dB ceiling", noise, 6.0f, -6.0f }),
                        ::testing::Values (RateAndQuality { 44100.0, 0 }, RateAndQuality { 48000.0, 1 },
                                           RateAndQuality { 96000.0, 0 })),
    [] (const auto& testInfo) {
        // Combine varies its last list fastest, so dividing by the three formats gives the
        // signal's number: index 7 becomes signal2_rate48000_quality1. Change the 3 whenever the
        // list of formats changes length. The case names themselves contain spaces and commas,
        // which a test name may not have.
        return "signal" + std::to_string (testInfo.index / 3) + "_" + formatName (std::get<1> (testInfo.param));
    });

TEST (MasteringChainEngine, SquareWaveWithDefaultCeilingPeaksNearMinus115)
{
    MasteringChainEngine engine;
    engine.prepare (specFor (48000.0, 0), defaultState());
    const auto out = render (engine, squareWave (48000.0, 100.0, 1.0), 512);
    // Starts measuring after half a second, when the limiter has settled; the remaining 24000
    // samples still hold 50 periods of the square wave.
    const size_t settled = 48000 / 2;
    const double peak = dbOf (samplePeak (out.left, settled));
    EXPECT_LE (peak, -1.14);
    EXPECT_GT (peak, -2.0);
}

//==============================================================================
TEST (MasteringChainEngine, NonFiniteInputBecomesSilenceAndIsCounted)
{
    // Both paths are tried because the dry path is otherwise an exact copy and would hand bad
    // samples straight through.
    for (const bool bypass : { false, true })
    {
        MasteringChainEngine engine;
        engine.prepare (specFor (48000.0, 0), bypass ? bypassed() : defaultState());
        Stereo in (20000);
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
        int count = 0;
        // Places 20 pairs, so count ends at 40. As count rises by 2, count % 3 runs 0, 2, 1 and
        // each of the three bad values is used; the right channel gets its copy one sample later.
        for (size_t i = 100; i < 20000; i += 997)
        {
            in.left[i] = bad[(size_t) count % 3];
            in.right[i + 1] = bad[(size_t) count % 3];
            count += 2;
        }
        const auto out = render (engine, in, 512);
        // The input is silent apart from the bad samples, so exact zero shows that they were
        // replaced before they could reach a filter.
        EXPECT_EQ (samplePeak (out.left), 0.0) << bypass;
        EXPECT_EQ (samplePeak (out.right), 0.0) << bypass;
        EXPECT_EQ (engine.getMeterSnapshot().nonFiniteSamples, (std::uint64_t) count) << bypass;
    }
}

// Puts two bad samples into real audio. A NaN that entered a recursive filter or an envelope would
// stay there and spoil each later sample, so the whole output is searched.
TEST (MasteringChainEngine, NonFiniteSampleInsideMusicLeavesTheRestFinite)
{
    MasteringChainEngine engine;
    auto state = defaultState();
    state.maximizer.drive = 6.0f;
    engine.prepare (specFor (48000.0, 0), state);
    auto in = hotMix (48000.0, 0.5, 9);
    in.left[5000] = std::numeric_limits<float>::quiet_NaN();
    in.right[7000] = std::numeric_limits<float>::infinity();
    const auto out = render (engine, in, 512);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    EXPECT_EQ (engine.getMeterSnapshot().nonFiniteSamples, 2u);
    // The ceiling must hold across the repaired spots as well; -1 dB is about 0.891.
    EXPECT_LE (samplePeak (out.left), std::pow (10.0, -1.0 / 20.0));
}

//==============================================================================
/** Runs DC through the engine and applies a settings change at a given sample. */
Stereo renderWithChange (MasteringChainEngine& engine, Stereo in, size_t changeAt, const MasteringState& next, int callLength)
{
    for (size_t start = 0; start < in.size(); start += (size_t) callLength)
    {
        // The change is applied only when a call starts exactly at changeAt, so changeAt has to be
        // a multiple of callLength: 24064 with calls of 64 works, as it is 376 x 64. The signal
        // comes in by value and is processed in place.
        if (start == changeAt)
            engine.setState (next);
        const int n = (int) std::min<size_t> ((size_t) callLength, in.size() - start);
        float* channels[2] = { in.left.data() + start, in.right.data() + start };
        engine.process (channels, 2, n);
    }
    return in;
}

// A constant signal turns a gain curve into the output itself and hides the latency, since a
// delayed copy looks the same as the original.
Stereo constant (size_t frames, float value)
{
    Stereo s (frames);
    std::fill (s.left.begin(), s.left.end(), value);
    std::fill (s.right.begin(), s.right.end(), value);
    return s;
}

// Reads the fade curve off a constant input: down in 240 samples, silent up to a sub-block border,
// then up in 240.
TEST (MasteringChainEngine, OrderChangeFadesOutSwapsAndFadesIn)
{
    const double rate = 48000.0;
    const int block = 64;
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0, block), defaultState());

    auto reordered = defaultState();
    reordered.order = { 5, 4, 3, 2, 1, 0 };
    const size_t changeAt = 48000;
    const float level = 0.25f;
    const auto out = renderWithChange (engine, constant (72000, level), changeAt, reordered, block);

    // The fade gain is the output relative to the steady level.
    std::vector<double> gain (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        gain[i] = out.left[i] / out.left[changeAt - 1];
    EXPECT_NEAR (out.left[changeAt - 1], level, 1e-3);

    // 5 ms out (240 samples), silence to the end of that sub-block, 5 ms in.
    const double step = 1.0 / 240.0;
    // The first sample after the change is already one step down, 239/240 or about 0.996, and
    // sample 239 is the first to reach 0.
    for (size_t i = 0; i < 240; ++i)
        ASSERT_NEAR (gain[changeAt + i], 1.0 - step * (double) (i + 1), 1e-4) << i;
    // The fade ends at sample 48240, which is not a multiple of 64. The two checks after the
    // search leave a single possible start for the rise, 48256, after 16 silent samples.
    size_t firstRise = changeAt + 240;
    while (gain[firstRise] < 1e-6)
        ++firstRise;
    EXPECT_EQ (firstRise % block, 0u) << "the swap happens at a sub-block boundary";
    EXPECT_LT (firstRise - (changeAt + 240), (size_t) block + 1);
    // Mirrors the fade-out: the first sample is already at 1/240 and sample 239 is back at full
    // level.
    for (size_t i = 0; i < 240; ++i)
        ASSERT_NEAR (gain[firstRise + i], step * (double) (i + 1), 1e-4) << i;
    for (size_t i = firstRise + 240; i < out.size(); ++i)
        ASSERT_NEAR (gain[i], 1.0, 1e-5) << i;

    // The same order again starts no fade.
    MasteringChainEngine again;
    again.prepare (specFor (rate, 0, block), reordered);
    const auto steady = renderWithChange (again, constant (30000, level), 20000, reordered, block);
    for (size_t i = 20000; i < steady.size(); ++i)
        ASSERT_NEAR (steady.left[i], steady.left[19999], 1e-6) << i;
}

// Switches to bypass while the wet path is twice as loud as the dry one, so the output level tells
// how far the crossfade has come.
TEST (MasteringChainEngine, GlobalBypassRampsOutThenPassesTheDelayedInputExactly)
{
    const double rate = 48000.0;
    auto boosted = defaultState();
    boosted.inputGainDb = 6.0206f; // the wet path at twice the dry level
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), boosted);
    const int latency = engine.getLatencySamples();

    auto off = boosted;
    off.globalBypassed = true;
    // 376 x 64, the start of a call, as renderWithChange requires.
    const size_t changeAt = 24064;
    const float level = 0.05f;
    const auto in = constant (60000, level);
    // The ramp of 480 samples is 10 ms at 48 kHz. Half way, at i = 239, the mix is 0.5 and the
    // output 0.075, between the wet 0.1 and the dry 0.05.
    const auto out = renderWithChange (engine, in, changeAt, off, 64);

    // Mix = output / dry - 1 falls linearly from 1 to 0 over 480 samples.
    for (size_t i = 0; i < 480; ++i)
        ASSERT_NEAR (out.left[changeAt + i] / level - 1.0, 1.0 - (double) (i + 1) / 480.0, 2e-3) << i;
    // From here on equality is exact: once the mix has reached 0, not even a trace of the wet path
    // may be left.
    for (size_t i = changeAt + 480; i < out.size(); ++i)
        ASSERT_EQ (out.left[i], level) << i;

    // Now a signal that changes: bit-exact to the input delayed by the latency.
    const auto noiseIn = randomSignal (20000, 4);
    const auto noiseOut = render (engine, noiseIn, 300);
    // The same engine runs on, so the first latency samples still come from the constant signal
    // before and are left out.
    for (size_t i = (size_t) latency; i < noiseOut.size(); ++i)
        ASSERT_EQ (noiseOut.left[i], noiseIn.left[i - (size_t) latency]) << i;

    const auto m = engine.getMeterSnapshot();
    // Loudness rests at its floor during bypass while the peak meters keep working; noise of
    // amplitude 0.5 peaks near -6 dB, hence the -7 limits.
    EXPECT_EQ (m.momentaryLufs, -100.0f);
    EXPECT_GT (m.inputPeakDb, -7.0f);
    EXPECT_GT (m.outputPeakDb, -7.0f);
}

// Starts in bypass and switches the chain on. The output has to stay on the exact dry level for
// one latency, and only then may it move to the wet level.
TEST (MasteringChainEngine, LeavingBypassHoldsTheDryPathForTheLatencyThenRampsIn)
{
    const double rate = 48000.0;
    auto boosted = defaultState();
    boosted.inputGainDb = 6.0206f;
    auto off = boosted;
    off.globalBypassed = true;

    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), off);
    const int latency = engine.getLatencySamples();
    const size_t changeAt = 24000;
    const float level = 0.05f;
    const auto out = renderWithChange (engine, constant (60000, level), changeAt, boosted, 64);

    for (size_t i = changeAt; i < changeAt + (size_t) latency; ++i)
        ASSERT_EQ (out.left[i], level) << i;
    double largestStep = 0.0;
    for (size_t i = changeAt; i < out.size(); ++i)
        largestStep = std::max (largestStep, (double) std::abs (out.left[i] - out.left[i - 1]));
    // An even ramp from 0.05 to 0.1 over 480 samples moves about 0.0001 per sample, and the limit
    // of 0.0025 leaves room for it but not for a jump.
    EXPECT_LT (largestStep, 0.05 * level) << "no click when the chain comes back";
    // Looks after the hold, the 480-sample ramp and 2000 more samples to settle, where the level
    // must be twice the dry one, 0.1.
    EXPECT_NEAR (out.left[changeAt + (size_t) latency + 480 + 2000], 2.0f * level, 1e-4);
}

//==============================================================================
TEST (MasteringChainEngine, ParameterChangesAreClickFree)
{
    const double rate = 48000.0;
    struct Change
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit) (MasteringState&);
    };
    const Change changes[] = {
        { "input gain -12 dB", [] (MasteringState& s) { s.inputGainDb = -12.0f; } },
        { "drive +12 dB", [] (MasteringState& s) { s.maximizer.drive = 12.0f; } },
        { "ceiling -6 dB", [] (MasteringState& s) { s.maximizer.ceiling = -6.0f; } },
        { "maximizer off", [] (MasteringState& s) { s.enabled[moduleMaximizer] = false; } },
        { "stereo link 0", [] (MasteringState& s) { s.maximizer.stereoLink = 0.0f; } },
        { "release 10 ms", [] (MasteringState& s) { s.maximizer.release = 10.0f; } },
    };
    // A low tone moves slowly from sample to sample, so a click stands out as one step larger than
    // the tone could make.
    const auto in = sine (rate, 80.0, 1.0, 0.7f);
    // The tone itself moves by at most 2 pi 80 / 48000 x 0.7 per sample.
    const double naturalStep = 2.0 * M_PI * 80.0 / rate * 0.7;

    for (const auto& change : changes)
    {
        auto start = defaultState();
        // On its own, 3 dB takes the 0.7 tone to about 0.99, over the default ceiling of 0.891, so
        // the limiter is already at work when the change arrives.
        start.maximizer.drive = 3.0f;
        auto next = start;
        change.edit (next);
        MasteringChainEngine engine;
        engine.prepare (specFor (rate, 0), start);
        const auto out = renderWithChange (engine, in, 24064, next, 64);
        double largest = 0.0;
        for (size_t i = 24064; i < out.size(); ++i)
            largest = std::max (largest, (double) std::abs (out.left[i] - out.left[i - 1]));
        // The tone's own largest step is about 0.0073, which sets the limit at about 0.011 per
        // sample.
        EXPECT_LT (largest, 1.5 * naturalStep) << change.name;
    }
}

TEST (MasteringChainEngine, DisablingTheMaximizerSettlesToTheDelayedInput)
{
    auto on = defaultState();
    on.maximizer.drive = 6.0f;
    on.glue.ratio = 1.0f; // the glue compressor leaves the mix alone, so only the maximizer acts
    auto off = on;
    off.enabled[moduleMaximizer] = false;

    MasteringChainEngine engine;
    engine.prepare (specFor (48000.0, 1), on);
    const int latency = engine.getLatencySamples();
    const auto in = hotMix (48000.0, 1.0, 21);
    const auto out = renderWithChange (engine, in, 4096, off, 512);
    // Switching a module off must not change the reported delay, or the audio would shift against
    // anything lined up with it.
    EXPECT_EQ (engine.getLatencySamples(), latency);
    // The 10 ms enable smoother is below 1e-7 after about 160 ms; from then on the output is exact.
    const size_t settled = 4096 + 48000 / 4;
    // The 12000 samples skipped after the change are 250 ms, 25 time constants of the smoother,
    // well past the point where it settles.
    for (size_t i = settled; i < out.size(); ++i)
        ASSERT_EQ (out.left[i], in.left[i - (size_t) latency]) << i;
    // The reading has to return to exactly 0, not stay at the last reduction before the module was
    // switched off.
    EXPECT_EQ (engine.getMeterSnapshot().moduleGainReductionDb[moduleMaximizer], 0.0f);
}

TEST (MasteringChainEngine, MetersReportInputPeakLoudnessAndReduction)
{
    auto state = defaultState();
    state.maximizer.drive = 10.0f;
    MasteringChainEngine engine;
    engine.prepare (specFor (48000.0, 0), state);
    // Four seconds fill the three-second window of short-term loudness. 997 Hz shares no short
    // cycle with 48000, so the samples land close to the crest and the sample peak reads almost
    // exactly 0.5.
    render (engine, sine (48000.0, 997.0, 4.0, 0.5f), 512);
    const auto m = engine.getMeterSnapshot();
    // Still -6.02 dB in spite of the drive, so the input peak is taken ahead of it.
    EXPECT_NEAR (m.inputPeakDb, dbOf (0.5), 0.01);
    EXPECT_LE (m.outputPeakDb, -1.0f);
    EXPECT_LE (m.truePeakDb, -0.95f);
    EXPECT_GT (m.momentaryLufs, -6.0f);
    EXPECT_GT (m.shortTermLufs, -6.0f);
    // The driven tone would peak near +4 dB against a ceiling of -1 dB, so roughly 5 dB has to go;
    // the limit of 3 dB leaves a margin.
    EXPECT_LT (m.moduleGainReductionDb[moduleMaximizer], -3.0f);
    EXPECT_NEAR (m.measuredSeconds, 4.0, 1e-9);
    // The engine leaves this field at the floor even after four loud seconds, so its snapshot is
    // not the place to read a maximum from.
    EXPECT_EQ (m.maxMomentaryLufs, -100.0f);
    EXPECT_NEAR (m.correlation, 1.0f, 1e-4);
}

//==============================================================================
TEST (MasteringChainEngine, RatesOutsideTheSupportedRangeAreClampedAndStillSafe)
{
    struct Case
    {
        double requested, used;
    };
    // Rates below 32 kHz run at 32 kHz, those above 192 kHz at 192 kHz, and a NaN falls back to 48
    // kHz.
    for (const auto c : { Case { 16000.0, 32000.0 }, Case { 8000.0, 32000.0 }, Case { 384000.0, 192000.0 },
                          Case { std::numeric_limits<double>::quiet_NaN(), 48000.0 } })
    {
        MasteringChainEngine engine;
        auto state = defaultState();
        state.maximizer.drive = 12.0f;
        engine.prepare (specFor (c.requested, 0), state);
        EXPECT_TRUE (engine.wasSampleRateClamped()) << c.requested;
        EXPECT_EQ (engine.getProcessingSampleRate(), c.used);
        // Latency counts samples at the clamped rate: 8000 Hz is treated as 32000, giving 96 + 32
        // + 31 plus the two oversamplers.
        EXPECT_EQ (engine.getLatencySamples(), expectedLatency (c.used, 0));

        // The test signal keeps the requested rate, as the caller's audio would, and only the NaN
        // case needs a usable number in its place.
        const double rate = std::isfinite (c.requested) ? c.requested : 48000.0;
        const auto out = render (engine, withSilence (hotMix (rate, 1.0, 8), 20000), 512);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i])) << i;
        EXPECT_LE (truePeak4x (out.left, rate), std::pow (10.0, -1.0 / 20.0)) << c.requested;
    }

    MasteringChainEngine inRange;
    inRange.prepare (specFor (44100.0, 0), defaultState());
    EXPECT_FALSE (inRange.wasSampleRateClamped());
}

// Calls made too early have to be harmless: the buffer stays as it was, no settings count as a
// preparation and the meters equal a default snapshot.
TEST (MasteringChainEngine, UnpreparedEngineIgnoresEverything)
{
    MasteringChainEngine engine;
    auto in = sine (48000.0, 440.0, 0.01, 0.5f);
    const auto copy = in;
    float* channels[2] = { in.left.data(), in.right.data() };
    engine.setState (defaultState());
    engine.process (channels, 2, (int) in.size());
    engine.reset();
    EXPECT_EQ (in.left, copy.left);
    EXPECT_FALSE (engine.isPrepared());
    EXPECT_EQ (engine.getMeterSnapshot(), MeterSnapshot {});

    engine.prepare (specFor (48000.0, 0), defaultState());
    // After prepare the same holds for a null channel list, zero channels and zero samples.
    engine.process (nullptr, 2, 64);
    engine.process (channels, 0, 64);
    engine.process (channels, 2, 0);
    EXPECT_EQ (in.left, copy.left);
}

// Everything that needs memory, signals and settings included, is built before the guard starts,
// so what is counted comes from the engine calls inside its scope.
TEST (MasteringChainEngine, ProcessAndSetStateNeitherAllocateNorLock)
{
    MasteringChainEngine engine;
    engine.prepare (specFor (48000.0, 1, 256), defaultState());
    auto in = hotMix (48000.0, 0.5, 4);
    auto hot = defaultState();
    hot.maximizer.drive = 12.0f;
    auto reordered = hot;
    reordered.order = { 3, 1, 0, 2, 5, 4 };
    reordered.enabled = { true, true, true, true, true, true, true };
    auto off = reordered;
    off.globalBypassed = true;

    orvel::test::ScopedRealtimeCheck check;
    size_t start = 0;
    int step = 0;
    for (const auto* state : { &hot, &reordered, &off, &hot, &off })
    {
        engine.setState (*state);
        for (int call = 0; call < 20 && start + 1000 < in.size(); ++call, start += 1000)
        {
            float* channels[2] = { in.left.data() + start, in.right.data() + start };
            // Every fifth call is mono, starting with the first, so a switch of channel count is
            // covered. 1000 samples also exceed the 256 the engine was prepared for.
            engine.process (channels, (step++ % 5 == 0) ? 1 : 2, 1000);
        }
        // volatile keeps the compiler from dropping the read, so taking a snapshot counts as part
        // of the real-time work.
        volatile auto snapshot = engine.getMeterSnapshot().truePeakDb;
        (void) snapshot;
    }
    engine.reset();
    // Counting ends before the EXPECT lines, because GoogleTest may allocate for its own messages.
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    // Not each build can count locks, and there the number would say nothing.
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (check.locks(), 0u);
    }
}

} // namespace
} // namespace orvel::mastering::masteringChainEngineTest
