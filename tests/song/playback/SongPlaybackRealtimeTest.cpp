// The song playback plug-in on a running device: dense events, loop wraps and chase requests,
// schedule switches, live input through the queue and an audio segment, while the message
// thread installs and frees schedules beside it. The device callback neither allocates nor
// takes a lock of its own.

#include "audio/OwnPluginTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/FourOscPlugin.h"
#include "song/playback/SongPlaybackPlugin.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace songPlaybackRealtimeTest
{

using namespace orvel;
using namespace orvel::engine::test;

namespace
{
std::unique_ptr<song::PartPlaybackSchedule> denseSchedule (int variant)
{
    auto s = std::make_unique<song::PartPlaybackSchedule>();
    s->endBeat = 64.0;
    s->audioEndpoint = true;
    for (int i = 0; i < 64 * 32; ++i)
    {
        const double beat = i / 32.0;
        const int ch = 1 + i % 16;
        s->events.push_back ({ beat, juce::MidiMessage::noteOn (ch, 36 + (i + variant) % 48, (juce::uint8) 90) });
        s->events.push_back ({ beat + 1.0 / 64.0, juce::MidiMessage::noteOff (ch, 36 + (i + variant) % 48) });
        if (i % 8 == 0)
            s->events.push_back ({ beat, juce::MidiMessage::controllerEvent (ch, 64, (i / 8) % 2 * 127) });
        if (i % 4 == 0)
            s->events.push_back ({ beat, juce::MidiMessage::pitchWheel (ch, (i * 37) % 16384) });
    }
    s->liveRanges = { { 12.0, 14.0 } };

    auto source = std::make_shared<juce::AudioBuffer<float>> (2, 48000);
    for (int i = 0; i < source->getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            source->setSample (ch, i, 0.1f * (float) std::sin (0.05 * i));
    song::SongAudioSegment seg;
    seg.songStart = 1.0;
    seg.lengthBeats = 30.0;
    seg.sampleRate = 48000.0;
    seg.tempo = 100.0;
    seg.memoryBuffer = source;
    s->audioSegments.push_back (seg);
    return s;
}
} // namespace

TEST (SongPlaybackRealtime, TheDeviceCallbackNeitherAllocatesNorLocksWhileSchedulesComeAndGo)
{
    orvel::test::OwnPluginTestEngine t;
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    insertAtStart<engine::FourOscPlugin> (*edit, *track, "4osc");
    auto song = insertAtStart<song::SongPlaybackPlugin> (*edit, *track, song::SongPlaybackPlugin::xmlTypeName);
    song->installSchedule (denseSchedule (0), -1.0);
    song->active = true;
    auto queue = song->getMidiInputQueue();
    queue->setActive (true);

    auto& dm = t.engine.getDeviceManager();
    ASSERT_TRUE (dm.getAudioDeviceManager().initialise (0, 2, nullptr, false).isEmpty());
    auto* device = dynamic_cast<engine::VirtualAudioIODevice*> (dm.getAudioDeviceManager().getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);

    orvel::test::DeviceCallbackCounter counter;
    device->setCallbackObserver (counter.observer());
    auto& transport = edit->getTransport();
    ASSERT_TRUE (transport.setLoopRange ({ 0.0, 3.0 }));
    transport.setLooping (true);
    transport.ensureContextAllocated();
    transport.play();
    ASSERT_TRUE (waitFor ([&] { return device->getNumCallbacks() > 20; }));

    counter.measuring = true;
    const auto start = device->getNumCallbacks();
    int round = 0;
    while (device->getNumCallbacks() < start + 200)
    {
        const double beat = edit->getTempoSequence().toBeats (transport.getPosition());
        song->installSchedule (denseSchedule (round), round % 2 == 0 ? beat + 0.5 : -1.0);
        for (int i = 0; i < 8; ++i)
            queue->push (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 80), 0, beat + i * 0.01);
        if (round % 5 == 0)
            song->requestChase();
        if (round % 7 == 0)
        {
            ASSERT_TRUE (transport.setPosition (0.5 * (round % 6)));
        }
        song->collectRetiredSchedules();
        ++round;
        pumpMessages (10);
    }
    counter.measuring = false;

    EXPECT_GT (counter.callbacks.load(), 190u);
    EXPECT_EQ (counter.allocations.load(), 0u);
    // The device manager takes its own callback lock once per callback; the engine's part, and
    // the plug-in in it, take none.
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (counter.locks.load(), counter.callbacks.load());
    }

    // Schedules the audio thread has moved past are freed on the message thread.
    ASSERT_TRUE (waitFor ([&]
    {
        song->collectRetiredSchedules();
        return song->getNumHeldSchedules() <= 2;
    }));
    EXPECT_GT (round, 10);

    transport.freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}

} // namespace songPlaybackRealtimeTest
