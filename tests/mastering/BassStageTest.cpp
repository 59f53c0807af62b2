/*
 * Tests the bass stage and the crossfading filter by feeding them known signals and measuring what
 * comes out. The filter is stepped sample by sample against exact ramps. The stage is mostly
 * rendered whole through renderAligned with settings built by bassWith, and the result is read as
 * the level of single tones or as peaks. One test instead runs two stages side by side, in blocks
 * and sample by sample, and the last drives a MasteringChainEngine directly so that it can change
 * the settings between two blocks.
 */
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"
#include "mastering/stages/BassStage.h"
#include "mastering/stages/CrossfadingBiquad.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orvel::mastering::bassStageTest
{
namespace
{
using namespace orvel::mastering::test;

// The four values fill s.bass by position, so their order here must stay the order of its fields.
// 0 for all four is the neutral setting that other tests compare against.
MasteringState bassWith (float weight, float punch, float sustain, float harmonics)
{
    auto s = onlyModule (moduleBass);
    s.bass = { weight, punch, sustain, harmonics };
    return s;
}

/** The steady gain in dB of a tone through the settings, measured over its last half second. */
double steadyGainDb (const MasteringState& settings, double rate, double f)
{
    // The tone lasts 1.5 s and is measured from 1.0 s on, which leaves the first second for
    // filters and envelopes to settle. Dividing by the input amplitude makes an unchanged tone
    // read 0 dB; an output of 0.353 from 0.25 would read about +3 dB.
    constexpr float amplitude = 0.25f;
    const auto out = renderAligned (settings, rate, tone (rate, f, 1.5, amplitude));
    return dbOf (toneAmplitude (out.left, f, rate, (size_t) (1.0 * rate), out.size()) / amplitude);
}

// Sets b0 alone and leaves the other coefficients at their defaults, so the filter just multiplies
// by g. Feeding it 1.0 then reads the gain in force at that sample, which makes a fade visible as
// a plain number.
Biquad::Coefficients gainOf (double g)
{
    Biquad::Coefficients c;
    c.b0 = g;
    return c;
}

//==============================================================================
TEST (CrossfadingBiquad, AChangeFadesLinearlyOverTwentyMillisecondsAndASecondWaitsForIt)
{
    CrossfadingBiquad filter;
    filter.prepare (48000.0);
    // 20 ms at 48000 Hz is 0.02 * 48000 = 960 samples; the loops below count on this length.
    ASSERT_EQ (filter.getFadeLength(), 960);
    filter.setCoefficients (gainOf (1.0), true);
    EXPECT_EQ (filter.process (1.0), 1.0) << "the first design is in place at once";

    filter.setCoefficients (gainOf (2.0), false);
    filter.setCoefficients (gainOf (3.0), false); // replaces the waiting one before the fade starts
    for (int i = 1; i <= 960; ++i)
    {
        if (i == 100)
        {
            // Sent in the middle of the running fade, which must carry on to 3.0 undisturbed. The
            // 5.0 is replaced by 4.0 before its turn comes and must never be heard.
            filter.setCoefficients (gainOf (5.0), false);
            filter.setCoefficients (gainOf (4.0), false); // only the latest waits
        }
        // The ramp runs from 1.0 to 3.0, so the 2.0 that was replaced leaves no trace: sample 100
        // gives 1 + 200/960, about 1.208, and sample 960 gives exactly the new gain.
        ASSERT_NEAR (filter.process (1.0), 1.0 + 2.0 * i / 960.0, 1.0e-12) << "sample " << i;
    }
    // The waiting change starts right after the first ends.
    for (int i = 1; i <= 960; ++i)
        ASSERT_NEAR (filter.process (1.0), 3.0 + 1.0 * i / 960.0, 1.0e-12) << "sample " << i;
    // Both fades have used up their 960 samples, so the very next sample comes from the final
    // design alone.
    EXPECT_FALSE (filter.isFading());
    EXPECT_EQ (filter.process (1.0), 4.0);
}

TEST (CrossfadingBiquad, ResetCommitsTheWaitingOrRunningChangeAndClearsStates)
{
    const auto lowPass = Biquad::lowPass (48000.0, 200.0, 0.7071);
    struct Case
    {
        // Names the case in a failure message, since all of them run through the same checks.
        const char* name;
        int samplesBeforeReset;
        bool secondChange;
    };
    // In each case the low pass is the latest design asked for, so it must be the one in force
    // after reset. The first resets before any sample has run, the second 300 samples into the 960
    // of the fade, and the third while a fade towards gain 3.0 is running and the low pass waits
    // behind it.
    for (const auto& c : { Case { "waiting", 0, false }, Case { "running", 300, false }, Case { "running and waiting", 300, true } })
    {
        CrossfadingBiquad filter;
        filter.prepare (48000.0);
        filter.setCoefficients (gainOf (0.5), true);
        filter.setCoefficients (c.secondChange ? gainOf (3.0) : lowPass, false);
        // The constant 0.7 charges the filter states, so that a reset which left them in place
        // would show in the comparison with the fresh filter.
        for (int i = 0; i < c.samplesBeforeReset; ++i)
            filter.process (0.7);
        if (c.secondChange)
            filter.setCoefficients (lowPass, false);
        filter.reset();
        EXPECT_FALSE (filter.isFading()) << c.name;
        EXPECT_FALSE (filter.hasPendingChange()) << c.name;
        EXPECT_EQ (filter.getActiveCoefficients(), lowPass) << c.name;

        // A new filter with the same coefficients and empty states is the reference. Exact
        // equality over 50 samples holds only if reset kept nothing of the earlier signal or of
        // the fade.
        Biquad fresh;
        fresh.coefficients = lowPass;
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ (filter.process (i % 7 == 0 ? 1.0 : -0.25), fresh.process (i % 7 == 0 ? 1.0 : -0.25)) << c.name;
    }
}

//==============================================================================
TEST (BassStage, NeutralBassReturnsTheInput)
{
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-0.8f, 0.8f);
    for (const double rate : { 32000.0, 48000.0, 192000.0 })
    {
        Stereo in ((size_t) (0.3 * rate));
        for (size_t i = 0; i < in.size(); ++i)
        {
            in.left[i] = u (rng);
            in.right[i] = u (rng);
        }
        const auto out = renderAligned (bassWith (0.0f, 0.0f, 0.0f, 0.0f), rate, in);
        double worst = 0.0;
        // Output and input are compared index by index, which relies on renderAligned lining the
        // two up. The largest error over both channels is kept, so each rate reports one figure.
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max ({ worst, (double) std::abs (out.left[i] - in.left[i]), (double) std::abs (out.right[i] - in.right[i]) });
        EXPECT_LT (worst, 1.0e-6) << rate << " Hz";
    }
}

TEST (BassStage, ABlockGivesExactlyWhatItsSamplesOneByOneGive)
{
    // Blocks of many lengths through settings held, changed (the weight fading and the smoothers
    // ramping), shaping switched off and on again, and the module's enable ramping: a block must
    // give the very samples processSample gives, one by one under the same enable smoother, and
    // neither allocate nor lock.
    struct Change
    {
        // The entries must be in rising order with at most one per block, because a single index
        // walks through them and tests for equality with the block number.
        int atBlock;
        MasteringState settings;
        float enableTarget;
    };
    // Entry 90 sets punch, sustain and harmonics to zero but keeps the weight, which switches the
    // shaping off alone; entry 150 brings it back. Entry 210 repeats the settings of 150 and moves
    // just the enable target, so that ramp is tested by itself.
    const std::vector<Change> changes = {
        { 0, bassWith (2.0f, 0.5f, 0.3f, 0.4f), 1.0f },   { 30, bassWith (-3.0f, -0.4f, 0.8f, 0.1f), 1.0f },
        { 90, bassWith (-3.0f, 0.0f, 0.0f, 0.0f), 1.0f }, { 150, bassWith (1.0f, 0.7f, -0.2f, 0.9f), 1.0f },
        { 210, bassWith (1.0f, 0.7f, -0.2f, 0.9f), 0.4f },
    };
    // No length may exceed the 512 passed to prepare. The mix puts changes at uneven places: the
    // one at block 30 starts in a block of 7 samples, and the 960 samples after it end inside
    // block 37, which has 200.
    const int lengths[] = { 512, 1, 63, 64, 65, 200, 7, 128 };
    const double rate = 48000.0;

    BassStage block, single;
    ParameterSmoother blockEnable, singleEnable;
    for (auto* stage : { &block, &single })
    {
        stage->prepare (rate, 512);
        // The first settings are applied at once and to both stages, so the two start from equal
        // states. After this each change must reach both before the same block, or they drift
        // apart.
        stage->applySettings (changes.front().settings, true);
    }
    for (auto* enable : { &blockEnable, &singleEnable })
    {
        enable->setTimeConstant (0.01, rate);
        enable->current = enable->target = 1.0f;
    }

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-0.9f, 0.9f);
    std::vector<float> l1, r1, l2, r2;
    // Entry 0 was already applied before the loop, so the walk starts at entry 1.
    size_t next = 1;
    long long compared = 0;
    for (int b = 0; b < 300; ++b)
    {
        if (next < changes.size() && changes[next].atBlock == b)
        {
            block.applySettings (changes[next].settings, false);
            single.applySettings (changes[next].settings, false);
            blockEnable.target = singleEnable.target = changes[next].enableTarget;
            ++next;
        }
        const int n = lengths[(size_t) b % std::size (lengths)];
        l1.resize ((size_t) n);
        r1.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // A low tone with bursts, so that the envelopes move, plus noise.
            const double t = (double) (compared + i) / rate;
            // The level is 0.6 for the first 50 ms of every 300 ms and 0.15 for the rest. Time is
            // counted from the samples already compared, so the tones run on without a jump from
            // block to block.
            const float burst = std::fmod (t, 0.3) < 0.05 ? 0.6f : 0.15f;
            l1[(size_t) i] = burst * (float) std::sin (2.0 * M_PI * 55.0 * t) + 0.1f * u (rng);
            r1[(size_t) i] = burst * (float) std::sin (2.0 * M_PI * 82.0 * t) + 0.1f * u (rng);
        }
        // Both ways of processing overwrite their buffers, so the second gets its own copy, taken
        // before the first runs.
        l2 = l1;
        r2 = r1;
        float blockReduction = 0.0f, singleReduction = 0.0f;
        {
            // The check covers the block call alone. Resizing, filling and copying the vectors
            // stay outside it, since those may allocate.
            const orvel::test::ScopedRealtimeCheck check;
            block.processBlock (l1.data(), r1.data(), n, blockEnable, blockReduction);
            ASSERT_EQ (check.allocations(), 0u) << "block " << b;
            ASSERT_EQ (check.locks(), 0u) << "block " << b;
        }
        processStageBlock (single, l2.data(), r2.data(), n, singleEnable, singleReduction);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << "block " << b << ", sample " << i;
            ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << "block " << b << ", sample " << i;
        }
        // The reported reduction must match as well as the audio, as it is a separate result of
        // the call.
        ASSERT_EQ (blockReduction, singleReduction) << "block " << b;
        compared += n;
    }
    // Guards against a loop that compares too little. The eight lengths add up to 1040, so 37 full
    // rounds and the four blocks after them make 39120 samples.
    EXPECT_GT (compared, 30000);
}

TEST (BassStage, SustainLiftsSteadyLowTonesByThreeDecibelsAndCutsNothing)
{
    const double rate = 48000.0;
    const auto settings = bassWith (0.0f, 0.0f, 1.0f, 0.0f);
    const auto lowered = bassWith (0.0f, 0.0f, -1.0f, 0.0f);
    for (const double f : { 30.0, 40.0, 50.0 })
    {
        EXPECT_NEAR (steadyGainDb (settings, rate, f), 3.0, 0.3) << f << " Hz";
        EXPECT_NEAR (steadyGainDb (lowered, rate, f), -3.0, 0.3) << "sustain -1 is the mirror image, " << f << " Hz";
    }
    // The sweep reaches well above the bass, to 2000 Hz, to show that the lift is not paid for by
    // a dip elsewhere. The 0.05 dB is room for measuring error.
    for (const double f : logSpaced (20.0, 2000.0, 15))
        EXPECT_GT (steadyGainDb (settings, rate, f), -0.05) << f << " Hz";
}

TEST (BassStage, SustainKeepsASteadyBassToneClean)
{
    // A steady tone is not an attack anywhere in its cycle, so its gain does not move within the
    // cycle and adds no overtones.
    const double rate = 48000.0;
    // Whole periods of every frequency fit the half-second measured, so the fits do not leak.
    for (const double f : { 24.0, 30.0, 60.0 })
        for (const float sustainAmount : { 1.0f, -1.0f })
        {
            // Half a second holds 12, 15 and 30 cycles of the three tones.
            const auto out = renderAligned (bassWith (0.0f, 0.0f, sustainAmount, 0.0f), rate, tone (rate, f, 1.5, 0.25f));
            const auto from = (size_t) (1.0 * rate);
            const double fundamental = toneAmplitude (out.left, f, rate, from, out.size());
            // The limit of 1.0e-3 puts each overtone at least 60 dB below the fundamental.
            for (const double overtone : { 2.0 * f, 3.0 * f, 5.0 * f })
                EXPECT_LT (toneAmplitude (out.left, overtone, rate, from, out.size()) / fundamental, 1.0e-3)
                    << f << " Hz, sustain " << sustainAmount << ", overtone " << overtone << " Hz";
        }
}

TEST (BassStage, PunchKeepsASteadyToneAndLiftsTheStartOfABurst)
{
    const double rate = 48000.0;
    const auto punchy = bassWith (0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR (steadyGainDb (punchy, rate, 50.0), 0.0, 0.5);

    // A 50 Hz burst after silence: the first 20 ms louder than with punch 0, the steady part not.
    auto burst = withSilence (Stereo ((size_t) (0.1 * rate)), (size_t) (0.6 * rate));
    // The sine starts at sample 4800, where 50 Hz has made exactly 5 cycles, so the burst begins
    // at zero and has no click that could pass for an attack.
    for (size_t i = (size_t) (0.1 * rate); i < burst.size(); ++i)
        burst.left[i] = burst.right[i] = 0.25f * (float) std::sin (2.0 * M_PI * 50.0 * (double) i / rate);
    const auto lifted = renderAligned (punchy, rate, burst);
    // The reference goes through the same chain with punch at 0, so the two differ by the punch
    // alone.
    const auto plain = renderAligned (bassWith (0.0f, 0.0f, 0.0f, 0.0f), rate, burst);
    // The onset window is 960 samples, one full cycle of 50 Hz, so it contains both the positive
    // and the negative peak.
    const auto onset = (size_t) (0.1 * rate), onsetEnd = onset + (size_t) (0.02 * rate);
    auto peakIn = [] (const std::vector<float>& x, size_t from, size_t to)
    {
        double peak = 0.0;
        for (size_t i = from; i < to; ++i)
            peak = std::max (peak, (double) std::abs (x[i]));
        return peak;
    };
    EXPECT_GT (dbOf (peakIn (lifted.left, onset, onsetEnd) / peakIn (plain.left, onset, onsetEnd)), 1.0);
    const auto late = (size_t) (0.5 * rate);
    // This window starts 0.4 s after the onset and lasts 0.1 s, or 5 cycles, by which time the
    // burst counts as a steady tone again.
    EXPECT_NEAR (dbOf (peakIn (lifted.left, late, late + 4800) / peakIn (plain.left, late, late + 4800)), 0.0, 0.5);
}

TEST (BassStage, HarmonicsAddOvertonesToTheLowBand)
{
    const double rate = 48000.0;
    const auto out = renderAligned (bassWith (0.0f, 0.0f, 0.0f, 1.0f), rate, tone (rate, 50.0, 1.0, 0.5f));
    const auto from = (size_t) (0.5 * rate);
    const double fundamental = toneAmplitude (out.left, 50.0, rate, from, out.size());
    const double third = toneAmplitude (out.left, 150.0, rate, from, out.size());
    // A ratio of 0.01 is 40 dB below the fundamental.
    EXPECT_GT (third / fundamental, 0.01) << "tanh makes odd harmonics";
    EXPECT_LT (fundamental, 0.5) << "and flattens the loud low band";
}

TEST (BassStage, TheFirstWeightIsInPlaceAtOnceAndAChangeTakesTwentyMilliseconds)
{
    const double rate = 48000.0;
    const double f = 30.0;
    // The low shelf of +6 dB at 110 Hz gives about +5.8 dB at 30 Hz.
    const auto boosted = renderAligned (bassWith (6.0f, 0.0f, 0.0f, 0.0f), rate, tone (rate, f, 0.5, 0.25f));
    // Samples 480 to 2400 are 10 to 50 ms after the start. If the first weight faded in over 20
    // ms, half of that fade would fall in this window and pull the level below the later one.
    const double early = toneAmplitude (boosted.left, f, rate, 480, 2400);
    const double later = toneAmplitude (boosted.left, f, rate, (size_t) (0.3 * rate), (size_t) (0.5 * rate));
    EXPECT_NEAR (dbOf (later / 0.25), 5.8, 0.3);
    EXPECT_NEAR (dbOf (early / later), 0.0, 0.2);

    // A change at a block boundary: DC through the shelf goes from 0 dB to +6 dB within 960 samples.
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0, 480), bassWith (0.0f, 0.0f, 0.0f, 0.0f));
    const int latency = engine.getLatencySamples();
    Stereo dc ((size_t) (0.5 * rate));
    std::fill (dc.left.begin(), dc.left.end(), 0.1f);
    dc.right = dc.left;
    // Sample 12000 is 25 blocks of 480. It has to be a whole number of blocks, or the comparison
    // with start in the loop would never be true and the weight would stay at 0 dB.
    const auto change = (size_t) (0.25 * rate);
    // Runs the signal through once and drops the result, so the second pass begins with the engine
    // already settled on the steady level.
    render (engine, dc, 480); // settled at 0 dB
    Stereo part = dc;
    for (size_t start = 0; start < part.size(); start += 480)
    {
        if (start == change)
            engine.setState (bassWith (6.0f, 0.0f, 0.0f, 0.0f));
        // The engine works in place on part, so afterwards part holds the output, late by the
        // latency. That is why the checks below add the latency to the position of the change.
        float* channels[2] = { part.left.data() + start, part.right.data() + start };
        engine.process (channels, 2, 480);
    }
    const float target = 0.1f * std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_NEAR (part.left[change + (size_t) latency - 1], 0.1f, 1.0e-5f) << "before the change";
    // 400 of 960 samples into a straight fade from 0.1 to about 0.1995 the level is near 0.141.
    // The two bounds, 0.11 and about 0.18, lie well to either side, so a jump and a missing change
    // both fail.
    EXPECT_GT (part.left[change + (size_t) latency + 400], 0.11f) << "fading";
    EXPECT_LT (part.left[change + (size_t) latency + 400], target - 0.02f) << "not yet there";
    // Sample 2000 is 1040 samples past the end of the fade, which gives the shelf time to settle.
    EXPECT_NEAR (part.left[change + (size_t) latency + 2000], target, 1.0e-3f) << "after the fade";
}

} // namespace
} // namespace orvel::mastering::bassStageTest
