#include "core/host/HostTestSupport.h"

#include "core/host/OrvelPropertyStorage.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODeviceType.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvelEngineDeviceTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
juce::AudioDeviceManager& devicesOf (OrvelEngine& host)
{
    return host.getEngine().getDeviceManager().getAudioDeviceManager();
}

/** The device state saved in the settings file on disk, or none. */
std::unique_ptr<juce::XmlElement> savedDeviceState (const ScopedHome& home)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (home.settingsFile(), options);
    return file.getXmlValue (OrvelEngine::deviceStateKey);
}

/** Stores a raw "audioDeviceState" text the way the engine settings file keeps it. */
void storeRawDeviceState (const juce::String& text)
{
    OrvelPropertyStorage storage;
    storage.setProperty (OrvelEngine::deviceStateKey, text);
    storage.saveIfNeeded();
}

/** Applies a setup as the user's choice, as the device selector does. */
void chooseSetup (OrvelEngine& host, const std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)>& change)
{
    auto setup = devicesOf (host).getAudioDeviceSetup();
    change (setup);
    devicesOf (host).setAudioDeviceSetup (setup, true);
}

juce::BigInteger channelSet (const std::vector<int>& channels)
{
    juce::BigInteger set;
    for (int c : channels)
        set.setBit (c);
    return set;
}
} // namespace

TEST (OrvelEngineDevices, JackFirstStartUsesTheDefaultDeviceAndAChosenSetupIsRestoredNextTime)
{
    if (! DummyJackServer::isInstalled())
        GTEST_SKIP() << "jackd or jack_lsp is not installed (Debian package jackd2); the JACK start-up cases are skipped";

    ScopedHome home;
    DummyJackServer jack;
    ASSERT_TRUE (jack.isReady()) << "the dummy JACK server did not come up";

    {
        LogCounter cleanDefaults ("WARN", "Saved audio state unavailable  -  initialising clean defaults (0 in, 2 out)");
        LogCounter deviceLine ("INFO", "Audio device: system, SR=48000, bufSize=256, outCh=");
        LogCounter jackListed ("INFO", "Available audio device type: JACK");

        OrvelEngine host (jackOnly());
        EXPECT_EQ (host.getAudioInitStatus(), "default device");
        EXPECT_FALSE (host.isAudioInitFailed());
        EXPECT_EQ (cleanDefaults.count(), 1);
        EXPECT_EQ (deviceLine.count(), 1);
        EXPECT_EQ (jackListed.count(), 1);

        // The device's channels are the ports the server shows connected, which a busy server
        // shows some time after the device opened.
        ASSERT_TRUE (waitFor ([&] { return devicesOf (host).getAudioDeviceSetup().outputChannels == channelSet ({ 0, 1 }); }, 20000));
        pumpMessages (700);

        // Nothing was chosen: the device manager holds no explicit setup, so none is saved.
        host.saveAudioDeviceState();
        EXPECT_EQ (savedDeviceState (home), nullptr);

        // The user picks the device in Audio Settings; the choice is saved 500 ms later.
        chooseSetup (host,
                     [] (auto& setup)
                     {
                         setup.outputChannels = channelSet ({ 0 });
                         setup.useDefaultOutputChannels = false;
                     });
        ASSERT_TRUE (waitFor ([&] { return savedDeviceState (home) != nullptr; }, 20000));
    }
    EXPECT_EQ (savedDeviceState (home)->getStringAttribute ("deviceType"), "JACK");
    ASSERT_TRUE (jack.settle());

    {
        LogCounter savedLine ("INFO", "Using saved audio device state");
        OrvelEngine host (jackOnly());
        EXPECT_EQ (host.getAudioInitStatus(), "saved state");
        EXPECT_EQ (savedLine.count(), 1);
        EXPECT_TRUE (waitFor ([&] { return devicesOf (host).getAudioDeviceSetup().outputChannels == channelSet ({ 0 }); }, 20000))
            << devicesOf (host).getAudioDeviceSetup().outputChannels.toString (2);
    }

    // A saved state naming a device that has gone: the manager's fallback to the default device
    // counts as the saved state.
    storeRawDeviceState (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="gone_interface" audioInputDeviceName=""/>)");
    ASSERT_TRUE (jack.settle());
    {
        OrvelEngine host (jackOnly());
        EXPECT_EQ (host.getAudioInitStatus(), "saved state");
        ASSERT_NE (devicesOf (host).getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (devicesOf (host).getCurrentAudioDevice()->getName(), "system");
    }
}

// JACK shows as active the ports that are connected. A port the user unpatches leaves a gap in
// that set, which is neither repaired (reconnecting what the user took away) nor made into a
// chosen setup; a chosen setup is saved with the connections as they stand.
TEST (OrvelEngineDevices, JackPortsUnpatchedByTheUserStayUnpatchedAndAreSavedAsTheyStand)
{
    if (! DummyJackServer::isInstalled())
        GTEST_SKIP() << "jackd, jack_lsp or jack_disconnect is not installed (Debian package jackd2); the JACK cases are skipped";

    ScopedHome home;
    DummyJackServer jack;
    ASSERT_TRUE (jack.isReady()) << "the dummy JACK server did not come up";

    OrvelEngine host (jackOnly());
    ASSERT_EQ (host.getAudioInitStatus(), "default device");
    ASSERT_TRUE (waitFor ([&] { return devicesOf (host).getAudioDeviceSetup().outputChannels == channelSet ({ 0, 1 }); }, 20000));

    juce::String firstOutput;
    for (const auto& port : jack.ports())
        if (! port.startsWith ("system:") && port.endsWith (":out_1"))
            firstOutput = port;
    ASSERT_TRUE (firstOutput.isNotEmpty()) << jack.ports().joinIntoString (" ");

    LogCounter gapFilled ("WARN", "Output channel mask had a gap below its highest channel");
    LogCounter changed ("INFO", "Audio device changed: system (JACK)");
    ASSERT_TRUE (jack.disconnect (firstOutput, "system:playback_1"));

    // The change reaches the host's change callback, where a repair would run before its log line.
    ASSERT_TRUE (waitFor ([&] { return changed.count() > 0; }, 20000));
    EXPECT_EQ (gapFilled.count(), 0);
    EXPECT_EQ (devicesOf (host).getAudioDeviceSetup().outputChannels, channelSet ({ 1 }));
    EXPECT_EQ (devicesOf (host).createStateXml(), nullptr) << "a setup was chosen on the user's behalf";

    // A chosen setup is saved with the channels as they are connected when it is saved.
    chooseSetup (host,
                 [] (auto& setup)
                 {
                     setup.outputChannels = channelSet ({ 0, 1 });
                     setup.useDefaultOutputChannels = false;
                 });
    ASSERT_TRUE (waitFor ([&] { return devicesOf (host).getAudioDeviceSetup().outputChannels == channelSet ({ 0, 1 }); }, 20000));
    const auto secondOutput = firstOutput.replace (":out_1", ":out_2");
    ASSERT_TRUE (jack.disconnect (secondOutput, "system:playback_2"));
    ASSERT_TRUE (waitFor ([&] { return devicesOf (host).getAudioDeviceSetup().outputChannels == channelSet ({ 0 }); }, 20000));
    host.saveAudioDeviceState();
    ASSERT_NE (savedDeviceState (home), nullptr);
    EXPECT_EQ (savedDeviceState (home)->getStringAttribute ("audioDeviceOutChans"), "1");
}

TEST (OrvelEngineDevices, WithoutAnyDeviceTypeAllBackendsFailAndTheHostStaysUsable)
{
    ScopedHome home;
    LogCounter failed ("WARN", "All audio backends failed to initialise!");
    LogCounter noDevice ("WARN", "No audio device after initialization!");

    OrvelEngine host (noDeviceTypes());
    EXPECT_EQ (host.getAudioInitStatus(), "all backends failed");
    EXPECT_TRUE (host.isAudioInitFailed());
    EXPECT_EQ (failed.count(), 1);
    EXPECT_EQ (noDevice.count(), 1);

    // The engine works without a device: default format, a default output, own plug-in types.
    auto& devices = host.getEngine().getDeviceManager();
    EXPECT_EQ (devices.getSampleRate(), 44100.0);
    EXPECT_EQ (devices.getNumWaveOutputDevices(), 1);
    EXPECT_TRUE (host.getEngine().getPluginManager().isBuiltInType ("orvel_tidwel"));
    EXPECT_TRUE (host.getInstanceTempFolder().isDirectory());
}

struct GapCase
{
    std::vector<int> chosen;
    std::vector<int> expected;
    int warnings;
};

TEST (OrvelEngineDevices, GapsBelowTheHighestOutputAreFilledOnceWithOneWarning)
{
    const GapCase cases[] = {
        { { 0, 1, 4, 5 }, { 0, 1, 2, 3, 4, 5 }, 1 },
        { { 0 }, { 0 }, 0 },
        { { 1 }, { 0, 1 }, 1 },
        { { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 0 },
        { { 5 }, { 0, 1, 2, 3, 4, 5 }, 1 },
    };

    ScopedHome home;
    OrvelEngine host (fakeDevice (6, 2));
    ASSERT_EQ (host.getAudioInitStatus(), "default device");
    pumpMessages (100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (channelSet (c.chosen).toString (2));
        LogCounter gapWarning ("WARN", "Output channel mask had a gap below its highest channel");
        LogCounter changeLine ("INFO", "Audio device changed: Fake Device (Fake Audio)");

        chooseSetup (host,
                     [&] (auto& setup)
                     {
                         setup.outputChannels = channelSet (c.chosen);
                         setup.useDefaultOutputChannels = false;
                     });
        EXPECT_TRUE (waitFor ([&] { return devicesOf (host).getAudioDeviceSetup().outputChannels == channelSet (c.expected)
                                            && changeLine.count() >= 1; }, 3000));
        // Long enough for the repair's own change report to come back and find nothing to do.
        pumpMessages (300);

        EXPECT_EQ (devicesOf (host).getAudioDeviceSetup().outputChannels, channelSet (c.expected));
        EXPECT_EQ (devicesOf (host).getCurrentAudioDevice()->getActiveOutputChannels(), channelSet (c.expected));
        EXPECT_EQ (gapWarning.count(), c.warnings);
        EXPECT_GE (changeLine.count(), 1);
    }
}

TEST (OrvelEngineDevices, AnAsioDeviceKeepsItsGaps)
{
    ScopedHome home;
    auto behaviour = std::make_unique<ChosenDeviceTypes> (
        [] (auto& types)
        { types.add (new engine::VirtualAudioIODeviceType ("ASIO", "ASIO Device", { "1", "2", "3", "4", "5", "6" }, {})); });
    OrvelEngine host (std::move (behaviour));
    ASSERT_EQ (host.getAudioInitStatus(), "default device");
    LogCounter gapWarning ("WARN", "Output channel mask had a gap");

    chooseSetup (host,
                 [] (auto& setup)
                 {
                     setup.outputChannels = channelSet ({ 0, 1, 4, 5 });
                     setup.useDefaultOutputChannels = false;
                 });
    pumpMessages (300);
    EXPECT_EQ (devicesOf (host).getAudioDeviceSetup().outputChannels, channelSet ({ 0, 1, 4, 5 }));
    EXPECT_EQ (gapWarning.count(), 0);
}

TEST (OrvelEngineDevices, AllInputsOffWithOutputsOnGetTheDefaultInputs)
{
    ScopedHome home;
    storeRawDeviceState (R"(<DEVICESETUP deviceType="Fake Audio" audioOutputDeviceName="Fake Device")"
                         R"( audioInputDeviceName="Fake Device" audioDeviceInChans="0" audioDeviceOutChans="11"/>)");
    {
        LogCounter repaired ("WARN", "All input channels were disabled  -  resetting to defaults to restore audio output");
        OrvelEngine host (fakeDevice (6, 2));
        EXPECT_EQ (host.getAudioInitStatus(), "saved state");
        EXPECT_EQ (devicesOf (host).getCurrentAudioDevice()->getActiveInputChannels(), channelSet ({ 0, 1 }));
        pumpMessages (300);
        EXPECT_EQ (repaired.count(), 1);

        // The same repair while running, after the user switches every input off.
        chooseSetup (host,
                     [] (auto& setup)
                     {
                         setup.inputChannels.clear();
                         setup.useDefaultInputChannels = false;
                     });
        EXPECT_TRUE (waitFor ([&] { return repaired.count() == 2; }, 3000));
        pumpMessages (300);
        EXPECT_EQ (devicesOf (host).getCurrentAudioDevice()->getActiveInputChannels(), channelSet ({ 0, 1 }));
        EXPECT_EQ (repaired.count(), 2);

        // No inputs and no outputs is left alone (nothing would play either way).
        {
            auto setup = devicesOf (host).getAudioDeviceSetup();
            setup.inputChannels.clear();
            setup.outputChannels.clear();
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
            devicesOf (host).removeChangeListener (&host);
            devicesOf (host).setAudioDeviceSetup (setup, true);
            host.repairDisabledInputs();
            EXPECT_TRUE (devicesOf (host).getAudioDeviceSetup().inputChannels.isZero());
            EXPECT_EQ (repaired.count(), 2);
            devicesOf (host).addChangeListener (&host);
        }
    }
}

struct BadStateCase
{
    const char* what;
    juce::String stateText;
    const char* expectedStatus;
    int expectedOutputs;
};

TEST (OrvelEngineDevices, BrokenOrOddSavedStatesEndWithAWorkingDevice)
{
    const auto fakeSetup = [] (const juce::String& attributes)
    { return R"(<DEVICESETUP deviceType="Fake Audio" audioOutputDeviceName="Fake Device" )" + attributes + "/>"; };

    const BadStateCase cases[] = {
        { "not XML", "<DEVICESETUP deviceType=\"Fake", "default device", 2 },
        { "another root", "<SOMETHING/>", "default device", 2 },
        { "huge", fakeSetup ("junk=\"" + juce::String::repeatedString ("x", 4 * 1024 * 1024) + "\""), "saved state", 2 },
        { "unknown type and device", R"(<DEVICESETUP deviceType="Nope" audioOutputDeviceName="Nothing"/>)", "saved state", 2 },
        { "no channels", fakeSetup (R"(audioDeviceInChans="0" audioDeviceOutChans="0")"), "default device", 2 },
        { "512 channels", fakeSetup ("audioDeviceOutChans=\"" + juce::String::repeatedString ("1", 512) + "\""), "saved state", 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        storeRawDeviceState (c.stateText);

        OrvelEngine host (fakeDevice (6, 2));
        EXPECT_EQ (host.getAudioInitStatus(), c.expectedStatus);
        EXPECT_FALSE (host.isAudioInitFailed());
        auto* device = devicesOf (host).getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), c.expectedOutputs);
    }
}

TEST (OrvelEngineDevices, AChangeIsLoggedAndSaved500msLaterButNotAfterTheHostIsGone)
{
    ScopedHome home;
    {
        // The start-up reports its own change and schedules a save; that one runs first.
        LogCounter startUpChange ("INFO", "Audio device changed: Fake Device (Fake Audio), SR=44100, buf=256");
        OrvelEngine host (fakeDevice (2, 0));
        ASSERT_TRUE (waitFor ([&] { return startUpChange.count() == 1; }, 3000));
        pumpMessages (700);
        LogCounter changeLine ("INFO", "Audio device changed: Fake Device (Fake Audio), SR=44100, buf=512, activeOutBits=2, activeInBits=0");
        LogCounter defaultOut ("INFO", "  TE default wave out: Out 1 + 2 (ID: )");
        LogCounter waveOut ("INFO", "  TE WaveOut[0]: Out 1 + 2 (ID: waveout_0), enabled=1");

        const auto changedAt = juce::Time::getMillisecondCounterHiRes();
        chooseSetup (host, [] (auto& setup) { setup.bufferSize = 512; });
        ASSERT_TRUE (waitFor ([&] { return changeLine.count() == 1; }, 3000));
        EXPECT_EQ (defaultOut.count(), 1);
        EXPECT_EQ (waveOut.count(), 1);
        // The save is deferred, not made with the change (the framework's timers may fire a
        // little early, so only a clearly early save is a fault).
        if (juce::Time::getMillisecondCounterHiRes() - changedAt < 200.0)
        {
            EXPECT_EQ (savedDeviceState (home), nullptr) << "saved together with the change";
        }

        ASSERT_TRUE (waitFor ([&] { return savedDeviceState (home) != nullptr; }, 20000));
        EXPECT_EQ (changeLine.count(), 1);
        EXPECT_EQ (savedDeviceState (home)->getIntAttribute ("audioDeviceBufferSize"), 512);
    }

    // The host goes 100 ms after a change: it saves while it is destroyed, and the pending
    // deferred save finds it gone and writes nothing.
    home.settingsFile().deleteFile();
    {
        OrvelEngine host (fakeDevice (2, 0));
        pumpMessages (100);
        chooseSetup (host, [] (auto& setup) { setup.bufferSize = 1024; });
        pumpMessages (100);
        EXPECT_FALSE (home.settingsFile().exists());
    }
    ASSERT_TRUE (home.settingsFile().existsAsFile());
    EXPECT_EQ (savedDeviceState (home)->getIntAttribute ("audioDeviceBufferSize"), 1024);
    home.settingsFile().deleteFile();

    pumpMessages (800);
    EXPECT_FALSE (home.settingsFile().exists()) << "written after the host was destroyed";
}

TEST (OrvelEngineDevices, TheSystemDeviceTypesAreListedAndTheResultIsRecordedEitherWay)
{
    ScopedHome home;
    LogCounter alsa ("INFO", "Available audio device type: ALSA");
    OrvelEngine host;
    EXPECT_EQ (alsa.count(), 1);

    // With or without a sound card: a status that matches whether a device is open.
    const bool open = devicesOf (host).getCurrentAudioDevice() != nullptr && devicesOf (host).getCurrentAudioDevice()->isOpen();
    EXPECT_EQ (host.isAudioInitFailed(), ! open);
    EXPECT_EQ (host.getAudioInitStatus() == "all backends failed", host.isAudioInitFailed());
    EXPECT_TRUE (host.getAudioInitStatus() == "default device" || host.getAudioInitStatus() == "all backends failed")
        << host.getAudioInitStatus();
}

} // namespace orvelEngineDeviceTest
