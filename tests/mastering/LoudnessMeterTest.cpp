/*
 * Checks the loudness meter against values worked out from BS.1770 and the EBU documents, and in
 * places against a reference implementation. Most tests build a TestSignal piece by piece, pass it
 * to measure() and compare fields of the MeterSnapshot that comes back. Where the course over time
 * matters, readEveryHop() drives one meter itself and keeps a reading per 100 ms. Loudness without
 * a full window stays at a floor of -100, which is compared exactly. Later tests cover gating,
 * correlation, damaged samples, argument ranges and independence from block size.
 */
#include "mastering/MeterTestSignals.h"

#include <gtest/gtest.h>

#include <limits>

namespace loudnessMeterTest
{

using namespace orvel::mastering;
using orvel::mastering::test::TestSignal;
using orvel::mastering::test::measure;
using orvel::mastering::test::measureWithReference;

namespace
{
// Feeds the signal in hops of 100 ms and collects the momentary and short-term readings after each.
struct Readings
{
    // Entry h is the reading after (h + 1) x 100 ms, so entry 3 is the first with a full 400 ms
    // window and entry 29 the first with a full 3 s window.
    std::vector<float> momentary, shortTerm;
    MeterSnapshot last;
};

// Frames after the last whole hop are not fed: 1.25 s at 48 kHz gives 12 hops of 4800 frames and
// leaves 2400 out.
Readings readEveryHop (const TestSignal& signal)
{
    LoudnessMeter meter;
    meter.prepare (signal.numChannels(), signal.rate);
    const auto hop = (size_t) std::llround (0.1 * signal.rate);
    Readings r;
    for (size_t start = 0; start + hop <= signal.numFrames(); start += hop)
    {
        meter.process (signal.pointers (start).data(), signal.numChannels(), (int) hop);
        r.momentary.push_back (meter.getSnapshot().momentaryLufs);
        r.shortTerm.push_back (meter.getSnapshot().shortTermLufs);
    }
    r.last = meter.getSnapshot();
    return r;
}
} // namespace

// A sine peaking at -20 dBFS has a mean power of -23.01 dB, which one channel reads at 997 Hz.
// BS.1770 adds channel powers, so a second equal channel brings 3.01 dB more. Opposite phase
// changes nothing, because squaring removes the sign; a meter that mixed the channels first would
// read silence there.
TEST (LoudnessMeterStandard, SineAt997HzReadsMinus23OnOneChannelAndMinus20OnTwo)
{
    struct Case
    {
        const char* name;
        int signalChannels;
        int meterChannels;
        std::vector<double> gains;
        double expected;
    };
    const Case cases[] = {
        { "left only of a stereo meter", 2, 2, { 1.0, 0.0 }, -23.0 },
        { "right only of a stereo meter", 2, 2, { 0.0, 1.0 }, -23.0 },
        { "mono meter", 1, 1, { 1.0 }, -23.0 },
        { "both channels", 2, 2, { 1.0, 1.0 }, -20.0 },
        { "both channels, opposite phase", 2, 2, { 1.0, -1.0 }, -20.0 },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) rate));
            TestSignal signal (c.signalChannels, rate);
            signal.tone (997.0, -20.0, 10.0, c.gains);
            const auto s = measure (signal, c.meterChannels);
            EXPECT_NEAR (s.momentaryLufs, c.expected, 0.1);
            EXPECT_NEAR (s.shortTermLufs, c.expected, 0.1);
            EXPECT_NEAR (s.integratedLufs, c.expected, 0.1);
            EXPECT_NEAR (s.maxMomentaryLufs, c.expected, 0.1);
            EXPECT_NEAR (s.loudnessRange, 0.0, 0.1);
            EXPECT_NEAR (s.outputPeakDb, -20.0, 0.01);
            EXPECT_EQ (s.inputPeakDb, s.outputPeakDb);
            EXPECT_NEAR (s.measuredSeconds, 10.0, 1.0e-3);

            const auto reference = measureWithReference (signal);
            EXPECT_NEAR (s.integratedLufs, reference.integrated, 0.01);
            EXPECT_NEAR (s.momentaryLufs, reference.momentary, 0.01);
            EXPECT_NEAR (s.shortTermLufs, reference.shortTerm, 0.01);
        }
}

// EBU Tech 3341 cases 1 to 5: stereo 1 kHz sines, levels per channel; M, S and I within 0.1 LU.
TEST (LoudnessMeterStandard, Tech3341IntegratedCases)
{
    struct Segment
    {
        double dbfs;
        double seconds;
    };
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        double expected;
        bool steady; // momentary and short-term are checked too
    };
    // Case 3 needs the relative gate: its ungated mean is 10 log10((60 x 10^-2.3 + 20 x 10^-3.6) /
    // 80) = -24.2, so the gate lies near -34.2 and drops the -36 parts. The -72 parts of case 4
    // are already under the absolute gate of -70. Case 5 gates nothing: 40 s at -26 and 20.1 s at
    // -20 average to -23.0.
    const Case cases[] = {
        { "case 1", { { -23, 20 } }, -23.0, true },
        { "case 2", { { -33, 20 } }, -33.0, true },
        { "case 3", { { -36, 10 }, { -23, 60 }, { -36, 10 } }, -23.0, false },
        { "case 4", { { -72, 10 }, { -36, 10 }, { -23, 60 }, { -36, 10 }, { -72, 10 } }, -23.0, false },
        { "case 5", { { -26, 20 }, { -20, 20.1 }, { -26, 20 } }, -23.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestSignal signal (2, 48000.0);
        for (const auto& segment : c.segments)
            signal.tone (1000.0, segment.dbfs, segment.seconds);
        const auto s = measure (signal, 2);
        EXPECT_NEAR (s.integratedLufs, c.expected, 0.1);
        // The other cases end on a quieter segment: the last 3 s of case 3 hold -36, not the
        // integrated -23.
        if (c.steady)
        {
            EXPECT_NEAR (s.momentaryLufs, c.expected, 0.1);
            EXPECT_NEAR (s.shortTermLufs, c.expected, 0.1);
        }
    }
}

// EBU Tech 3341 case 9: 1.34 s at -20 dBFS and 1.66 s at -30 dBFS, repeated; every 3 s window holds
// one period, so the short-term loudness stays at 10 log10((1.34 x 0.01 + 1.66 x 0.001) / 3) = -22.99.
TEST (LoudnessMeterStandard, Tech3341ShortTermIsConstantOverAPeriodicSignal)
{
    TestSignal signal (2, 48000.0);
    for (int i = 0; i < 5; ++i)
        signal.tone (1000.0, -20.0, 1.34).tone (1000.0, -30.0, 1.66);
    const auto readings = readEveryHop (signal);

    const double expected = 10.0 * std::log10 ((1.34 * 0.01 + 1.66 * 0.001) / 3.0);
    ASSERT_EQ (readings.shortTerm.size(), 150u);
    for (size_t h = 0; h < readings.shortTerm.size(); ++h)
    {
        // Hop 28 ends at 2.9 s and hop 29 at 3.0 s, so the first 29 readings must be the floor and
        // not a value from a partly filled window.
        if (h < 29)
            EXPECT_EQ (readings.shortTerm[h], -100.0f) << "hop " << h;
        else
            EXPECT_NEAR (readings.shortTerm[h], expected, 0.1) << "hop " << h;
    }
}

// The same idea at 400 ms: 0.2 s at -20 dBFS and 0.2 s at -30 dBFS keep every momentary window at
// 10 log10((0.2 x 0.01 + 0.2 x 0.001) / 0.4) = -22.60 LUFS.
TEST (LoudnessMeterStandard, MomentaryIsConstantOverAPeriodicSignal)
{
    TestSignal signal (2, 48000.0);
    for (int i = 0; i < 20; ++i)
        signal.tone (1000.0, -20.0, 0.2).tone (1000.0, -30.0, 0.2);
    const auto readings = readEveryHop (signal);

    const double expected = 10.0 * std::log10 ((0.2 * 0.01 + 0.2 * 0.001) / 0.4);
    for (size_t h = 0; h < readings.momentary.size(); ++h)
    {
        if (h < 3)
            EXPECT_EQ (readings.momentary[h], -100.0f) << "hop " << h;
        else
            EXPECT_NEAR (readings.momentary[h], expected, 0.1) << "hop " << h;
    }
}

// EBU Tech 3342 cases 1 to 4: stereo 1 kHz level steps; loudness range within 1 LU.
TEST (LoudnessMeterStandard, Tech3342LoudnessRangeCases)
{
    struct Case
    {
        const char* name;
        std::vector<double> levels; // 20 s each
        double expected;
    };
    // Tech 3342 drops short-term values more than 20 LU below the mean, then takes the 95th minus
    // the 10th percentile. In case 4 the mean is about 10 log10(0.2 x 0.01 + 0.4 x 10^-3.5 + 0.4 x
    // 10^-5) = -26.7, so the -50 parts are dropped and -35 to -20 remains. In case 3 the gate lies
    // near -43, so -40 still counts.
    const Case cases[] = {
        { "case 1", { -20, -30 }, 10.0 },
        { "case 2", { -20, -15 }, 5.0 },
        { "case 3", { -40, -20 }, 20.0 },
        { "case 4", { -50, -35, -20, -35, -50 }, 15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestSignal signal (2, 48000.0);
        for (double level : c.levels)
            signal.tone (1000.0, level, 20.0);
        const auto s = measure (signal, 2);
        EXPECT_NEAR (s.loudnessRange, c.expected, 1.0);
        EXPECT_NEAR (s.loudnessRange, measureWithReference (signal).range, 0.1);
    }
}

// EBU Tech 3341 cases 15 to 18: -6 dBFS sines at 48 kHz whose peaks fall between samples;
// the true peak reads -6.0 dBTP within +0.2 / -0.4 dB.
TEST (LoudnessMeterStandard, Tech3341TruePeakOfSinesBetweenSamples)
{
    struct Case
    {
        const char* name;
        double frequency;
        double phaseDegrees;
    };
    // At a quarter of the rate and 45 degrees the samples reach only 0.707 of the crest, so the
    // sample peak reads about -9 dB and the missing 3 dB must come from interpolation.
    const Case cases[] = {
        { "fs/4 at 0 degrees", 12000.0, 0.0 },
        { "fs/4 at 45 degrees", 12000.0, 45.0 },
        { "fs/6 at 60 degrees", 8000.0, 60.0 },
        { "fs/8 at 67.5 degrees", 6000.0, 67.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestSignal signal (2, 48000.0);
        const double amplitude = std::pow (10.0, -6.0 / 20.0);
        for (int i = 0; i < 48000; ++i)
        {
            // 20 ms raised-cosine fades: an abrupt start or end would ring in the interpolator.
            const int edge = std::min (i, 47999 - i);
            const double fade = edge < 960 ? 0.5 - 0.5 * std::cos (M_PI * edge / 960.0) : 1.0;
            const double v = fade * amplitude * std::cos (2.0 * M_PI * c.frequency * i / 48000.0 + c.phaseDegrees * M_PI / 180.0);
            signal.channels[0].push_back ((float) v);
            signal.channels[1].push_back ((float) v);
        }
        const auto s = measure (signal, 2);
        const double expected = 20.0 * std::log10 (amplitude);
        EXPECT_LE (s.truePeakDb, expected + 0.2);
        EXPECT_GE (s.truePeakDb, expected - 0.4);
        EXPECT_GE (s.truePeakDb, s.outputPeakDb);
    }
}

// Interpolating between two equal neighbours overshoots them: the expected linear peak of
// 1.244873046875 is about +1.90 dB while the sample peak stays at 0 dB. The negative pair must
// read the same, and the half-scale pair half as much.
TEST (LoudnessMeterPeaks, IsolatedFullScaleSamples)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        double samplePeak;
        double truePeakLinear;
    };
    const Case cases[] = {
        { "single full-scale sample", { 1.0f }, 0.0, 1.0 },
        { "two adjacent full-scale samples", { 1.0f, 1.0f }, 0.0, 1.244873046875 },
        { "two adjacent negative samples", { -1.0f, -1.0f }, 0.0, 1.244873046875 },
        { "half-scale pair", { 0.5f, 0.5f }, 20.0 * std::log10 (0.5), 0.5 * 1.244873046875 },
    };
    for (const bool atTheEnd : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (atTheEnd ? " at the very end" : " between zeros"));
            TestSignal signal (1, 48000.0);
            signal.silence (0.01);
            for (float x : c.samples)
                signal.channels[0].push_back (x);
            if (! atTheEnd)
                signal.silence (0.01);

            // At the very end only the flush brings in the interpolation after the last samples.
            const auto s = measure (signal, 1);
            EXPECT_NEAR (s.outputPeakDb, c.samplePeak, 1.0e-4);
            EXPECT_NEAR (s.truePeakDb, 20.0 * std::log10 (c.truePeakLinear), 1.0e-4);
            // A lone sample has a true peak equal to its sample peak, so it could not show whether
            // the flush ran. A pair without the flush stays at the sample peak.
            if (atTheEnd && c.samples.size() == 2)
            {
                EXPECT_NEAR (measure (signal, 1, 1024, false).truePeakDb, c.samplePeak, 1.0e-4);
            }
        }
}

// 0.39 s is just short of a momentary window; 2.9 s holds many of those but no short-term window,
// and the loudness range needs short-term values.
TEST (LoudnessMeterTiming, NothingBeforeTheWindowsAreFull)
{
    TestSignal shortSignal (2, 48000.0);
    shortSignal.tone (1000.0, -20.0, 0.39);
    auto s = measure (shortSignal, 2);
    EXPECT_EQ (s.momentaryLufs, -100.0f);
    EXPECT_EQ (s.shortTermLufs, -100.0f);
    EXPECT_EQ (s.integratedLufs, -100.0f);
    EXPECT_EQ (s.maxMomentaryLufs, -100.0f);
    EXPECT_EQ (s.loudnessRange, 0.0f);
    EXPECT_NEAR (s.outputPeakDb, -20.0, 0.01); // peaks count from the first sample

    TestSignal medium (2, 48000.0);
    medium.tone (1000.0, -20.0, 2.9);
    s = measure (medium, 2);
    EXPECT_NEAR (s.momentaryLufs, -20.0, 0.1);
    EXPECT_NEAR (s.integratedLufs, -20.0, 0.1);
    EXPECT_EQ (s.shortTermLufs, -100.0f);
    EXPECT_EQ (s.loudnessRange, 0.0f);
}

// Averaged in ungated, 20 s of silence after 10 s would lower the result by 10 log10(3) = 4.8 LU.
// The tolerance leaves room for the three 400 ms blocks that straddle the end: 97 full blocks plus
// 0.75 + 0.5 + 0.25, over 100, give 10 log10(0.985) = -0.07 LU.
TEST (LoudnessMeterGating, SilenceAfterAPassageLeavesItsLoudness)
{
    TestSignal passage (2, 48000.0);
    passage.tone (1000.0, -30.0, 10.0);
    TestSignal withSilence = passage;
    withSilence.silence (20.0);
    TestSignal withQuietNoise = passage;
    std::mt19937_64 rng (5);
    withQuietNoise.noise (-85.0, 20.0, rng);

    const auto alone = measure (passage, 2);
    EXPECT_NEAR (alone.integratedLufs, -30.0, 0.1);
    EXPECT_NEAR (measure (withSilence, 2).integratedLufs, alone.integratedLufs, 0.1);
    EXPECT_NEAR (measure (withQuietNoise, 2).integratedLufs, alone.integratedLufs, 0.1);
    EXPECT_NEAR (measure (withSilence, 2).integratedLufs, measureWithReference (withSilence).integrated, 0.05);
}

// Correlation is undefined where a channel has no energy; the meter must report exactly 1.0 there,
// for full silence and for one silent side.
TEST (LoudnessMeterCorrelation, FollowsTheRelationOfTheChannels)
{
    struct Case
    {
        const char* name;
        std::function<void (TestSignal&)> build;
        float expected;
        float tolerance;
    };
    // Declared before the cases because the noise lambda captures it by reference and runs later,
    // in the loop.
    std::mt19937_64 rng (9);
    const Case cases[] = {
        { "identical", [] (TestSignal& s) { s.tone (440.0, -10.0, 1.0, { 1.0, 1.0 }); }, 1.0f, 1.0e-6f },
        { "inverted", [] (TestSignal& s) { s.tone (440.0, -10.0, 1.0, { 1.0, -1.0 }); }, -1.0f, 1.0e-6f },
        { "silence", [] (TestSignal& s) { s.silence (1.0); }, 1.0f, 0.0f },
        { "one side silent", [] (TestSignal& s) { s.tone (440.0, -10.0, 1.0, { 1.0, 0.0 }); }, 1.0f, 0.0f },
        { "independent noise", [&rng] (TestSignal& s) { s.noise (-20.0, 1.0, rng); }, 0.0f, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestSignal signal (2, 48000.0);
        c.build (signal);
        EXPECT_NEAR (measure (signal, 2).correlation, c.expected, c.tolerance);
    }

    TestSignal mono (1, 48000.0);
    std::mt19937_64 monoRng (3);
    mono.noise (-20.0, 1.0, monoRng);
    EXPECT_FLOAT_EQ (measure (mono, 1).correlation, 1.0f);
}

// The -10 passage is exactly one 400 ms window long. A window starting 100 ms earlier or later
// holds only 0.3 s of it and reads about 10 log10(0.75) = -1.2 dB lower, so the maximum has a
// single right place at 2.0 s.
TEST (LoudnessMeterMaximum, NamesTheStartOfTheLoudestWindow)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        TestSignal signal (2, rate);
        signal.tone (1000.0, -40.0, 2.0).tone (1000.0, -10.0, 0.4).tone (1000.0, -40.0, 3.0);
        const auto s = measure (signal, 2, 333);
        EXPECT_NEAR (s.maxMomentarySeconds, 2.0, 0.001);
        EXPECT_NEAR (s.maxMomentaryLufs, -10.0, 0.1);
        EXPECT_NEAR (s.measuredSeconds, 5.4, 0.001);
    }
}

// A non-finite sample must act as 0.0 in its own channel. The clean signal gets a zero at each
// damaged place, so the two measurements can be compared exactly.
TEST (LoudnessMeterBadInput, NonFiniteSamplesAreCountedAndIgnored)
{
    std::mt19937_64 rng (77);
    TestSignal clean (2, 48000.0);
    clean.noise (-18.0, 8.0, rng, 0.5);
    TestSignal damaged = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    std::uint64_t injected = 0;
    // Starting at 1000 with steps of 4099, i / 4099 equals the number of earlier injections. The
    // channel therefore alternates while the three bad values rotate, and six steps cover every
    // pairing.
    for (size_t i = 1000; i < damaged.numFrames(); i += 4099)
    {
        const size_t channel = (i / 4099) % 2;
        damaged.channels[channel][i] = bad[injected % 3];
        clean.channels[channel][i] = 0.0f;
        ++injected;
    }

    const auto expected = measure (clean, 2);
    const auto s = measure (damaged, 2);
    EXPECT_EQ (s.nonFiniteSamples, injected);
    EXPECT_EQ (expected.nonFiniteSamples, 0u);
    EXPECT_TRUE (std::isfinite (s.integratedLufs));
    EXPECT_EQ (s.integratedLufs, expected.integratedLufs);
    EXPECT_EQ (s.shortTermLufs, expected.shortTermLufs);
    EXPECT_EQ (s.loudnessRange, expected.loudnessRange);
    EXPECT_EQ (s.truePeakDb, expected.truePeakDb);
    EXPECT_EQ (s.correlation, expected.correlation);
}

TEST (LoudnessMeterBadInput, SilenceGivesTheFloorValues)
{
    TestSignal signal (2, 48000.0);
    signal.silence (10.0);
    const auto s = measure (signal, 2);
    EXPECT_EQ (s.momentaryLufs, -100.0f);
    EXPECT_EQ (s.shortTermLufs, -100.0f);
    EXPECT_EQ (s.integratedLufs, -100.0f);
    EXPECT_EQ (s.maxMomentaryLufs, -100.0f);
    EXPECT_EQ (s.maxMomentarySeconds, 0.0);
    EXPECT_EQ (s.loudnessRange, 0.0f);
    EXPECT_EQ (s.outputPeakDb, -100.0f);
    EXPECT_EQ (s.truePeakDb, -100.0f);
    EXPECT_EQ (s.correlation, 1.0f);
    EXPECT_NEAR (s.measuredSeconds, 10.0, 1.0e-9);
}

TEST (LoudnessMeterLifecycle, PrepareResetAndBufferRanges)
{
    LoudnessMeter meter;
    // The sample is 0.5, so an unprepared meter that took it in would show a peak near -6 dB and
    // differ from a default snapshot.
    const float zero = 0.5f;
    const float* one[] = { &zero };
    meter.process (one, 1, 1); // never prepared: nothing happens
    EXPECT_EQ (meter.getSnapshot(), MeterSnapshot {});

    // A rate that is not a number becomes 48000, and others are clamped to 8000 through 384000.
    // The channel counts 0 and 6 end up as 1 and 2.
    const std::pair<double, double> rates[] = { { std::numeric_limits<double>::quiet_NaN(), 48000.0 },
                                                { 1000.0, 8000.0 },
                                                { 1.0e7, 384000.0 },
                                                { 44100.0, 44100.0 } };
    for (const auto& [given, expected] : rates)
    {
        meter.prepare (0, given);
        EXPECT_EQ (meter.getSampleRate(), expected);
        EXPECT_EQ (meter.getNumChannels(), 1);
    }
    meter.prepare (6, 48000.0);
    EXPECT_EQ (meter.getNumChannels(), 2);

    juce::AudioBuffer<float> buffer (3, 48000);
    buffer.clear();
    buffer.setSample (2, 100, 1.0f); // a third channel is never measured
    buffer.setSample (1, 47999, 0.25f);

    meter.process (buffer, -1, 100);
    meter.process (buffer, 48000, 100);
    EXPECT_EQ (meter.getSnapshot().measuredSeconds, 0.0);

    // A count of -1 takes the rest: 24000 frames, or 0.5 s, with the 0.25 in the last frame giving
    // -12.04 dB.
    meter.process (buffer, 24000, -1); // to the end
    EXPECT_DOUBLE_EQ (meter.getSnapshot().measuredSeconds, 0.5);
    EXPECT_NEAR (meter.getSnapshot().outputPeakDb, 20.0 * std::log10 (0.25), 1.0e-4);
    // This pass adds all 48000 frames, 1.0 s, and crosses frame 100, where reading the third
    // channel would raise the peak to 0 dB.
    meter.process (buffer, 0, 1000000); // clipped to what remains
    EXPECT_DOUBLE_EQ (meter.getSnapshot().measuredSeconds, 1.5);
    EXPECT_NEAR (meter.getSnapshot().outputPeakDb, 20.0 * std::log10 (0.25), 1.0e-4);

    meter.reset();
    EXPECT_EQ (meter.getSnapshot(), MeterSnapshot {});
    EXPECT_EQ (meter.getSampleRate(), 48000.0);
}

// Feeding one frame at a time is the yardstick. Blocks of 7 cut hops at odd places, 4800 is
// exactly one hop, and 100000 spans more than 20. Whole snapshots are compared exactly, so the
// meter's sums must not depend on where blocks end.
TEST (LoudnessMeterLifecycle, BlockSizeDoesNotChangeTheResult)
{
    std::mt19937_64 rng (4);
    TestSignal signal (2, 48000.0);
    signal.noise (-20.0, 4.0, rng, 0.3).tone (200.0, -12.0, 3.0);
    const auto reference = measure (signal, 2, 1);
    for (const int block : { 7, 512, 4800, 100000 })
    {
        const auto s = measure (signal, 2, block);
        EXPECT_EQ (s, reference) << "block " << block;
    }
}

} // namespace loudnessMeterTest
