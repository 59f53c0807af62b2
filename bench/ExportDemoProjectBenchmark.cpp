// Exporting a factory demo project to a 24-bit WAV file at 48 kHz, 8 bars without tail, on the
// calling thread: the "rtf" counter is seconds of audio per second of export (render, file
// writing, loudness measurement and the read-back check together). Target: 20 or more.

#include "audio/OwnPluginTypes.h"
#include "core/export/ProjectAudioExport.h"
#include "core/project/OrvelProject.h"
#include "core/services/FactoryResources.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{

juce::File demoProject (int index)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory().getParentDirectory().getChildFile ("OrvelResources").getChildFile ("demo_projects");
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.ovi");
    files.sort();
    return juce::isPositiveAndBelow (index, files.size()) ? files[index] : juce::File();
}

void ExportDemoProject (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orvel::engine::Engine engine (std::make_unique<orvel::bench::TempStorage>(), nullptr, std::make_unique<orvel::bench::NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());

    const auto file = demoProject ((int) state.range (0));
    // The demos' samples come from the factory content the build lays out beside them.
    orvel::resources::setFactoryContentFolder (file.getParentDirectory().getParentDirectory());
    auto project = std::make_unique<orvel::OrvelProject> (engine);
    if (file == juce::File() || ! project->loadFromFile (file))
    {
        state.SkipWithError ("the factory demo projects are not built");
        return;
    }
    project->reconnectNodesAfterLoad();
    state.SetLabel (file.getFileNameWithoutExtension().toStdString());

    const auto target = juce::File::createTempFile (".wav");
    orvel::ProjectAudioExport::Options options;
    options.range = orvel::ProjectAudioExport::Range::bars;
    options.bars = 8;
    options.sampleRate = 48000.0;
    options.format = orvel::ProjectAudioExport::Format::wav24;
    options.tailSeconds = 0.0;
    options.destination = target;

    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        orvel::ProjectAudioExport::Summary summary;
        if (auto result = orvel::ProjectAudioExport::run (*project, options, &summary); result.failed())
        {
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
            break;
        }
        audioSeconds += summary.seconds;
    }
    target.deleteFile();
    project.reset();
    orvel::resources::setFactoryContentFolder ({});

    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (ExportDemoProject)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
