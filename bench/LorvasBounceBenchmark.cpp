// The bounce of a voice phrase to a WAV file as the editor runs it off the message thread: the
// private render of one note per syllable (0.5 s each, plus 1 s) at 44100 Hz and the 16-bit
// write through a temporary file. The "realTime" counter is the phrase's length over the
// bounce's wall time (the target is at least 10).
//
//   lorvasBounce/N   a phrase of N syllables (16, 64, 256)

#include "audio/OwnPluginTypes.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "ui/editors/instruments/LorvasBounce.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace orvel;

void lorvasBounce (benchmark::State& state)
{
    const int syllables = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());
    auto edit = engine::Edit::createEdit ({ engine });
    auto plugin = edit->getPluginCache().createNewPlugin (LorvasPlugin::xmlTypeName);
    auto* voice = dynamic_cast<LorvasPlugin*> (plugin.get());
    if (voice == nullptr)
    {
        state.SkipWithError ("no formant voice");
        return;
    }
    juce::String lyrics;
    for (int i = 0; i < syllables; ++i)
        lyrics << "la ";
    voice->setStateLyrics (0, lyrics);

    juce::TemporaryFile destination (".wav");
    const int notes = LorvasBounce::notesFor (*voice);
    for (auto _ : state)
    {
        const auto audio = LorvasBounce::render (*voice, notes);
        if (! LorvasBounce::writeFile (audio, destination.getFile()))
            state.SkipWithError ("the bounce was not written");
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
    state.counters["realTime"] = benchmark::Counter (LorvasBounce::lengthSeconds (notes) * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (lorvasBounce)->Arg (16)->Arg (64)->Arg (256)->Unit (benchmark::kMillisecond)->UseRealTime();
