/*
 * Checks the peak-limiting stage from its parts up to the whole. LookaheadLimiter turns a stream
 * of requested gains into smooth ones, TruePeakInterpolator estimates peaks between samples, and
 * Maximizer prepares an oversampled limiter and a guard limiter from the settings. The parts are
 * compared with hand-worked values and with themselves, block calls against single samples.
 * MaximizerRig then feeds the complete stage with settled parameters to examine its release times
 * and stereo link.
 */
#include "mastering/ChainTestSupport.h"
#include "mastering/stages/LookaheadLimiter.h"
#include "mastering/stages/Maximizer.h"
#include "mastering/TruePeakInterpolator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orvel::mastering::maximizerTest
{
namespace
{
using namespace orvel::mastering::test;

TEST (LookaheadLimiter, IsolatedPeakRampsDownBeforeItAndReleasesAfter)
{
    LookaheadLimiter limiter;
    // A delay of ten samples and an average over five. The average turns a sudden request into a
    // ramp, and being shorter than the delay it is finished before the peak comes out.
    limiter.prepare (10, 5);
    const double release = 0.99;
    limiter.setReleaseCoefficient (release);

    std::vector<float> gains;
    for (int i = 0; i < 80; ++i)
        gains.push_back (limiter.process (i == 20 ? 0.5f : 1.0f));

    // The peak's request at 20 leaves the 10-sample delay line at 30: the gain ramps linearly over
    // the five samples 20..24, holds through 30, then recovers with the release.
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ (gains[(size_t) i], 1.0f) << i;
    // The drop of 0.5 is spread over five samples, 0.1 each: 0.9 at sample 20 down to 0.5 at
    // sample 24.
    for (int i = 20; i < 25; ++i)
        EXPECT_NEAR (gains[(size_t) i], 1.0 - 0.1 * (i - 19), 1e-6) << i;
    for (int i = 25; i <= 30; ++i)
        EXPECT_NEAR (gains[(size_t) i], 0.5, 1e-6) << i;
    for (int i = 31; i < 80; ++i)
    {
        EXPECT_GT (gains[(size_t) i], gains[(size_t) i - 1]) << i;
        EXPECT_LT (gains[(size_t) i], 1.0f) << i;
    }
    // After the average has filled with released values, the gain follows the one-pole release.
    const double expected = 1.0 - 0.5 * std::pow (release, 79 - 30);
    // The formula gives 1 - 0.5 * 0.99^49, about 0.694. The mean of five samples trails it by
    // about two samples, or 0.006, which the tolerance allows for.
    EXPECT_NEAR (gains[79], expected, 0.01);
}

TEST (LookaheadLimiter, ResetForgetsEverything)
{
    LookaheadLimiter limiter;
    limiter.prepare (4, 2);
    limiter.setReleaseCoefficient (0.999);
    // Ten low requests outlast both the delay and the average, so without the reset the next gain
    // would still be close to 0.1.
    for (int i = 0; i < 10; ++i)
        limiter.process (0.1f);
    limiter.reset();
    EXPECT_FLOAT_EQ (limiter.process (1.0f), 1.0f);
}

TEST (TruePeakInterpolator, PhaseZeroIsTheDelayedSampleAndPhasesHaveUnitDcGain)
{
    for (const int factor : { 4, 8 })
    {
        TruePeakInterpolator interpolator;
        interpolator.prepare (factor);
        // Both sizes follow one pattern: the delay is half the taps minus one, 31 for 64 and 47
        // for 96, and there are two phases for each step of the factor.
        EXPECT_EQ (interpolator.getNumTaps(), factor == 8 ? 96 : 64);
        EXPECT_EQ (interpolator.getNumPhases(), factor == 8 ? 16 : 8);
        EXPECT_EQ (interpolator.getDelay(), factor == 8 ? 47 : 31);
        for (int k = 0; k < interpolator.getNumTaps(); ++k)
            EXPECT_NEAR (interpolator.getCoefficient (0, k), k == interpolator.getDelay() ? 1.0f : 0.0f, 1e-12);
        for (int p = 0; p < interpolator.getNumPhases(); ++p)
        {
            // Coefficients that sum to one pass a constant signal at its own level; any other sum
            // would make that phase report steady signals too high or too low.
            double sum = 0.0;
            for (int k = 0; k < interpolator.getNumTaps(); ++k)
                sum += interpolator.getCoefficient (p, k);
            EXPECT_NEAR (sum, 1.0, 1e-5);
        }

        // Samples of a quarter-rate sine taken 45 degrees off its peaks: the estimate finds sqrt 2.
        const auto isp = interSamplePeaks (48000.0, 0.01);
        float estimate = 0.0f;
        // 300 samples more than fill the longest filter of 96 taps, and only the last estimate is
        // kept, so the start-up does not count.
        for (size_t i = 0; i < 300; ++i)
            estimate = interpolator.push (isp.left[i]);
        EXPECT_NEAR (estimate, std::sqrt (2.0), 0.01) << factor;
    }
}

TEST (TruePeakInterpolator, WideAndPlainInstructionsGiveTheSameEstimates)
{
    // Where the CPU has AVX2/FMA the sums run wider; the estimates must not depend on it.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (const int factor : { 4, 8 })
    {
        TruePeakInterpolator plain, wide;
        plain.prepare (factor, false);
        wide.prepare (factor, true);
        // The largest estimate guards the comparison: two interpolators that both returned zero
        // would also agree perfectly.
        float largestDifference = 0.0f, largestEstimate = 0.0f;
        for (int i = 0; i < 4000; ++i)
        {
            const float x = noise (rng);
            const float a = plain.push (x), b = wide.push (x);
            largestDifference = std::max (largestDifference, std::abs (a - b));
            largestEstimate = std::max (largestEstimate, a);
        }
        // Wider sums add the products in another order and round differently, so a small
        // difference is allowed between the two.
        EXPECT_LT (largestDifference, 1.0e-5f) << factor;
        EXPECT_GT (largestEstimate, 0.9f) << factor;
    }
}

TEST (TruePeakInterpolator, BlocksGiveTheEstimatesOfSingleSamples)
{
    // Runs of every length, longer ones than the prepared block included, against one sample at a time.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (3000);
    for (auto& x : input)
        x = noise (rng);
    for (const int factor : { 4, 8 })
        for (const bool wide : { false, true })
        {
            TruePeakInterpolator single, blocks;
            single.prepare (factor, wide);
            // Prepared for blocks of 64, so the runs of 100 and 200 below have to be handled
            // beyond that size.
            blocks.prepare (factor, wide, 64);
            std::vector<float> expected, actual (input.size());
            for (const float x : input)
                expected.push_back (single.push (x));
            // The lengths add up to 416 and repeat. Seven rounds cover 2912 of the 3000 samples,
            // and the last run of 64 is cut to the 39 that remain.
            const int runs[] = { 1, 15, 16, 17, 64, 100, 3, 200 };
            size_t start = 0;
            for (size_t r = 0; start < input.size(); ++r)
            {
                const auto n = std::min<size_t> ((size_t) runs[r % std::size (runs)], input.size() - start);
                blocks.processBlock (input.data() + start, actual.data() + start, (int) n);
                start += n;
            }
            // Exact equality is required here, unlike between plain and wide: splitting the input
            // into runs must not change a single bit.
            EXPECT_EQ (actual, expected) << factor << (wide ? " wide" : " plain");
            EXPECT_GT (*std::max_element (actual.begin(), actual.end()), 0.9f);
        }
}

TEST (LookaheadLimiter, BlocksGiveTheGainsOfSingleRequests)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> depth (0.2f, 1.0f);
    std::vector<float> requests (5000, 1.0f);
    for (size_t i = 0; i < requests.size(); i += 37)
        requests[i] = depth (rng); // isolated drops with releases between them
    for (size_t i = 2000; i < 2600; ++i)
        requests[i] = depth (rng); // a dense stretch

    LookaheadLimiter single, blocks;
    for (auto* limiter : { &single, &blocks })
    {
        limiter->prepare (48, 24);
        limiter->setReleaseCoefficient (0.995);
    }
    std::vector<float> expected, actual (requests.size());
    for (const float r : requests)
        expected.push_back (single.process (r));
    // Run lengths go 1, 4, 13, 40, 121, 364, 93 and so on, staying within 1 to 500, so blocks both
    // shorter and longer than the 48-sample window occur.
    for (size_t start = 0, run = 1; start < requests.size(); run = run * 3 % 500 + 1)
    {
        const auto n = std::min (run, requests.size() - start);
        blocks.processBlock (requests.data() + start, actual.data() + start, (int) n);
        start += n;
    }
    EXPECT_EQ (actual, expected);
    // Shows that the limiters really reduced the gain; equal outputs of 1 throughout would pass
    // the comparison above.
    EXPECT_LT (*std::min_element (actual.begin(), actual.end()), 0.5f);
}

// Bundles a Maximizer with the smoothed parameters that its process call expects. Current and
// target are set to the same value, so the tests see steady settings from the first sample and no
// fade.
struct MaximizerRig
{
    Maximizer maximizer;
    ParameterSmoother drive { 1.0f, 1.0f, 1.0f }, ceiling { 1.0f, 1.0f, 1.0f }, link { 1.0f, 1.0f, 1.0f }, enable { 1.0f, 1.0f, 1.0f };

    MaximizerRig (double rate, int factor, const MasteringState& state)
    {
        maximizer.prepare (rate, factor, 512);
        maximizer.applySettings (state, true);
        // Decibels become a linear factor: a drive of 12 dB gives 10^0.6, about 3.98. The stereo
        // link below is used as it is.
        drive.current = drive.target = std::pow (10.0f, state.maximizer.drive / 20.0f);
        ceiling.current = ceiling.target = std::pow (10.0f, state.maximizer.ceiling / 20.0f);
        link.current = link.target = state.maximizer.stereoLink;
    }

    // Takes the signal by value and processes that copy in place, so the caller's input stays
    // unchanged. Blocks never exceed the 512 samples prepared for; for 48000 samples the last one
    // holds 384.
    Stereo run (Stereo s)
    {
        for (size_t start = 0; start < s.size(); start += 512)
        {
            const int n = (int) std::min<size_t> (512, s.size() - start);
            maximizer.process (s.left.data() + start, s.right.data() + start, n, { drive, ceiling, link, enable });
        }
        return s;
    }
};

TEST (Maximizer, ReleaseOf10MsGivesTheGuardLimiter50Ms)
{
    auto state = defaultState();
    state.maximizer.release = 10.0f;
    MaximizerRig rig (48000.0, 4, state);
    // The oversampled limiter runs at 4 * 48000 Hz, so its 10 ms are 1920 samples. The guard runs
    // at the plain rate, where its floor of 50 ms makes 2400.
    EXPECT_DOUBLE_EQ (rig.maximizer.getOversampledLimiter (0).getReleaseCoefficient(), std::exp (-1.0 / (0.010 * 4 * 48000.0)));
    EXPECT_DOUBLE_EQ (rig.maximizer.getGuardLimiter (1).getReleaseCoefficient(), std::exp (-1.0 / (0.050 * 48000.0)));

    // Window and average lengths.
    EXPECT_EQ (rig.maximizer.getOversampledLimiter (0).getWindowLength(), 4 * 144);
    EXPECT_EQ (rig.maximizer.getOversampledLimiter (0).getAverageLength(), 4 * 48);
    EXPECT_EQ (rig.maximizer.getGuardLimiter (0).getWindowLength(), 48);
    EXPECT_EQ (rig.maximizer.getGuardLimiter (0).getAverageLength(), 24);

    // 400 ms lies above the guard's floor, so now the guard takes the setting itself. The change
    // is applied without preparing again.
    state.maximizer.release = 400.0f;
    rig.maximizer.applySettings (state, false);
    EXPECT_DOUBLE_EQ (rig.maximizer.getGuardLimiter (0).getReleaseCoefficient(), std::exp (-1.0 / (0.4 * 48000.0)));
}

TEST (Maximizer, LongReleaseRecoversFullyAtEveryRate)
{
    // With a 2000 ms release the coefficients lie within about 1e-7 of 1 at high rates; the gain
    // must still come all the way back once the loud part has gone. Each limiter is driven as the
    // Maximizer prepared it: 12 dB of reduction for 100 ms, then nothing to limit for eight
    // release times.
    auto state = defaultState();
    state.maximizer.release = 2000.0f;
    for (const double rate : { 48000.0, 96000.0, 192000.0 })
    {
        Maximizer maximizer;
        maximizer.prepare (rate, 4, 512);
        maximizer.applySettings (state, true);
        for (const bool oversampled : { true, false })
        {
            // Declared with auto, this is a copy, so driving it leaves the limiter inside the
            // Maximizer untouched.
            auto limiter = oversampled ? maximizer.getOversampledLimiter (0) : maximizer.getGuardLimiter (0);
            const double limiterRate = oversampled ? 4.0 * rate : rate;
            const double releaseSeconds = 2.0; // the guard's floor of 50 ms lies below
            EXPECT_NEAR (limiter.getReleaseCoefficient(), std::exp (-1.0 / (releaseSeconds * limiterRate)), 1.0e-15);

            // Eight release times shrink the missing 0.75 to about 0.00025, or 0.002 dB, well
            // under the limit below. A gain kept in single precision would stall early: at 768000
            // Hz a step is about 6.5e-7 of the remaining distance, which rounds away some 0.4 dB
            // short of full level.
            const auto loud = (int) (0.1 * limiterRate), quiet = (int) (8.0 * releaseSeconds * limiterRate);
            float gain = 1.0f;
            for (int i = 0; i < loud; ++i)
                gain = limiter.process (0.25f);
            EXPECT_NEAR (gain, 0.25f, 1.0e-6f);
            for (int i = 0; i < quiet; ++i)
                gain = limiter.process (1.0f);
            const double residualDb = -20.0 * std::log10 ((double) gain);
            EXPECT_LT (residualDb, 0.01) << rate << (oversampled ? " oversampled" : " guard");
            // The gain may approach 1 but must not pass it, as that would amplify.
            EXPECT_GE (residualDb, 0.0);
        }
    }
}

// Averages the squares from the given index to the end, so a caller can skip the settling part.
// The index must lie below the size, or the division has no samples; pure silence gives minus
// infinity.
double rmsDb (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (x.size() - from));
}

TEST (Maximizer, StereoLinkDecidesWhetherTheQuietSideIsPulledDown)
{
    const double rate = 48000.0;
    Stereo in (48000);
    const auto square = squareWave (rate, 100.0, 1.0);
    const auto quiet = sine (rate, 440.0, 1.0, 0.1f);
    in.left = square.left;
    in.right = quiet.right;
    const double quietLevel = rmsDb (quiet.right, 0);

    auto state = defaultState();
    state.maximizer.drive = 12.0f;
    double drops[2] = {};
    for (const int link : { 0, 1 })
    {
        // The link is set before the rig is built, because the rig's constructor copies it into
        // the smoother. A new rig for each value also starts with fresh limiters.
        state.maximizer.stereoLink = (float) link;
        MaximizerRig rig (rate, 4, state);
        // Only the second half of the output is measured, after the limiters have had 24000
        // samples to settle.
        const auto out = rig.run (in);
        // The quiet side would come out 12 dB up (the drive) without any reduction.
        drops[link] = rmsDb (out.right, 24000) - (quietLevel + 12.0);
    }
    // Unlinked, only the always-linked guard stage touches the quiet side (the square's overshoot
    // after downsampling); linked, it follows the loud side's whole reduction.
    EXPECT_GT (drops[0], -3.0);
    // The two results are compared with each other, so linking must cost the quiet side at least 6
    // dB more, whatever the guard stage takes in both runs.
    EXPECT_LT (drops[1], drops[0] - 6.0);
}

} // namespace
} // namespace orvel::mastering::maximizerTest
