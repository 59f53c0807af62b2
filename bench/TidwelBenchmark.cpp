// The wavetable synthesizer against the engine's four-oscillator synth: sixteen notes held for
// ten seconds at 48 kHz in 256-sample blocks, one core. The "realTime" counter is seconds of
// audio rendered per second of wall time (the real-time factor).

#include "audio/OwnPluginTypes.h"
#include "audio/TidwelPlugin.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace orvel;

using bench::NoDevices;
using bench::TempStorage;

constexpr double tidwelRate = 48000.0;
constexpr int tidwelBlockSize = 256;
constexpr double heldSeconds = 10.0;

void renderHeldChord (benchmark::State& state, const char* typeName)
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());
    auto edit = engine::Edit::createEdit ({ engine });
    auto synth = edit->getPluginCache().createNewPlugin (typeName);

    engine::PluginInitialisationInfo info;
    info.sampleRate = tidwelRate;
    info.blockSizeSamples = tidwelBlockSize;
    synth->initialise (info);

    juce::AudioBuffer<float> audio (2, tidwelBlockSize);
    engine::MidiMessageArray midi;
    midi.reserve (64);
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = tidwelBlockSize;
    rc.bufferForMidiMessages = &midi;
    const int blocks = (int) (heldSeconds * tidwelRate / tidwelBlockSize);

    for (auto _ : state)
    {
        midi.clear();
        for (int n = 0; n < 16; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOn (1, 48 + n, (juce::uint8) 100), 0.0);
        for (int b = 0; b < blocks; ++b)
        {
            synth->applyToBuffer (rc);
            midi.clear();
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }

        state.PauseTiming();
        for (int n = 0; n < 16; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOff (1, 48 + n), 0.0);
        for (int b = 0; b < (int) (3.0 * tidwelRate / tidwelBlockSize); ++b)
        {
            synth->applyToBuffer (rc);
            midi.clear();
        }
        state.ResumeTiming();
    }
    synth->deinitialise();
    state.counters["realTime"] = benchmark::Counter (heldSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void tidwelSixteenVoices (benchmark::State& state)
{
    renderHeldChord (state, TidwelPlugin::xmlTypeName);
}
BENCHMARK (tidwelSixteenVoices)->Unit (benchmark::kMillisecond)->UseRealTime();

void fourOscSixteenVoices (benchmark::State& state)
{
    renderHeldChord (state, engine::FourOscPlugin::xmlTypeName);
}
BENCHMARK (fourOscSixteenVoices)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
