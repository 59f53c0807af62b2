// What one undo step costs the message thread in a project of 24 built-in instruments and 8
// built-in effects: the project tree alone (0) against the undo snapshot that also copies the
// tracks the nodes play on (1).

#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "engine/plugins/PluginManager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Builds one project holding a mixer, 24 instruments and 8 effects, then times saving it again and
// again in one of two forms chosen by the benchmark's argument. Building is untimed, and both
// forms start from the same kind of project, so their difference is the cost of the extra copying.
void BM_UndoSnapshotOf32BuiltIns (benchmark::State& state)
{
    using namespace orvel;
    engine::Engine engine (std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>());
    registerOwnPluginTypes (engine.getPluginManager());
    auto project = std::make_unique<OrvelProject> (engine);
    project->ensureMasterTrack();
    project->addNode (std::make_unique<MixerNode>());

    const char* const instruments[] = { "ambrel", "tidwel", "quarro" };
    const char* const effects[] = { "reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter", "utility" };
    // The index modulo 3 cycles through the ids, so each of the three instruments is loaded eight
    // times. A failed load does not leave the function; the error keeps the timed loop from
    // running.
    for (int i = 0; i < 24; ++i)
        if (project->loadInternalPluginAsNode (instruments[i % 3]) == nullptr)
            state.SkipWithError ("an instrument could not be made");
    for (const char* id : effects)
        if (project->loadInternalEffectAsNode (id) == nullptr)
            state.SkipWithError ("an effect could not be made");

    const bool withTracks = state.range (0) == 1;
    size_t children = 0;
    for (auto _ : state)
    {
        // The tree goes out of scope at the end of each pass, so letting go of it is timed too.
        auto tree = withTracks ? project->saveUndoSnapshot() : project->saveToValueTree();
        children = (size_t) tree.getNumChildren();
        benchmark::DoNotOptimize (children);
    }
    state.counters["children"] = (double) children;
    // The project was built on the engine, so it is destroyed while the engine still exists.
    project.reset();
}
} // namespace

BENCHMARK (BM_UndoSnapshotOf32BuiltIns)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
