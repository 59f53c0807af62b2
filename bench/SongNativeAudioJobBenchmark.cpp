// The native audio render job at 48 kHz for each kind of endpoint: a 4osc Plugin node, the
// Slicer and Granular players and a Waveform with two lanes, each playing 32 beats at 120 BPM
// (16 s) of eighth notes from a Pattern. One iteration prepares the job (not timed) and renders
// the take. The counter realTimeFactor is the take's seconds over the render's wall-clock
// seconds; the 4osc target is at least 20.

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "base/ScopedWavesFolder.h"
#include "engine/Engine.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "song/playback/SongNativeAudioJob.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>

namespace songNativeAudioJobBenchmark
{
using namespace orvel;

// The sample WAV is written at the same rate the job renders at. beats sets the pattern length,
// the note count and the recipe length together, so a change here keeps the three in step.
constexpr double rate = 48000.0, tempo = 120.0, beats = 32.0;

// The order is fixed by the benchmark: its argument 0 to 3 is cast to this type and also indexes
// the label table, so a new kind needs a matching label and a wider range.
enum class EndpointKind
{
    fourOsc,
    slicer,
    granular,
    waveform
};

// Builds a stereo 16-bit WAV in memory with a different tone in each channel: 220 Hz in channel 0
// and 330 Hz in channel 1, both peaking at 0.4. Two seconds give 96,000 frames.
juce::MemoryBlock sineWav (double seconds)
{
    juce::MemoryBlock bytes;
    // The writer takes ownership of this stream and deletes it, hence the bare new. The stream
    // refers to bytes, which must outlive it.
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 16, {}, 0));
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * i / rate));
    writer->writeFromAudioSampleBuffer (b, 0, n);
    // Destroying the writer completes the WAV header and closes the stream, which trims the block
    // to the size written. This has to happen before bytes is returned.
    writer.reset();
    return bytes;
}

/** The recipe: a Pattern of eighth notes wired into the endpoint. */
song::SongRecipe makeRecipe (engine::Engine& engine, EndpointKind kind, const juce::File& waves, juce::Uuid& endpointId)
{
    // Kept in scope until the recipe is complete, so it spans both the loading of the samples and
    // the saving of the nodes.
    const ScopedWavesFolder folder (waves);
    juce::ValueTree endpoint;
    const auto wav = sineWav (2.0);
    switch (kind)
    {
        case EndpointKind::fourOsc:
        {
            PluginNode node;
            endpoint = node.saveState();
            auto edit = engine::Edit::createEdit ({ engine });
            juce::ValueTree captured ("SongPluginState");
            // A deep copy, because the plugin and its edit go away at the end of this case while
            // the recipe keeps the state.
            captured.appendChild (edit->getPluginCache().createNewPlugin ("4osc")->state.createCopy(), nullptr);
            endpoint.appendChild (captured, nullptr);
            break;
        }
        case EndpointKind::slicer:
        {
            Slicer node;
            node.loadAudioFromMemory (wav.getData(), wav.getSize(), "bench");
            node.applyStraightSlices (Slicer::straightSixteenths);
            endpoint = node.saveState();
            break;
        }
        case EndpointKind::granular:
        {
            Granular node;
            node.loadAudioFromMemory (wav.getData(), wav.getSize(), "bench");
            endpoint = node.saveState();
            break;
        }
        case EndpointKind::waveform:
        {
            Waveform node;
            node.loadAudioFromMemory (wav.getData(), wav.getSize(), "bench");
            // Lane settings have to be made before saveState(), since the node is local to this
            // case and only its saved tree reaches the recipe.
            node.getLane (1).enabled = true;
            node.getLane (1).speedRatio = 0.5f;
            node.timeStretchMode = 1;
            endpoint = node.saveState();
            break;
        }
    }
    // The node objects are gone by now, so the id comes from the saved tree. The pattern's
    // connection and the compile destination both use it.
    endpointId = juce::Uuid (endpoint["id"].toString());

    Pattern pattern;
    pattern.states[0].length = beats;
    // 64 notes, starting at beats 0 to 31.5. Steps of 5 modulo 24 visit all 24 pitches from 48 to
    // 71 before repeating: i = 5 gives 25 % 24 = 1, so pitch 49. A duration of 0.4 leaves a gap of
    // 0.1 beat before the next note, and the last one ends at 31.9, inside the take.
    for (int i = 0; i < (int) beats * 2; ++i)
    {
        PatternNote n;
        n.start = i * 0.5;
        n.pitch = 48 + (i * 5) % 24;
        n.duration = 0.4;
        n.velocity = 0.8f;
        pattern.addNote (n);
    }
    pattern.reset();
    // Connected before the pattern is saved below, as the recipe holds only the saved tree.
    pattern.addOutputConnection ({ pattern.getId(), endpointId, 0, 0 });

    song::SongRecipe recipe;
    recipe.lengthBeats = beats;
    recipe.graph.setProperty ("tempo", tempo, nullptr);
    juce::ValueTree nodes ("Nodes");
    nodes.appendChild (pattern.saveState(), nullptr);
    nodes.appendChild (endpoint, nullptr);
    recipe.graph.appendChild (nodes, nullptr);
    return recipe;
}

void songNativeAudioRenderAt48k (benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the engine.
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());

    // createTempFile only picks an unused name, so the directory is created separately. The sample
    // store, waves and song folders all sit under it, and one recursive delete clears them.
    const auto root = juce::File::createTempFile ("orvel_native_render_bench");
    root.createDirectory();
    ::setenv ("ORVEL_SAMPLE_STORE_DIR", root.getChildFile ("store").getFullPathName().toRawUTF8(), 1);
    const auto kind = static_cast<EndpointKind> (state.range (0));
    juce::Uuid endpointId;
    const auto recipe = makeRecipe (engine, kind, root.getChildFile ("waves"), endpointId);
    song::CompileOptions options;
    options.destinationNodeId = endpointId;
    options.tempo = tempo;

    const double takeSeconds = beats * 60.0 / tempo;
    double renderSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto job = song::SongNativeAudioJob::prepare (engine, recipe, options, root.getChildFile ("song"), rate);
        if (job->getError().isNotEmpty())
        {
            // SkipWithError does not leave the loop by itself, so the break is needed.
            state.SkipWithError (job->getError().toRawUTF8());
            break;
        }
        state.ResumeTiming();
        // A clock of its own around render() alone, so the counter leaves out preparation and
        // clean-up.
        const auto began = juce::Time::getMillisecondCounterHiRes();
        const auto result = job->render (nullptr);
        renderSeconds += (juce::Time::getMillisecondCounterHiRes() - began) * 0.001;
        state.PauseTiming();
        if (result.status != song::CompileStatus::ok)
        {
            state.SkipWithError (result.message.toRawUTF8());
            break;
        }
        // Removes the take and the job while the timer is paused, so rendered files do not pile up
        // over the iterations.
        result.performance->audioFile.deleteFile();
        job.reset();
        state.ResumeTiming();
    }
    // Ten iterations that take 8 s in all give 16 * 10 / 8 = 20. The guard avoids dividing by zero
    // when the first job fails to prepare.
    if (renderSeconds > 0.0)
        state.counters["realTimeFactor"] = takeSeconds * (double) state.iterations() / renderSeconds;
    static const char* labels[] = { "4osc", "Slicer", "Granular", "Waveform" };
    state.SetLabel (labels[state.range (0)]);
    ::unsetenv ("ORVEL_SAMPLE_STORE_DIR");
    root.deleteRecursively();
}

// One run per EndpointKind, judged by wall-clock time like the counter, not by the CPU time of the
// calling thread.
BENCHMARK (songNativeAudioRenderAt48k)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace songNativeAudioJobBenchmark
