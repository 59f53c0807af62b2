/*
 * Drives the mastering chain with settings that change from block to block. It checks that the
 * audio calls neither allocate nor lock, that the output stays finite and bounded, and that tails
 * die away without subnormal samples. The builders variation, extremes and everyModule turn a
 * running number n into settings, so a rising n before each process call keeps fades and smoothers
 * moving. process works in place, so after such a loop the noise buffer holds the output. An
 * engine is prepared before its first setState or process, and the comparisons with a fresh engine
 * call reset first.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvel::mastering::masteringStagesRealtimeTest
{
namespace
{
using namespace orvel::mastering::test;

/** EQ and Dynamics on with every band of both busy (static shapes, dynamic parts, multiband). */
MasteringState busyStages()
{
    auto s = onlyModule (moduleEQ);
    s.enabled[moduleDynamics] = true;
    const std::int32_t types[] = { eqHighPass, eqLowShelf, eqBell, eqBell, eqBell, eqBell, eqHighShelf, eqLowPass };
    for (size_t k = 0; k < 8; ++k)
    {
        auto& b = s.eqBands[k];
        b.enabled = true;
        b.type = types[k];
        // Spreads the eight bands evenly by ratio: 30 Hz at k = 0, about 2.5 times more for each
        // band, and 18 kHz at k = 7.
        b.frequency = 30.0f * std::pow (600.0f, (float) k / 7.0f);
        b.gain = (k % 2 == 0) ? 4.0f : -5.0f;
        b.q = 1.5f;
        b.channel = (std::int32_t) (k % 3);
        // The sign is opposite to that of the static gain, so the dynamic part pulls each band
        // against its fixed setting.
        b.dynamicRange = (k % 2 == 0) ? -6.0f : 4.0f;
        b.threshold = -30.0f;
    }
    s.multiband = true;
    s.glue.threshold = -30.0f;
    s.glue.ratio = 3.0f;
    for (auto& band : s.dynamicsBands)
    {
        band.threshold = -36.0f;
        band.ratio = 4.0f;
        band.range = 12.0f;
    }
    return s;
}

/** The n-th of a cycle of settings that differ in everything the two stages read. */
MasteringState variation (const MasteringState& base, int n)
{
    auto s = base;
    // Runs from 0 to 1 in sixths and starts again after seven steps, so n = 3 gives 0.5. The
    // switches below use other cycle lengths, so their combinations with t keep changing.
    const float t = (float) (n % 7) / 6.0f;
    for (size_t k = 0; k < 8; ++k)
    {
        auto& b = s.eqBands[k];
        b.gain = -18.0f + 36.0f * t;
        // The fmod wraps the position back into 0 to 1, which keeps the frequency between 20 Hz
        // and 20 kHz. For n = 3 and k = 4 the sum 0.5 + 0.52 wraps to 0.02, which gives about 23
        // Hz.
        b.frequency = 20.0f * std::pow (1000.0f, std::fmod (t + 0.13f * (float) k, 1.0f));
        b.q = 0.1f + 11.9f * (1.0f - t);
        b.type = (std::int32_t) ((n + (int) k) % 5);
        b.channel = (std::int32_t) ((n + (int) k) % 3);
        b.enabled = (n + (int) k) % 4 != 0;
        b.dynamicRange = 18.0f - 36.0f * t;
        b.threshold = -60.0f * t;
        b.attack = 0.1f + 199.9f * t;
        b.release = 10.0f + 1990.0f * (1.0f - t);
    }
    s.multiband = n % 3 != 0;
    s.detectorHP = 20.0f + 480.0f * t;
    // Three equal crossovers are no usable set. The call to sanitize at the end has to spread
    // them, which the test of the extremes below asserts as 30, 33 and 36.3 Hz.
    s.dynamicsCrossover = (n % 2 == 0) ? std::array<float, 3> { 10.0f, 10.0f, 10.0f } : std::array<float, 3> { 14000.0f, 16000.0f, 18000.0f };
    s.glue.ratio = 1.0f + 19.0f * t;
    s.glue.attack = 0.1f;
    s.glue.makeup = 24.0f * (1.0f - t) - 12.0f;
    s.dynamicsBands[(size_t) (n % 4)].knee = 24.0f * t;
    s.dynamicsBands[(size_t) ((n + 1) % 4)].threshold = -60.0f * t;
    // EQ is off at n = 5 and Dynamics at n = 7, so one pass through 14 variations switches each
    // stage off and on again once.
    s.enabled[moduleEQ] = n % 11 != 5;
    s.enabled[moduleDynamics] = n % 13 != 7;
    return sanitize (s);
}

// Full-scale white noise that depends only on its arguments, so two calls with the same seed give
// the same signal and engines can be compared sample by sample.
Stereo loudNoise (double rate, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    Stereo s ((size_t) (rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] = u (rng);
        // Swaps every 4800 frames between independent channels and identical ones, beginning with
        // independent, so the stages meet both wide and purely mono material.
        s.right[i] = (i / 4800) % 2 == 0 ? u (rng) : s.left[i];
    }
    return s;
}

TEST (MasteringStages, SetStateAndProcessNeitherAllocateNorLockWithSettingsChangedEveryBlock)
{
    const double rate = 48000.0;
    const auto base = busyStages();
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0, 256), base);
    auto in = loudNoise (rate, 1.0, 8);

    // Settings are prepared beforehand, so only the engine's own calls are counted.
    std::vector<MasteringState> settings;
    for (int n = 0; n < 14; ++n)
        settings.push_back (variation (base, n));

    orvel::test::ScopedRealtimeCheck check;
    int n = 0;
    for (size_t start = 0; start + 256 <= in.size(); start += 256, ++n)
    {
        engine.setState (settings[(size_t) n % settings.size()]);
        float* channels[2] = { in.left.data() + start, in.right.data() + start };
        engine.process (channels, 2, 256);
    }
    // Counting has to end before the expectations, since the test framework may allocate or lock
    // on its own.
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    // Some builds cannot count locks, and there a count of zero would prove nothing.
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (check.locks(), 0u);
    }
    // Guards against a loop that hardly ran: one second at 48 kHz holds 187 full calls of 256
    // frames.
    EXPECT_GT (n, 100);
}

/** The sanitised extremes: a high pass and a bell at 20 Hz with q 12 and the largest dynamic range,
    the narrowest crossovers (30, 33, 36.3 Hz) and the fastest attack; every n-th variation swaps
    what can be swapped (types, channels, gains, widest q, crossovers, multiband, detector). */
MasteringState extremes (int n)
{
    auto s = onlyModule (moduleEQ);
    s.enabled[moduleDynamics] = true;
    const bool swap = n % 2 == 1;
    // The filter type swaps at every step but the channel only at every second one, so each
    // channel setting meets both the high pass and the low pass.
    s.eqBands[0] = { 20.0f, 0.0f, 12.0f, swap ? eqLowPass : eqHighPass, (n / 2) % 3, true, 18.0f, -60.0f, 0.1f, 10.0f };
    // On even n the static gain and the dynamic range both push up by 18 dB, and on odd n both
    // push down, so the bell can swing between +36 and -36 dB from one call to the next.
    s.eqBands[1] = { 20.0f, swap ? -18.0f : 18.0f, swap ? 0.1f : 12.0f, eqBell, (n / 3) % 3, true, swap ? -18.0f : 18.0f,
                     -60.0f, swap ? 200.0f : 0.1f, swap ? 2000.0f : 10.0f };
    s.dynamicsCrossover = swap ? std::array<float, 3> { 17000.0f, 17500.0f, 18000.0f } : std::array<float, 3> { 10.0f, 10.0f, 10.0f };
    s.multiband = n % 5 != 0;
    s.detectorHP = swap ? 500.0f : 20.0f;
    s.glue.attack = 0.1f;
    s.glue.ratio = 20.0f;
    s.glue.threshold = -60.0f;
    s.glue.range = 36.0f;
    for (auto& band : s.dynamicsBands)
    {
        band.attack = 0.1f;
        // Even n pairs a ratio of 1 with the widest knee, odd n a ratio of 20 with no knee at all.
        band.ratio = swap ? 20.0f : 1.0f;
        band.knee = swap ? 0.0f : 24.0f;
    }
    return sanitize (s);
}

TEST (MasteringStages, SanitisedExtremesChangedEveryBlockStayFiniteAndBounded)
{
    // At this rate a 20 Hz filter has its poles very close to the unit circle, where rounding and
    // coefficient changes do the most harm.
    const double rate = 192000.0;
    const auto first = extremes (0);
    // The test is only worth running if sanitize really leaves the narrowest spacing, with each
    // crossover 1.1 times the one below it.
    ASSERT_NEAR (first.dynamicsCrossover[0], 30.0f, 0.01f);
    ASSERT_NEAR (first.dynamicsCrossover[1], 33.0f, 0.01f);
    ASSERT_NEAR (first.dynamicsCrossover[2], 36.3f, 0.01f);

    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0, 64), first);
    auto in = loudNoise (rate, 2.0, 12);
    int n = 0;
    for (size_t start = 0; start + 64 <= in.size(); start += 64, ++n)
    {
        // A call of 64 frames lasts a third of a millisecond here, so new settings arrive long
        // before the fades of the earlier ones are over.
        engine.setState (extremes (n));
        float* channels[2] = { in.left.data() + start, in.right.data() + start };
        engine.process (channels, 2, 64);
    }
    double peak = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Has to come before the peak: std::max skips over a NaN in these positions, so the peak
        // alone would not reveal one.
        ASSERT_TRUE (std::isfinite (in.left[i]) && std::isfinite (in.right[i])) << i;
        peak = std::max ({ peak, (double) std::abs (in.left[i]), (double) std::abs (in.right[i]) });
    }
    const auto snapshot = engine.getMeterSnapshot();
    EXPECT_EQ (snapshot.nonFiniteSamples, 0u) << "no stage produced a non-finite sample";
    // The loudest design here is about +58 dB at 20 Hz (a q 12 resonance and 36 dB of bell); an
    // unstable filter or a runaway crossfade would pass any such bound.
    EXPECT_LT (peak, 1.0e4);
    EXPECT_GT (peak, 1.0e-3) << "the signal came through";
    for (const float v : snapshot.eqDynamicGainDb)
        EXPECT_TRUE (std::isfinite (v));
    for (const float v : snapshot.dynamicsGainReductionDb)
        EXPECT_TRUE (std::isfinite (v));
}

TEST (MasteringStages, ResetCommitsWaitingChangesAndClearsEveryState)
{
    const double rate = 48000.0;
    const auto base = busyStages();
    const auto changed = variation (base, 1), latest = variation (base, 2);
    // With a stage or the multiband split switched off in the latest settings, leftover state in
    // it could go unnoticed.
    ASSERT_TRUE (latest.enabled[moduleEQ] && latest.enabled[moduleDynamics] && latest.multiband);

    // Loud music, then a change that starts every crossfade, then another that waits, then reset.
    MasteringChainEngine used;
    used.prepare (specFor (rate, 0), base);
    render (used, loudNoise (rate, 0.3, 1), 512);
    used.setState (changed);
    // These 96 frames last 2 ms, much less than the 20 ms fades, so the first change is still
    // fading when the next one arrives and has to wait.
    render (used, loudNoise (rate, 0.002, 2), 96);
    used.setState (latest);
    used.reset();

    // The same from here on as an engine that was given the latest settings fresh.
    MasteringChainEngine fresh;
    fresh.prepare (specFor (rate, 0), latest);
    const auto in = loudNoise (rate, 0.5, 3);
    const auto a = render (used, in, 512);
    const auto b = render (fresh, in, 512);
    // Compares for exact equality, because even a trace of old filter memory, envelope or fade
    // would alter some samples.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (used.getMeterSnapshot().dynamicsGainReductionDb, fresh.getMeterSnapshot().dynamicsGainReductionDb);
    EXPECT_EQ (used.getMeterSnapshot().eqDynamicGainDb, fresh.getMeterSnapshot().eqDynamicGainDb);
}

TEST (MasteringStages, DecayingTailsFlushToZeroWithoutSubnormalSamples)
{
    const double rate = 48000.0;
    auto settings = busyStages();
    // A lower q shortens the ringing of the low bands, which lets the tail reach zero within the
    // silence that follows.
    for (auto& b : settings.eqBands)
        b.q = 0.7f;
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0), settings);
    auto signal = withSilence (loudNoise (rate, 0.2, 3), (size_t) (3.0 * rate));
    const auto out = render (engine, signal, 512);

    size_t subnormal = 0, lastNonZero = 0;
    for (size_t i = 0; i < out.size(); ++i)
        for (const float v : { out.left[i], out.right[i] })
        {
            if (std::fpclassify (v) == FP_SUBNORMAL)
                ++subnormal;
            if (v != 0.0f)
                lastNonZero = i;
        }
    EXPECT_EQ (subnormal, 0u);
    EXPECT_GT (lastNonZero, (size_t) (0.2 * rate)) << "the tail rang on after the noise";
    // The output is 153600 frames long, so the last non-zero sample must come before frame 105600,
    // at most two seconds after the noise ends.
    EXPECT_LT (lastNonZero, out.size() - (size_t) rate) << "and then reached exact silence";
}


/** Every module on and busy: the EQ and Dynamics of busyStages(), a cutting Clean, shaping Bass,
    driven and clipped Color, an Imager with every width off 1, and the Maximizer. */
MasteringState everyModule (int n)
{
    auto s = variation (busyStages(), n);
    // Undoes the switching of EQ and Dynamics that variation does for some n, so no module sits
    // out.
    s.enabled.fill (true);
    // On odd n the values 16000 and 20000 reach or pass half the sample rate at 32 kHz, which
    // forces the clamping that the last test relies on.
    s.clean = { 1.0f, 12.0f, n % 2 == 0 ? 200.0f : 16000.0f, n % 2 == 0 ? 12000.0f : 20000.0f };
    s.bass = { n % 2 == 0 ? 6.0f : -6.0f, 1.0f, n % 3 == 0 ? 0.0f : -1.0f, n % 2 == 0 ? 1.0f : 0.0f };
    s.color = { 24.0f, 1.0f, 18.0f, n % 2 == 0 };
    s.width = n % 2 == 0 ? std::array<float, 4> { 0.0f, 0.0f, 0.0f, 0.0f } : std::array<float, 4> { 1.0f, 1.0f, 1.0f, 1.0f };
    // Changes every second step while the widths change every step, so four steps pair both sets
    // of widths with both sets of crossovers.
    s.imagerCrossover = n % 4 < 2 ? std::array<float, 3> { 30.0f, 33.0f, 36.3f } : std::array<float, 3> { 14000.0f, 16000.0f, 18000.0f };
    s.maximizer.drive = 12.0f;
    return sanitize (s);
}

struct RealtimeFormat
{
    double rate;
    int quality;
};

class EveryModuleRealtime : public ::testing::TestWithParam<RealtimeFormat>
{
};

TEST_P (EveryModuleRealtime, NeitherAllocatesNorLocksWithSettingsChangedEveryBlock)
{
    const auto [rate, quality] = GetParam();
    std::vector<MasteringState> settings;
    // Twelve settings cover every combination of the cycles of two, three and four that
    // everyModule uses for the modules it sets itself.
    for (int n = 0; n < 12; ++n)
    {
        settings.push_back (everyModule (n));
        // The quality must match the one given to prepare below, so that no setState call asks for
        // a different one in the middle of the run.
        settings.back().quality = quality;
    }
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, quality, 256), settings[0]);
    auto in = loudNoise (rate, 0.25, 21);

    orvel::test::ScopedRealtimeCheck check;
    int n = 0;
    for (size_t start = 0; start + 256 <= in.size(); start += 256, ++n)
    {
        engine.setState (settings[(size_t) n % settings.size()]);
        float* channels[2] = { in.left.data() + start, in.right.data() + start };
        engine.process (channels, 2, 256);
    }
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (check.locks(), 0u);
    }
    // The shortest run is at 32 kHz, where a quarter of a second gives 31 full calls, enough to
    // use each of the twelve settings at least twice.
    EXPECT_GT (n, 20);
}

// Test names may hold only letters, digits and underscores. The cast to int keeps the decimal
// point out of the name, giving for example rate32000_quality0.
INSTANTIATE_TEST_SUITE_P (RatesAndQualities, EveryModuleRealtime,
                          ::testing::Values (RealtimeFormat { 32000.0, 0 }, RealtimeFormat { 32000.0, 1 },
                                             RealtimeFormat { 48000.0, 0 }, RealtimeFormat { 48000.0, 1 },
                                             RealtimeFormat { 192000.0, 0 }, RealtimeFormat { 192000.0, 1 }),
                          [] (const auto& formatInfo)
                          { return "rate" + std::to_string ((int) formatInfo.param.rate) + "_quality" + std::to_string (formatInfo.param.quality); });

TEST (MasteringStages, EveryModuleAtFarRatesAndCallLengthsKeepsADecayingTailFiniteAndNormal)
{
    // Loud noise that decays to 1e-30 and then stops, through every module, in calls of a single
    // frame and of 8192 frames, at 22.05 kHz (taken as the lowest supported rate) and 192 kHz.
    struct Case
    {
        double rate;
        int quality, call;
    };
    const Case cases[] = { { 22050.0, 0, 1 }, { 22050.0, 1, 8192 }, { 192000.0, 1, 1 }, { 192000.0, 0, 8192 } };
    for (const auto& c : cases)
    {
        auto settings = everyModule (0);
        settings.quality = c.quality;
        MasteringChainEngine engine;
        engine.prepare (specFor (c.rate, c.quality), settings);

        auto in = loudNoise (c.rate, 0.1, 5);
        const auto loud = in.size(), decay = (size_t) (0.4 * c.rate);
        in = withSilence (in, decay + (size_t) c.rate);
        // The factor that brings the level from 1 to 1e-30 over the decay. At 22.05 kHz that is
        // 8820 frames and about 0.9922 per frame.
        const double perFrame = std::pow (1.0e-30, 1.0 / (double) decay);
        double level = 1.0;
        for (size_t i = 0; i < decay; ++i, level *= perFrame)
        {
            // Repeats the loud part at a falling level. Writing starts after that part, so the
            // source samples are still intact when they are read again.
            in.left[loud + i] = (float) (level * in.left[i % loud]);
            in.right[loud + i] = (float) (level * in.right[i % loud]);
        }
        const auto out = render (engine, in, c.call);

        size_t subnormal = 0, nonFinite = 0;
        for (size_t i = 0; i < out.size(); ++i)
            for (const float v : { out.left[i], out.right[i] })
            {
                nonFinite += std::isfinite (v) ? 0u : 1u;
                subnormal += std::fpclassify (v) == FP_SUBNORMAL ? 1u : 0u;
            }
        const auto label = std::to_string (c.rate) + " Hz, calls of " + std::to_string (c.call);
        EXPECT_EQ (nonFinite, 0u) << label;
        EXPECT_EQ (subnormal, 0u) << label;
        EXPECT_GT (samplePeak (out.left), 0.1) << label;
        EXPECT_LE (samplePeak (out.left), 1.0) << label;
        // Looks at the last quarter second only, which begins 0.75 s after the input has stopped.
        // By then what is left must be under -100 dBFS, though it need not be exactly zero.
        EXPECT_LT (samplePeak (out.left, out.size() - (size_t) (0.25 * c.rate)), 1.0e-5) << label;
        EXPECT_LT (samplePeak (out.right, out.size() - (size_t) (0.25 * c.rate)), 1.0e-5) << label;
    }
}

TEST (MasteringStages, ExtremesOfEveryModuleToggledEveryBlockStayFiniteAndSettle)
{
    // Clean clamped at 32 kHz, drive 24 with clip 18 dB, weight +-6 dB and widths 0/1 every block.
    const double rate = 32000.0;
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 1, 64), everyModule (0));
    auto in = loudNoise (rate, 2.0, 5);
    int n = 0;
    for (size_t start = 0; start + 64 <= in.size(); start += 64, ++n)
    {
        // A call lasts 2 ms at 32 kHz, so about ten changes arrive within the time of a single 20
        // ms fade.
        engine.setState (everyModule (n));
        float* channels[2] = { in.left.data() + start, in.right.data() + start };
        engine.process (channels, 2, 64);
    }
    size_t subnormal = 0;
    for (size_t i = 0; i < in.size(); ++i)
        for (const float v : { in.left[i], in.right[i] })
        {
            ASSERT_TRUE (std::isfinite (v)) << i;
            if (std::fpclassify (v) == FP_SUBNORMAL)
                ++subnormal;
        }
    EXPECT_EQ (subnormal, 0u);
    const auto snapshot = engine.getMeterSnapshot();
    EXPECT_EQ (snapshot.nonFiniteSamples, 0u);
    EXPECT_LT (samplePeak (in.left), 1.0) << "the maximizer still holds its ceiling";
    EXPECT_GT (samplePeak (in.left), 0.1);
    for (const float v : snapshot.cleanCutDb)
        EXPECT_TRUE (std::isfinite (v) && v <= 0.0f);
    for (const float v : snapshot.bassLevels)
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f);

    // No change piled up: once the toggling stops, the same settings give the same output as a
    // fresh engine after the fades (20 ms) and smoothers have settled and both have been reset.
    const auto last = everyModule (4);
    engine.setState (last);
    // A tenth of a second spans five fades, enough for the last change to finish before the reset.
    render (engine, loudNoise (rate, 0.1, 6), 64);
    engine.reset();
    MasteringChainEngine fresh;
    fresh.prepare (specFor (rate, 1, 64), last);
    const auto probe = loudNoise (rate, 0.3, 7);
    const auto a = render (engine, probe, 64);
    const auto b = render (fresh, probe, 64);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

} // namespace
} // namespace orvel::mastering::masteringStagesRealtimeTest
