// The routing extras on a live device (a fake four-output device driven by its own thread):
// a rack's split track plays its pair on device pair 1 and sends to a bus whose return plays
// into the master mix; rewiring the pins while it plays swaps the plan without a gap.

#include "engine/playback/RoutingTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODevice.h"

#include <gtest/gtest.h>

namespace routingLiveTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

TEST (RoutingLive, SplitTrackAndBusReturnPlayOnTheDevice)
{
    // Four named outputs make two stereo pairs, the second of which is addressed as waveout_1.
    SoundTestEngine live (std::make_unique<TestEngineBehaviour> (juce::StringArray { "Out 1", "Out 2", "Out 3", "Out 4" }));
    live.engine.getPluginManager().createBuiltInType<MultiOutputTestPlugin>();
    auto& dm = live.engine.getDeviceManager();
    auto& juceManager = dm.getAudioDeviceManager();
    ASSERT_TRUE (juceManager.initialise (0, 4, nullptr, false).isEmpty());
    dm.rebuildWaveDeviceLists();
    auto* device = dynamic_cast<VirtualAudioIODevice*> (juceManager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (dm.getNumOutputChannels(), 4);
    // The second pair is enabled before the split track is routed to it.
    ASSERT_TRUE (dm.setWaveOutputDeviceEnabled ("waveout_1", true));

    auto edit = live.newEdit();
    auto* main = edit->insertNewAudioTrack();
    auto* split = edit->insertNewAudioTrack();
    auto* busReturn = edit->insertNewAudioTrack();
    busReturn->setName ("~BusReturn1");

    auto instrument = insertAtStart<MultiOutputTestPlugin> (*edit, *main, MultiOutputTestPlugin::xmlTypeName);
    // Both tracks play the same rack type through an instance of their own, so one instrument
    // feeds the main pair and the split pair.
    auto rack = RackType::createTypeToWrapPlugins ({ instrument.get() }, *edit);
    ASSERT_NE (rack, nullptr);
    main->getPluginList().insertPlugin (RackInstance::create (*rack), 0);
    auto splitInstance = RackInstance::create (*rack);
    split->getPluginList().insertPlugin (splitInstance, 0);
    // The split track sends nothing into the rack and only takes outputs from it.
    splitInstance->setInputPins (RackInstance::noPin, RackInstance::noPin);
    // Pins count from one and levels from zero, so pins 3 and 4 carry level (2) and level (3).
    splitInstance->setOutputPins (3, 4);
    ASSERT_TRUE (split->getOutput().setOutputByName ("waveout_1"));

    // Index 1 puts the send behind the rack instance, where there is a signal to send.
    auto send = insertAt<AuxSendPlugin> (*edit, *split, AuxSendPlugin::xmlTypeName, 1);
    send->setGainDb (-6.0f);
    insertAtStart<AuxReturnPlugin> (*edit, *busReturn, AuxReturnPlugin::xmlTypeName);

    edit->getTransport().play();
    edit->getTransport().ensureContextAllocated();
    ASSERT_TRUE (waitFor ([&] { return device->getNumCallbacks() > 4; }));
    pumpMessages (100);
    // Clears what was measured during the start, so the peaks below come from settled playback.
    device->resetOutputPeaks();
    ASSERT_TRUE (waitFor ([&] { return device->getOutputPeak (2) > 0.0f; }));
    pumpMessages (50);

    const float g = juce::Decibels::decibelsToGain (-6.0f);
    const auto level = [] (int c) { return MultiOutputTestPlugin::levelOf (c); };
    // The first pair carries the main track plus the bus return, which is the split signal at -6
    // dB, a factor of about 0.501. The split pair itself stays at full level.
    EXPECT_NEAR (device->getOutputPeak (0), level (0) + g * level (2), 1.0e-5f);
    EXPECT_NEAR (device->getOutputPeak (1), level (1) + g * level (3), 1.0e-5f);
    EXPECT_NEAR (device->getOutputPeak (2), level (2), 1.0e-5f);
    EXPECT_NEAR (device->getOutputPeak (3), level (3), 1.0e-5f);

    // Rewired while playing: the recompiled plan takes over.
    splitInstance->setOutputPins (4, 3);
    // The edit stays structurally dirty until the new plan is in place. The peaks are cleared only
    // after that, or levels from the old wiring would still count.
    ASSERT_TRUE (waitFor ([&] { return ! edit->isStructurallyDirty(); }));
    pumpMessages (100);
    device->resetOutputPeaks();
    ASSERT_TRUE (waitFor ([&] { return device->getOutputPeak (2) > 0.0f; }));
    pumpMessages (50);
    // The two levels have changed places with the pins.
    EXPECT_NEAR (device->getOutputPeak (2), level (3), 1.0e-5f);
    EXPECT_NEAR (device->getOutputPeak (3), level (2), 1.0e-5f);

    // The playback context is freed before the device it plays on is closed.
    edit->getTransport().freePlaybackContext();
    juceManager.closeAudioDevice();
}

} // namespace routingLiveTest
