// Recording an undo snapshot of a large project: what every discrete edit costs the message
// thread. The 200-node project is loaded into a main window component on a device-less engine,
// and each iteration moves one node and records the edit. Target: under 10 ms.

#include "BenchEngineSupport.h"
#include "BenchProject200.h"

#include "ui/main/MainComponent.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

void BM_MarkProjectModified200Nodes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    orvel::bench::BenchProject source;

    // Settings and temporary files of the component go to a private folder.
    const auto home = source.folder.getChildFile ("home");
    home.createDirectory();
    const char* oldHome = std::getenv ("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        orvel::MainComponent main (std::make_unique<orvel::bench::NoDevices>());
        if (! main.loadProject (source.file))
            state.SkipWithError ("the project did not open");

        auto& nodes = main.getProject().getNodes();
        size_t i = 0;
        for (auto _ : state)
        {
            nodes[i % nodes.size()]->posX += 1.0f;   // a canvas move: the state differs every time
            main.markProjectModified();
            ++i;
        }
        state.counters["nodes"] = static_cast<double> (nodes.size());
        state.counters["snapshots"] = static_cast<double> (main.getUndoHistory().getNumSnapshots());
    }

    if (oldHome != nullptr)
        ::setenv ("HOME", savedHome.c_str(), 1);
}

BENCHMARK (BM_MarkProjectModified200Nodes)->Unit (benchmark::kMillisecond);

} // namespace
