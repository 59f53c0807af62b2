// The engine's render plan: block cost of 50 tracks, each a "4osc" (8 voices sounding) into
// VolumeAndPan, at 64 and 256 frames as a real-time factor on one core (the "rtf" counter:
// seconds of audio per second of processing), and the compile time of plans of 64 and 256
// tracks.

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/model/PluginList.h"
#include "engine/PropertyStorage.h"
#include "engine/playback/RenderPlan.h"
#include "engine/UIBehaviour.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace orvel::engine;

using orvel::bench::NoDevices;
using orvel::bench::TempStorage;

// Member order matters: juce is declared before the engine, so JUCE is started before the engine
// is built and shut down after it is gone.
struct BenchEngine
{
    BenchEngine() : engine (std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>()) {}

    std::unique_ptr<Edit> editWithSynthTracks (int numTracks)
    {
        auto edit = Edit::createEdit ({ engine });
        for (int i = 0; i < numTracks; ++i)
        {
            auto* track = edit->insertNewAudioTrack();
            // Index 0 puts the synth at the head of the track's list, so that its sound passes
            // through the plug-ins already there.
            track->getPluginList().insertPlugin (edit->getPluginCache().createNewPlugin ("4osc"), 0);
        }
        return edit;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Engine engine;
};

// Sets up 50 tracks with held notes, renders one block untimed, then measures one block per
// iteration.
void blockCost (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    constexpr double rate = 48000.0;
    BenchEngine b;
    auto edit = b.editWithSynthTracks (50);

    OfflineRenderer::Options options;
    options.sampleRate = rate;
    options.blockSize = blockSize;
    // A million seconds, so that the loop does not reach the end of the range: at 256 frames that
    // is 187.5 million blocks.
    options.timeRange = { 0.0, 1.0e6 };
    OfflineRenderer renderer (*edit, options);

    // Eight notes per track, from 48 to 69 in steps of three. No note-off follows, so the notes
    // stay held during the measurement.
    for (auto* track : edit->getAudioTracks())
        for (int v = 0; v < 8; ++v)
            track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 48 + 3 * v, (juce::uint8) 100));

    juce::AudioBuffer<float> out (2, blockSize);
    // Takes in the note-ons before the clock starts, so that the loop measures voices already
    // sounding.
    renderer.renderNextBlock (out, 0);

    for (auto _ : state)
    {
        renderer.renderNextBlock (out, 0);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    // The counter multiplies the audio length of one block by the iterations and divides by the
    // time taken. A block of 256 frames is 5.33 ms of audio, so at 100 µs per block the rtf is
    // about 53.
    state.counters["rtf"] = benchmark::Counter ((double) blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (blockCost)->Arg (64)->Arg (256)->Unit (benchmark::kMicrosecond);

// The edit is built once, outside the timing, and compiled again in each iteration. The plan goes
// out of scope inside the loop, so releasing it is timed as well.
void planCompile (benchmark::State& state)
{
    BenchEngine b;
    auto edit = b.editWithSynthTracks ((int) state.range (0));
    const RenderPlan::Settings settings;
    for (auto _ : state)
    {
        auto plan = RenderPlan::compile (*edit, settings);
        benchmark::DoNotOptimize (plan.get());
    }
}
BENCHMARK (planCompile)->Arg (64)->Arg (256)->Unit (benchmark::kMicrosecond);

} // namespace
