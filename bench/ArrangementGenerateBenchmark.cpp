// "Generate" in the song structure dialog, as the user waits on it: the build-and-drop template
// fitted to five minutes on a project of six sources (two beats and four tunes, each on an
// instrument of its own, all on the Mixer), with the bass-and-pad check, the scenes, sections and
// transitions, and the conversion of the result into the Song document. The builds the
// conversion queues compile nothing. Target: under 1 s.

#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/project/OrvelProject.h"
#include "core/project/song/ProjectArrangementAccess.h"
#include "engine/Engine.h"
#include "engine/model/Edit.h"
#include "song/SongArrangement.h"
#include "song/arrangement/ArrangementGenerator.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace juce
{
// Declared by hand so that the benchmark can drain pending messages between iterations. With true
// it returns false once the queue is empty instead of waiting for a message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace arrangementGenerateBenchmark
{

// Gives the node its own new audio track before the project takes ownership of it. The downcast
// relies on addNode returning the node it was given.
orvel::PluginNode* addInstrument (orvel::OrvelProject& project, const juce::String& name)
{
    auto node = std::make_unique<orvel::PluginNode>();
    node->name = name;
    auto* track = project.getEdit()->insertNewAudioTrack();
    track->setName (name);
    node->setTrack (track);
    return static_cast<orvel::PluginNode*> (project.addNode (std::move (node)));
}

// Records the same connection on both ends, then has the project connect the pair. The port is the
// target's input: 0 on an instrument, and the source's index, 0 to 5, on the mixer.
void cable (orvel::OrvelProject& project, orvel::CompositionNode& source, orvel::CompositionNode& target, int port)
{
    const orvel::NodeConnection connection { source.getId(), target.getId(), 0, port };
    source.addOutputConnection (connection);
    target.addInputConnection (connection);
    project.connectNodes (&source, &target, 0);
}

/** Two 16-beat beats and four 32-beat tunes from low to high, each on its own instrument. */
void buildSixSources (orvel::OrvelProject& project)
{
    project.ensureMasterTrack();
    auto* mixer = project.addNode (std::make_unique<orvel::MixerNode>());
    for (int s = 0; s < 6; ++s)
    {
        orvel::CompositionNode* source = nullptr;
        // Sources 0 and 1 are beats and 2 to 5 are tunes, so the names run Beat 1, Beat 2, then
        // Tune 1 to Tune 4.
        if (s < 2)
        {
            auto rhythm = std::make_unique<orvel::Rhythm>();
            rhythm->name = "Beat " + juce::String (s + 1);
            rhythm->states[0].length = 16.0;
            // Three hits in each of the 16 beats make 48. The last one falls at 15.5, inside the
            // state's length.
            for (int beat = 0; beat < 16; ++beat)
            {
                rhythm->setHit (0, beat, 0.8f);
                rhythm->setHit (1, beat + 0.5, 0.6f);
                rhythm->setHit (2, beat + 0.25, 0.4f);
            }
            source = project.addNode (std::move (rhythm));
        }
        else
        {
            auto pattern = std::make_unique<orvel::Pattern>();
            pattern->name = "Tune " + juce::String (s - 1);
            pattern->states[0].length = 32.0;
            std::vector<orvel::PatternNote> notes;
            // 64 notes half a beat apart fill the 32 beats, the last starting at 31.5. Durations
            // cycle through 0.25, 0.5 and 0.75, so every third note overlaps the one after it by a
            // quarter beat.
            for (int i = 0; i < 64; ++i)
            {
                orvel::PatternNote note;
                note.start = 0.5 * i;
                note.duration = 0.25 + 0.25 * (i % 3);
                // Each tune keeps to an octave of its own: s = 2 plays 36 to 47 and s = 5 plays 72
                // to 83. Steps of 7 modulo 12 reach all twelve pitches before repeating; s = 2
                // begins 36, 43, 38, 45.
                note.pitch = 36 + 12 * (s - 2) + (i * 7) % 12;
                note.velocity = 0.5f + 0.05f * (float) (i % 8);
                notes.push_back (note);
            }
            pattern->replaceNotes (std::move (notes));
            source = project.addNode (std::move (pattern));
        }
        auto* instrument = addInstrument (project, source->name + " Synth");
        cable (project, *source, *instrument, 0);
        cable (project, *instrument, *mixer, s);
    }
}

void GenerateBuildDropFiveMinutesAndConvert (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orvel::engine::Engine engine (std::make_unique<orvel::bench::TempStorage>(), nullptr,
                                  std::make_unique<orvel::bench::NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());

    orvel::ArrangementGenerator::Options options;
    options.templateIndex = 1;
    options.targetMinutes = 5.0f;
    // The seed is fixed so that every iteration asks for the same arrangement and the times can be
    // compared.
    options.seed = 2026;

    int sections = 0;
    size_t clips = 0;
    for (auto _ : state)
    {
        // Generating changes the project, so each iteration gets a new one, built while the clock
        // is stopped.
        state.PauseTiming();
        auto project = std::make_unique<orvel::OrvelProject> (engine);
        // A queued build ends at once as cancelled, with no recipe compiled. The replacement has
        // to be in place before the conversion starts queuing builds, or their work would compete
        // with the timed part.
        project->getSongController().getImpl().compileRecipe =
            [] (const orvel::song::SongRecipe&, const orvel::song::CompileOptions&, const std::atomic<bool>&)
        { return orvel::song::CompileResult { orvel::song::CompileStatus::cancelled, nullptr, {} }; };
        buildSixSources (*project);
        orvel::ProjectArrangementAccess access (*project);
        state.ResumeTiming();

        const auto summary = orvel::ArrangementGenerator::generate (access, options);
        const auto refusal = project->getSongController().convertLegacyArrangement (false);

        state.PauseTiming();
        // Success is a summary that starts with "Generated" together with an empty refusal.
        // Anything else ends the benchmark with both texts joined as its error.
        if (! summary.startsWith ("Generated") || refusal.isNotEmpty())
        {
            state.SkipWithError ((summary + refusal).toRawUTF8());
            break;
        }
        // Read while the project still exists. Each iteration overwrites both numbers, so the
        // counters report the last one.
        sections = project->getSongArrangement()->getNumSections();
        clips = project->getSongController().getDocument().clips.size();
        auto& pool = project->getSongController().getImpl().buildPool;
        // The teardown order matters: first the build jobs run out, then the messages they may
        // have posted are delivered while the project is alive, then the plug-ins are detached,
        // and only then is the project destroyed. Draining the queue before the pool is empty
        // could leave a late message behind.
        while (pool.getNumJobs() > 0)
            juce::Thread::yield();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        project->getSongController().detachSongPlugins();
        project.reset();
        state.ResumeTiming();
    }
    state.counters["sections"] = (double) sections;
    state.counters["clips"] = (double) clips;
}

BENCHMARK (GenerateBuildDropFiveMinutesAndConvert)->Unit (benchmark::kMillisecond);

} // namespace arrangementGenerateBenchmark
