/*
 * Feeds known signals to the tap and checks the snapshot it builds from them. The audio side calls
 * pushInput() before a block is processed and pushOutput() after it, and the tap lines the two up
 * by the latency given to prepare(). The reading side calls makeSnapshot(), which uses up the
 * frames stored since the last call and returns peak and gain reduction histories, a scope trace
 * and spectra. History points last 10 ms, 480 frames at 48 kHz, and the newest sits at index 255.
 */
#include "mastering/MasteringChainEngine.h"
#include "support/RealtimeGuard.h"
#include "mastering/VisualAnalysisTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace orvel::mastering::visualAnalysisTapTest
{
namespace
{
/** A stand-in chain with a pure delay of L samples, fed to the tap around each block the way the
    plug-in does: input before processing, output after. */
struct DelayChainRig
{
    VisualAnalysisTap tap;
    int latency = 0;
    std::vector<float> delayLeft, delayRight;
    size_t delayIndex = 0;

    DelayChainRig (int latencySamples, double rate) : latency (latencySamples)
    {
        tap.prepare (latency, rate);
        // The ring needs exactly latency slots. With no latency, block() skips the ring, and the
        // one slot kept here goes unused.
        delayLeft.assign ((size_t) std::max (latency, 1), 0.0f);
        delayRight.assign ((size_t) std::max (latency, 1), 0.0f);
        tap.setEnabled (true);
    }

    void block (std::vector<float> left, std::vector<float> right, float gainReduction = 0.0f)
    {
        const float* in[2] = { left.data(), right.data() };
        // This has to come before the delay loop, which overwrites left and right in place with
        // the output.
        tap.pushInput (in, 2, (int) left.size());
        if (latency > 0)
            for (size_t i = 0; i < left.size(); ++i)
            {
                // One swap hands out the sample stored latency frames ago and stores the current
                // one in its place. At a latency of 100, frame 100 comes back to slot 0, stores
                // itself there and outputs frame 0; the first 100 frames output the zeros from the
                // constructor.
                std::swap (left[i], delayLeft[delayIndex]);
                std::swap (right[i], delayRight[delayIndex]);
                delayIndex = (delayIndex + 1) % (size_t) latency;
            }
        const float* out[2] = { left.data(), right.data() };
        tap.pushOutput (out, 2, gainReduction);
    }
};

// Counts the history points with an input peak above zero. A completed point of pure silence looks
// the same as an empty one, so callers feed signals that are not silent.
int filledPoints (const MasteringVisualSnapshot& s)
{
    int n = 0;
    for (float v : s.inputPeakHistory)
        n += v > 0.0f ? 1 : 0;
    return n;
}

TEST (VisualAnalysisTap, EveryFramePairsInputNMinusLatencyWithOutputN)
{
    for (const int latency : { 0, 100, 1234 })
    {
        DelayChainRig rig (latency, 48000.0);
        // A rising ramp: a frame's input and output are equal only when they are the pair the chain made.
        const int total = 480 * 20 + latency;
        int position = 0;
        // The lengths lie on both sides of the 480 frames of a point, so points end in the middle
        // of blocks and one block can complete several. The last block is cut to total: at latency
        // 0 the 1303 shrinks to 1211, because the five before it add up to 8389 of 9600 frames.
        const int blockLengths[] = { 256, 1000, 37, 4096, 3000, 1303 };
        for (size_t k = 0; position < total; ++k)
        {
            const int n = std::min (blockLengths[k % 6], total - position);
            std::vector<float> left ((size_t) n), right ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = 1.0e-4f * (float) (position + i + 1);
                right[(size_t) i] = -left[(size_t) i];
            }
            rig.block (left, right);
            position += n;
        }
        ASSERT_EQ (position, total);
        const auto s = rig.tap.makeSnapshot();
        EXPECT_TRUE (s.valid);
        EXPECT_EQ (s.inputPeakHistory, s.outputPeakHistory) << latency;
        // The first latency-many frames are never stored: exactly twenty 10 ms points.
        EXPECT_EQ (filledPoints (s), 20) << latency;
        // The last pair holds input frame total - latency - 1, and the ramp adds one, so its value
        // is 9600 * 1.0e-4 = 0.96 at each of the three latencies.
        EXPECT_FLOAT_EQ (s.inputPeakHistory[255], 1.0e-4f * (float) (total - latency)) << latency;
    }
}

TEST (VisualAnalysisTap, PairsTheChainEnginesInputWithTheOutputItMadeFromIt)
{
    // A bypassed chain outputs its input delayed by exactly its latency, so every correctly paired
    // frame holds the same value on both sides.
    auto settings = defaultState();
    settings.globalBypassed = true;
    MasteringChainEngine engine;
    engine.prepare ({ 48000.0, 512, 2, qualityFinalize }, settings);
    VisualAnalysisTap tap;
    tap.prepare (engine.getLatencySamples(), 48000.0);
    tap.setEnabled (true);

    std::vector<float> left (512), right (512);
    for (int block = 0; block < 40; ++block)
    {
        for (size_t i = 0; i < 512; ++i)
        {
            left[i] = 1.0e-5f * (float) (block * 512 + (int) i + 1);
            right[i] = 0.5f * left[i];
        }
        float* channels[2] = { left.data(), right.data() };
        tap.pushInput (channels, 2, 512);
        engine.process (channels, 2, 512);
        tap.pushOutput (channels, 2, engine.getMeterSnapshot().moduleGainReductionDb[moduleMaximizer]);
    }
    const auto s = tap.makeSnapshot();
    EXPECT_EQ (s.inputPeakHistory, s.outputPeakHistory);
    // The integer division leaves out the unfinished last point. With no latency, 20480 / 480
    // would give 42; the frames lost to the latency come off before dividing.
    EXPECT_EQ (filledPoints (s), (40 * 512 - engine.getLatencySamples()) / 480);
}

TEST (VisualAnalysisTap, MonoBlocksFeedBothSidesAndGainReductionIsSanitised)
{
    VisualAnalysisTap tap;
    tap.prepare (0, 48000.0);
    tap.setEnabled (true);
    // Each gain goes with one block of 480 frames, exactly one history point, so the three land at
    // 253, 254 and 255. NaN and a positive value must both be stored as 0 dB; only the real
    // reduction of -4.5 dB goes through.
    const float gains[] = { std::numeric_limits<float>::quiet_NaN(), 2.0f, -4.5f };
    for (const float g : gains)
    {
        std::vector<float> mono (480);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5f * std::sin (0.05f * (float) i);
        const float* channels[1] = { mono.data() };
        tap.pushInput (channels, 1, 480);
        tap.pushOutput (channels, 1, g);
    }
    const auto s = tap.makeSnapshot();
    EXPECT_EQ (s.scopeLeft, s.scopeRight);
    // Without this, the equality above would also hold for two scopes full of zeros.
    EXPECT_NE (s.scopeLeft[10], 0.0f);
    EXPECT_EQ (s.gainReductionHistoryDb[253], 0.0f);
    EXPECT_EQ (s.gainReductionHistoryDb[254], 0.0f);
    EXPECT_EQ (s.gainReductionHistoryDb[255], -4.5f);
}

TEST (VisualAnalysisTap, InvalidSampleRatesBecome48kAndPointsLast10Ms)
{
    for (const double bad : { 0.0, -44100.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        VisualAnalysisTap tap;
        tap.prepare (0, bad);
        EXPECT_EQ (tap.makeSnapshot().sampleRate, 48000.0) << bad;
    }
    struct Case
    {
        double rate;
        int perPoint;
    };
    for (const auto c : { Case { 44100.0, 441 }, Case { 8000.0, 80 } })
    {
        DelayChainRig rig (0, c.rate);
        // One frame short of three points: at 44.1 kHz that is 1322 frames, so two points are
        // complete and the third waits. The single frame pushed next completes it, which shows
        // that a partial point is carried from one block and snapshot to the next.
        rig.block (std::vector<float> ((size_t) (3 * c.perPoint - 1), 0.5f), std::vector<float> ((size_t) (3 * c.perPoint - 1), 0.5f));
        EXPECT_EQ (filledPoints (rig.tap.makeSnapshot()), 2) << c.rate;
        rig.block ({ 0.5f }, { 0.5f });
        const auto s = rig.tap.makeSnapshot();
        EXPECT_EQ (filledPoints (s), 3) << c.rate;
        EXPECT_EQ (s.sampleRate, c.rate);
    }
}

TEST (VisualAnalysisTap, ScopeTakesEveryStrideThFrame)
{
    struct Case
    {
        int frames, stride, filled;
    };
    // The expected stride is the frame count divided by 256, rounded down, and at least 1: 1000 /
    // 256 gives 3. Entry j then shows frame j * stride, so entry 255 is frame 765 with the value
    // 0.766. With only 100 frames, the entries from 100 on stay at zero.
    for (const auto c : { Case { 300, 1, 256 }, Case { 100, 1, 100 }, Case { 1000, 3, 256 } })
    {
        DelayChainRig rig (0, 48000.0);
        std::vector<float> ramp ((size_t) c.frames);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.001f * (float) (i + 1);
        rig.block (ramp, ramp);
        const auto s = rig.tap.makeSnapshot();
        for (int j = 0; j < 256; ++j)
        {
            const float expected = j < c.filled ? 0.001f * (float) (j * c.stride + 1) : 0.0f;
            ASSERT_FLOAT_EQ (s.scopeLeft[(size_t) j], expected) << c.frames << " entry " << j;
        }
    }
}

// Noise has energy across the whole spectrum, so a band left at the floor was not filled by the
// tap, rather than lacking signal. The fixed seed gives the same samples on each run with the same
// standard library.
std::vector<float> whiteNoise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = u (rng);
    return x;
}

TEST (VisualAnalysisTap, SpectrumBandsCoverTheAudibleRangeUpToNyquist)
{
    {
        DelayChainRig rig (0, 32000.0);
        rig.block (whiteNoise (4096, 1), whiteNoise (4096, 2));
        const auto s = rig.tap.makeSnapshot();
        for (int b = 0; b < 128; ++b)
        {
            // A band counts as above Nyquist when its lower edge is. At 32 kHz those are bands 124
            // to 127, as the two edge checks below confirm; band 123 starts lower and must still
            // get a level.
            const bool aboveNyquist = MasteringVisualSnapshot::bandEdgeHz (b) >= 16000.0;
            EXPECT_EQ (s.outputSpectrumDb[(size_t) b] == -100.0f, aboveNyquist) << b;
        }
        EXPECT_GT (MasteringVisualSnapshot::bandEdgeHz (124), 16000.0);
        EXPECT_LT (MasteringVisualSnapshot::bandEdgeHz (123), 16000.0);
    }
    {
        DelayChainRig rig (0, 44100.0);
        rig.block (whiteNoise (4096, 3), whiteNoise (4096, 4));
        const auto s = rig.tap.makeSnapshot();
        // Nyquist is 22050 Hz here, above the 20 kHz top of the bands, so no band may stay at the
        // -100 dB floor.
        for (int b = 0; b < 128; ++b)
            EXPECT_GT (s.inputSpectrumDb[(size_t) b], -100.0f) << b;
    }
}

TEST (VisualAnalysisTap, FullScaleSineReadsAboutZeroDbInItsBand)
{
    DelayChainRig rig (0, 48000.0);
    const double frequency = 43.0 * 48000.0 / 2048.0; // on an FFT bin
    std::vector<float> tone (4096);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) std::sin (2.0 * M_PI * frequency * (double) i / 48000.0);
    rig.block (tone, tone);
    const auto s = rig.tap.makeSnapshot();
    // The 128 bands split 20 Hz to 20 kHz, a ratio of 1000, into equal steps on a log scale. The
    // tone is at 1007.8 Hz, which gives 72.6 and so band 72. The check at band 32, far below the
    // tone, limits how much of it leaks into distant bands.
    const int band = (int) std::floor (128.0 * std::log (frequency / 20.0) / std::log (1000.0));
    EXPECT_NEAR (s.outputSpectrumDb[(size_t) band], 0.0f, 0.05f);
    EXPECT_LT (s.outputSpectrumDb[(size_t) band - 40], -40.0f);
}

TEST (VisualAnalysisTap, WithoutNewAudioSpectraFall3DbPerCall)
{
    DelayChainRig rig (0, 48000.0);
    rig.block (whiteNoise (4096, 5), whiteNoise (4096, 6));
    const auto first = rig.tap.makeSnapshot();
    const auto second = rig.tap.makeSnapshot();
    const auto third = rig.tap.makeSnapshot();
    EXPECT_FALSE (second.valid);
    EXPECT_FALSE (third.valid);
    for (int b = 0; b < 128; ++b)
    {
        // The first snapshot used up all the noise, so later calls have only the previous levels
        // to lower. The max keeps the expected value from going below the floor.
        EXPECT_FLOAT_EQ (second.inputSpectrumDb[(size_t) b], std::max (first.inputSpectrumDb[(size_t) b] - 3.0f, -100.0f));
        EXPECT_FLOAT_EQ (third.outputSpectrumDb[(size_t) b], std::max (second.outputSpectrumDb[(size_t) b] - 3.0f, -100.0f));
    }
    EXPECT_EQ (third.scopeLeft, (std::array<float, 256> {}));
    // The spectra then fall to the floor and stay there.
    MasteringVisualSnapshot last;
    // Sixty calls take off 180 dB, well over the 100 dB between full scale and the floor.
    for (int i = 0; i < 60; ++i)
        last = rig.tap.makeSnapshot();
    for (float v : last.outputSpectrumDb)
        EXPECT_EQ (v, -100.0f);
}

TEST (VisualAnalysisTap, PrepareDiscardsEarlierFramesAndStartsFresh)
{
    DelayChainRig rig (0, 48000.0);
    rig.block (std::vector<float> (4800, 0.5f), std::vector<float> (4800, 0.5f));
    // The 4800 frames pushed above were not read yet and would have made ten points. Preparing
    // again has to drop them and also take over the new rate.
    rig.tap.prepare (64, 96000.0);
    const auto s = rig.tap.makeSnapshot();
    EXPECT_FALSE (s.valid);
    EXPECT_EQ (s.sampleRate, 96000.0);
    EXPECT_EQ (filledPoints (s), 0);
    for (float v : s.inputSpectrumDb)
        EXPECT_EQ (v, -100.0f);
}

TEST (VisualAnalysisTap, DisabledTapStoresNothingAndReEnablingStartsAgain)
{
    VisualAnalysisTap tap;
    tap.prepare (10, 48000.0);
    std::vector<float> block (960, 0.25f);
    const float* channels[2] = { block.data(), block.data() };
    tap.pushInput (channels, 2, 960);
    tap.pushOutput (channels, 2, -1.0f);
    EXPECT_FALSE (tap.makeSnapshot().valid);

    // The frames pushed while the tap was off must not count. Only the two blocks below do, less
    // the latency: 1910 / 480 leaves three whole points.
    tap.setEnabled (true);
    for (int i = 0; i < 2; ++i)
    {
        tap.pushInput (channels, 2, 960);
        tap.pushOutput (channels, 2, -1.0f);
    }
    EXPECT_EQ (filledPoints (tap.makeSnapshot()), 3); // 1920 - 10 frames

    tap.setEnabled (false);
    tap.pushInput (channels, 2, 960);
    tap.pushOutput (channels, 2, -1.0f);
    tap.setEnabled (true);
    tap.pushInput (channels, 2, 960);
    tap.pushOutput (channels, 2, -1.0f);
    // The gap in positions resets the histories: only this block's 950 frames count.
    const auto s = tap.makeSnapshot();
    EXPECT_TRUE (s.valid);
    // 950 / 480 leaves one whole point. Had the history been kept across the gap, the three
    // earlier points would be counted as well.
    EXPECT_EQ (filledPoints (s), 1);
}

TEST (VisualAnalysisTap, AudioSideNeitherAllocatesNorLocks)
{
    VisualAnalysisTap tap;
    tap.prepare (300, 48000.0);
    tap.setEnabled (true);
    std::vector<float> block (512, 0.1f);
    const float* channels[2] = { block.data(), block.data() };
    // The check starts after the vector has allocated its memory, so only the push calls are
    // counted. It is stopped before the expectations so that their own work stays out of the
    // counts.
    orvel::test::ScopedRealtimeCheck check;
    for (int i = 0; i < 100; ++i)
    {
        tap.pushInput (channels, 2, 512);
        tap.pushOutput (channels, 2, -2.0f);
    }
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
}

TEST (VisualAnalysisTap, ReaderAndWriterRunConcurrently)
{
    VisualAnalysisTap tap;
    tap.prepare (100, 48000.0);
    tap.setEnabled (true);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        std::vector<float> block (256);
        std::int64_t n = 0;
        while (! stop.load())
        {
            for (auto& v : block)
                v = 0.5f * (float) std::sin (0.01 * (double) n++);
            const float* channels[2] = { block.data(), block.data() };
            tap.pushInput (channels, 2, 256);
            tap.pushOutput (channels, 2, -1.0f);
            std::this_thread::yield();
        }
    });
    int valid = 0;
    // The limit on attempts makes a tap that stops delivering fail the count below instead of
    // hanging the test. The short sleep gives the audio thread time to store new frames, without
    // which snapshots come back not valid.
    for (int i = 0; i < 20000 && valid < 50; ++i)
    {
        const auto s = tap.makeSnapshot();
        valid += s.valid ? 1 : 0;
        // The sine stays within 0.5, so a higher peak could only come from data damaged by reading
        // and writing at the same time.
        for (float v : s.outputPeakHistory)
            ASSERT_LE (v, 0.5f);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    stop.store (true);
    audio.join();
    EXPECT_EQ (valid, 50);
}

} // namespace
} // namespace orvel::mastering::visualAnalysisTapTest
