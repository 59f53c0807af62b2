// The song playback plug-in: one 256-frame block that plays 64 events and chases after a jump
// (target under 20 µs), and installing a 100,000-beat MPE schedule on the message thread
// (target under 1 s and 64 MB).

#include "audio/OwnPluginTypes.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"
#include "song/playback/SongPlaybackPlugin.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <malloc.h>

namespace
{
using namespace orvel;

struct SongBench
{
    SongBench()
    {
        registerOwnPluginTypes (engine.getPluginManager());
        edit = engine::Edit::createEdit ({ engine });
        plugin = dynamic_cast<song::SongPlaybackPlugin*> (
            edit->getPluginCache().createNewPlugin (song::SongPlaybackPlugin::xmlTypeName).get());
        engine::PluginInitialisationInfo info;
        info.sampleRate = 48000.0;
        info.blockSizeSamples = 256;
        plugin->initialise (info);
        plugin->active = true;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    std::unique_ptr<engine::Edit> edit;
    juce::ReferenceCountedObjectPtr<song::SongPlaybackPlugin> plugin;
};

/** An MPE part: each of 15 member channels selects its pitch-bend range, then plays notes with
    pitch bend, pressure and timbre; eventsPerBeat events per beat in all. */
std::unique_ptr<song::PartPlaybackSchedule> mpeSchedule (double beats, int eventsPerBeat)
{
    auto s = std::make_unique<song::PartPlaybackSchedule>();
    s->endBeat = beats;
    for (int ch = 2; ch <= 16; ++ch)
    {
        s->events.push_back ({ 0.0, juce::MidiMessage::controllerEvent (ch, 101, 0) });
        s->events.push_back ({ 0.0, juce::MidiMessage::controllerEvent (ch, 100, 0) });
        s->events.push_back ({ 0.0, juce::MidiMessage::controllerEvent (ch, 6, 48) });
    }
    const auto total = (std::int64_t) (beats * eventsPerBeat);
    s->events.reserve ((size_t) total + 64);
    for (std::int64_t i = 0; i < total; ++i)
    {
        const double beat = (double) i / eventsPerBeat;
        const int ch = 2 + (int) ((i / 8) % 15);
        const int note = 40 + (int) ((i / 120) % 40);
        switch (i % 8)
        {
            case 0: s->events.push_back ({ beat, juce::MidiMessage::noteOn (ch, note, (juce::uint8) 90) }); break;
            case 7: s->events.push_back ({ beat, juce::MidiMessage::noteOff (ch, note) }); break;
            case 3: s->events.push_back ({ beat, juce::MidiMessage::controllerEvent (ch, 74, (int) (i % 128)) }); break;
            case 5: s->events.push_back ({ beat, juce::MidiMessage::channelPressureChange (ch, (int) (i % 128)) }); break;
            default: s->events.push_back ({ beat, juce::MidiMessage::pitchWheel (ch, (int) ((i * 97) % 16384)) }); break;
        }
    }
    return s;
}

void songPlaybackBlockWithChase (benchmark::State& state)
{
    SongBench b;
    // 256 frames at 48 kHz and 120 BPM are 0.010667 beats. The part plays 32 MPE events a beat,
    // and a burst of 64 notes and bends right after every whole beat, where each block starts.
    constexpr int frames = 256;
    const double beatsPerBlock = frames / 48000.0 * 2.0;
    auto schedule = mpeSchedule (4096.0, 32);
    for (int beat = 0; beat < 4096; ++beat)
        for (int i = 0; i < 64; ++i)
            schedule->events.push_back ({ beat + i * (0.01 / 64.0), i % 2 == 0 ? juce::MidiMessage::noteOn (2 + i % 15, 60, (juce::uint8) 80)
                                                                                 : juce::MidiMessage::pitchWheel (2 + i % 15, 4000 + i) });
    b.plugin->installSchedule (std::move (schedule), -1.0);

    engine::MidiMessageArray midi;
    midi.reserve (engine::MidiMessageArray::capacityForOutputRequest (song::SongPlaybackPlugin::maxMessagesPerBlock));
    juce::AudioBuffer<float> audio (2, frames);
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = frames;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    const auto& tempo = b.edit->getTempoSequence();
    double beat = 1000.0;
    std::int64_t messages = 0;
    for (auto _ : state)
    {
        midi.clear();
        b.plugin->requestChase(); // every block jumps: release, chase from the snapshot, play
        rc.editTimeStart = tempo.toTime (beat);
        rc.editTimeEnd = tempo.toTime (beat + beatsPerBlock);
        b.plugin->applyToBuffer (rc);
        messages += midi.size();
        beat += 7.0; // a different place in the snapshot interval every time
        if (beat > 4000.0)
            beat = 1000.0;
    }
    state.counters["messagesPerBlock"] = benchmark::Counter ((double) messages / (double) state.iterations());
}
BENCHMARK (songPlaybackBlockWithChase)->Unit (benchmark::kMicrosecond);

void songPlaybackInstallLongMpeSchedule (benchmark::State& state)
{
    SongBench b;
    double scheduleMB = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A fresh plug-in each time, so no earlier schedule is freed inside the measurement.
        juce::ReferenceCountedObjectPtr<song::SongPlaybackPlugin> plugin (dynamic_cast<song::SongPlaybackPlugin*> (
            b.edit->getPluginCache().createNewPlugin (song::SongPlaybackPlugin::xmlTypeName).get()));
        const auto before = mallinfo2().uordblks;
        auto s = mpeSchedule (100000.0, 4);
        state.ResumeTiming();

        plugin->installSchedule (std::move (s), -1.0);

        state.PauseTiming();
        // The whole schedule: its events and the snapshots built on installing.
        scheduleMB = std::max (scheduleMB, ((double) mallinfo2().uordblks - (double) before) / (1024.0 * 1024.0));
        plugin = nullptr;
        state.ResumeTiming();
    }
    state.counters["scheduleMB"] = scheduleMB;
}
BENCHMARK (songPlaybackInstallLongMpeSchedule)->Unit (benchmark::kMillisecond)->Iterations (3);

} // namespace
