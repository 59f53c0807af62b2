/*
 * Measures small WAV files made on the spot and checks the meter readings, curve points, markers,
 * error sentence and returned take. The fixture gives each test its own folder: a test writes
 * audio there, wraps the path with takeOf and hands it to measureTake. Without a third argument
 * the file counts as one from outside, whose damaged samples and cut end are tolerated;
 * TakeSource::written turns both into errors. Tests that expect a measurement check the error
 * before they look at the readings.
 */
#include "mastering/offline/TakeAnalysis.h"
#include "mastering/TakeFileTestSupport.h"
#include "mastering/offline/OfflineTestFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace takeAnalysisTest
{

using namespace orvel::mastering;
using orvel::mastering::test::Channels;
using orvel::mastering::test::fadedSine;
using orvel::mastering::test::writeWav;

namespace
{
// SetUp makes a directory at the unused path that TemporaryFile picked. TearDown has to remove it
// recursively, because the tests leave their files in it and a directory that still holds files
// cannot be deleted alone.
struct TakeAnalysisFiles : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Fills in nothing but the file, so a name, frame count or channel count found in the result
    // was put there by measureTake.
    MasteringTake takeOf (const juce::File& file) const
    {
        MasteringTake take;
        take.file = file;
        return take;
    }
};
} // namespace

// EBU Tech 3341 cases 15 to 18: -6 dBFS sines whose peaks fall between samples, as 24-bit files.
// The 16x reconstruction reads the sine's own peak.
TEST_F (TakeAnalysisFiles, TruePeakOfSinesBetweenSamples)
{
    struct Case
    {
        const char* name;
        double frequency;
        double phaseDegrees;
    };
    // fadedSine is a cosine, so at fs/4 and 45 degrees the samples between the fades lie at 0.707
    // of the peak, about -9 dBFS, and a plain sample peak would read 3 dB too low. At fs/8 and
    // 67.5 degrees the highest samples reach 0.924, still 0.7 dB short.
    const Case cases[] = {
        { "fs/4 at 0 degrees", 12000.0, 0.0 },
        { "fs/4 at 45 degrees", 12000.0, 45.0 },
        { "fs/6 at 60 degrees", 8000.0, 60.0 },
        { "fs/8 at 67.5 degrees", 6000.0, 67.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("case.wav");
        ASSERT_TRUE (writeWav (file, fadedSine (2, 48000.0, c.frequency, -6.0, 1.0, c.phaseDegrees), 48000.0, 24));
        const auto result = measureTake (takeOf (file), nullptr);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_LE (result.meter.truePeakDb, -6.0 + 0.2);
        EXPECT_GE (result.meter.truePeakDb, -6.0 - 0.4);
        EXPECT_NEAR (result.meter.truePeakDb, -6.0, 0.05);
    }
}

TEST_F (TakeAnalysisFiles, SilenceReadsTheFloorWithTwoCurvePointsAndNoMarkers)
{
    const auto file = folder.getChildFile ("silence.wav");
    ASSERT_TRUE (writeWav (file, Channels (2, std::vector<float> (44100, 0.0f)), 44100.0, 24));
    const auto result = measureTake (takeOf (file), nullptr);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.meter.integratedLufs, -100.0f);
    EXPECT_EQ (result.meter.truePeakDb, -100.0f);
    EXPECT_TRUE (result.markers.empty());
    // The last block starts at 10 * 4096 = 40960 frames, or 0.929 s, so points half a second apart
    // find no block for a third one. The assertion also guards the indexing below.
    ASSERT_EQ (result.points.size(), 2u);
    EXPECT_EQ (result.points[0].seconds, 0.0);
    // The first block starting at or after 0.5 s: block 6 of 4096 frames.
    EXPECT_DOUBLE_EQ (result.points[1].seconds, 6.0 * 4096.0 / 44100.0);
    EXPECT_NEAR (result.points[1].seconds, 0.557, 0.001);
    EXPECT_EQ (result.take.frames, 44100);
    EXPECT_EQ (result.take.sampleRate, 44100.0);
    EXPECT_EQ (result.take.channels, 2);
    EXPECT_TRUE (result.note.contains ("independent 16x reconstruction"));
}

// A single full-scale sample and a pair of equal peaks: the marker names the block start of the
// (earliest) loudest block, and the reconstruction never reads below the sample itself.
TEST_F (TakeAnalysisFiles, HighestSamplePeakMarker)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> impulses;
        double expectedSeconds;
        float expectedDb;
    };
    // Each expected time is the start of the block, not the sample's own: frame 2 * 4096 + 100 is
    // at 0.1728 s, but the marker says 0.1707 s. The equal peaks have opposite signs, so the sign
    // must not count and a later peak must be strictly louder to take the marker. A 0.5 sample is
    // 20 * log10 (0.5) = -6.0206 dB.
    const Case cases[] = {
        { "one full-scale sample in block 2", { { 2 * 4096 + 100, 1.0f } }, 2 * 4096 / 48000.0, 0.0f },
        { "equal peaks in blocks 1 and 3", { { 4096 + 7, -0.5f }, { 3 * 4096 + 9, 0.5f } }, 4096 / 48000.0, -6.0206f },
        { "a louder later peak wins", { { 4096 + 7, 0.25f }, { 3 * 4096 + 9, 0.5f } }, 3 * 4096 / 48000.0, -6.0206f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Channels audio (1, std::vector<float> (5 * 4096, 0.0f));
        for (const auto& [frame, value] : c.impulses)
            audio[0][(size_t) frame] = value;
        const auto file = folder.getChildFile ("impulse.wav");
        ASSERT_TRUE (writeWav (file, audio, 48000.0, 32));
        const auto result = measureTake (takeOf (file), nullptr);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        ASSERT_FALSE (result.markers.empty());
        EXPECT_EQ (result.markers[0].label, juce::String ("Highest sample peak"));
        EXPECT_DOUBLE_EQ (result.markers[0].seconds, c.expectedSeconds);
        EXPECT_NEAR (result.markers[0].value, c.expectedDb, 1.0e-3);
        EXPECT_GE (result.meter.truePeakDb, c.expectedDb - 1.0e-3f);
    }
}

TEST_F (TakeAnalysisFiles, LoudPassageMarkerFollowsTheSampleMarker)
{
    Channels audio = fadedSine (2, 48000.0, 1000.0, -40.0, 3.0);
    const auto loud = fadedSine (2, 48000.0, 1000.0, -10.0, 1.0);
    // Both parts fade to zero at their ends, so the join at 3.0 s makes no click. A 400 ms stretch
    // across the join holds some of the quiet sine, which leaves the loudest one inside the last
    // second.
    for (size_t c = 0; c < audio.size(); ++c)
        audio[c].insert (audio[c].end(), loud[c].begin(), loud[c].end());
    const auto file = folder.getChildFile ("loud.wav");
    ASSERT_TRUE (writeWav (file, audio, 48000.0, 24));
    const auto result = measureTake (takeOf (file), nullptr);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    ASSERT_EQ (result.markers.size(), 2u);
    EXPECT_EQ (result.markers[1].label, juce::String ("Loudest 400 ms passage"));
    EXPECT_GE (result.markers[1].seconds, 3.0);
    EXPECT_FLOAT_EQ (result.markers[1].value, result.meter.maxMomentaryLufs);
}

TEST_F (TakeAnalysisFiles, NonFiniteSampleIsMeasuredToTheEndThenFails)
{
    auto audio = fadedSine (2, 48000.0, 1000.0, -12.0, 2.0);
    // Needs the 32-bit float file below, as integer samples cannot hold a NaN. Frame 1000 lies
    // past the 960-frame fade, and at 48 frames a cycle the sine stands there at half its level,
    // so the hole spares the crests.
    audio[1][1000] = std::numeric_limits<float>::quiet_NaN();
    const auto file = folder.getChildFile ("nan.wav");
    ASSERT_TRUE (writeWav (file, audio, 48000.0, 32));
    const auto result = measureTake (takeOf (file), nullptr, TakeSource::written);
    EXPECT_EQ (result.error, juce::String ("The decoded file contains non-finite audio samples."));
    // Two full seconds show that measuring went on after the bad sample at 0.021 s: the error
    // comes along with the readings, not in place of them.
    EXPECT_NEAR (result.meter.measuredSeconds, 2.0, 0.01);
    // The NaN counts as 0: a one-sample dent whose reconstruction may overshoot the sine a little.
    EXPECT_GE (result.meter.truePeakDb, -12.01f);
    EXPECT_LE (result.meter.truePeakDb, -11.0f);
    EXPECT_EQ (result.markers.size(), 2u);
}

TEST_F (TakeAnalysisFiles, CancelReturnsTheFilledTake)
{
    const auto file = folder.getChildFile ("My Take.wav");
    ASSERT_TRUE (writeWav (file, fadedSine (2, 44100.0, 440.0, -12.0, 1.0), 44100.0, 24));
    // Set before the call, so the run stops before its first curve point, yet the frames and
    // channels of the file are already filled in. The name comes from the file name without its
    // extension, as the request gives none.
    std::atomic<bool> cancel { true };
    MasteringTake request = takeOf (file);
    request.id = "0123456789abcdef0123456789abcdef";
    const auto result = measureTake (request, &cancel);
    EXPECT_EQ (result.error, juce::String ("Cancelled."));
    EXPECT_EQ (result.take.id, request.id);
    EXPECT_EQ (result.take.name, juce::String ("My Take"));
    EXPECT_EQ (result.take.file, file);
    EXPECT_EQ (result.take.frames, 44100);
    EXPECT_EQ (result.take.channels, 2);
    EXPECT_TRUE (result.points.empty());
}

TEST_F (TakeAnalysisFiles, UnreadableTakesFailWithTheReaderSentence)
{
    // Opening a FIFO that nobody writes to normally blocks, so this case also needs measureTake to
    // return without waiting.
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_TRUE (orvel::test::makeFifo (fifo));
    const auto text = folder.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    for (const auto& file : { folder.getChildFile ("missing.wav"), fifo, text })
    {
        SCOPED_TRACE (file.getFileName());
        const auto result = measureTake (takeOf (file), nullptr);
        EXPECT_EQ (result.error, juce::String ("The audio file could not be decoded."));
        // A default take, without even the requested file, unlike the cancelled run above.
        EXPECT_EQ (result.take, MasteringTake());
    }
}

TEST_F (TakeAnalysisFiles, TruncatedTakeFailsInsteadOfMeasuringASilentTail)
{
    const auto file = folder.getChildFile ("cut.wav");
    ASSERT_TRUE (writeWav (file, fadedSine (2, 48000.0, 440.0, -12.0, 1.0), 48000.0, 24));
    // Two channels of 3 bytes make 6 bytes a frame, so this removes 4800 frames, or 0.1 s, while
    // the header still declares 48000.
    ASSERT_TRUE (orvel::test::cutFileEnd (file, 6 * 4800));
    const auto result = measureTake (takeOf (file), nullptr, TakeSource::written);
    EXPECT_EQ (result.error, juce::String ("The audio file is truncated: it holds less audio than its header declares."));
    EXPECT_EQ (result.take, MasteringTake());
    EXPECT_TRUE (result.points.empty());
}

// A take from outside is measured from what it holds: its damaged samples as silence, a file cut
// short at the length that is there. The session's own files stay strict (the tests above).
TEST_F (TakeAnalysisFiles, ATakeFromOutsideIsMeasuredFromWhatItHolds)
{
    auto audio = fadedSine (2, 48000.0, 1000.0, -12.0, 2.0);
    audio[1][1000] = std::numeric_limits<float>::quiet_NaN();
    audio[0][2000] = 1.0e20f;
    const auto damaged = folder.getChildFile ("damaged.wav");
    ASSERT_TRUE (writeWav (damaged, audio, 48000.0, 32));
    auto result = measureTake (takeOf (damaged), nullptr);
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_NEAR (result.meter.measuredSeconds, 2.0, 0.01);
    // The NaN has been replaced by the time the meter counts non-finite samples.
    EXPECT_EQ (result.meter.nonFiniteSamples, 0u);
    // The 1e20 reads as +12 dBFS, the loudest an outside file may be.
    EXPECT_NEAR (result.meter.truePeakDb, 12.04f, 1.0f);

    const auto cut = folder.getChildFile ("cut.wav");
    ASSERT_TRUE (writeWav (cut, fadedSine (2, 48000.0, 440.0, -12.0, 1.0), 48000.0, 24));
    ASSERT_TRUE (orvel::test::cutFileEnd (cut, 6 * 4800));
    result = measureTake (takeOf (cut), nullptr);
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.take.frames, 48000 - 4800);
    EXPECT_NEAR (result.meter.measuredSeconds, 0.9, 0.01);
    // The sine stops mid-swing where the file was cut: its reconstruction overshoots a little there.
    EXPECT_GE (result.meter.truePeakDb, -12.01f);
    // The cut takes the fade-out with it and comes after 0.9 * 440 = 396 whole cycles, at a crest
    // of the cosine, so the audio ends abruptly near its full level.
    EXPECT_LE (result.meter.truePeakDb, -10.0f);
}

} // namespace takeAnalysisTest
