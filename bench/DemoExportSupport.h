#pragma once

// The factory demo projects and the export loop the export benchmarks share.

#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "core/export/ProjectAudioExport.h"
#include "core/project/OrvelProject.h"
#include "base/FactoryResources.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace orvel::bench
{

/** The demo project of that index in name order, from the factory content beside the build. */
inline juce::File demoProject (int index)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory().getParentDirectory().getChildFile ("OrvelResources").getChildFile ("demo_projects");
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.ovi");
    files.sort();
    return juce::isPositiveAndBelow (index, files.size()) ? files[index] : juce::File();
}

/** An engine without devices and a factory demo project loaded and wired in it, its samples from
    the factory content the build lays out beside the demos. */
struct DemoProjectBench
{
    explicit DemoProjectBench (int index)
    {
        registerOwnPluginTypes (engine.getPluginManager());
        const auto file = demoProject (index);
        resources::setFactoryContentFolder (file.getParentDirectory().getParentDirectory());
        project = std::make_unique<OrvelProject> (engine);
        if (file == juce::File() || ! project->loadFromFile (file))
        {
            project.reset();
            return;
        }
        project->reconnectNodesAfterLoad();
        name = file.getFileNameWithoutExtension();
    }

    ~DemoProjectBench()
    {
        project.reset();
        resources::setFactoryContentFolder ({});
    }

    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>() };
    std::unique_ptr<OrvelProject> project;   // null when the demos are not built
    juce::String name;
};

/** Exports the project once per iteration into a temporary 24-bit WAV file at 48 kHz without tail
    and reports "rtf": seconds of audio per second of export. */
inline void measureExports (benchmark::State& state, OrvelProject& project, ProjectAudioExport::Options options)
{
    const auto target = juce::File::createTempFile (".wav");
    options.sampleRate = 48000.0;
    options.format = ProjectAudioExport::Format::wav24;
    options.tailSeconds = 0.0;
    options.destination = target;

    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        ProjectAudioExport::Summary summary;
        if (auto result = ProjectAudioExport::run (project, options, &summary); result.failed())
        {
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
            break;
        }
        audioSeconds += summary.seconds;
    }
    target.deleteFile();
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

} // namespace orvel::bench
