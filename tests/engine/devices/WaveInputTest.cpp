/*
 * Checks live audio inputs: how channels are grouped into input devices, how an input is routed to
 * a track, and what is then heard at the output. A fake device supplies a constant level per input
 * channel, so the output peaks show by simple addition which inputs got through. The sound tests
 * need an open device, a playback context, an enabled and monitored input, and an instance of it
 * that targets a track. Routing belongs to the edit, so it outlasts the playback context, while
 * instances are fetched again from each new context.
 */
#include "engine/playback/RenderTestSupport.h"

#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/devices/InputDeviceInstance.h"
#include "engine/devices/VirtualAudioIODevice.h"

#include <gtest/gtest.h>

namespace waveInputTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// Three names on purpose: the first two merge into a stereo pair and the third is left over as a
// mono device.
const juce::StringArray inputNames { "Mic (L)", "Mic (R)", "Line 3" };

VirtualAudioIODevice* openFakeDevice (DeviceManager& dm, int numInputs)
{
    auto& juceManager = dm.getAudioDeviceManager();
    // Gives null when the device fails to open or is not the virtual one, so callers assert on the
    // result before using it.
    if (! juceManager.initialise (numInputs, 2, nullptr, false).isEmpty())
        return nullptr;
    // The manager's wave devices come from the open device, so the lists are rebuilt after opening
    // and before a test looks anything up.
    dm.rebuildWaveDeviceLists();
    return dynamic_cast<VirtualAudioIODevice*> (juceManager.getCurrentAudioDevice());
}

/** Peaks heard over a few fresh blocks. */
std::pair<float, float> listen (VirtualAudioIODevice& device)
{
    pumpMessages (60); // a recompile, if one is pending, runs and reaches the device
    // The reset comes after the pumping, so that peaks from the routing in force before the last
    // change are not counted.
    device.resetOutputPeaks();
    // With the counter at 10 the target is 14, and the wait ends at 15 or later, so at least four
    // whole blocks run after the reset.
    const auto target = device.getNumCallbacks() + 4;
    waitFor ([&] { return device.getNumCallbacks() > target; });
    return { device.getOutputPeak (0), device.getOutputPeak (1) };
}
} // namespace

TEST (WaveInputDevices, OnePerStereoPairAndAMonoDeviceForALastOddChannel)
{
    SoundTestEngine t (std::make_unique<TestEngineBehaviour> (juce::StringArray { "Out 1", "Out 2" }, inputNames));
    auto& dm = t.engine.getDeviceManager();
    // Inputs have no default device, unlike outputs, so the list is empty until a device is
    // opened.
    EXPECT_EQ (dm.getNumWaveInputDevices(), 0); // no device open

    ASSERT_NE (openFakeDevice (dm, 3), nullptr);
    struct Expected
    {
        const char* name;
        const char* id;
        juce::Array<int> channels;
    };
    // Input IDs carry the first channel's index: the mono device is the second in the list, but
    // its ID is "wavein_2" because it reads channel 2.
    const Expected expected[] = { { "Mic (L + R)", "wavein_0", { 0, 1 } }, { "Line 3", "wavein_2", { 2 } } };

    ASSERT_EQ (dm.getNumWaveInputDevices(), 2);
    for (int i = 0; i < 2; ++i)
    {
        auto* d = dm.getWaveInputDevice (i);
        EXPECT_EQ (d->getName(), expected[i].name);
        EXPECT_EQ (d->getDeviceID(), expected[i].id);
        EXPECT_EQ (d->getChannelIndices(), expected[i].channels);
        EXPECT_EQ (d->getNumChannels(), expected[i].channels.size());
        // Inputs start disabled and unmonitored, so opening a device alone lets no input through.
        EXPECT_FALSE (d->isEnabled());
        EXPECT_EQ (d->getMonitorMode(), WaveInputDevice::MonitorMode::off);
        EXPECT_EQ (dm.findWaveInputDeviceForName (expected[i].name), d);
        EXPECT_EQ (dm.findWaveInputDeviceForID (expected[i].id), d);
    }

    // Settings stay with a device of the same name across a device change.
    dm.getWaveInputDevice (1)->setEnabled (true);
    dm.getWaveInputDevice (1)->setMonitorMode (WaveInputDevice::MonitorMode::on);
    dm.rebuildWaveDeviceLists();
    // The devices are found by name again after the rebuild, so the checks do not depend on
    // pointers taken before it.
    EXPECT_TRUE (dm.findWaveInputDeviceForName ("Line 3")->isEnabled());
    EXPECT_EQ (dm.findWaveInputDeviceForName ("Line 3")->getMonitorMode(), WaveInputDevice::MonitorMode::on);
    EXPECT_FALSE (dm.findWaveInputDeviceForName ("Mic (L + R)")->isEnabled());
    dm.getAudioDeviceManager().closeAudioDevice();
}

TEST (WaveInputDevices, ATargetedTrackHearsItsMonitoredInputBeforeItsPlugins)
{
    SoundTestEngine t (std::make_unique<TestEngineBehaviour> (juce::StringArray { "Out 1", "Out 2" }, inputNames));
    auto& dm = t.engine.getDeviceManager();
    auto* device = openFakeDevice (dm, 3);
    ASSERT_NE (device, nullptr);
    // The levels are chosen so that sums tell the inputs apart, and the negative one shows that
    // peaks are measured as absolute values.
    device->setInputLevel (0, 0.25f);
    device->setInputLevel (1, -0.5f);
    device->setInputLevel (2, 0.125f);

    auto edit = t.newEdit();
    auto* micTrack = edit->insertNewAudioTrack();
    auto* lineTrack = edit->insertNewAudioTrack();
    auto& transport = edit->getTransport();
    // The context has to exist before input instances can be added, since it is the context that
    // hands them out.
    transport.ensureContextAllocated();
    auto* context = transport.getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);

    auto* mic = dm.findWaveInputDeviceForName ("Mic (L + R)");
    auto* line = dm.findWaveInputDeviceForName ("Line 3");
    for (auto* d : { mic, line })
    {
        d->setEnabled (true);
        d->setMonitorMode (WaveInputDevice::MonitorMode::on);
    }
    auto* micInstance = context->addWaveInputDeviceInstance (*mic);
    ASSERT_EQ (context->addWaveInputDeviceInstance (*mic), micInstance); // one per device
    ASSERT_TRUE (micInstance->setTarget (micTrack->getItemID(), true, nullptr).wasOk());
    ASSERT_TRUE (context->addWaveInputDeviceInstance (*line)->setTarget (lineTrack->getItemID(), true, nullptr).wasOk());

    // A stereo pair feeds both channels, a mono device the left one only.
    auto heard = listen (*device);
    // Left is 0.25 from the microphone plus 0.125 from the line input, 0.375 in all. Right is the
    // microphone's -0.5 alone, heard as a peak of 0.5.
    EXPECT_NEAR (heard.first, 0.375f, 1.0e-5f);
    EXPECT_NEAR (heard.second, 0.5f, 1.0e-5f);

    mic->setMonitorMode (WaveInputDevice::MonitorMode::off);
    heard = listen (*device);
    // With the microphone's monitoring off, only the line input's 0.125 is left, and the right
    // channel is exactly silent because a mono input does not feed it.
    EXPECT_NEAR (heard.first, 0.125f, 1.0e-5f);
    EXPECT_EQ (heard.second, 0.0f);

    // Monitoring stays on for the line input here, so the silence that follows shows that a
    // disabled device is not heard whatever its monitor mode.
    line->setEnabled (false);
    heard = listen (*device);
    EXPECT_EQ (heard.first, 0.0f);
    mic->setMonitorMode (WaveInputDevice::MonitorMode::on);
    line->setEnabled (true);

    // Moving the microphone to the line track takes it off its own track: a muted mic track
    // no longer silences it.
    ASSERT_TRUE (micInstance->setTarget (lineTrack->getItemID(), true, nullptr).wasOk());
    // The new target has taken the place of the old one, so the list holds one track and not two.
    EXPECT_EQ (micInstance->getTargets(), juce::Array<EditItemID> { lineTrack->getItemID() });
    // If the microphone still went through its old track, the mute would bring left down to 0.125
    // and right to 0.
    micTrack->setMute (true);
    heard = listen (*device);
    EXPECT_NEAR (heard.first, 0.375f, 1.0e-5f);
    EXPECT_NEAR (heard.second, 0.5f, 1.0e-5f);

    // The routing is the edit's: a new context finds it again.
    transport.freePlaybackContext();
    transport.ensureContextAllocated();
    // Nothing sets a target on the new context: the instance is looked up by name and already has
    // the line track.
    auto* again = transport.getCurrentPlaybackContext()->getInputDeviceInstance ("Mic (L + R)");
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getTargets(), juce::Array<EditItemID> { lineTrack->getItemID() });
    heard = listen (*device);
    EXPECT_NEAR (heard.second, 0.5f, 1.0e-5f);

    transport.freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}

TEST (WaveInputDevices, TargetsAreRefusedForUnknownTracksAndOfflineRendersHearNoInput)
{
    SoundTestEngine t (std::make_unique<TestEngineBehaviour> (juce::StringArray { "Out 1", "Out 2" }, inputNames));
    auto& dm = t.engine.getDeviceManager();
    auto* device = openFakeDevice (dm, 3);
    ASSERT_NE (device, nullptr);
    device->setInputLevel (0, 0.5f);

    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    edit->getTransport().ensureContextAllocated();
    auto* mic = dm.findWaveInputDeviceForName ("Mic (L + R)");
    mic->setEnabled (true);
    mic->setMonitorMode (WaveInputDevice::MonitorMode::on);
    auto* instance = edit->getTransport().getCurrentPlaybackContext()->addWaveInputDeviceInstance (*mic);

    const auto unknown = instance->setTarget (EditItemID { 9999 }, true, nullptr);
    EXPECT_TRUE (unknown.failed());
    // The message names the refused ID, so whoever reads it can tell which track was not found.
    EXPECT_TRUE (unknown.getErrorMessage().contains ("9999"));
    // A default-made ID is refused like an unknown one, and neither attempt leaves a target
    // behind.
    EXPECT_TRUE (instance->setTarget ({}, true, nullptr).failed());
    EXPECT_TRUE (instance->getTargets().isEmpty());
    // Removing a target that was never set is reported as a failure and not passed over in
    // silence.
    EXPECT_TRUE (instance->removeTarget (track->getItemID(), nullptr).failed());

    ASSERT_TRUE (instance->setTarget (track->getItemID(), true, nullptr).wasOk());
    // The input is live, monitored and routed to the track at 0.5, so exact silence in the render
    // shows that the offline path leaves inputs out.
    const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (0.2));
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    // The saved edit keeps the routing, and the context made after the render has it again.
    EXPECT_TRUE (toXml (*edit).contains ("Mic (L + R)"));
    // The pointer is fetched again because the render replaced the playback context that the old
    // instance came from.
    instance = edit->getTransport().getCurrentPlaybackContext()->getInputDeviceInstance ("Mic (L + R)");
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->removeTarget (track->getItemID(), nullptr).wasOk());
    EXPECT_TRUE (instance->getTargets().isEmpty());

    edit->getTransport().freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}

} // namespace waveInputTest
