// The formant voice synthesizer's render cost: eight notes held for ten seconds at 48 kHz in
// 128-sample blocks, one core, through the plug-in as the engine drives it. The "realTime"
// counter is seconds of audio rendered per second of wall time (the real-time factor; the
// target is at least 20).
//
//   lorvasHeldVoices/N   N held notes (1, 8, 16) singing the default "la la la"

#include "audio/OwnPluginTypes.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace orvel;

constexpr double lorvasBenchRate = 48000.0;
constexpr int lorvasBenchBlock = 128;
constexpr double lorvasHeldSeconds = 10.0;

void lorvasHeldVoices (benchmark::State& state)
{
    const int notes = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());
    auto edit = engine::Edit::createEdit ({ engine });
    auto synth = edit->getPluginCache().createNewPlugin (LorvasPlugin::xmlTypeName);

    engine::PluginInitialisationInfo info;
    info.sampleRate = lorvasBenchRate;
    info.blockSizeSamples = lorvasBenchBlock;
    synth->initialise (info);

    // The engine's rendering threads flush denormals to zero; so does this one.
    const juce::ScopedNoDenormals noDenormals;

    juce::AudioBuffer<float> audio (2, lorvasBenchBlock);
    engine::MidiMessageArray midi;
    midi.reserve (64);
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = lorvasBenchBlock;
    rc.bufferForMidiMessages = &midi;
    const auto renderBlocks = [&] (double seconds)
    {
        for (int b = 0; b < (int) (seconds * lorvasBenchRate / lorvasBenchBlock); ++b)
        {
            synth->applyToBuffer (rc);
            midi.clear();
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }
    };

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int n = 0; n < notes; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOn (1, 48 + n * 3, (juce::uint8) 100), 0.0);
        state.ResumeTiming();

        renderBlocks (lorvasHeldSeconds);

        state.PauseTiming();
        for (int n = 0; n < notes; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOff (1, 48 + n * 3), 0.0);
        renderBlocks (1.0); // the release ends well inside this
        state.ResumeTiming();
    }
    synth->deinitialise();
    state.counters["realTime"] = benchmark::Counter (lorvasHeldSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (lorvasHeldVoices)->Arg (1)->Arg (8)->Arg (16)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
