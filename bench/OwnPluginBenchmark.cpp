// Per-block cost of the program's own engine plug-ins on the audio thread: the mixer channel
// (sanitise, peaks, two active slots, scaling) and the MIDI tap (16 short messages captured,
// then drained by the reader), at several block sizes.

#include "audio/MidiTapPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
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

struct OwnPluginBench
{
    OwnPluginBench()
    {
        // The types have to be registered before create() asks the plug-in cache for one by its
        // xmlTypeName.
        registerOwnPluginTypes (engine.getPluginManager());
        edit = engine::Edit::createEdit ({ engine });
    }

    // Makes a plug-in through the edit's cache and narrows it to PluginClass; the result is null
    // if the cache hands back another type. The cache's temporary pointer keeps the object alive
    // until the returned pointer holds its own reference.
    template <typename PluginClass>
    juce::ReferenceCountedObjectPtr<PluginClass> create()
    {
        return dynamic_cast<PluginClass*> (edit->getPluginCache().createNewPlugin (PluginClass::xmlTypeName).get());
    }

    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>() };
    // Declared last so that it is destroyed before the engine it was made with, and the engine
    // before JUCE.
    std::unique_ptr<engine::Edit> edit;
};

void mixerChannelBlock (benchmark::State& state)
{
    const int n = (int) state.range (0);
    OwnPluginBench b;
    auto mixer = b.create<MixerChannelPlugin>();
    for (int k : { 0, 7 })
    {
        mixer->setSlotActive (k, true);
        mixer->setSlotGain (k, 0.4f);
        mixer->setSlotPan (k, k == 0 ? -0.3f : 0.6f);
    }

    juce::AudioBuffer<float> audio (2, n);
    // The fixed seed gives each run the same noise. nextFloat() lies in [0, 1) and is mapped to
    // [-1, 1), so 0.25 becomes -0.5.
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = n;
    for (auto _ : state)
    {
        mixer->applyToBuffer (rc);
        // Refill (timed too) so repeated scaling never shrinks the signal into denormals.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.5f, n);
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
    // Items are sample frames, counted once for both channels: 1000 blocks of 64 make 64000 items.
    state.SetItemsProcessed ((std::int64_t) state.iterations() * n);
}
BENCHMARK (mixerChannelBlock)->Arg (64)->Arg (256)->Arg (1024);

void midiTapBlock (benchmark::State& state)
{
    OwnPluginBench b;
    auto tap = b.create<MidiTapPlugin>();
    tap->setActive (true);

    engine::MidiMessageArray midi;
    midi.reserve (64);
    for (int i = 0; i < 16; ++i)
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 100), 0.0);
    engine::PluginRenderContext rc;
    rc.bufferNumSamples = 64;
    rc.bufferForMidiMessages = &midi;

    MidiTapPlugin::Message m;
    for (auto _ : state)
    {
        tap->applyToBuffer (rc);
        // Reading until readMessage() returns false keeps one block's messages from piling up into
        // the next, so the iterations stay comparable.
        while (tap->readMessage (m))
            benchmark::DoNotOptimize (m.data[1]);
    }
    // The 16 is the number of note-ons put into midi above and has to change with it.
    state.SetItemsProcessed ((std::int64_t) state.iterations() * 16);
}
BENCHMARK (midiTapBlock);

} // namespace
