#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/sources/Generator.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/NodeConnection.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "engine/UIBehaviour.h"

#include <benchmark/benchmark.h>

#include <memory>

using orvel::bench::NoDevices;
using orvel::bench::TempStorage;

namespace
{
constexpr int numNodes = 200;

/** A project of 200 nodes of the common kinds, each fed by the one before it, each with the
    track it plays through, and a master track; saved once to a file. */
struct BenchProject
{
    BenchProject()
        : engine (std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>())
    {
        orvel::registerOwnPluginTypes (engine.getPluginManager());
        project = std::make_unique<orvel::OrvelProject> (engine);

        const auto transformerTypes = orvel::getKnownTransformerTypes();
        orvel::CompositionNode* previous = nullptr;

        for (int i = 0; i < numNodes; ++i)
        {
            std::unique_ptr<orvel::CompositionNode> node;
            switch (i % 4)
            {
                case 0:  node = std::make_unique<orvel::Pattern>(); break;
                case 1:  node = std::make_unique<orvel::Generator>(); break;
                case 2:  node = std::make_unique<orvel::Rhythm>(); break;
                default: node = orvel::createTransformerOfType (transformerTypes[i % transformerTypes.size()]); break;
            }
            if (i == numNodes - 1)
                node = std::make_unique<orvel::MixerNode>();

            node->name = "Node " + juce::String (i);
            node->posX = (float) (i % 20) * 120.0f;
            node->posY = (float) (i / 20) * 90.0f;
            auto* added = project->addNode (std::move (node));

            if (previous != nullptr)
            {
                const orvel::NodeConnection c { previous->getId(), added->getId(), 0, 0 };
                previous->addOutputConnection (c);
                added->addInputConnection (c);
            }
            previous = added;

            project->getEdit()->insertNewAudioTrack()->setName (added->name);
        }

        project->ensureMasterTrack();
        file = folder.getChildFile ("bench.ovi");
        project->saveToFile (file);
    }

    ~BenchProject() { folder.deleteRecursively(); }

    orvel::engine::Engine engine;
    std::unique_ptr<orvel::OrvelProject> project;
    juce::File folder = [] { auto f = juce::File::createTempFile ("orvel_bench_project"); f.createDirectory(); return f; }();
    juce::File file;
};

void BM_SaveProjectFile200Nodes (benchmark::State& state)
{
    BenchProject bench;
    const auto target = bench.folder.getChildFile ("save.ovi");

    for (auto _ : state)
        if (! bench.project->saveToFile (target))
            state.SkipWithError ("save failed");

    state.counters["fileBytes"] = (double) target.getSize();
}

void BM_LoadProjectFile200Nodes (benchmark::State& state)
{
    BenchProject bench;
    auto reader = std::make_unique<orvel::OrvelProject> (bench.engine);

    for (auto _ : state)
        if (! reader->loadFromFile (bench.file))
            state.SkipWithError ("load failed");

    state.counters["nodes"] = (double) reader->getNodes().size();
}
} // namespace

// Target: under 200 ms each (median of the repetitions).
BENCHMARK (BM_SaveProjectFile200Nodes)->Unit (benchmark::kMillisecond)->Repetitions (7)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadProjectFile200Nodes)->Unit (benchmark::kMillisecond)->Repetitions (7)->ReportAggregatesOnly (true);
