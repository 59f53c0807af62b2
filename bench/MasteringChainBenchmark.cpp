// The mastering chain at its highest quality (8x oversampling, the long true-peak interpolator) with
// the maximizer limiting a dense mix, stereo in 512-sample blocks, as a real-time factor on one core
// (seconds of audio per second of processing; above 1 keeps up with playback). The second case runs
// every module busy: a dynamic EQ, Clean, Bass shaping, multiband dynamics, Color with its clip and
// the Imager.

#include "mastering/MasteringChainEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace orvel::mastering;

constexpr int chainBlockSize = 512;

struct chainProgramme
{
    std::vector<float> left, right;

    explicit chainProgramme (double rate)
    {
        const auto frames = (size_t) (4.0 * rate);
        std::mt19937_64 rng (23);
        std::normal_distribution<float> gauss (0.0f, 1.0f);
        left.resize (frames);
        right.resize (frames);
        float state = 0.0f;
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / rate;
            state = 0.6f * state + 0.4f * gauss (rng);
            const float kick = (float) (0.8 * std::exp (-std::fmod (t, 0.5) * 16.0) * std::sin (2.0 * M_PI * 55.0 * t));
            left[i] = std::clamp (kick + 0.3f * state + 0.2f * (float) std::sin (2.0 * M_PI * 220.0 * t), -1.0f, 1.0f);
            right[i] = std::clamp (kick + 0.25f * state - 0.2f * (float) std::sin (2.0 * M_PI * 330.0 * t), -1.0f, 1.0f);
        }
    }
};

MasteringState everyModuleBusy()
{
    auto s = defaultState();
    s.enabled.fill (true);
    for (size_t k = 0; k < 8; ++k)
    {
        auto& b = s.eqBands[k];
        b.enabled = true;
        b.gain = (k % 2 == 0) ? 2.0f : -2.0f;
        b.dynamicRange = -4.0f;
        b.channel = (std::int32_t) (k % 3);
    }
    s.clean.amount = 0.6f;
    s.bass = { 2.0f, 0.5f, 0.3f, 0.2f };
    s.multiband = true;
    s.glue.ratio = 2.0f;
    for (auto& band : s.dynamicsBands)
        band.ratio = 3.0f;
    s.color = { 6.0f, 0.4f, 1.0f, true };
    s.width = { 0.8f, 1.1f, 1.3f, 1.2f };
    return s;
}

void runChain (benchmark::State& state, MasteringState settings)
{
    const double rate = (double) state.range (0);
    const chainProgramme programme (rate);
    const auto frames = programme.left.size();

    settings.quality = qualityFinalize;
    settings.maximizer.drive = 9.0f;
    MasteringChainEngine engine;
    engine.prepare ({ rate, chainBlockSize, 2, qualityFinalize }, settings);

    std::vector<float> left (chainBlockSize), right (chainBlockSize);
    for (auto _ : state)
    {
        for (size_t start = 0; start + chainBlockSize <= frames; start += chainBlockSize)
        {
            std::copy_n (programme.left.begin() + (long) start, chainBlockSize, left.begin());
            std::copy_n (programme.right.begin() + (long) start, chainBlockSize, right.begin());
            float* channels[2] = { left.data(), right.data() };
            engine.process (channels, 2, chainBlockSize);
        }
        benchmark::DoNotOptimize (left.data());
    }
    const double seconds = (double) (frames / chainBlockSize * chainBlockSize) / rate;
    state.counters["realTimeFactor"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
void chainAtHighestQuality (benchmark::State& state) { runChain (state, defaultState()); }
void everyModuleAtHighestQuality (benchmark::State& state) { runChain (state, everyModuleBusy()); }

BENCHMARK (chainAtHighestQuality)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (everyModuleAtHighestQuality)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
