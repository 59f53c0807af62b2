// A song audio capture on a live null-device run: a chirp that is a function of edit time plays
// for 20 s into the capture, and the take must hold it sample for sample at one constant offset.

#include "song/playback/SongAudioCaptureTestSupport.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/playback/EditPlaybackContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace songAudioCaptureLiveTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
/** The chirp at edit time t: 100 Hz rising by 50 Hz per second, 0.5 peak; channel 1 inverted. */
double chirpAt (double t) { return 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (100.0 * t + 25.0 * t * t)); }

/** "orvel_test_chirp": writes chirpAt of each frame's edit time into the block. */
class ChirpPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_chirp";
    explicit ChirpPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    juce::String getName() const override { return "Chirp"; }
    juce::String getPluginType() override { return xmlTypeName; }
    // The sound is made from edit time alone, so the plug-in must be rendered even though the
    // track holds no clip.
    bool producesAudioWhenNoAudioInput() override { return true; }
    void initialise (const engine::PluginInitialisationInfo& info) override { rate = info.sampleRate; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;
        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            // Taking the time from the block's start plus i / rate, with no phase kept between
            // blocks, ties each sample to its position: at 48000 Hz frame 24000 is t = 0.5 s,
            // however the device cuts the blocks.
            const auto v = (float) chirpAt (rc.editTimeStart + i / rate);
            for (int c = 0; c < std::min (2, rc.destBuffer->getNumChannels()); ++c)
                rc.destBuffer->setSample (c, rc.bufferStartSample + i, c == 0 ? v : -v);
        }
    }

    double rate = 44100.0;
};
} // namespace

TEST (SongAudioCaptureLive, TwentySecondsOfChirpAreCapturedAtOneConstantOffsetWithoutGapOrRepeat)
{
    OwnPluginTestEngine t;
    t.engine.getPluginManager().createBuiltInType<ChirpPlugin>();
    auto& devices = t.engine.getDeviceManager().getAudioDeviceManager();
    ASSERT_TRUE (devices.initialise (0, 2, nullptr, false).isEmpty());
    auto* device = dynamic_cast<engine::VirtualAudioIODevice*> (devices.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    // prepareCapture needs the rate the device really runs at, so the test waits until the device
    // reports one.
    ASSERT_TRUE (engine::test::waitFor ([&] { return device->getCurrentSampleRate() > 0.0; }));
    const double rate = device->getCurrentSampleRate();

    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    engine::test::insertAtStart<ChirpPlugin> (*edit, *track, ChirpPlugin::xmlTypeName);
    // Position 1 puts the capture behind the chirp at the start of the track, so the chirp is what
    // it receives.
    auto capture = insertPluginAt<song::SongAudioCapturePlugin> (*edit, *track, song::SongAudioCapturePlugin::xmlTypeName, 1);
    ASSERT_NE (capture, nullptr);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orvel-song-capture-live-" + juce::Uuid().toString());
    const auto file = folder.getChildFile ("take.wav");
    ASSERT_EQ (capture->prepareCapture (file, 2, 0, rate), "");
    // The capture starts before play() so that it is already waiting when the first block arrives.
    ASSERT_EQ (capture->startCapture (0.0), 0);

    edit->getTransport().play();
    edit->getTransport().ensureContextAllocated();
    const auto wanted = (std::int64_t) (20.0 * rate);
    // A failure code ends the wait as well, so a broken take is reported by finishCapture below
    // and not by a timeout.
    ASSERT_TRUE (engine::test::waitFor ([&] { return capture->getCapturedFrames() >= wanted || capture->getFailureCode() != 0; },
                                        60000));
    edit->getTransport().stop (false, false);
    edit->getTransport().freePlaybackContext();
    // Transport, playback context and device are shut down before finishCapture, so that no block
    // can still arrive and the frame count compared below is final.
    devices.closeAudioDevice();

    ASSERT_EQ (capture->finishCapture(), "");
    const auto read = readTake (file);
    ASSERT_TRUE (read.opened);
    ASSERT_EQ (read.audio.getNumSamples(), capture->getCapturedFrames());
    ASSERT_GE (read.audio.getNumSamples(), wanted);

    // The offset: where the first captured frame lies in the chirp (within the first second).
    int offset = -1;
    // 64 samples in a row must match, since a single value recurs in every cycle of the sine. The
    // first k that fits wins: k = 480 at 48000 Hz means the take begins 0.01 s into the chirp.
    for (int k = 0; k < (int) rate && offset < 0; ++k)
    {
        bool matches = true;
        for (int i = 0; i < 64 && matches; ++i)
            matches = std::abs (read.audio.getSample (0, i) - (float) chirpAt ((k + i) / rate)) < 1.0e-5f;
        if (matches)
            offset = k;
    }
    ASSERT_GE (offset, 0) << "the take does not start with the chirp";

    std::int64_t mismatches = 0;
    // The offset stays fixed from here on, so one lost or repeated frame shifts the samples after
    // it against the chirp and shows as a large count.
    for (int i = 0; i < read.audio.getNumSamples(); ++i)
    {
        const auto expected = (float) chirpAt ((offset + i) / rate);
        if (std::abs (read.audio.getSample (0, i) - expected) > 1.0e-5f
            || std::abs (read.audio.getSample (1, i) + expected) > 1.0e-5f)
            ++mismatches;
    }
    EXPECT_EQ (mismatches, 0);
    folder.deleteRecursively();
}

} // namespace songAudioCaptureLiveTest
