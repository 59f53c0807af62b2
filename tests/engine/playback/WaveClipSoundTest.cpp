/*
 * Checks what wave clips sound like when rendered offline and when played live. A test writes a
 * sine or ramp file to the engine's folder, places it on a track with addClip, sets speed, stretch
 * mode, reversal or loop, and compares the rendered samples with values worked out from the
 * source. For the live comparison a tap plug-in stores samples by edit time, so an offline pass
 * and a pass on the virtual device can be compared index by index. The remaining tests cover
 * missing, unreadable and late files, and saving and loading.
 */
#include "engine/media/MediaTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "base/Logger.h"
#include "engine/media/AudioFileManager.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/model/WaveAudioClip.h"

#include <gtest/gtest.h>

namespace waveClipSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
constexpr double rate = 44100.0;

/** "orvel_test_tap": copies what reaches it while playing into a buffer indexed by edit time,
    so a live run and an offline render can be laid side by side. */
class TapPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_tap";
    // Two seconds at 44100 Hz. Samples beyond that are dropped, so comparisons must stay inside
    // this range.
    static constexpr int capacity = 2 * 44100;

    // A new AudioBuffer holds undefined values, so it is cleared to make unplayed positions read
    // as silence.
    explicit TapPlugin (const PluginCreationInfo& info) : Plugin (info) { captured.clear(); }

    juce::String getName() const override { return "Tap"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
    void initialise (const PluginInitialisationInfo& info) override { sampleRate = info.sampleRate; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        // While stopped, edit time stands still, and blocks would keep overwriting the same
        // positions.
        if (! rc.isPlaying || rc.destBuffer == nullptr)
            return;
        // Rounded, because a block start held in seconds can fall just below its whole sample
        // number, and cutting off the fraction would shift the block by one sample.
        const auto first = (int) std::llround (rc.editTimeStart * sampleRate);
        for (int i = 0; i < rc.bufferNumSamples; ++i)
            if (juce::isPositiveAndBelow (first + i, capacity))
                for (int c = 0; c < 2; ++c)
                    captured.setSample (c, first + i, rc.destBuffer->getSample (c, rc.bufferStartSample + i));
        // Stored after the samples are written, so a thread that reads this position finds the
        // samples before it already in place.
        furthest.store (juce::jmax (furthest.load(), first + rc.bufferNumSamples));
    }

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> captured { 2, capacity };
    // Atomic because the test polls it while the device's thread is rendering.
    std::atomic<int> furthest { 0 };
};

struct ClipTestEngine : SoundTestEngine
{
    // Registers the tap type up front, so edits made from this engine can create it by name.
    ClipTestEngine() { engine.getPluginManager().createBuiltInType<TapPlugin>(); }

    juce::File file (const juce::String& name) const { return folder.get().getChildFile (name); }
};

/** A track holding one clip of the file over [0, length) with the given speed and mode. */
WaveAudioClip* addClip (Edit& edit, const juce::File& file, double length, double speed = 1.0, int mode = 0)
{
    auto* track = edit.insertNewAudioTrack();
    auto* clip = track->insertWaveClip ("Loop", file, { 0.0, length }, false);
    // The insert can fail, in which case null is returned and the caller has to check for it.
    if (clip != nullptr)
    {
        clip->setSpeedRatio (speed);
        clip->setTimeStretchMode (mode);
        clip->setUsesProxy (false);
    }
    return clip;
}

// Opens a device with no inputs and two outputs. JUCE's initialise() returns an error text, empty
// on success. The result is null if opening fails or if the current device is not the virtual one,
// so a test cannot run on real hardware by mistake.
VirtualAudioIODevice* openNullDevice (DeviceManager& dm)
{
    auto& juceManager = dm.getAudioDeviceManager();
    if (! juceManager.initialise (0, 2, nullptr, false).isEmpty())
        return nullptr;
    dm.rebuildWaveDeviceLists();
    return dynamic_cast<VirtualAudioIODevice*> (juceManager.getCurrentAudioDevice());
}

// Counts over the whole log file, so the text must be specific to the test, such as a full file
// path.
int countWarnLinesContaining (const juce::String& text)
{
    auto& logger = orvel::Logger::instance();
    logger.flush();
    juce::StringArray lines;
    lines.addLines (logger.getLogFile().loadFileAsString());
    int n = 0;
    for (auto& line : lines)
        if (line.contains (" WARN") && line.contains (text))
            ++n;
    return n;
}
} // namespace

// A four-beat loop recorded at 120 BPM (2 s) played at 90 BPM: speed 90 / 120.
struct TempoCase
{
    int mode;
    // In Hz, for a 440 Hz source. Stretching keeps the pitch, while plain resampling lowers it
    // with the speed: 440 * 0.75 = 330.
    double expectedFrequency;
};

class ClipAtNewTempo : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P (ClipAtNewTempo, LastsFourThirdsAsLongWithThePitchTheModeGives)
{
    ClipTestEngine t;
    const auto loop = t.file ("loop120.wav");
    ASSERT_TRUE (writeSineFile (loop, rate, 440.0, 2.0));

    auto edit = t.newEdit();
    // The clip is longer than the 2.67 s of sound it yields, so the end found below is the end of
    // the source and not a cut at the clip's edge.
    auto* clip = addClip (*edit, loop, 4.0, 90.0 / 120.0, GetParam().mode);
    ASSERT_NE (clip, nullptr);
    EXPECT_NEAR (clip->getSourceLength(), 2.0, 1.0e-9);

    const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (4.0));
    const double lastSecond = lastSampleAbove (out, 0, 0.01f) / rate;
    // Two seconds at speed 0.75 last 2 / 0.75 = 2.67 s.
    EXPECT_NEAR (lastSecond, 2.0 * 4.0 / 3.0, 0.01);
    EXPECT_NEAR (estimateFrequency (out.getReadPointer (0), (int) (0.3 * rate), (int) (2.3 * rate), rate),
                 GetParam().expectedFrequency, 1.0);
    // Both channels carry the mono file.
    EXPECT_NEAR (rms (out, 1, (int) (0.3 * rate), (int) rate), rms (out, 0, (int) (0.3 * rate), (int) rate), 1.0e-6f);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The tolerance allows for
    // small level changes from stretching.
    EXPECT_NEAR (rms (out, 0, (int) (0.3 * rate), (int) rate), 0.5f / std::sqrt (2.0f), 0.03f);
}

INSTANTIATE_TEST_SUITE_P (Modes, ClipAtNewTempo,
                          ::testing::Values (TempoCase { WaveAudioClip::stretchSoundTouchBetter, 440.0 },
                                             TempoCase { 2, 440.0 }, // unknown modes stretch too
                                             TempoCase { WaveAudioClip::stretchNone, 330.0 }));

// Renders the same edit twice through one tap, first offline and then on the virtual device, and
// compares the first second sample by sample.
TEST (WaveClip, LivePlaybackOnTheNullDeviceMatchesTheOfflineRender)
{
    for (const int mode : { WaveAudioClip::stretchSoundTouchBetter, WaveAudioClip::stretchNone })
    {
        SCOPED_TRACE (mode);
        ClipTestEngine t;
        const auto loop = t.file ("loop120.wav");
        ASSERT_TRUE (writeSineFile (loop, rate, 440.0, 2.0));

        auto edit = t.newEdit();
        auto* clip = addClip (*edit, loop, 4.0, 0.75, mode);
        ASSERT_NE (clip, nullptr);
        auto tap = insertAtStart<TapPlugin> (*edit, *clip->getTrack(), TapPlugin::xmlTypeName);

        // Offline first: the tap holds the first second as rendered.
        OfflineRenderer::renderToBuffer (*edit, renderOptions (1.2));
        // A copy, since the tap's own buffer is cleared and filled again by the live run.
        const juce::AudioBuffer<float> offline (tap->captured);
        tap->captured.clear();
        // Must be reset along with the buffer: the offline pass left it near 1.2 s, and the wait
        // below would end at once.
        tap->furthest = 0;

        auto& dm = t.engine.getDeviceManager();
        auto* device = openNullDevice (dm);
        ASSERT_NE (device, nullptr);
        // The tap turns time into an index using the sample rate, so the two runs line up only at
        // equal rates.
        ASSERT_EQ (dm.getSampleRate(), rate);
        edit->getTransport().ensureContextAllocated();
        // The clip has to be ready at this rate before playback starts, otherwise the beginning of
        // the live run could differ from the offline one.
        ASSERT_TRUE (waitFor ([&] { return clip->isPlayableUpToDate (rate); }));
        edit->getTransport().play();
        // Waits beyond the one second that is compared, so that part has been fully written before
        // playback stops.
        ASSERT_TRUE (waitFor ([&] { return tap->furthest.load() > (int) (1.1 * rate); }));
        edit->getTransport().stop();
        // Freed before the device is closed and before the captured samples are read, so the live
        // run no longer writes to them.
        edit->getTransport().freePlaybackContext();
        dm.getAudioDeviceManager().closeAudioDevice();

        float maxDifference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < (int) rate; ++i)
                maxDifference = juce::jmax (maxDifference, std::abs (offline.getSample (c, i) - tap->captured.getSample (c, i)));
        // Two silent runs would match as well, so this makes sure that the clip was heard.
        EXPECT_GT (offline.getMagnitude (0, 0, (int) rate), 0.4f);
        EXPECT_LT (maxDifference, 1.0e-6f);
    }
}

// In the ramp file each frame has its own value, so an output sample tells which source frame was
// read. Neighbouring frames differ by about 2.3e-5, well above the tolerance of 1e-6, so being off
// by one frame is noticed.
TEST (WaveClip, ReverseAndLoopRangeReadTheExpectedSourceFrames)
{
    ClipTestEngine t;
    const auto ramp = t.file ("ramp.wav");
    constexpr int frames = 44100;
    ASSERT_TRUE (writeRampFile (ramp, rate, frames));
    // The + 1 keeps frame 0 above zero, so it can be told apart from silence.
    auto source = [] (int frame) { return (float) (frame + 1) / (float) frames; };

    struct Case
    {
        const char* name;
        bool reversed;
        juce::Range<double> loop;
        int numLoops;
        std::function<float (int)> expected; // output frame -> value, for frames below 1.5 s
    };
    // The range from 0.25 s to 0.5 s is frames 11025 to 22049. Output frame 11025 wraps to the
    // loop's first frame again, or to its last when reversed.
    const int loopStart = frames / 4, loopLength = frames / 4;
    const Case cases[] = {
        { "forward", false, {}, 0, [&] (int i) { return i < frames ? source (i) : 0.0f; } },
        { "reversed", true, {}, 0, [&] (int i) { return i < frames ? source (frames - 1 - i) : 0.0f; } },
        { "looped", false, { 0.25, 0.5 }, 0, [&] (int i) { return source (loopStart + i % loopLength); } },
        // A reversed loop plays the same region backwards.
        { "reversed loop", true, { 0.25, 0.5 }, 0, [&] (int i) { return source (loopStart + loopLength - 1 - i % loopLength); } },
        // Two loops make a 0.5 s clip, but a counted loop goes on without end.
        { "counted loops", false, { 0.25, 0.5 }, 2, [&] (int i) { return source (loopStart + i % loopLength); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto edit = t.newEdit();
        auto* clip = addClip (*edit, ramp, 1.5);
        ASSERT_NE (clip, nullptr);
        clip->setIsReversed (c.reversed);
        // An empty range stands for a case without a loop.
        if (! c.loop.isEmpty())
        {
            ASSERT_TRUE (clip->setLoopRange (c.loop));
        }
        if (c.numLoops > 0)
        {
            clip->setNumberOfLoops (c.numLoops);
            // Setting a loop count also resizes the clip: 2 loops of 0.25 s give 0.5 s, replacing
            // the 1.5 s from addClip.
            EXPECT_NEAR (clip->getPosition().length, c.numLoops * c.loop.getLength(), 1.0e-12);
        }

        const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (1.5));
        int wrong = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // wrong goes up for every bad frame, but only the first three are printed, so a
            // completely wrong render does not flood the output.
            if (std::abs (out.getSample (0, i) - c.expected (i)) > 1.0e-6f && wrong++ < 3)
            {
                ADD_FAILURE() << "frame " << i << ": " << out.getSample (0, i) << " instead of " << c.expected (i);
            }
        }
        EXPECT_EQ (wrong, 0);
    }
}

// If the file's rate were ignored, a 48000 Hz file would play at about 919 Hz instead of 1000 and
// last 1.09 s instead of 1. Pitch and length are therefore both checked, with and without
// stretching.
TEST (WaveClip, FilesAtOtherRatesAreResampledToTheRenderRate)
{
    ClipTestEngine t;
    for (const double fileRate : { 22050.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fileRate);
        const auto file = t.file ("sine" + juce::String ((int) fileRate) + ".wav");
        ASSERT_TRUE (writeSineFile (file, fileRate, 1000.0, 1.0, 2));

        for (const int mode : { WaveAudioClip::stretchNone, WaveAudioClip::stretchSoundTouchBetter })
        {
            SCOPED_TRACE (mode);
            auto edit = t.newEdit();
            // A clip of twice the file's length, so the sound stops where the file ends and its
            // duration can be measured.
            ASSERT_NE (addClip (*edit, file, 2.0, 1.0, mode), nullptr);
            const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (2.0));
            EXPECT_NEAR (estimateFrequency (out.getReadPointer (1), (int) (0.1 * rate), (int) (0.9 * rate), rate), 1000.0, 0.5);
            EXPECT_NEAR (lastSampleAbove (out, 0, 0.01f) / rate, 1.0, 0.005);
        }
    }
}

TEST (WaveClip, AMissingOrUnreadableFilePlaysSilenceWithOneLogLineAndKeepsItsReference)
{
    ClipTestEngine t;
    const auto missing = t.file ("gone.wav");
    const auto garbage = t.file ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is not audio at all"));

    // A file that does not exist and one that exists but holds no audio must behave alike.
    for (const auto& file : { missing, garbage })
    {
        SCOPED_TRACE (file.getFileName());
        auto edit = t.newEdit();
        auto* clip = addClip (*edit, file, 1.0);
        ASSERT_NE (clip, nullptr);
        EXPECT_EQ (clip->getSourceLength(), 0.0);

        // Rendering twice shows that the warning is not repeated for each render.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (0.5));
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
        }
        // Another rate asks again, and says nothing new.
        OfflineRenderer::renderToBuffer (*edit, renderOptions (0.5, 48000.0));

        EXPECT_EQ (countWarnLinesContaining (file.getFullPathName()), 1);
        // The path has to stay in the clip and in the saved state, so the clip can find its file
        // if it turns up later.
        EXPECT_EQ (clip->getSourceReference(), file.getFullPathName());
        EXPECT_TRUE (edit->getState().toXmlString().contains (file.getFullPathName()));
    }
}

TEST (WaveClip, AFileThatAppearsPlaysAfterTheManagerRechecksIt)
{
    ClipTestEngine t;
    const auto file = t.file ("late.wav");
    auto edit = t.newEdit();
    auto* clip = addClip (*edit, file, 1.0);
    ASSERT_NE (clip, nullptr);
    // This first render asks for the file while it is missing, so the later one has to get past
    // that earlier result.
    EXPECT_EQ (OfflineRenderer::renderToBuffer (*edit, renderOptions (0.5)).getMagnitude (0, 0, 22050), 0.0f);

    ASSERT_TRUE (writeSineFile (file, rate, 440.0, 1.0));
    // The clip itself is not touched: after the recheck it reports the new length and plays the
    // file.
    t.engine.getAudioFileManager().checkFileForChanges (file);
    EXPECT_NEAR (clip->getSourceLength(), 1.0, 1.0e-9);
    EXPECT_GT (OfflineRenderer::renderToBuffer (*edit, renderOptions (0.5)).getMagnitude (0, 0, 22050), 0.4f);
}

TEST (WaveClip, ClipsAndTheirSettingsSurviveSavingAndLoading)
{
    ClipTestEngine t;
    const auto file = t.file ("kept.wav");
    ASSERT_TRUE (writeSineFile (file, rate, 440.0, 1.0));

    auto edit = t.newEdit();
    auto* clip = addClip (*edit, file, 3.0, 0.8, WaveAudioClip::stretchSoundTouchBetter);
    ASSERT_NE (clip, nullptr);
    clip->setIsReversed (true);
    clip->setAutoTempo (false);
    ASSERT_TRUE (clip->setLoopRange ({ 0.1, 0.6 }));
    // 1000 loops of 0.5 s make the clip 500 s long, the length expected after loading.
    clip->setNumberOfLoops (1000);
    clip->setGainDb (-6.0f);
    // Refused values must leave the earlier ones in place; the reloaded clip is checked for speed
    // 0.8 and the loop from 0.1 to 0.6.
    EXPECT_FALSE (clip->setSpeedRatio (0.0));
    EXPECT_FALSE (clip->setLoopRange ({ -1.0, 0.5 }));
    const auto xml = toXml (*edit);

    auto reloaded = t.editFrom (xml);
    auto* track = reloaded->getAudioTracks().getFirst();
    // Stops the test here if the clip was lost, before the first clip is used.
    ASSERT_EQ (track->getClipList().size(), 1);
    auto* copy = track->getClipList().getFirstClip();
    EXPECT_EQ (copy->getName(), "Loop");
    EXPECT_EQ (copy->getAudioFile(), file);
    EXPECT_DOUBLE_EQ (copy->getSpeedRatio(), 0.8);
    EXPECT_EQ (copy->getEffectiveTimeStretchMode(), WaveAudioClip::stretchSoundTouchBetter);
    EXPECT_TRUE (copy->getIsReversed());
    EXPECT_FALSE (copy->usesProxy());
    EXPECT_NEAR (copy->getLoopRange().getStart(), 0.1, 1.0e-12);
    EXPECT_NEAR (copy->getLoopRange().getEnd(), 0.6, 1.0e-12);
    EXPECT_NEAR (copy->getPosition().length, 500.0, 1.0e-9);
    EXPECT_FLOAT_EQ (copy->getGainDb(), -6.0f);
    // Saving the loaded edit must give the same text again, which also covers properties that are
    // not checked one by one above.
    EXPECT_EQ (toXml (*reloaded), xml);
    EXPECT_EQ (track->getClipList().getClipsNamed ("Loop").size(), 1);
}

} // namespace waveClipSoundTest
