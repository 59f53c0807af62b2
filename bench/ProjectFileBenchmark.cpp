/*
 * Times saving and loading of project files, from a ready-made bench project to generated files at
 * and beyond the reader's bounds. The generated ones are written as plain XML text before timing
 * starts, so they do not depend on the program's own writer. Files at the bounds go through the
 * shared load measurement, which also reconnects the nodes, while files beyond them must fail to
 * load for the run to count.
 */
#include "BenchEngineSupport.h"
#include "BenchProject200.h"
#include "ProjectLoads.h"

#include "audio/OwnPluginTypes.h"
#include "composition/sources/Generator.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/NodeConnection.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/OrvelProject.h"
#include "core/project/file/ProjectFileLimits.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "engine/UIBehaviour.h"

#include <benchmark/benchmark.h>

#include <memory>


using orvel::bench::BenchProject;
using orvel::bench::NoDevices;
using orvel::bench::TempStorage;

namespace
{
void BM_SaveProjectFile200Nodes (benchmark::State& state)
{
    BenchProject bench;
    // Every iteration saves to this one path, so from the second on the save meets an existing
    // file.
    const auto target = bench.folder.getChildFile ("save.ovi");

    for (auto _ : state)
        if (! bench.project->saveToFile (target))
        {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError ("save failed");
            break;
        }

    state.counters["fileBytes"] = (double) target.getSize();
}

void BM_LoadProjectFile200Nodes (benchmark::State& state)
{
    BenchProject bench;
    // The reader is reused, so each load after the first replaces a project that is already
    // loaded. Unlike measureProjectLoads, this loop does not reconnect the nodes.
    auto reader = std::make_unique<orvel::OrvelProject> (bench.engine);

    for (auto _ : state)
        if (! reader->loadFromFile (bench.file))
        {
            state.SkipWithError ("load failed");
            break;
        }

    state.counters["nodes"] = (double) reader->getNodes().size();
}

/** A project file whose edit asks for as much as the bounds allow: the most tracks, the most
    mastering chains (the heaviest own plug-in) and the rest of the plug-ins the edit may hold
    as wavetable synthesizers, spread over the tracks. */
juce::String projectAtTheLimits()
{
    using Limits = orvel::ProjectFileLimits;
    juce::String text ("<OrvelProject schemaVersion=\"4\"><Nodes/><EDIT orvelEditMarker=\"1\">");
    // Tracks and plug-ins draw from the same id counter, so no id occurs twice in the file.
    int id = 10, plugins = 0;
    for (int t = 0; t < Limits::maxTracks; ++t)
    {
        text << "<TRACK id=\"" << id++ << "\" name=\"T" << t << "\">";
        // The plugins counter runs on across the tracks, so the mastering chains fill the first
        // tracks. With a share of 4 per track and a chain limit of 6, track 0 would get four
        // chains and track 1 two chains and two synthesizers.
        for (int p = 0; p < Limits::maxPluginsInEdit / Limits::maxTracks && plugins < Limits::maxPluginsInEdit; ++p, ++plugins)
            text << "<PLUGIN type=\"" << (plugins < Limits::maxMasteringChains ? "orvel_mastering_chain" : "orvel_tidwel")
                 << "\" id=\"" << id++ << "\"/>";
        text << "</TRACK>";
    }
    return text + "</EDIT></OrvelProject>";
}

/** Files beyond the bounds: refused before anything is built. */
juce::String projectBeyondTheLimits (int kind)
{
    // The counts below are fixed numbers, not taken from ProjectFileLimits. If a bound is raised
    // past one of them, that file may load and the refusal benchmark then reports an error.
    juce::String body;
    switch (kind)
    {
        case 0:
            body << "<TRACK id=\"2\" name=\"Heavy\">";
            for (int i = 0; i < 1001; ++i)
                body << "<PLUGIN type=\"orvel_mastering_chain\" id=\"" << 10 + i << "\"/>";
            body << "</TRACK>";
            break;
        case 1:
            for (int i = 0; i < 1000; ++i)
                body << "<TRACK id=\"" << 10 + i << "\" name=\"T" << i << "\"/>";
            break;
        default:
            // All opening tags come first and then as many closing tags, so the text stays
            // well-formed XML while each element sits inside the one before.
            body << juce::String::repeatedString ("<x>", 10000) << juce::String::repeatedString ("</x>", 10000);
            break;
    }
    return "<OrvelProject schemaVersion=\"4\"><Nodes/><EDIT orvelEditMarker=\"1\">" + body + "</EDIT></OrvelProject>";
}

void BM_LoadProjectFileAtTheLimits (benchmark::State& state)
{
    BenchProject bench;
    const auto file = bench.folder.getChildFile ("limits.ovi");
    file.replaceWithText (projectAtTheLimits());
    orvel::bench::measureProjectLoads (state, bench.engine, file);
}

void BM_RefuseProjectFileBeyondTheLimits (benchmark::State& state)
{
    BenchProject bench;
    const auto file = bench.folder.getChildFile ("beyond.ovi");
    file.replaceWithText (projectBeyondTheLimits ((int) state.range (0)));
    auto reader = std::make_unique<orvel::OrvelProject> (bench.engine);

    // Success is the error here: loadFromFile has to return false each time.
    for (auto _ : state)
        if (reader->loadFromFile (file))
            state.SkipWithError ("a file beyond the bounds loaded");

    // This is the peak of the whole process and never falls, so memory used by benchmarks run
    // earlier in the same process is included.
    state.counters["peakMB"] = orvel::bench::peakResidentMegabytes();
}
} // namespace

// Target: under 2 s and 200 MB each; kind 0 is 1,001 mastering chains on one track, 1 is 1,000
// tracks, 2 is unknown elements 10,000 deep. A load that fails makes the run fail.
BENCHMARK (BM_LoadProjectFileAtTheLimits)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
// DenseRange passes 0, 1 and 2 in turn, which are the kinds projectBeyondTheLimits builds.
BENCHMARK (BM_RefuseProjectFileBeyondTheLimits)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);

// Target: under 200 ms each (median of the repetitions).
BENCHMARK (BM_SaveProjectFile200Nodes)->Unit (benchmark::kMillisecond)->Repetitions (7)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadProjectFile200Nodes)->Unit (benchmark::kMillisecond)->Repetitions (7)->ReportAggregatesOnly (true);
