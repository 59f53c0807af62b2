// The same 16th-note line as the offline onset test, live: the clock on its own timer thread,
// the engine on the null audio device. The figures are printed; the check is only that every
// note sounds and nearly all sound near their time (real-time scheduling on a loaded machine varies).

#include "core/project/ProjectTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "composition/sources/Pattern.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/PluginRenderContext.h"
#include "engine/playback/TransportControl.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orvel::test::transportRealtimeOnsetTest
{
namespace
{

/** Keeps the first seconds of the audio that reaches it while the transport plays. */
class CapturePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_capture";
    static constexpr int capacity = 48000 * 4;

    explicit CapturePlugin (const engine::PluginCreationInfo& info) : Plugin (info) { samples.resize ((size_t) capacity); }

    juce::String getName() const override { return "Capture"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (! rc.isPlaying || rc.destBuffer == nullptr)
            return;
        const int written = count.load();
        if (written == 0)
            firstEditTime.store (rc.editTimeStart);
        const int n = std::min (rc.bufferNumSamples, capacity - written);
        const float* x = rc.destBuffer->getReadPointer (0, rc.bufferStartSample);
        std::copy (x, x + n, samples.begin() + written);
        count.store (written + n);
    }

    std::vector<float> samples;
    std::atomic<int> count { 0 };
    std::atomic<double> firstEditTime { 0.0 };
};

TEST (TransportOnsets, SixteenthNotesPlayLiveOnTheNullDevice)
{
    constexpr double sampleRate = 48000.0;
    constexpr double seconds = 3.0;

    ProjectEngine env;
    env.engine.getPluginManager().createBuiltInType<CapturePlugin>();
    auto& devices = env.engine.getDeviceManager();
    auto& juceDevices = devices.getAudioDeviceManager();
    ASSERT_TRUE (juceDevices.initialise (0, 2, nullptr, false).isEmpty());
    auto setup = juceDevices.getAudioDeviceSetup();
    setup.sampleRate = sampleRate;
    setup.bufferSize = 64;
    ASSERT_TRUE (juceDevices.setAudioDeviceSetup (setup, true).isEmpty());
    devices.rebuildWaveDeviceLists();
    ASSERT_TRUE (engine::test::waitFor ([&] { return devices.getSampleRate() == sampleRate && devices.getBlockSize() == 64; }));

    OrvelProject project (env.engine);
    auto* edit = project.getEdit();
    auto* instrument = addInstrument (project, "Keys");
    auto synth = engine::test::insertAtStart<engine::FourOscPlugin> (*edit, *instrument->getTrack(), "4osc");
    ASSERT_NE (synth, nullptr);
    configureForOnsets (*synth);
    auto captureRef = edit->getPluginCache().createNewPlugin (CapturePlugin::xmlTypeName);
    instrument->getTrack()->getPluginList().insertPlugin (captureRef, 1);
    auto* capture = dynamic_cast<CapturePlugin*> (captureRef.get());
    ASSERT_NE (capture, nullptr);

    // Wired as in the offline test: the Pattern's sink goes through the project's router.
    auto* pattern = static_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
    for (int i = 0; i < 16; ++i)
        pattern->addNote (makeNote (i * 0.25, 0.125, 69));
    connect (*pattern, 0, *instrument, 0);
    {
        const juce::ScopedLock lock (project.getGraphLock());
        pattern->onNoteEvent = project.makeNoteSink (*pattern);
        project.getClock().assignNode (pattern, 0);
    }
    edit->getTransport().ensureContextAllocated (true);
    engine::test::pumpMessages (100);

    project.startPlayback();
    ASSERT_TRUE (engine::test::waitFor ([&] { return capture->count.load() >= (int) (seconds * sampleRate); }, 10000));
    project.stopPlayback();

    juce::AudioBuffer<float> audio (1, capture->count.load());
    audio.copyFrom (0, 0, capture->samples.data(), audio.getNumSamples());
    const auto onsets = findOnsets (audio, 0);
    const int expectedNotes = (int) (seconds / 0.125);
    // A stalled device thread can split one note's sound in two, so each note is matched with
    // the onset nearest its time.
    ASSERT_GE ((int) onsets.size(), expectedNotes);

    // A note counts as placed when an onset lies within half a 16th of its time. A machine busy
    // with other work can stall the device or clock thread now and then, so one note in ten may
    // miss; more than that means the live path itself keeps bad time.
    std::vector<double> deviationsMs;
    int misplaced = 0;
    const double start = capture->firstEditTime.load();
    for (int n = 0; n < expectedNotes; ++n)
    {
        double nearestMs = 1.0e9;
        for (const int onset : onsets)
            nearestMs = std::min (nearestMs, std::abs ((start + onset / sampleRate - n * 0.125) * 1000.0));
        if (nearestMs >= 62.5)
        {
            ++misplaced;
            std::cout << "note " << n << ": nearest onset " << nearestMs << " ms away" << std::endl;
        }
        deviationsMs.push_back (nearestMs);
    }
    EXPECT_LE (misplaced, expectedNotes / 10);

    const auto stats = summarise (deviationsMs);
    std::cout << "Real-time onset deviation on the null device (ms): p50 " << stats.p50 << ", p99 " << stats.p99
              << ", max " << stats.max << std::endl;
}

} // namespace
} // namespace orvel::test::transportRealtimeOnsetTest
