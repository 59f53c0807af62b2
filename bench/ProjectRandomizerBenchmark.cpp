#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "core/project/OrvelProject.h"
#include "core/project/ProjectRandomizer.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "engine/plugins/PluginManager.h"
#include "ui/main/MainComponent.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>

using orvel::bench::NoDevices;
using orvel::bench::TempStorage;

namespace
{
/** The first seed whose project takes every option, 0 when none below 2000 does. */
juce::int64 firstSeedWithEveryOption (orvel::engine::Engine& engine, const orvel::ProjectRandomizer::Libraries& libraries)
{
    for (juce::int64 candidate = 1; candidate < 2000; ++candidate)
    {
        orvel::OrvelProject project (engine);
        juce::Random random (candidate);
        const auto built = orvel::ProjectRandomizer (project, random, libraries).build();
        if (built.chains == 3 && built.instruments.size() == 4 && built.busEffects.size() == 2 && built.lfoSources > 0)
            return candidate;
    }
    return 0;
}

/** A random project with everything in it: three melodic chains, the drum chain, two bus
    effects and LFOs. The user waits on it after "Randomize Project" (target: under 500 ms). */
void BM_RandomizeProjectWithAllOptions (benchmark::State& state)
{
    orvel::engine::Engine engine (std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());
    const auto libraries = orvel::ProjectRandomizer::Libraries::fromFactory();

    const auto seed = firstSeedWithEveryOption (engine, libraries);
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

/** Makes X protocol errors non-fatal, as the application's own handler does. Without an
    application object the framework installs none, and Xlib's default handler would end the
    program on the first error (freeing the cursor of a box the canvas rebuilt, for one). */
void tolerateXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

/** What the user waits on after "Randomize Project" in the window: the old project emptied, the
    new one built, the canvas rebuilt and fitted to it, and its one undo snapshot (target: under
    500 ms). The main component runs without a window on a device-less engine. */
void BM_RandomizeProjectFromTheWindow (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    tolerateXErrors();
    // Settings and temporary files of the component go to a private folder.
    const auto home = juce::File::createTempFile ("orvel_bench_home");
    home.createDirectory();
    const char* oldHome = std::getenv ("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        orvel::MainComponent main (std::make_unique<NoDevices>());
        main.askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        main.askAboutUnsavedChanges = [] (std::function<void (orvel::MainComponent::UnsavedChoice)> reply)
        { reply (orvel::MainComponent::UnsavedChoice::discard); };
        main.setSize (1600, 1000);

        const auto seed = firstSeedWithEveryOption (main.getProject().getEngine(), orvel::ProjectRandomizer::Libraries::fromFactory());
        if (seed == 0)
            state.SkipWithError ("no seed takes every option");

        for (auto _ : state)
        {
            juce::Random random (seed);
            main.randomizeProject (random);
        }
        state.counters["nodes"] = (double) main.getProject().getNodes().size();
        if (main.getStatusText() != "Randomized project loaded")
            state.SkipWithError ("the window did not load the random project");
    }

    if (oldHome != nullptr)
        ::setenv ("HOME", savedHome.c_str(), 1);
    home.deleteRecursively();
}
} // namespace

BENCHMARK (BM_RandomizeProjectWithAllOptions)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_RandomizeProjectFromTheWindow)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
