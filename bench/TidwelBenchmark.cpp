// The wavetable synthesizer's render cost: notes held for ten seconds at 48 kHz in 256-sample
// blocks, one core, through the plug-in as the engine drives it. The "realTime" counter is seconds
// of audio rendered per second of wall time (the real-time factor).
//
//   tidwelDefaultPatch/N   the default patch with N held notes (1, 4, 8, 16): cost per voice
//   tidwelPreset/P         factory preset P with 16 held notes
//   tidwelSettledSilent/P/S  factory preset P with its amplitude envelope sustaining at 0 (S = 0),
//                          timed after six untimed seconds (every envelope has settled and the
//                          effects' tails have mostly died away), against the same preset
//                          sustaining at full level (S = 1); silent held notes should cost under
//                          5 % of sounding ones for every preset
//   fourOscSixteenVoices   the engine's four-oscillator synth, 16 voices, 16 held notes

#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
#include "core/project/InternalPluginHelpers.h"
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

#include <functional>

namespace
{
using namespace orvel;

using bench::NoDevices;
using bench::TempStorage;

constexpr double tidwelRate = 48000.0;
constexpr int tidwelBlockSize = 256;
constexpr double heldSeconds = 10.0;

struct HeldChord
{
    const char* typeName = TidwelPlugin::xmlTypeName;
    int notes = 16;
    /** Seconds rendered after the notes start and before timing begins. */
    double untimedLead = 0.0;
    std::function<void (engine::Plugin&)> prepare;
};

void renderHeldChord (benchmark::State& state, const HeldChord& chord)
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());
    auto edit = engine::Edit::createEdit ({ engine });
    auto synth = edit->getPluginCache().createNewPlugin (chord.typeName);
    if (chord.prepare)
        chord.prepare (*synth);

    engine::PluginInitialisationInfo info;
    info.sampleRate = tidwelRate;
    info.blockSizeSamples = tidwelBlockSize;
    synth->initialise (info);

    // The engine's rendering threads flush denormals to zero; so does this one.
    const juce::ScopedNoDenormals noDenormals;

    juce::AudioBuffer<float> audio (2, tidwelBlockSize);
    engine::MidiMessageArray midi;
    midi.reserve (64);
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = tidwelBlockSize;
    rc.bufferForMidiMessages = &midi;
    const auto blocksOf = [] (double seconds) { return (int) (seconds * tidwelRate / tidwelBlockSize); };
    const auto renderBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            synth->applyToBuffer (rc);
            midi.clear();
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }
    };

    for (auto _ : state)
    {
        state.PauseTiming();
        midi.clear();
        for (int n = 0; n < chord.notes; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOn (1, 48 + n * 48 / juce::jmax (1, chord.notes), (juce::uint8) 100), 0.0);
        renderBlocks (blocksOf (chord.untimedLead));
        state.ResumeTiming();

        renderBlocks (blocksOf (heldSeconds));

        state.PauseTiming();
        for (int n = 0; n < chord.notes; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOff (1, 48 + n * 48 / juce::jmax (1, chord.notes)), 0.0);
        renderBlocks (blocksOf (4.0)); // the longest factory release ends well inside this
        state.ResumeTiming();
    }
    synth->deinitialise();
    state.counters["realTime"] = benchmark::Counter (heldSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void tidwelDefaultPatch (benchmark::State& state)
{
    renderHeldChord (state, { TidwelPlugin::xmlTypeName, (int) state.range (0), 0.0, {} });
}
BENCHMARK (tidwelDefaultPatch)->Arg (1)->Arg (4)->Arg (8)->Arg (16)->Unit (benchmark::kMillisecond)->UseRealTime();

void tidwelPreset (benchmark::State& state)
{
    const int preset = (int) state.range (0);
    state.SetLabel (getTidwelPresetName (preset).toStdString());
    renderHeldChord (state, { TidwelPlugin::xmlTypeName, 16, 0.0, [preset] (engine::Plugin& p) { applyTidwelPreset (&p, preset); } });
}
BENCHMARK (tidwelPreset)->DenseRange (0, numTidwelPresets - 1)->Unit (benchmark::kMillisecond)->UseRealTime();

void tidwelSettledSilent (benchmark::State& state)
{
    const int preset = (int) state.range (0);
    const bool sounding = state.range (1) != 0;
    state.SetLabel (getTidwelPresetName (preset).toStdString() + (sounding ? ", sustaining at full level" : ", sustaining at 0"));
    renderHeldChord (state, { TidwelPlugin::xmlTypeName, 16, 6.0, [preset, sounding] (engine::Plugin& p) {
                                 applyTidwelPreset (&p, preset);
                                 dynamic_cast<TidwelPlugin&> (p).setSettingValue ("ampSustain", sounding ? 1.0 : 0.0);
                             } });
}
BENCHMARK (tidwelSettledSilent)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, numTidwelPresets - 1, 1), { 0, 1 } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

void fourOscSixteenVoices (benchmark::State& state)
{
    renderHeldChord (state, { engine::FourOscPlugin::xmlTypeName, 16, 0.0, [] (engine::Plugin& p) {
                                 if (auto* fourOsc = dynamic_cast<engine::FourOscPlugin*> (&p))
                                     fourOsc->setNumVoices (engine::FourOscPlugin::maxVoices);
                             } });
}
BENCHMARK (fourOscSixteenVoices)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
