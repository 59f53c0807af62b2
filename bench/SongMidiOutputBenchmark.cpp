// The song MIDI output plug-in: one 64-frame block at 48 kHz that hands 256 messages to a MIDI
// Output node (target under 20 µs). The node has no device open, so the time is the plug-in's
// own: positions, beats through the tempo sequence and the counted send through the handle.

#include "audio/OwnPluginTypes.h"
#include "composition/midi/MidiOutputDeviceProvider.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"
#include "song/playback/SongMidiOutputPlugin.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace orvel;

/** Lists no device and opens none. */
class NoMidiOutputs final : public MidiOutputDeviceProvider
{
public:
    std::unique_ptr<MidiOutputDevice> openDevice (const juce::String&) override { return {}; }
    bool isDeviceAvailable (const juce::String&) override { return false; }
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }
};

// One plug-in and one node serve the whole run. Each iteration refills the same MIDI buffer and
// moves the block's time on with the timer paused, then times a single applyToBuffer call. The
// plug-in must leave the buffer empty, which is how the end of the run tells that the messages
// were taken.
void songMidiOutputBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());
    auto edit = engine::Edit::createEdit ({ engine });
    juce::ReferenceCountedObjectPtr<song::SongMidiOutputPlugin> plugin (dynamic_cast<song::SongMidiOutputPlugin*> (
        edit->getPluginCache().createNewPlugin (song::SongMidiOutputPlugin::xmlTypeName).get()));
    engine::PluginInitialisationInfo info;
    // The rate and block size must agree with the 48000.0 and the frame count used below for
    // message times and block length.
    info.sampleRate = 48000.0;
    info.blockSizeSamples = 64;
    plugin->initialise (info);

    MidiOutputNode node (std::make_shared<NoMidiOutputs>());
    plugin->setOutputNode (&node);

    constexpr int frames = 64;
    engine::MidiMessageArray midi;
    // Room is reserved once before the loop, from the plug-in's own limit per block, so it follows
    // that limit if it changes.
    midi.reserve (engine::MidiMessageArray::capacityForOutputRequest (song::SongMidiOutputPlugin::maxMessagesPerBlock));
    engine::PluginRenderContext rc;
    rc.bufferNumSamples = frames;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    const auto& tempo = edit->getTempoSequence();
    double beat = 16.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        midi.clear();
        for (int i = 0; i < 256; ++i)
        {
            const int channel = 1 + i % 16, note = 36 + i % 48;
            // Integer division puts four messages on each frame: 0 to 3 on frame 0, and 252 to 255
            // on frame 63, the last of the block.
            midi.addMidiMessage (i % 2 == 0 ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90)
                                            : juce::MidiMessage::noteOff (channel, note),
                                 (i / 4) / 48000.0);
        }
        // The position is kept in beats and turned into seconds by the edit's tempo sequence,
        // while the block's length is fixed in seconds.
        rc.editTimeStart = tempo.toTime (beat);
        rc.editTimeEnd = rc.editTimeStart + frames / 48000.0;
        state.ResumeTiming();

        plugin->applyToBuffer (rc);

        // 64 frames at two beats a second are about 0.00267 beats, so at 120 BPM each block
        // follows on from the last.
        beat += frames / 48000.0 * 2.0;
    }
    // Looks only at what the last block left, since the buffer is cleared before each refill.
    if (! midi.isEmpty())
        state.SkipWithError ("the block was not sent");
    // The node is declared after the plug-in and so is destroyed first; the plug-in must let go of
    // its pointer before that.
    plugin->setOutputNode (nullptr);
}
BENCHMARK (songMidiOutputBlock)->Unit (benchmark::kMicrosecond);

} // namespace
