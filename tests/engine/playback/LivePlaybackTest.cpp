/*
 * Plays edits through a virtual audio device and observes the result as peaks that the device
 * records per output channel. Device callbacks run on their own, so the tests wait for a condition
 * with a time limit instead of expecting an immediate effect. The usual order is to open the
 * device, build the edit, start the transport and make sure it has a playback context. Where a
 * test also renders offline, it does so once the device is gone, and the same edit must still
 * sound.
 */
#include "engine/playback/RenderTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace livePlaybackTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// Opens the device with no inputs and the given number of outputs, and returns null on failure.
// The audio device manager owns the result, so the pointer is good only until that device is
// closed or lost.
VirtualAudioIODevice* openDevice (DeviceManager& dm, int numOutputs, int blockSize = 256)
{
    auto& juceManager = dm.getAudioDeviceManager();
    // JUCE reports errors as text, so an empty string means success. No saved state is passed, and
    // no other device is tried if this fails.
    if (! juceManager.initialise (0, numOutputs, nullptr, false).isEmpty())
        return nullptr;
    auto setup = juceManager.getAudioDeviceSetup();
    setup.bufferSize = blockSize;
    if (! juceManager.setAudioDeviceSetup (setup, true).isEmpty())
        return nullptr;
    // The engine's own output list is rebuilt once the final setup is in place, so it describes
    // the device as it now runs.
    dm.rebuildWaveDeviceLists();
    // Gives null if the current device is of another type.
    return dynamic_cast<VirtualAudioIODevice*> (juceManager.getCurrentAudioDevice());
}
} // namespace

TEST (LivePlayback, ANoteInjectedFromAnotherThreadSoundsOnTheNullDevice)
{
    SoundTestEngine t;
    auto& dm = t.engine.getDeviceManager();
    auto* device = openDevice (dm, 2);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "Null Audio");
    ASSERT_TRUE (waitFor ([&] { return dm.isAudioCallbackRunning(); }));
    EXPECT_EQ (dm.getBlockSize(), 256);

    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
    edit->getTransport().play();
    edit->getTransport().ensureContextAllocated();

    // Cleared just before the note, so the peaks found below belong to it.
    device->resetOutputPeaks();
    std::thread clock ([track] { track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100)); });
    // Joined at once: the point is that the call comes from another thread, not that it overlaps
    // with this one. The note has been handed over before the wait begins.
    clock.join();

    EXPECT_TRUE (waitFor ([&] { return device->getOutputPeak (0) > 0.05f && device->getOutputPeak (1) > 0.05f; }));
    EXPECT_GT (edit->getTransport().getPosition(), 0.0); // the playhead moves with the device

    // The same edit offline, the note again from another thread: A4 at 440 Hz.
    edit->getTransport().freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
    // Injected before the render starts, so the note waits on the track until the first blocks
    // pick it up.
    std::thread again ([track] { track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100)); });
    again.join();
    const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (1.0));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.05f);
    // Measuring from sample 8820, 0.2 s at 44100 Hz, leaves out the beginning of the note.
    EXPECT_NEAR (estimateFrequency (out.getReadPointer (0), 8820, out.getNumSamples(), 44100.0), 440.0, 0.5);
}

TEST (LivePlayback, APairOneTrackPlaysOnChannelsTwoAndThreeBypassingMasterVolume)
{
    SoundTestEngine t (std::make_unique<TestEngineBehaviour> (juce::StringArray { "Out 1", "Out 2", "Out 3", "Out 4" }));
    auto& dm = t.engine.getDeviceManager();
    auto* device = openDevice (dm, 4);
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (dm.getNumOutputChannels(), 4);
    // The second pair has to be enabled before a track can be heard on it.
    ASSERT_TRUE (dm.setWaveOutputDeviceEnabled ("waveout_1", true));

    auto edit = t.newEdit();
    auto* pairTrack = edit->insertNewAudioTrack();
    auto pairSource = insertAtStart<TestSignalPlugin> (*edit, *pairTrack, TestSignalPlugin::xmlTypeName);
    pairSource->level = 0.25f;
    ASSERT_TRUE (pairTrack->getOutput().setOutputByName ("waveout_1"));

    auto* mainTrack = edit->insertNewAudioTrack();
    auto mainSource = insertAtStart<TestSignalPlugin> (*edit, *mainTrack, TestSignalPlugin::xmlTypeName);
    mainSource->level = 0.5f;

    // Closes the master completely, so anything still audible must have gone around it.
    edit->setMasterVolumeDb (-100.0f);
    edit->getTransport().play();
    edit->getTransport().ensureContextAllocated();
    ASSERT_TRUE (waitFor ([&] { return device->getNumCallbacks() > 4; }));
    pumpMessages (100);
    // Peaks only rise until they are reset, so sound from the starting phase is cleared before
    // measuring.
    device->resetOutputPeaks();
    // A new peak on channel 2 proves that blocks have arrived since the reset; without it the
    // zeros on channels 0 and 1 could just mean that nothing had played.
    ASSERT_TRUE (waitFor ([&] { return device->getOutputPeak (2) > 0.0f; }));
    pumpMessages (50);

    EXPECT_NEAR (device->getOutputPeak (2), 0.25f, 1.0e-5f);
    EXPECT_NEAR (device->getOutputPeak (3), 0.25f, 1.0e-5f);
    // Compared exactly: at -100 dB the gain has to be zero. A gain of 0.00001 would leave 0.000005
    // here.
    EXPECT_EQ (device->getOutputPeak (0), 0.0f); // master closed
    EXPECT_EQ (device->getOutputPeak (1), 0.0f);

    edit->setMasterVolumeDb (0.0f);
    pumpMessages (100);
    device->resetOutputPeaks();
    // The opened master takes effect in a later block, so the level is waited for and then checked
    // closely.
    EXPECT_TRUE (waitFor ([&] { return device->getOutputPeak (0) > 0.49f; }));
    EXPECT_NEAR (device->getOutputPeak (0), 0.5f, 1.0e-5f);
    EXPECT_NEAR (device->getOutputPeak (2), 0.25f, 1.0e-5f); // unchanged by master volume

    edit->getTransport().freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}

TEST (LivePlayback, ADeviceThatDisappearsMidPlayLeavesTheEngineWithoutADevice)
{
    SoundTestEngine t;
    auto& dm = t.engine.getDeviceManager();
    // 128 differs from the 256 used without a device, so the block size checked after the failure
    // shows that the engine really switched.
    auto* device = openDevice (dm, 2, 128);
    ASSERT_NE (device, nullptr);

    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
    edit->getTransport().play();
    edit->getTransport().ensureContextAllocated();
    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (waitFor ([&] { return device->getOutputPeak (0) > 0.0f; }));

    // From here on the device pointer must not be used: the manager lets go of the device, and the
    // wait below asks the manager instead.
    device->simulateFailure();
    ASSERT_TRUE (waitFor ([&] { return dm.getAudioDeviceManager().getCurrentAudioDevice() == nullptr; }));
    EXPECT_FALSE (dm.isAudioCallbackRunning());
    EXPECT_TRUE (dm.getLastDeviceError().contains ("stopped working"));
    // With no device the engine falls back to 44100 Hz, blocks of 256 and a single default output.
    EXPECT_EQ (dm.getSampleRate(), 44100.0);
    EXPECT_EQ (dm.getBlockSize(), 256);
    ASSERT_EQ (dm.getNumWaveOutputDevices(), 1);
    EXPECT_EQ (dm.getWaveOutputDevice (0)->getName(), "Default Output");

    // The edit follows: its context is rebuilt for no device and renders as before.
    ASSERT_TRUE (waitFor ([&] {
        // The latest plan may still be null while the context is being rebuilt, so it is tested
        // before its settings are read.
        auto* plan = edit->getTransport().getCurrentPlaybackContext()->getLatestPlan();
        return plan != nullptr && plan->getSettings().maxBlockSize == 256;
    }));
    edit->getTransport().ensureContextAllocated (true);
    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (0.1));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.01f);
    EXPECT_TRUE (edit->getTransport().isPlayContextActive());
}

TEST (LivePlayback, StressInjectingEditingAndRenderingAtOnce)
{
    SoundTestEngine t;
    auto& dm = t.engine.getDeviceManager();
    auto* device = openDevice (dm, 2, 64);
    ASSERT_NE (device, nullptr);

    auto edit = t.newEdit();
    // Filled before the thread starts and not changed afterwards, so both threads can read it
    // without a lock.
    juce::Array<AudioTrack*> tracks;
    for (int i = 0; i < 4; ++i)
    {
        auto* track = edit->insertNewAudioTrack();
        insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
        tracks.add (track);
    }
    edit->setPlayInStopEnabled (true);
    edit->getTransport().play();
    edit->getTransport().ensureContextAllocated();

    std::atomic<bool> running { true };
    std::thread clock ([&] {
        // Each thread has its own generator, because std::mt19937 must not be shared without a
        // lock. Fixed seeds repeat the same choices, though not the same timing.
        std::mt19937 rng (7);
        while (running)
        {
            auto* track = tracks[(int) (rng() % 4u)];
            const int note = 40 + (int) (rng() % 40u);
            track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
            // The note-off follows right away, so notes do not pile up however long the loop runs.
            track->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, note));
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    // Counted from here, so the plans compiled during the setup are left out.
    const auto startCompiles = edit->getTransport().getNumPlanCompiles();
    std::mt19937 rng (11);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    int step = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        auto* track = tracks[(int) (rng() % 4u)];
        // Six kinds of step in turn: level, mute, a plugin created and dropped, one inserted, one
        // deleted, and now and then a seek or a forced rebuild.
        switch (step++ % 6)
        {
            case 0: track->getPluginList().getVolumePlugin()->setVolumeDb (-(float) (rng() % 30u)); break;
            case 1: track->setMute (! track->isMuted (false)); break;
            case 2: edit->getPluginCache().createNewPlugin ("4osc"); break;
            case 3:
            {
                auto p = edit->getPluginCache().createNewPlugin ("volume");
                // Index 1 lies directly behind the oscillator, so the plan changes in the middle
                // of a sounding chain.
                track->getPluginList().insertPlugin (p, 1);
                break;
            }
            case 4:
                // Deletes only from lists of more than three plugins, so the inserts above cannot
                // make them grow without end and short lists are left alone.
                if (auto* v = track->getPluginList().findFirstPluginOfType<VolumeAndPanPlugin>(); v != nullptr
                    && track->getPluginList().size() > 3)
                    v->deleteFromParent();
                break;
            default:
                if (rng() % 4u == 0)
                    edit->getTransport().setPosition ((double) (rng() % 10u));
                if (rng() % 5u == 0)
                    edit->getTransport().ensureContextAllocated (true);
                break;
        }
        // Lets queued messages run between edits. At 5 ms a step the loop makes at most about 300
        // steps.
        pumpMessages (5);
    }

    running = false;
    // The thread uses the tracks and the flag by reference, so it has to end before the context,
    // the device and the edit go away.
    clock.join();
    // Shows that the edits really caused new plans while the device kept running. At 44100 Hz, 1.5
    // s of 64-sample blocks would be about 1000 callbacks, so 100 leaves room for a slow machine.
    EXPECT_GT (edit->getTransport().getNumPlanCompiles(), startCompiles + 10);
    EXPECT_GT (device->getNumCallbacks(), 100);

    edit->getTransport().freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}

} // namespace livePlaybackTest
