#pragma once

// Loads of one project file, timed: as often as the benchmark asks, each reconnected as the
// window does after an open. A load that fails fails the run.

#include "core/project/OrvelProject.h"
#include "engine/model/Edit.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

namespace orvel::bench
{

inline double peakResidentMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

inline void measureProjectLoads (benchmark::State& state, orvel::engine::Engine& engine, const juce::File& file)
{
    auto reader = std::make_unique<orvel::OrvelProject> (engine);
    int loadedTracks = 0;
    for (auto _ : state)
    {
        juce::String error;
        if (! reader->loadFromFile (file, &error))
        {
            state.SkipWithError (("load failed: " + error).toRawUTF8());
            return;
        }
        loadedTracks = (int) reader->getEdit()->getAudioTracks().size();
        reader->reconnectNodesAfterLoad();
    }
    // The tracks the edit was built with, before the reconnection keeps only those nodes use.
    state.counters["tracksLoaded"] = loadedTracks;
    state.counters["fileMB"] = (double) file.getSize() / (1024.0 * 1024.0);
    state.counters["peakMB"] = peakResidentMegabytes();
}

} // namespace orvel::bench
