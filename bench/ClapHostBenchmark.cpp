// Host overhead of one processed block of a hosted CLAP plug-in that does nothing: the event
// lists, port buffers, transport and parameter queues around the plug-in's process call.
// Target: under 5 µs per block at 256 frames.

#include "clap/CLAPPluginInstance.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace clapHostBenchmark
{

// CLAP feature lists end with a null pointer.
const char* const emptyPluginFeatures[] = { "audio-effect", nullptr };
const clap_plugin_descriptor_t emptyPluginDescriptor { CLAP_HOST_VERSION, "org.orvel.bench.empty", "Empty", "Orvel", "", "", "", "1.0", "",
                                                       emptyPluginFeatures };

// The bool that selects input or output is ignored, so the plug-in reports one port in each
// direction.
uint32_t emptyPortsCount (const clap_plugin_t*, bool) { return 1; }
bool emptyPortsGet (const clap_plugin_t*, uint32_t index, bool, clap_audio_port_info_t* info)
{
    if (index != 0)
        return false;
    info->id = 0;
    // Two channels, matching the buffer the benchmark passes to processBlock.
    info->channel_count = 2;
    info->port_type = "stereo";
    info->in_place_pair = 0;
    return true;
}
const clap_plugin_audio_ports_t emptyPorts { emptyPortsCount, emptyPortsGet };

// The entries follow the order of clap_plugin_t: descriptor, plug-in data, init, destroy,
// activate, deactivate, start and stop processing, reset, process, get_extension, on_main_thread.
// destroy has nothing to free, since the object is static.
clap_plugin_t emptyPlugin {
    &emptyPluginDescriptor,
    nullptr,
    [] (const clap_plugin_t*) { return true; },
    [] (const clap_plugin_t*) {},
    [] (const clap_plugin_t*, double, uint32_t, uint32_t) { return true; },
    [] (const clap_plugin_t*) {},
    [] (const clap_plugin_t*) { return true; },
    [] (const clap_plugin_t*) {},
    [] (const clap_plugin_t*) {},
    [] (const clap_plugin_t*, const clap_process_t* process) -> clap_process_status
    {
        // Calls back once into the host's input event list, so that the list has to be usable
        // during the block. The audio buffers are left untouched.
        benchmark::DoNotOptimize (process->in_events->size (process->in_events));
        return CLAP_PROCESS_CONTINUE;
    },
    [] (const clap_plugin_t*, const char* id) -> const void*
    { return std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0 ? &emptyPorts : nullptr; },
    [] (const clap_plugin_t*) {},
};

// Every create call returns the same static plug-in, whatever id is asked for, so instances made
// from this factory would share it.
const clap_plugin_factory_t emptyFactory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t) -> const clap_plugin_descriptor_t* { return &emptyPluginDescriptor; },
    [] (const clap_plugin_factory_t*, const clap_host_t*, const char*) -> const clap_plugin_t* { return &emptyPlugin; },
};

// The instance is initialised, prepared, run and released in that order, with only processBlock
// inside the timed loop. juceInit is declared first so that JUCE outlives the instance.
void BM_ClapHostBlock (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::CLAPPluginInstance instance (&emptyFactory, "org.orvel.bench.empty", juce::File ("/tmp/Empty.clap"));
    if (! instance.initialise())
    {
        state.SkipWithError ("the empty plug-in did not initialise");
        return;
    }
    // The block size prepared here equals the buffer length below, so each processBlock call
    // handles one full block.
    instance.prepareToPlay (48000.0, frames);

    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        instance.processBlock (buffer, midi);
        // Makes the compiler treat memory as read and changed, so that writes made during the
        // block are not optimised away.
        benchmark::ClobberMemory();
    }
    instance.releaseResources();
    state.SetItemsProcessed (state.iterations());
}

BENCHMARK (BM_ClapHostBlock)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMicrosecond);

} // namespace clapHostBenchmark
