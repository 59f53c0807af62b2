// Exporting a factory demo turned into a song of two sections (every source's first state in
// each, eight bars apiece) to a 24-bit WAV file at 48 kHz without tail, on the calling thread:
// the "rtf" counter is seconds of audio per second of export (Song playback's render, file
// writing, loudness measurement and the read-back check together). Target: 20 or more.

#include "audio/OwnPluginTypes.h"
#include "core/export/ProjectAudioExport.h"
#include "core/project/OrvelProject.h"
#include "core/services/FactoryResources.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <set>

namespace juce
{
// The framework's own dispatch of one message from the system queue (defined in juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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

/** Handles posted messages until the condition holds or a minute has passed. */
template <typename Condition>
bool pumpUntil (Condition condition)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }
    return true;
}

/** The song: the first state of every source in a verse and again in a chorus. */
juce::String arrangeSong (orvel::OrvelProject& project)
{
    auto& controller = project.getSongController();
    controller.refreshLibrary();
    const double sectionBeats = 8.0 * juce::jmax (1, project.getClock().getBeatsPerBar());
    std::set<juce::String> placed;
    for (const auto& entry : controller.getLibraryEntries())
    {
        if (entry.stateIndex != 0 || ! placed.insert (entry.sourceNodeId.toString() + entry.endpointNodeId.toString()).second)
            continue;
        controller.placeState (entry, 0.0, sectionBeats);
        controller.placeState (entry, sectionBeats, sectionBeats);
    }
    auto& document = controller.getDocument();
    if (document.clips.empty())
        return "the demo offers nothing to place in a song";
    document.sections.clear();
    document.sections.push_back (orvel::song::SongSection::over ("Verse", 0.0, sectionBeats));
    document.sections.push_back (orvel::song::SongSection::over ("Chorus", sectionBeats, sectionBeats));
    controller.commitEdit (false);
    if (! pumpUntil ([&controller] { return ! controller.isBusy(); }))
        return "the song's clips took more than a minute to build";
    return controller.getPlaybackProblem();
}

void ExportSong (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orvel::engine::Engine engine (std::make_unique<orvel::bench::TempStorage>(), nullptr, std::make_unique<orvel::bench::NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());

    const auto file = demoProject ((int) state.range (0));
    orvel::resources::setFactoryContentFolder (file.getParentDirectory().getParentDirectory());
    auto project = std::make_unique<orvel::OrvelProject> (engine);
    if (file == juce::File() || ! project->loadFromFile (file))
    {
        state.SkipWithError ("the factory demo projects are not built");
        return;
    }
    project->reconnectNodesAfterLoad();
    state.SetLabel (file.getFileNameWithoutExtension().toStdString());
    if (const auto problem = arrangeSong (*project); problem.isNotEmpty())
    {
        state.SkipWithError (problem.toRawUTF8());
        return;
    }

    const auto target = juce::File::createTempFile (".wav");
    orvel::ProjectAudioExport::Options options;
    options.range = orvel::ProjectAudioExport::Range::song;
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
BENCHMARK (ExportSong)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
