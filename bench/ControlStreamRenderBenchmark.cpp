#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/RandomSource.h"
#include "song/automation/DeterministicControlRender.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace
{
/** A resident-memory figure of /proc/self/status ("VmRSS", "VmHWM") in bytes, 0 when unreadable. */
long long statusBytes (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (key + ":", 0) == 0)
            return std::stoll (line.substr (key.size() + 1)) * 1024;
    return 0;
}

/** Starts the peak resident size afresh from the current one (Linux: "5" into clear_refs). */
bool resetPeakResident()
{
    std::ofstream refs ("/proc/self/clear_refs");
    refs << "5";
    return refs.good();
}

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

// A render at the full sample budget. Targets: under 5 s; peak resident growth within the
// streams' own bytes plus 10 %.
void BM_ControlStreamRenderAtBudget (benchmark::State& state)
{
    BudgetScene scene;
    long long peakGrowth = 0, streamBytes = 0, samples = 0;
    for (auto _ : state)
    {
        orvel::song::DeterministicControlStreams result;
        const bool peakReset = resetPeakResident();
        const auto before = statusBytes ("VmRSS");
        const auto text = orvel::song::renderDeterministicControlStreams (scene.snapshot, scene.targets, {}, 11, nullptr, 120.0, 32.0, result);
        const auto peak = statusBytes ("VmHWM");
        if (text.isNotEmpty() || ! peakReset)
        {
            state.SkipWithError (text.isNotEmpty() ? text.toRawUTF8() : "cannot reset the peak resident size");
            break;
        }
        samples = 0;
        for (const auto& [key, stream] : result)
            samples += (long long) stream->samples.size();
        streamBytes = samples * (long long) sizeof (orvel::song::DeterministicControlStream::Sample);
        peakGrowth = peak - before;
        state.PauseTiming();
        result.clear();
        state.ResumeTiming();
    }
    state.counters["samples"] = (double) samples;
    state.counters["stream_MB"] = (double) streamBytes / 1.0e6;
    state.counters["peak_growth_MB"] = (double) peakGrowth / 1.0e6;
    state.counters["peak_over_streams"] = streamBytes > 0 ? (double) peakGrowth / (double) streamBytes : 0.0;
}
BENCHMARK (BM_ControlStreamRenderAtBudget)->Unit (benchmark::kMillisecond)->Iterations (2);
} // namespace
