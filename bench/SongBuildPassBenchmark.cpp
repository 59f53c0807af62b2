// One build pass over 1,000 clips on the message thread: every clip's build key (with the lane
// signature of twenty automation lanes, computed once per pass) and a queued job each. The jobs
// compile nothing and their results are dropped. Target: under 20 ms.

#include "audio/OwnPluginTypes.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int clipCount = 1000;
constexpr int laneCount = 20;

void fillSong (orvel::song::SongDocument& document)
{
    using namespace orvel::song;
    SongPart part;
    part.endpointNodeId = juce::Uuid();
    document.parts = { part };
    for (int i = 0; i < clipCount; ++i)
    {
        SongRecipe recipe;
        recipe.lengthBeats = 4.0;
        SongClip clip;
        clip.partId = part.id;
        clip.recipeId = recipe.id;
        clip.startBeat = 4.0 * i;
        clip.lengthBeats = 4.0;
        document.recipes.push_back (recipe);
        document.clips.push_back (clip);
    }
    for (int i = 0; i < laneCount; ++i)
    {
        SongAutomationLane lane;
        lane.address = { juce::Uuid(), "channel:volume", juce::Uuid::null() };
        AutomationEnvelope envelope;
        envelope.lengthBeats = 4.0 * clipCount;
        for (int p = 0; p < 50; ++p)
            envelope.points.push_back ({ 80.0 * p, (float) p / 50.0f });
        lane.envelopes.push_back (envelope);
        document.automationLanes.push_back (lane);
    }
}

void BuildPassOverAThousandClips (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orvel::engine::Engine engine (std::make_unique<orvel::bench::TempStorage>(), nullptr, std::make_unique<orvel::bench::NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());
    auto project = std::make_unique<orvel::OrvelProject> (engine);

    auto& controller = project->getSongController();
    auto& impl = controller.getImpl();
    impl.compileRecipe = [] (const orvel::song::SongRecipe&, const orvel::song::CompileOptions&, const std::atomic<bool>&)
    { return orvel::song::CompileResult { orvel::song::CompileStatus::cancelled, nullptr, {} }; };
    fillSong (controller.getDocument());

    size_t queued = 0;
    for (auto _ : state)
    {
        impl.launchBuilds();
        queued = impl.pendingBuilds.size();

        state.PauseTiming();
        // Results of an older generation are dropped; the clips are due again next time.
        impl.buildGeneration += 1;
        impl.pendingBuilds.clear();
        while (impl.buildPool.getNumJobs() > 0)
            juce::Thread::yield();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        state.ResumeTiming();
    }
    state.counters["queued"] = (double) queued;
    controller.detachSongPlugins();
}

} // namespace

BENCHMARK (BuildPassOverAThousandClips)->Unit (benchmark::kMillisecond);
