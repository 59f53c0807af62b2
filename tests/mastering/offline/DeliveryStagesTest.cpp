/*
 * Checks the building blocks of a delivery one at a time: sample-rate conversion, the stage
 * writer, the same-file check and the dither generator. The file tests share a fixture that makes
 * a scratch folder before each test and removes it afterwards, so fixed names such as source.wav
 * cannot clash between tests. Written files are judged by reading them back, with soxi for the
 * header fields and readWav for length and level. The dither test needs no files and works on the
 * raw draws.
 */
#include "mastering/offline/DeliveryStages.h"
#include "mastering/offline/DitherGenerator.h"
#include "mastering/offline/OfflineTestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace deliveryStagesTest
{

using namespace orvel::mastering;
using orvel::mastering::test::Channels;
using orvel::mastering::test::fadedSine;
using orvel::mastering::test::readWav;
using orvel::mastering::test::soxiField;
using orvel::mastering::test::writeWav;

namespace
{
struct DeliveryStageFiles : ::testing::Test
{
    // Supplies a unique path, which SetUp turns into a directory. It must outlive the test body,
    // and TearDown has to empty the directory itself because deleting a single path does not
    // remove a folder with files in it.
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
};

// Covers the half-open range [from, to), which must not be empty because the sum is divided by its
// length. Summing in double keeps rounding small over long ranges.
double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

// The converted stage has round(frames x target / source) frames and keeps a 1 kHz tone's level.
TEST_F (DeliveryStageFiles, ConversionLengthIsTheRoundedRatio)
{
    struct Case
    {
        double from, to;
        double seconds;
    };
    const Case cases[] = {
        { 48000.0, 44100.0, 1.00007 }, { 44100.0, 48000.0, 0.73331 }, { 44100.0, 96000.0, 0.5 },
        { 96000.0, 44100.0, 0.61 },    { 8000.0, 384000.0, 0.3 },     { 192000.0, 22050.0, 0.4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const auto source = folder.getChildFile ("source.wav");
        const auto target = folder.getChildFile ("target.wav");
        const auto audio = fadedSine (2, c.from, 1000.0, -6.0, c.seconds);
        ASSERT_TRUE (writeWav (source, audio, c.from, 32));
        ASSERT_EQ (convertSampleRate (source, target, nullptr, c.to), juce::String());

        double rate = 0.0;
        const auto converted = readWav (target, &rate);
        ASSERT_EQ (converted.size(), 2u);
        EXPECT_EQ (rate, c.to);
        // The expected length comes from the samples really generated, not from the seconds. For
        // example, 48003 frames from 48000 to 44100 Hz give 44102.76, so 44103 is right and plain
        // truncation would be one short.
        EXPECT_EQ ((std::int64_t) converted[0].size(), std::llround ((double) audio[0].size() * c.to / c.from));
        EXPECT_EQ (soxiField (target, "-e"), juce::String ("Floating Point PCM"));
        const size_t n = converted[0].size();
        // The middle half keeps the fades and the converter's edges out of the level. A -6 dB sine
        // has a peak of 0.501 and so an RMS of 0.354. Reading the second channel also shows that
        // it was converted.
        EXPECT_NEAR (rmsOf (converted[1], n / 4, 3 * n / 4), std::pow (10.0, -6.0 / 20.0) / std::sqrt (2.0), 1.0e-3);
    }
}

// Each failure comes back as its own message. The cancel flag is already set before the first
// call, a null flag means the call cannot be cancelled, and a missing target folder is reported
// rather than created.
TEST_F (DeliveryStageFiles, ConversionFailures)
{
    const auto source = folder.getChildFile ("source.wav");
    ASSERT_TRUE (writeWav (source, fadedSine (1, 48000.0, 1000.0, -6.0, 0.5), 48000.0, 32));
    std::atomic<bool> cancel { true };
    EXPECT_EQ (convertSampleRate (source, folder.getChildFile ("t.wav"), &cancel, 44100.0), juce::String ("Cancelled."));
    EXPECT_EQ (convertSampleRate (folder.getChildFile ("none.wav"), folder.getChildFile ("t.wav"), nullptr, 44100.0),
               juce::String ("The audio file could not be decoded."));
    EXPECT_EQ (convertSampleRate (source, folder.getChildFile ("no/such/folder/t.wav"), nullptr, 44100.0),
               juce::String ("Could not create the sample-rate conversion stage."));
}

TEST_F (DeliveryStageFiles, StageWriterFormatsAndTruncation)
{
    struct Case
    {
        int code;
        const char* bits;
        const char* encoding;
    };
    const Case cases[] = { { 0, "16", "Signed Integer PCM" }, { 1, "24", "Signed Integer PCM" }, { 2, "32", "Floating Point PCM" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto file = folder.getChildFile ("stage.wav");
        // A longer file already there must not leave its tail behind the new data.
        ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old bytes ", 20000)));
        {
            // The inner scope destroys the writer before soxi looks at the file, so that the data
            // is flushed and the header holds the final length.
            auto writer = createStageWriter (file, 2, c.code, 32000.0);
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> block (2, 100);
            block.clear();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (block, 0, 100));
        }
        EXPECT_EQ (soxiField (file, "-b"), juce::String (c.bits));
        EXPECT_EQ (soxiField (file, "-e"), juce::String (c.encoding));
        EXPECT_EQ (soxiField (file, "-r"), juce::String ("32000"));
        EXPECT_EQ (soxiField (file, "-s"), juce::String ("100"));
        // The old text is 200000 bytes, while 100 stereo frames take at most 800 bytes plus
        // headers, so a size below 2000 proves that the old tail is gone.
        EXPECT_LT (file.getSize(), 2000);
    }
    EXPECT_EQ (createStageWriter (folder.getChildFile ("x.wav"), 2, 3, 48000.0), nullptr);
    EXPECT_EQ (createStageWriter (folder.getChildFile ("missing/x.wav"), 2, 0, 48000.0), nullptr);
}

TEST_F (DeliveryStageFiles, SameFileOnDiskSeesThroughLinks)
{
    const auto take = folder.getChildFile ("take.wav");
    ASSERT_TRUE (take.replaceWithText ("take"));
    const auto other = folder.getChildFile ("other.wav");
    // Has the same contents as the take, so a comparison by contents would wrongly call the two
    // files the same.
    ASSERT_TRUE (other.replaceWithText ("take"));
    const auto hard = folder.getChildFile ("hard.wav");
    ASSERT_EQ (::link (take.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const auto symbolic = folder.getChildFile ("symbolic.wav");
    ASSERT_TRUE (take.createSymbolicLink (symbolic, true));
    const auto linkedFolder = folder.getChildFile ("linked");
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, true));

    struct Case
    {
        juce::File output;
        bool same;
    };
    // The folder "sub" does not exist, so that path has to be matched without walking through it.
    // The last output does not exist either and must simply count as different.
    const Case cases[] = {
        { take, true },
        { hard, true },
        { symbolic, true },
        { linkedFolder.getChildFile ("take.wav"), true },
        { folder.getChildFile ("sub/../take.wav"), true },
        { other, false },
        { folder.getChildFile ("new.wav"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output.getFullPathName());
        EXPECT_EQ (isSameFileOnDisk (c.output, take), c.same);
    }
}

// Two draws per sample give triangular dither strictly inside one LSB either way, the same for
// every generator started from the delivery seed.
TEST (DeliveryDither, TriangularWithinOneStep)
{
    DitherGenerator a, b;
    double sum = 0.0, squares = 0.0;
    constexpr int draws = 200000;
    for (int i = 0; i < draws; ++i)
    {
        const float t = a.nextTriangular (1.0f);
        ASSERT_GT (t, -1.0f);
        ASSERT_LT (t, 1.0f);
        ASSERT_EQ (t, b.nextTriangular (1.0f));
        sum += t;
        squares += (double) t * t;
    }
    // The mean of 200000 draws has a standard error near 0.001 and the mean square one near
    // 0.0005, so both tolerances are about ten times the expected scatter.
    EXPECT_NEAR (sum / draws, 0.0, 0.01);
    EXPECT_NEAR (squares / draws, 1.0 / 6.0, 0.005); // triangular on (-1, 1)
}

} // namespace deliveryStagesTest
