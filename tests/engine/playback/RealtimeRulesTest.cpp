// The engine's real-time rules, measured with the test build's counting operator new and
// mutex interposer (mastering/RealtimeGuard): after warm-up the offline render loop and the
// audio callback neither allocate nor lock. Sanitizer builds own the lock functions and count
// allocations only.

#include "engine/playback/RenderTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

#include <atomic>
#include <optional>

namespace realtimeRulesTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
struct BusyEdit
{
    BusyEdit()
    {
        for (int i = 0; i < 3; ++i)
        {
            auto* track = edit->insertNewAudioTrack();
            auto synth = insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
            synth->setFilterType (FourOscPlugin::filterLowPass);
            tracks.add (track);
        }
        tracks[1]->getOutput().setOutputToTrack (tracks[2]);
    }

    void injectChord (int base)
    {
        for (auto* track : tracks)
            for (int n : { 0, 4, 7 })
                track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, base + n, (juce::uint8) 100));
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::Array<AudioTrack*> tracks;
};
} // namespace

TEST (RealtimeRules, TheOfflineRenderLoopNeitherAllocatesNorLocksAfterWarmUp)
{
    BusyEdit e;
    e.edit->getTransport().setLoopRange ({ 0.0, 0.3 });
    e.edit->getTransport().setLooping (true);
    OfflineRenderer renderer (*e.edit, renderOptions (5.0));
    juce::AudioBuffer<float> out (2, 64);
    e.injectChord (48);
    for (int i = 0; i < 20; ++i)
        renderer.renderNextBlock (out, 0);

    std::uint64_t allocations = 0, locks = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Injection and parameter changes are the clock's and message thread's work: not counted.
        if (i % 100 == 0)
            e.injectChord (50 + (i / 100) % 12);
        if (i % 70 == 0)
            e.tracks[0]->getPluginList().getVolumePlugin()->setPan ((float) (i % 3) - 1.0f);

        const orvel::test::ScopedRealtimeCheck check;
        renderer.renderNextBlock (out, 0);
        allocations += check.allocations();
        locks += check.locks();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

TEST (RealtimeRules, TheAudioCallbackNeitherAllocatesNorLocksAfterWarmUp)
{
    BusyEdit e;
    auto& dm = e.t.engine.getDeviceManager();
    ASSERT_TRUE (dm.getAudioDeviceManager().initialise (0, 2, nullptr, false).isEmpty());
    auto* device = dynamic_cast<VirtualAudioIODevice*> (dm.getAudioDeviceManager().getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);

    // Every callback runs under a check on the device thread; counts add up once measuring.
    orvel::test::DeviceCallbackCounter counter;
    auto& measuring = counter.measuring;
    auto& allocations = counter.allocations;
    auto& locks = counter.locks;
    auto& callbacks = counter.callbacks;
    device->setCallbackObserver (counter.observer());
    e.edit->getTransport().play();
    e.edit->getTransport().ensureContextAllocated();
    e.injectChord (48);
    ASSERT_TRUE (waitFor ([&] { return device->getNumCallbacks() > 20; }));

    // Plan swaps and transport commands while it runs are part of normal work.
    measuring = true;
    const auto start = device->getNumCallbacks();
    int round = 0;
    while (device->getNumCallbacks() < start + 100)
    {
        e.injectChord (50 + round % 12);
        if (round % 3 == 0)
            e.edit->getTransport().setPosition (0.5 * round);
        if (round % 4 == 0)
            e.edit->getTransport().ensureContextAllocated (true);
        ++round;
        pumpMessages (20);
    }
    measuring = false;
    EXPECT_GT (callbacks.load(), 90u);
    EXPECT_EQ (allocations.load(), 0u);
    // juce::AudioDeviceManager takes its own callback lock around the engine's callback, once
    // per callback; the engine's part takes none.
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (locks.load(), callbacks.load());
    }

    e.edit->getTransport().freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}

TEST (RealtimeRules, EffectsSamplerAndCurvesNeitherAllocateNorLockAfterWarmUp)
{
    BusyEdit e;
    auto* track = e.tracks[0];
    int index = 1; // after the synth
    for (const auto* type : { "reverb", "delay", "compressor", "chorus", "phaser", "lowpass", "4bandEq" })
        track->getPluginList().insertPlugin (e.edit->getPluginCache().createNewPlugin (type), index++);

    // A sampler with a short sound on the second track, and a curve on the filter.
    orvel::test::TempFolder folder;
    const auto file = folder / "click.wav";
    {
        juce::AudioBuffer<float> b (1, 4410);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (0.05 * i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    auto sampler = insertAtStart<SamplerPlugin> (*e.edit, *e.tracks[1], "sampler");
    ASSERT_EQ (sampler->addSound (file.getFullPathName(), "click", 0.0, 0.0, 0.0f), "");
    sampler->updateSoundsNow();
    for (auto* p : track->getPluginList())
        if (auto* eq = dynamic_cast<EqualiserPlugin*> (p))
        {
            eq->gain[1]->setParameter (6.0f, juce::sendNotificationSync);
            auto* curve = eq->freq[1]->getCurve();
            curve->addPoint (0.0, 200.0f);
            curve->addPoint (0.3, 4000.0f);
        }

    e.edit->getTransport().setLoopRange ({ 0.0, 0.3 });
    e.edit->getTransport().setLooping (true);
    OfflineRenderer renderer (*e.edit, renderOptions (5.0));
    juce::AudioBuffer<float> out (2, 64);
    e.injectChord (48);
    for (int i = 0; i < 20; ++i)
        renderer.renderNextBlock (out, 0);

    std::uint64_t allocations = 0, locks = 0;
    for (int i = 0; i < 2000; ++i)
    {
        if (i % 100 == 0)
            e.injectChord (50 + (i / 100) % 12);
        const orvel::test::ScopedRealtimeCheck check;
        renderer.renderNextBlock (out, 0);
        allocations += check.allocations();
        locks += check.locks();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_GT (out.getMagnitude (0, 0, 64), 0.0f);
}

} // namespace realtimeRulesTest
