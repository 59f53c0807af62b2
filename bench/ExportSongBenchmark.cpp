// Exporting a factory demo turned into a song of two sections (every source's first state in
// each, eight bars apiece) to a 24-bit WAV file at 48 kHz without tail, on the calling thread:
// the "rtf" counter is seconds of audio per second of export (Song playback's render, file
// writing, loudness measurement and the read-back check together). Target: 20 or more.

#include "DemoExportSupport.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"

#include <set>

namespace juce
{
// The framework's own dispatch of one message from the system queue (defined in juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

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
    orvel::bench::DemoProjectBench demo ((int) state.range (0));
    if (demo.project == nullptr)
    {
        state.SkipWithError ("the factory demo projects are not built");
        return;
    }
    state.SetLabel (demo.name.toStdString());
    if (const auto problem = arrangeSong (*demo.project); problem.isNotEmpty())
    {
        state.SkipWithError (problem.toRawUTF8());
        return;
    }

    orvel::ProjectAudioExport::Options options;
    options.range = orvel::ProjectAudioExport::Range::song;
    orvel::bench::measureExports (state, *demo.project, options);
}
BENCHMARK (ExportSong)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
