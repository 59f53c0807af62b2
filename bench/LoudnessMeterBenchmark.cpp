// Metering throughput at 48 kHz stereo as a real-time factor (seconds of audio per second of
// processing), our meter beside libebur128 with true peak on, on the same ten seconds of audio.

#include "mastering/LoudnessMeter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double meterRate = 48000.0;
constexpr int meterBlockSize = 512;
constexpr size_t meterFrames = 10 * 48000;

// Ten seconds of stereo test signal, holding the same samples in two layouts: separate channels
// for our meter and interleaved frames for libebur128.
struct Programme
{
    std::vector<float> left, right, interleaved;

    Programme()
    {
        // The fixed seed repeats the same noise on each run, so results can be compared.
        std::mt19937_64 rng (1770);
        std::normal_distribution<float> gauss (0.0f, 1.0f);
        left.resize (meterFrames);
        right.resize (meterFrames);
        interleaved.resize (2 * meterFrames);
        float state = 0.0f;
        for (size_t i = 0; i < meterFrames; ++i)
        {
            // Darkened noise with a tone and a slow level swing.
            state = 0.7f * state + 0.3f * gauss (rng);
            // The level moves between 0.02 and 0.18 at 0.3 Hz, three full swings in the ten
            // seconds.
            const float swing = 0.1f + 0.08f * (float) std::sin (2.0 * M_PI * 0.3 * (double) i / meterRate);
            const float tone = 0.05f * (float) std::sin (2.0 * M_PI * 220.0 * (double) i / meterRate);
            left[i] = swing * state + tone;
            // The noise is shared with the left channel at 0.8 of its level, while the tone has
            // its sign flipped, so the channels differ.
            right[i] = 0.8f * swing * state - tone;
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
    }
};

const Programme& programme()
{
    // Built on the first call and shared afterwards; both benchmarks call this before their timed
    // loop, so generating the signal is not measured.
    static const Programme p;
    return p;
}

void reportRealTimeFactor (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) meterFrames);
    // kIsRate divides the total seconds of audio by the elapsed time: a pass of 5 ms over ten
    // seconds of audio gives 2000.
    state.counters["realTimeFactor"] = benchmark::Counter ((double) meterFrames / meterRate * (double) state.iterations(),
                                                           benchmark::Counter::kIsRate);
}

void BM_LoudnessMeterStereo48k (benchmark::State& state)
{
    const auto& p = programme();
    orvel::mastering::LoudnessMeter meter;
    meter.prepare (2, meterRate);
    for (auto _ : state)
    {
        // The meter is prepared once, so each pass starts by clearing what the previous one
        // measured.
        meter.reset();
        for (size_t start = 0; start < meterFrames; start += meterBlockSize)
        {
            const float* channels[2] = { p.left.data() + start, p.right.data() + start };
            // 480000 frames are not a multiple of 512, so the 938th and last block is cut to 256
            // frames to stay inside the arrays.
            meter.process (channels, 2, (int) std::min<size_t> (meterBlockSize, meterFrames - start));
        }
        benchmark::DoNotOptimize (meter.getSnapshot().integratedLufs);
    }
    reportRealTimeFactor (state);
}
BENCHMARK (BM_LoudnessMeterStereo48k)->Unit (benchmark::kMillisecond);

void BM_Libebur128Stereo48kWithTruePeak (benchmark::State& state)
{
    const auto& p = programme();
    for (auto _ : state)
    {
        // State is created and destroyed within each timed pass, so both costs count towards this
        // result.
        auto* meter = ebur128_init (2, (unsigned long) meterRate,
                                    EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
        // Positions and lengths count frames, hence the factor of two when indexing the
        // interleaved samples.
        for (size_t start = 0; start < meterFrames; start += meterBlockSize)
            ebur128_add_frames_float (meter, p.interleaved.data() + 2 * start, std::min<size_t> (meterBlockSize, meterFrames - start));
        double integrated = 0;
        ebur128_loudness_global (meter, &integrated);
        benchmark::DoNotOptimize (integrated);
        ebur128_destroy (&meter);
    }
    reportRealTimeFactor (state);
}
BENCHMARK (BM_Libebur128Stereo48kWithTruePeak)->Unit (benchmark::kMillisecond);
} // namespace
