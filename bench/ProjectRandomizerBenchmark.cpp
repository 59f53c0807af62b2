#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "core/project/OrvelProject.h"
#include "core/project/ProjectRandomizer.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"

#include <benchmark/benchmark.h>

#include <memory>

using orvel::bench::NoDevices;
using orvel::bench::TempStorage;

namespace
{
/** A random project with everything in it: three melodic chains, the drum chain, two bus
    effects and LFOs. The user waits on it after "Randomize Project" (target: under 500 ms). */
void BM_RandomizeProjectWithAllOptions (benchmark::State& state)
{
    orvel::engine::Engine engine (std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());
    const auto libraries = orvel::ProjectRandomizer::Libraries::fromFactory();

    // The first seed whose project takes every option.
    juce::int64 seed = 0;
    for (juce::int64 candidate = 1; candidate < 2000 && seed == 0; ++candidate)
    {
        orvel::OrvelProject project (engine);
        juce::Random random (candidate);
        const auto built = orvel::ProjectRandomizer (project, random, libraries).build();
        if (built.chains == 3 && built.instruments.size() == 4 && built.busEffects.size() == 2 && built.lfoSources > 0)
            seed = candidate;
    }
    if (seed == 0)
    {
        state.SkipWithError ("no seed takes every option");
        return;
    }

    size_t nodes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto project = std::make_unique<orvel::OrvelProject> (engine);
        juce::Random random (seed);
        state.ResumeTiming();

        orvel::ProjectRandomizer (*project, random, libraries).build();
        nodes = project->getNodes().size();

        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = (double) nodes;
}
} // namespace

BENCHMARK (BM_RandomizeProjectWithAllOptions)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
