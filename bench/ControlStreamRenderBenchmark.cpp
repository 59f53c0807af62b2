#include "AllocationCounter.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/RandomSource.h"
#include "song/automation/DeterministicControlRender.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
/** 488 targets each reached by a 10 Hz sine and a noise source at 120 BPM over 32 beats: 488
    streams of 32,769 samples, just under the 16,000,000-sample budget. */
struct BudgetScene
{
    BudgetScene()
    {
        auto* lfo = matrix.addLFOSource ("LFO");
        lfo->setFrequency (10.0f);
        auto* noise = matrix.addRandomSource ("Noise");
        noise->setMode (orvel::RandomSource::noise);
        for (int i = 0; i < 488; ++i)
        {
            const orvel::song::ParameterAddress target { juce::Uuid(), "gain", juce::Uuid::null() };
            const auto id = target.ownerId.toString() + ":gain";
            matrix.registerTarget (std::make_shared<orvel::ModTarget> (id, "Gain", 0.0f, 1.0f, 0.5f));
            matrix.addRoute (lfo->id, id, 0.5f);
            matrix.addRoute (noise->id, id, 0.1f);
            targets.push_back (target);
        }
        snapshot = matrix.toValueTree();
    }

    orvel::ModulationMatrix matrix;
    std::vector<orvel::song::ParameterAddress> targets;
    juce::ValueTree snapshot;
};

// A render at the full sample budget. Targets: under 5 s; peak memory at most the streams' own
// bytes (4 per sample) plus 10 %. The peak is the most heap the rendering thread held during one
// render above what it held before, counted by the program's operator new (each run on its own,
// so repetitions do not hide it); blocks JUCE takes straight from malloc are not in it. Two
// ratios are reported: over the 4 bytes per sample of the target and over the bytes a sample
// takes as stored (beat and value).
void BM_ControlStreamRenderAtBudget (benchmark::State& state)
{
    BudgetScene scene;
    long long peakGrowth = 0, samples = 0;
    for (auto _ : state)
    {
        orvel::song::DeterministicControlStreams result;
        const auto before = orvel::bench::threadHeapBytes();
        orvel::bench::resetThreadPeakHeapBytes();
        const auto text = orvel::song::renderDeterministicControlStreams (scene.snapshot, scene.targets, {}, 11, nullptr, 120.0, 32.0, result);
        const auto peak = orvel::bench::threadPeakHeapBytes();
        if (text.isNotEmpty())
        {
            state.SkipWithError (text.toRawUTF8());
            break;
        }
        samples = 0;
        for (const auto& [key, stream] : result)
            samples += (long long) stream->samples.size();
        peakGrowth = std::max (peakGrowth, peak - before);
        state.PauseTiming();
        result.clear();
        state.ResumeTiming();
    }
    const auto ownBytes = (double) samples * 4.0;
    const auto storedBytes = (double) samples * (double) sizeof (orvel::song::DeterministicControlStream::Sample);
    state.counters["samples"] = (double) samples;
    state.counters["sample_bytes"] = (double) sizeof (orvel::song::DeterministicControlStream::Sample);
    state.counters["peak_MB"] = (double) peakGrowth / 1.0e6;
    state.counters["peak_over_4_per_sample"] = samples > 0 ? (double) peakGrowth / ownBytes : 0.0;
    state.counters["peak_over_stored"] = samples > 0 ? (double) peakGrowth / storedBytes : 0.0;
}
BENCHMARK (BM_ControlStreamRenderAtBudget)->Unit (benchmark::kMillisecond)->Iterations (2);
} // namespace
