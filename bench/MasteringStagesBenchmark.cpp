// The EQ and Dynamics modules of the mastering chain with every band busy (eight EQ bands with
// dynamic parts, the glue and four band compressors on the crossover network), the other modules
// off, stereo at 48 kHz in 512-sample blocks, as a real-time factor on one core. The second case
// plays a burst followed by a long silence, so the filters and envelopes decay towards zero: it
// should run as fast as the first (no slowdown from denormal numbers).
//
// eqEditedAndBack/E: the EQ module alone with its factory bands, never edited (E = 0) and after
// every band was edited and set back and the crossfade had time to settle (E = 1): both should
// cost the same.

#include "MasteringBenchSupport.h"
#include "mastering/MasteringChainEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace orvel::mastering;
using namespace orvel::bench;

constexpr int stagesBlockSize = 512;
constexpr double stagesRate = 48000.0;

MasteringState busyEqAndDynamics()
{
    auto s = defaultState();
    s.enabled = { true, false, false, true, false, false, false };
    setBusyEqBands (s);
    for (size_t k = 0; k < s.eqBands.size(); ++k)
    {
        s.eqBands[k].channel = (std::int32_t) (k % 3);
        s.eqBands[k].dynamicRange = -4.0f;
    }
    setBusyDynamics (s);
    return s;
}

void runStages (benchmark::State& state, bool tail)
{
    const auto frames = (size_t) (4.0 * stagesRate);
    const auto noise = stereoNoise (frames, tail ? (size_t) (0.1 * stagesRate) : frames, 0.3f, 5);
    const auto& left = noise.left;
    const auto& right = noise.right;

    MasteringChainEngine engine;
    engine.prepare ({ stagesRate, stagesBlockSize, 2, qualityPerformance }, busyEqAndDynamics());
    std::vector<float> l (stagesBlockSize), r (stagesBlockSize);
    for (auto _ : state)
    {
        // Each pass starts from the same state, so the tail case measures the decay every time.
        engine.reset();
        for (size_t start = 0; start + stagesBlockSize <= frames; start += stagesBlockSize)
        {
            std::copy_n (left.begin() + (long) start, stagesBlockSize, l.begin());
            std::copy_n (right.begin() + (long) start, stagesBlockSize, r.begin());
            float* channels[2] = { l.data(), r.data() };
            engine.process (channels, 2, stagesBlockSize);
        }
        benchmark::DoNotOptimize (l.data());
    }
    const double seconds = (double) (frames / stagesBlockSize * stagesBlockSize) / stagesRate;
    state.counters["realTimeFactor"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void eqAndDynamicsOnNoise (benchmark::State& state) { runStages (state, false); }
void eqAndDynamicsOnDecayingTail (benchmark::State& state) { runStages (state, true); }

void eqEditedAndBack (benchmark::State& state)
{
    const bool edited = state.range (0) != 0;
    state.SetLabel (edited ? "edited and set back" : "never edited");
    const auto frames = (size_t) (2.0 * stagesRate) / stagesBlockSize * stagesBlockSize;
    const auto noise = stereoNoise (frames, frames, 0.3f, 5);
    const auto& left = noise.left;
    const auto& right = noise.right;

    auto factory = defaultState();
    factory.enabled = { true, false, false, false, false, false, false };
    MasteringChainEngine engine;
    engine.prepare ({ stagesRate, stagesBlockSize, 2, qualityPerformance }, factory);
    std::vector<float> l (stagesBlockSize), r (stagesBlockSize);
    const auto run = [&] (size_t count)
    {
        for (size_t start = 0; start + stagesBlockSize <= count; start += stagesBlockSize)
        {
            std::copy_n (left.begin() + (long) start, stagesBlockSize, l.begin());
            std::copy_n (right.begin() + (long) start, stagesBlockSize, r.begin());
            float* channels[2] = { l.data(), r.data() };
            engine.process (channels, 2, stagesBlockSize);
        }
    };
    if (edited)
    {
        auto changed = factory;
        for (auto& band : changed.eqBands)
            band.gain = 3.0f;
        engine.setState (changed);
        run (frames / 8);
        engine.setState (factory);
        run (frames); // two seconds: long past the end of the crossfade
    }
    for (auto _ : state)
    {
        run (frames);
        benchmark::DoNotOptimize (l.data());
    }
    state.counters["realTimeFactor"] =
        benchmark::Counter ((double) frames / stagesRate * (double) state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK (eqEditedAndBack)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (eqAndDynamicsOnNoise)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (eqAndDynamicsOnDecayingTail)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
