/*
 * Checks how output channels become named, stereo output devices, which of them are enabled, and
 * how the manager behaves with a fake device, a null device or none. The device lists follow the
 * open audio device only after rebuildWaveDeviceLists(), so the fake-device test opens the device
 * first, then rebuilds, then looks. Enabled flags are shown to persist by building a second engine
 * on the same settings folder.
 */
#include "engine/EngineTestSupport.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODevice.h"

#include <gtest/gtest.h>

#include <thread>

namespace deviceManagerTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

TEST (DeviceManager, WithoutADeviceThereIsOneDefaultPairAndDefaultRates)
{
    TestEngine t;
    auto& dm = t.engine.getDeviceManager();
    EXPECT_EQ (dm.getSampleRate(), 44100.0);
    EXPECT_EQ (dm.getBlockSize(), 256);
    ASSERT_EQ (dm.getNumWaveOutputDevices(), 1);

    auto* out = dm.getWaveOutputDevice (0);
    EXPECT_EQ (out->getName(), "Default Output");
    EXPECT_EQ (out->getDeviceID(), "waveout_0");
    EXPECT_TRUE (out->isEnabled());
    EXPECT_EQ (dm.getDefaultWaveOutputDevice(), out);
}

TEST (DeviceManager, ChannelNamesMergeIntoDeviceNames)
{
    struct Case
    {
        const char *a, *b, *merged;
    };
    // The shared start of the two names is written once and the differing ends are joined: "Out 9"
    // and "Out 10" give "Out 9 + 10". Names whose starts differ, such as "A 1" and "B 2", are kept
    // whole, and so are empty brackets, which leave nothing to join.
    const Case cases[] = {
        { "Input 1", "Input 2", "Input 1 + 2" },
        { "Mic (L)", "Mic (R)", "Mic (L + R)" },
        { "Line 3", "Line 4", "Line 3 + 4" },
        { "Left", "Right", "Left + Right" },
        { "Mic (L)", "Other (R)", "Mic (L) + Other (R)" },
        { "Out 9", "Out 10", "Out 9 + 10" },
        { "A 1", "B 2", "A 1 + B 2" },
        { "Mic ()", "Mic ()", "Mic () + Mic ()" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DeviceManager::mergeChannelNames (c.a, c.b), c.merged) << c.a << " / " << c.b;
}

TEST (DeviceManager, AFakeDeviceGivesOneOutputPerPairAndEnabledFlagsPersist)
{
    // The folder is declared before the engines so that it outlives both and carries the settings
    // from the first to the second.
    orvel::test::TempFolder settings;
    const juce::StringArray outputs { "Out 1", "Out 2", "Phones (L)", "Phones (R)", "Spare" };

    auto makeEngine = [&] {
        return std::make_unique<Engine> (std::make_unique<FolderPropertyStorage> (settings.get()), nullptr,
                                         std::make_unique<TestEngineBehaviour> (outputs));
    };

    {
        // The inner scope destroys the first engine before the second is made, so the second can
        // know the flags only from what was stored.
        auto engine = makeEngine();
        auto& dm = engine->getDeviceManager();
        auto& juceManager = dm.getAudioDeviceManager();
        ASSERT_EQ (juceManager.getAvailableDeviceTypes().size(), 2); // no system types in tests
        // JUCE's initialise() returns an error text, so an empty string means that the device
        // opened.
        ASSERT_TRUE (juceManager.initialise (0, outputs.size(), nullptr, false).isEmpty());
        ASSERT_NE (juceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (juceManager.getCurrentAudioDevice()->getName(), FakeAudioIODeviceType::fakeDeviceName);
        dm.rebuildWaveDeviceLists();

        // Five channels make two pairs; the odd last one, "Spare", gets no output device.
        ASSERT_EQ (dm.getNumWaveOutputDevices(), 2);
        EXPECT_EQ (dm.getWaveOutputDevice (0)->getName(), "Out 1 + 2");
        EXPECT_EQ (dm.getWaveOutputDevice (1)->getName(), "Phones (L + R)");
        // Output IDs count pairs and not channels: "waveout_1" is the second pair, whose left
        // channel is 2.
        EXPECT_EQ (dm.getWaveOutputDevice (1)->getDeviceID(), "waveout_1");
        EXPECT_EQ (dm.getWaveOutputDevice (1)->getLeftChannel(), 2);
        EXPECT_TRUE (dm.getWaveOutputDevice (0)->isEnabled());
        EXPECT_FALSE (dm.getWaveOutputDevice (1)->isEnabled());

        EXPECT_TRUE (dm.setWaveOutputDeviceEnabled ("waveout_1", true));
        EXPECT_FALSE (dm.setWaveOutputDeviceEnabled ("waveout_0", false)); // pair 0 stays on
        // There is no pair 7, so the call reports failure and the list of enabled IDs below does
        // not contain it.
        EXPECT_FALSE (dm.setWaveOutputDeviceEnabled ("waveout_7", true));
        EXPECT_EQ (dm.getEnabledWaveOutputIDs(), juce::StringArray ({ "waveout_0", "waveout_1" }));
    }

    auto engine = makeEngine();
    auto& dm = engine->getDeviceManager();
    ASSERT_TRUE (dm.getAudioDeviceManager().initialise (0, outputs.size(), nullptr, false).isEmpty());
    dm.rebuildWaveDeviceLists();
    ASSERT_EQ (dm.getNumWaveOutputDevices(), 2);
    // Pair 1 is off by default, as the first engine showed, so finding it on here proves that the
    // flag was stored.
    EXPECT_TRUE (dm.getWaveOutputDevice (1)->isEnabled());
}

TEST (DeviceManager, NullDeviceRunsTheCallbackAtTheChosenRate)
{
    TestEngine t;
    auto& juceManager = t.engine.getDeviceManager().getAudioDeviceManager();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Null Audio";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 128;
    ASSERT_TRUE (juceManager.initialise (0, 2, nullptr, false, {}, &setup).isEmpty());
    ASSERT_NE (juceManager.getCurrentAudioDevice(), nullptr);

    struct Counter : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < numOutputs; ++c)
                juce::FloatVectorOperations::fill (outputs[c], 0.5f, numSamples);
            samples += numSamples;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        // The device's thread adds to the count while the test thread polls it, so it has to be
        // atomic.
        std::atomic<int> samples { 0 };
    } counter;

    juceManager.addAudioCallback (&counter);
    // Waits for four blocks of 128 frames, but gives up after about 400 * 5 ms = 2 seconds so that
    // a dead device fails the test and does not hang it.
    for (int i = 0; i < 400 && counter.samples.load() < 128 * 4; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // The callback is a local object, so it must be unregistered before the test ends. Doing it
    // here also keeps the count still for the checks below.
    juceManager.removeAudioCallback (&counter);

    EXPECT_GE (counter.samples.load(), 128 * 4);
    // A remainder would mean that some callback got a block of another size than the 128 frames
    // asked for.
    EXPECT_EQ (counter.samples.load() % 128, 0);
    EXPECT_EQ (t.engine.getDeviceManager().getSampleRate(), 48000.0);
    EXPECT_EQ (t.engine.getDeviceManager().getBlockSize(), 128);
    juceManager.closeAudioDevice();
}

TEST (DeviceManager, AScannerEngineOffersNoDeviceTypes)
{
    struct ScannerBehaviour : EngineBehaviour
    {
        bool autoInitialiseDeviceManager() override { return false; }
        bool addSystemAudioIODeviceTypes() override { return false; }
    };
    TestEngine t (std::make_unique<ScannerBehaviour>());
    EXPECT_EQ (t.engine.getDeviceManager().getAudioDeviceManager().getAvailableDeviceTypes().size(), 0);
    // Even with no device types at all, the default output pair is still there.
    EXPECT_EQ (t.engine.getDeviceManager().getNumWaveOutputDevices(), 1);
}

} // namespace deviceManagerTest
