// Per-block cost of the granular player on the audio thread: a 128-sample block at 48 kHz with
// all 64 grains sounding with the Hann envelope (target: well under 0.5 ms), beside the same
// load with the flat envelope, which saves the per-sample cosine.

#include "audio/instruments/GranularPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using namespace orvel;

struct GranularBench
{
    GranularBench()
    {
        registerOwnPluginTypes (engine.getPluginManager());
        edit = engine::Edit::createEdit ({ engine });
        player = dynamic_cast<GranularPlugin*> (edit->getPluginCache().createNewPlugin (GranularPlugin::xmlTypeName).get());

        engine::PluginInitialisationInfo info;
        info.sampleRate = 48000.0;
        info.blockSizeSamples = 128;
        player->initialise (info);

        // Ten seconds of stereo audio at 44.1 kHz, so every grain converts its rate.
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 441000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio->getNumSamples(); ++i)
                audio->setSample (c, i, 0.3f * std::sin ((float) i * (0.01f + 0.002f * (float) c)));
        auto snapshot = std::make_shared<NodeAudioSnapshot>();
        snapshot->audio = audio;
        snapshot->sampleRate = 44100.0;
        player->setAudioSnapshot (snapshot);

        player->setMode (1);
        player->setGrainSize (500.0f);
        player->setScatter (0.6f);
        player->setReverseProbability (0.3f);
    }

    /** Fills all 64 grains with notes of several pitches. */
    void fill (engine::MidiMessageArray& midi)
    {
        for (int n = 0; n < GranularPlugin::numGrains; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOn (1, 36 + n % 48, (juce::uint8) 100), 0.0);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    std::unique_ptr<engine::Edit> edit;
    juce::ReferenceCountedObjectPtr<GranularPlugin> player;
};

void granularBlock (benchmark::State& state)
{
    GranularBench b;
    b.player->setEnvelopeType ((int) state.range (0));
    juce::AudioBuffer<float> buffer (2, 128);
    engine::MidiMessageArray midi;
    midi.reserve (128);

    engine::PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.bufferNumSamples = 128;
    rc.bufferForMidiMessages = &midi;

    int blocks = 0;
    for (auto _ : state)
    {
        // Grains last 24000 samples; all 64 are restarted long before the first ends.
        if (blocks++ % 100 == 0)
            b.fill (midi);
        b.player->applyToBuffer (rc);
        midi.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["grains"] = (double) __builtin_popcountll (b.player->getActiveGrainMask());
    state.SetItemsProcessed ((std::int64_t) state.iterations() * 128);
}
BENCHMARK (granularBlock)->Arg (GranularPlugin::hannEnvelope)->Arg (7)->Unit (benchmark::kMicrosecond);

} // namespace
