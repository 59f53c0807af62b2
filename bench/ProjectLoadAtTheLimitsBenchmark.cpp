// Loads (and saves) of project files that ask for much of one thing the reader allows: tempo
// points in the edit, one flat list of elements, a song lane of many points, and a project whose
// every section is at its limit at once. Each builds its file first, through the program's own
// writer where the program could make it.

#include "BenchEngineSupport.h"
#include "ProjectLoads.h"

#include "audio/OwnPluginTypes.h"
#include "composition/sources/Pattern.h"
#include "core/project/OrvelProject.h"
#include "core/project/file/ProjectFileLimits.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/PluginManager.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using orvel::bench::NoDevices;
using orvel::bench::TempStorage;

namespace
{
struct LoadBench
{
    LoadBench() : engine (std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>())
    {
        orvel::registerOwnPluginTypes (engine.getPluginManager());
        folder.createDirectory();
    }
    ~LoadBench() { folder.deleteRecursively(); }

    std::unique_ptr<orvel::OrvelProject> makeProject() { return std::make_unique<orvel::OrvelProject> (engine); }

    orvel::engine::Engine engine;
    juce::File folder = juce::File::createTempFile ("orvel_load_bench");
};

void measureLoads (benchmark::State& state, LoadBench& bench, const juce::File& file)
{
    orvel::bench::measureProjectLoads (state, bench.engine, file);
}

/** An edit whose tempo sequence holds that many points (state.range (0)). */
void BM_LoadEditWithTempoPoints (benchmark::State& state)
{
    LoadBench bench;
    const auto file = bench.folder.getChildFile ("tempo.ovi");
    {
        auto project = bench.makeProject();
        project->ensureMasterTrack();
        auto& sequence = project->getEdit()->getTempoSequence();
        std::vector<orvel::engine::TempoSequence::TempoPoint> points { { 0.0, 120.0, 1.0f } };
        for (int i = 1; i < state.range (0); ++i)
            points.push_back ({ (double) i, 90.0 + (i % 60), (i % 2) == 0 ? 1.0f : 0.0f });
        sequence.replaceTempos (points);
        if (! project->saveToFile (file))
        {
            state.SkipWithError ("save failed");
            return;
        }
    }
    measureLoads (state, bench, file);
}

/** One element holding that many children the program does not know (state.range (0)). */
void BM_LoadFlatList (benchmark::State& state)
{
    LoadBench bench;
    const auto file = bench.folder.getChildFile ("flat.ovi");
    juce::String text ("<OrvelProject schemaVersion=\"4\"><Nodes/><Unknown>");
    text << juce::String::repeatedString ("<item a=\"1\" b=\"two\"/>", (int) state.range (0)) << "</Unknown></OrvelProject>";
    file.replaceWithText (text);
    measureLoads (state, bench, file);
}

/** A project whose song holds one lane of that many points (state.range (0)). */
juce::File songLaneProject (LoadBench& bench, int points)
{
    const auto file = bench.folder.getChildFile ("lane.ovi");
    auto project = bench.makeProject();
    auto& document = project->getSongController().getDocument();
    orvel::song::SongAutomationLane lane;
    lane.address.ownerId = juce::Uuid();
    lane.address.parameterId = "gain";
    orvel::song::AutomationEnvelope envelope;
    envelope.lengthBeats = points;
    for (int i = 0; i < points; ++i)
        envelope.points.push_back ({ (double) i, (float) (i % 100) / 100.0f, orvel::song::AutomationPoint::step, 0.0f, 0.0f, 1.0f });
    lane.envelopes.push_back (envelope);
    document.automationLanes.push_back (lane);
    project->getSongController().commitEdit (false);
    return project->saveToFile (file) ? file : juce::File();
}

void BM_LoadSongLane (benchmark::State& state)
{
    LoadBench bench;
    const auto file = songLaneProject (bench, (int) state.range (0));
    if (file == juce::File())
    {
        state.SkipWithError ("save failed");
        return;
    }
    measureLoads (state, bench, file);
}

void BM_SaveLoadedSongLane (benchmark::State& state)
{
    LoadBench bench;
    const auto file = songLaneProject (bench, (int) state.range (0));
    auto reader = bench.makeProject();
    if (file == juce::File() || ! reader->loadFromFile (file))
    {
        state.SkipWithError ("the song lane project did not load");
        return;
    }
    const auto target = bench.folder.getChildFile ("saved.ovi");
    for (auto _ : state)
        if (! reader->saveToFile (target))
        {
            state.SkipWithError ("save failed");
            return;
        }
}

/** Every section of a project at its own limit at once: the most nodes, the most tracks with
    the most plug-ins (mastering chains among them) and a song whose six lists are full. */
void BM_LoadProjectWithEverySectionAtItsLimit (benchmark::State& state)
{
    using Limits = orvel::ProjectFileLimits;
    LoadBench bench;
    const auto file = bench.folder.getChildFile ("every limit.ovi");
    {
        auto project = bench.makeProject();
        for (int i = 0; i < Limits::maxNodes; ++i)
        {
            auto node = std::make_unique<orvel::Pattern>();
            node->name = "Pattern " + juce::String (i);
            project->addNode (std::move (node));
        }

        auto& document = project->getSongController().getDocument();
        constexpr auto entries = orvel::song::SongDocument::maxListEntries;
        orvel::song::SongPart part;
        part.endpointNodeId = juce::Uuid();
        for (size_t i = 0; i < entries; ++i)
        {
            orvel::song::SongSection section;
            section.startBeat = (double) i * 4.0;
            section.lengthBeats = 4.0;
            document.sections.push_back (section);
            orvel::song::SongPart another;
            another.endpointNodeId = juce::Uuid();
            document.parts.push_back (i == 0 ? part : another);
            orvel::song::SongRecipe recipe;
            document.recipes.push_back (recipe);
            auto performance = std::make_shared<orvel::song::PerformanceRevision>();
            performance->events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
            orvel::song::SongClip clip;
            clip.partId = part.id;
            clip.recipeId = recipe.id;
            clip.startBeat = (double) i * 4.0;
            clip.lengthBeats = 4.0;
            clip.status = orvel::song::SongClip::Status::Ready;
            clip.performance = performance;
            document.clips.push_back (clip);
            orvel::song::SongAutomationLane lane;
            lane.address = { juce::Uuid(), "gain", juce::Uuid::null() };
            document.automationLanes.push_back (lane);
        }
        project->getSongController().commitEdit (false);

        // The edit: the most tracks, each with its share of the plug-ins.
        auto& edit = *project->getEdit();
        for (int t = (int) edit.getAudioTracks().size(); t < Limits::maxTracks; ++t)
            edit.insertNewAudioTrack();
        int plugins = 0;
        for (auto* track : edit.getAudioTracks())
            for (int p = 0; p < Limits::maxPluginsInEdit / Limits::maxTracks && plugins < Limits::maxPluginsInEdit; ++p, ++plugins)
                if (auto plugin = edit.getPluginCache().createNewPlugin (plugins < Limits::maxMasteringChains ? "orvel_mastering_chain"
                                                                                                             : "orvel_utility"))
                    track->getPluginList().insertPlugin (plugin, 0);

        juce::String error;
        if (! project->saveToFile (file, &error))
        {
            state.SkipWithError (("save failed: " + error).toRawUTF8());
            return;
        }
    }
    measureLoads (state, bench, file);
}
} // namespace

// Target: every one under 2 s (a file inside the reader's bounds opens in under two seconds on
// one core); loads grow linearly with the points and elements. A load that fails fails the run.
BENCHMARK (BM_LoadEditWithTempoPoints)->Arg (1000)->Arg (2000)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadFlatList)->Arg (200000)->Arg (900000)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadSongLane)->Arg (50000)->Arg (200000)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (BM_SaveLoadedSongLane)->Arg (50000)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadProjectWithEverySectionAtItsLimit)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->ReportAggregatesOnly (true);
