// Song automation at play start: writing the curves of 200 engine parameters, each driven by a
// dense song lane (target under 50 ms per beginPlayback; one variant with a linear point every
// quarter beat, one with curved segments every half beat, which the 1e-4 tolerance subdivides
// into many more curve points), and the playback signature of a 10,000-clip song (target under 5 ms).

#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "core/project/OrvelProject.h"
#include "core/project/song/ProjectSongBridgeAccess.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "song/automation/SongParameterBridgeImpl.h"
#include "song/model/SongDocument.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace orvel;

/** An envelope over 64 beats: linear points every quarter beat, or curved ones every half beat. */
song::AutomationEnvelope denseEnvelope (int seed, bool curved = false)
{
    song::AutomationEnvelope e;
    e.startBeat = 0.0;
    e.lengthBeats = 64.0;
    const double step = curved ? 0.5 : 0.25;
    for (int i = 0; i * step <= 64.0; ++i)
        e.points.push_back ({ i * step, 0.5f + 0.45f * (float) std::sin (0.37 * (i + seed)),
                              curved ? song::AutomationPoint::curved : song::AutomationPoint::linear,
                              curved ? (float) (i % 3 - 1) * 0.5f : 0.0f });
    e.sanitise();
    return e;
}

struct CurveBench
{
    explicit CurveBench (bool curved = false)
    {
        registerOwnPluginTypes (engine.getPluginManager());
        project = std::make_unique<OrvelProject> (engine);
        for (int i = 0; i < 40; ++i)
            project->loadInternalEffectAsNode ("reverb"); // five parameters each
        bridge = std::make_unique<song::SongParameterBridge> (std::make_shared<ProjectSongBridgeAccess> (*project), registry);
        bridge->refresh();
        document.enabled = true;
        for (const auto& record : bridge->getImpl().nativeParameters)
            if (record.binding->descriptor.address.parameterId.startsWith ("plugin:"))
            {
                song::SongAutomationLane lane;
                lane.address = record.binding->descriptor.address;
                lane.envelopes = { denseEnvelope ((int) document.automationLanes.size(), curved) };
                document.automationLanes.push_back (std::move (lane));
            }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    std::unique_ptr<OrvelProject> project;
    song::SongParameterRegistry registry;
    std::unique_ptr<song::SongParameterBridge> bridge;
    song::SongDocument document;
};

void BM_NativeCurvesOf200DenseParameters (benchmark::State& state)
{
    CurveBench b (state.range (0) != 0);
    if (b.document.automationLanes.size() < 200)
    {
        state.SkipWithError ("fewer than 200 engine parameters registered");
        return;
    }
    b.document.automationLanes.resize (200);
    int round = 0;
    for (auto _ : state)
    {
        // Every round moves one point of every lane, so every curve is written again.
        state.PauseTiming();
        for (auto& lane : b.document.automationLanes)
            lane.envelopes.front().points[1].value = (round % 2 == 0) ? 0.2f : 0.8f;
        ++round;
        state.ResumeTiming();
        const auto result = b.bridge->beginPlayback (b.document);
        benchmark::DoNotOptimize (result);
    }
    int points = 0;
    for (const auto& record : b.bridge->getImpl().nativeParameters)
        if (record.backedUp)
            points += record.parameter->getCurve()->getNumPoints();
    state.counters["parameters"] = (double) b.document.automationLanes.size();
    state.counters["curvePoints"] = (double) points;
}
BENCHMARK (BM_NativeCurvesOf200DenseParameters)->ArgName ("curved")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_PlaybackSignatureOf10000Clips (benchmark::State& state)
{
    CurveBench b;
    song::SongDocument document;
    for (int p = 0; p < 16; ++p)
        document.parts.push_back ({});
    for (int r = 0; r < 100; ++r)
    {
        song::SongRecipe recipe;
        recipe.lengthBeats = 16.0;
        recipe.automationLanes.push_back ({});
        recipe.automationLanes.back().envelopes = { denseEnvelope (r) };
        document.recipes.push_back (std::move (recipe));
    }
    for (int c = 0; c < 10000; ++c)
    {
        song::SongClip clip;
        clip.partId = document.parts[(size_t) (c % 16)].id;
        clip.recipeId = document.recipes[(size_t) (c % 100)].id;
        clip.startBeat = (c / 16) * 16.0;
        clip.lengthBeats = 16.0;
        document.clips.push_back (std::move (clip));
    }
    for (auto _ : state)
    {
        auto signature = b.bridge->getImpl().computePlaybackSignature (document);
        benchmark::DoNotOptimize (signature.getData());
    }
}
BENCHMARK (BM_PlaybackSignatureOf10000Clips)->Unit (benchmark::kMillisecond);

} // namespace
