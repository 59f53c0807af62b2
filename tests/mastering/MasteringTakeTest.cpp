/*
 * Checks how a take is described, saved and opened. A take goes into a ValueTree and back, also by
 * way of XML text, and reading refuses values outside the accepted limits. The other path starts
 * at an audio file: openTakeReader yields a reader, checkTakeReader judges it, and probeTakeFile
 * either fills a take or leaves it empty and returns an error text. The tests write real files to
 * show that the treatment of a shortened file depends on its source, and that pipes, folders and
 * devices are turned away.
 */
#include "mastering/TakeFileTestSupport.h"
#include "TestSupport.h"
#include "mastering/MasteringTake.h"

#include <gtest/gtest.h>

#include <limits>

namespace masteringTakeTest
{

using namespace orvel::mastering;
using orvel::test::TempFolder;

namespace
{
// Gives each saved field a value of its own, which serves two ends: a round trip that loses a
// field is noticed, and a failed probe has visible contents to wipe. The tests do not create the
// file, as the round trip needs only its path.
MasteringTake sampleTake()
{
    MasteringTake take;
    take.id = "0123456789abcdef0123456789abcdef";
    take.name = "Evening run";
    take.file = juce::File ("/tmp/orvel-takes/evening.wav");
    take.sampleRate = 48000.0;
    take.channels = 2;
    take.frames = 5'000'000'000LL; // beyond 32 bits
    return take;
}

// Takes juce::var so that a case can store the wrong kind of value, such as text for the rate. The
// id has just two characters, and the accepted cases show that reading does not insist on the 32
// digits newTakeId produces.
juce::ValueTree nodeWith (const juce::var& rate, const juce::var& channels, const juce::var& frames,
                          const juce::var& file = "/tmp/a.wav")
{
    juce::ValueTree node ("MASTERING_TAKE");
    node.setProperty ("id", "ab", nullptr);
    node.setProperty ("name", "A", nullptr);
    node.setProperty ("file", file, nullptr);
    node.setProperty ("sampleRate", rate, nullptr);
    node.setProperty ("channels", channels, nullptr);
    node.setProperty ("frames", frames, nullptr);
    return node;
}
} // namespace

TEST (MasteringTake, SavedFormRoundTripsEveryFieldAlsoThroughXmlText)
{
    const auto take = sampleTake();
    const auto node = takeToValueTree (take);
    EXPECT_EQ (node.getType().toString(), "MASTERING_TAKE");
    // These keys are the saved form itself; after a rename, takes saved under the old key would no
    // longer supply that value.
    for (const char* key : { "id", "name", "file", "sampleRate", "channels", "frames" })
        EXPECT_TRUE (node.hasProperty (key)) << key;

    EXPECT_EQ (takeFromValueTree (node), take);
    // XML attributes hold only text, so the rate and the 64-bit frame count come back as strings
    // and must be parsed without loss.
    const auto reparsed = juce::ValueTree::fromXml (node.toXmlString());
    EXPECT_EQ (takeFromValueTree (reparsed), take) << "numbers stored as text read back";
}

TEST (MasteringTake, NewIdsAre32LowercaseHexDigitsAndDiffer)
{
    // 32 hex digits hold 128 bits, so two equal random ids would point to a broken generator and
    // not to chance.
    const auto a = newTakeId(), b = newTakeId();
    EXPECT_EQ (a.length(), 32);
    EXPECT_TRUE (a.containsOnly ("0123456789abcdef"));
    EXPECT_NE (a, b);
}

TEST (MasteringTake, ReadingRefusesOutOfRangeAndForeignNodes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both ends of the rate range, 8000 and 384000, are accepted, and the cases 0.1 outside them
    // pin that down. One bad value empties the whole take; nothing is clamped. NaN needs care
    // because "too low" and "too high" are both false for it. Text without a number reads as 0 in
    // JUCE, which lies below the range.
    struct Case
    {
        const char* what;
        juce::ValueTree node;
        bool expectEmpty;
    } cases[] = {
        { "lowest rate", nodeWith (8000.0, 1, 10), false },
        { "highest rate", nodeWith (384000.0, 2, 10), false },
        { "rate just below", nodeWith (7999.9, 2, 10), true },
        { "rate just above", nodeWith (384000.1, 2, 10), true },
        { "rate not a number", nodeWith (nan, 2, 10), true },
        { "rate as words", nodeWith ("fast", 2, 10), true },
        { "three channels", nodeWith (48000.0, 3, 10), true },
        { "no channels", nodeWith (48000.0, 0, 10), true },
        { "negative frames", nodeWith (48000.0, 2, -1), true },
        { "missing keys", juce::ValueTree ("MASTERING_TAKE"), true },
        { "another type", juce::ValueTree ("TAKE"), true },
    };
    for (const auto& c : cases)
    {
        const auto take = takeFromValueTree (c.node);
        // Refusal shows as a default take, not as an error, so that is what the result is compared
        // with.
        EXPECT_EQ (take == MasteringTake {}, c.expectEmpty) << c.what;
    }
}

TEST (MasteringTake, ZeroFramesReadsBackButIsNotUsable)
{
    // Zero is the lowest frame count that reading accepts, while -1 empties the take. A take that
    // reads back can therefore still lack audio, which is what isUsable reports.
    const auto take = takeFromValueTree (nodeWith (384000.0, 2, 0));
    EXPECT_EQ (take.sampleRate, 384000.0);
    EXPECT_EQ (take.channels, 2);
    EXPECT_EQ (take.frames, 0);
    EXPECT_FALSE (take.isUsable());
}

TEST (MasteringTake, OnlyAbsolutePathsBecomeTheFile)
{
    // On POSIX systems JUCE treats a path as absolute if it starts with / or ~, so the
    // drive-letter path is dropped like a relative one. A relative path would change its meaning
    // with the working directory.
    struct Case
    {
        const char* text;
        bool kept;
    } cases[] = { { "/data/x.wav", true }, { "~/x.wav", true }, { "x.wav", false }, { "../x.wav", false },
                  { "C:\\x.wav", false }, { "", false } };
    for (const auto& c : cases)
    {
        const auto take = takeFromValueTree (nodeWith (44100.0, 2, 100, c.text));
        EXPECT_EQ (take.file != juce::File(), c.kept) << c.text;
        EXPECT_EQ (take.name, "A") << "the rest of the take is kept";
        EXPECT_EQ (take.frames, 100);
    }
}

TEST (MasteringTake, ProbingChecksInOrderAndFillsAFreshTake)
{
    TempFolder folder;
    ASSERT_TRUE (orvel::test::writeTestWav (folder / "stereo take.wav", 48000.0, 2, 1000));
    // This file is wrong twice, with three channels and a rate of 1000. The message about channels
    // is expected, so that check has to come before the one for the rate.
    ASSERT_TRUE (orvel::test::writeTestWav (folder / "three.wav", 1000.0, 3, 100));
    ASSERT_TRUE (orvel::test::writeTestWav (folder / "empty.wav", 44100.0, 1, 0));
    ASSERT_TRUE (orvel::test::writeTestWav (folder / "slow.wav", 4000.0, 1, 100));
    ASSERT_TRUE ((folder / "text.wav").replaceWithText ("not audio at all"));

    struct Case
    {
        const char* file;
        const char* error;
    } cases[] = {
        { "three.wav", "Mastering currently supports mono and stereo audio." },
        { "empty.wav", "The audio file is empty." },
        { "slow.wav", "Unsupported sample rate." },
        { "text.wav", "The audio file could not be decoded." },
        { "missing.wav", "The audio file could not be decoded." },
    };
    for (const auto& c : cases)
    {
        // Begins with a filled take, so a failed probe that returned without clearing it would be
        // caught.
        MasteringTake take = sampleTake();
        EXPECT_EQ (probeTakeFile (folder / c.file, take), c.error) << c.file;
        EXPECT_EQ (take, MasteringTake {}) << c.file;
    }

    MasteringTake take;
    // An empty text means success. The name is the file name without its extension, and the id is
    // newly made.
    EXPECT_EQ (probeTakeFile (folder / "stereo take.wav", take), "");
    EXPECT_EQ (take.name, "stereo take");
    EXPECT_EQ (take.file, folder / "stereo take.wav");
    EXPECT_EQ (take.sampleRate, 48000.0);
    EXPECT_EQ (take.channels, 2);
    EXPECT_EQ (take.frames, 1000);
    EXPECT_EQ (take.id.length(), 32);
}

// A file cut short (an interrupted copy, a full disk) still declares its whole length; the
// framework would read the missing tail as silence. A take from outside is read at the length
// that is there; a file the session wrote is refused (its writing failed). Neither reads a tail
// of silence past the audio actually present.
TEST (MasteringTake, FilesHoldingLessThanTheirHeaderDeclaresAreReadAtTheirLengthOrRefusedWhenWritten)
{
    TempFolder folder;
    const juce::String truncatedText = "The audio file is truncated: it holds less audio than its header declares.";

    // The frames left follow from the frame size in bytes. A 24-bit stereo frame takes 2 * 3 = 6,
    // so cutting 600 bytes removes 100 of the 1000 frames and leaves 900. A 16-bit mono frame
    // takes 2, so losing one byte spoils the last frame and 999 whole ones remain.
    struct Case
    {
        const char* name;
        bool aiff;
        int bits;
        int channels;
        juce::int64 cutBytes;
        juce::int64 framesPresent; // -1: intact
    } cases[] = {
        { "wav 24-bit stereo, 100 frames cut", false, 24, 2, 600, 900 },
        { "wav 16-bit mono, half a frame cut", false, 16, 1, 1, 999 },
        { "wav 32-bit float stereo, 1 frame cut", false, 32, 2, 8, 999 },
        { "aiff 24-bit stereo, 10 frames cut", true, 24, 2, 60, 990 },
        { "wav intact", false, 24, 2, 0, -1 },
        { "aiff intact", true, 16, 1, 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The case name doubles as the file name, so each case needs a distinct one.
        const auto file = folder / (juce::String (c.name).replaceCharacters (" ,", "__") + (c.aiff ? ".aiff" : ".wav"));
        {
            // The writer lives only in this block. Its destructor completes the header and closes
            // the file, which has to happen before the end is cut off.
            std::unique_ptr<juce::AudioFormat> format;
            if (c.aiff)
                format = std::make_unique<juce::AiffAudioFormat>();
            else
                format = std::make_unique<juce::WavAudioFormat>();
            auto stream = file.createOutputStream();
            ASSERT_NE (stream, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), 48000.0, (unsigned int) c.channels, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            // The writer owns the stream once it has been created, so the pointer is given up only
            // after the check above; releasing it earlier would leak the stream if creation
            // failed.
            stream.release();
            juce::AudioBuffer<float> audio (c.channels, 1000);
            // The ramp runs from 0.25 to 0.7495 and never touches zero, so real audio cannot be
            // mistaken for silence and a sample's value tells its position.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 1000; ++i)
                    audio.setSample (ch, i, 0.25f + 0.0005f * (float) i);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 1000));
        }
        ASSERT_TRUE (orvel::test::cutFileEnd (file, c.cutBytes));

        const bool intact = c.framesPresent < 0;
        const int present = intact ? 1000 : (int) c.framesPresent;

        // Even a shortened file opens here; the refusal comes from the check and the probe that
        // follow.
        const auto written = openTakeReader (file, TakeSource::written);
        ASSERT_NE (written, nullptr);
        MasteringTake take = sampleTake();
        EXPECT_EQ (checkTakeReader (written.get(), TakeSource::written), intact ? juce::String() : truncatedText);
        EXPECT_EQ (probeTakeFile (file, take, TakeSource::written), intact ? juce::String() : truncatedText);
        EXPECT_EQ (take == MasteringTake {}, ! intact);

        // Without a source argument the file counts as one from outside, so the length is what is
        // really there and the same shortened file passes.
        const auto reader = openTakeReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, present);
        EXPECT_EQ (checkTakeReader (reader.get()), juce::String());
        EXPECT_EQ (probeTakeFile (file, take), juce::String());
        EXPECT_EQ (take.frames, present);

        juce::AudioBuffer<float> buffer (c.channels, 1000);
        buffer.clear();
        ASSERT_TRUE (reader->read (&buffer, 0, present, 0, true, true));
        // The last frame present must hold real audio: with 900 frames, frame 899 is 0.25 + 0.4495
        // = 0.6995. The tolerance also covers 16-bit rounding.
        EXPECT_NEAR (buffer.getSample (0, present - 1), 0.25f + 0.0005f * (float) (present - 1), 1.0e-3f);
        // Past the audio that is there: silence, never the padding the framework would invent.
        juce::AudioBuffer<float> past (c.channels, 4);
        // Filled with ones so that zeros afterwards prove the read wrote silence and did not just
        // leave the buffer alone.
        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (past.getWritePointer (ch), 1.0f, 4);
        ASSERT_TRUE (reader->read (&past, 0, 4, present, true, true));
        EXPECT_EQ (past.getMagnitude (0, 4), 0.0f);
    }
}

TEST (MasteringTake, PipesDevicesAndFoldersAreNeverOpened)
{
    TempFolder folder;
    ASSERT_TRUE (orvel::test::makeFifo (folder / "pipe.wav"));
    ASSERT_TRUE ((folder / "dir.wav").createDirectory());
    // The link points at the pipe, so a check that looked only at the name or the extension would
    // let it through.
    ASSERT_TRUE ((folder / "pipe.wav").createSymbolicLink (folder / "link.wav", true));

    // Opening the pipe for reading would block until a writer appears: these must return.
    for (const auto& file : { folder / "pipe.wav", folder / "link.wav", folder / "dir.wav", juce::File ("/dev/zero") })
    {
        EXPECT_FALSE (isRegularFile (file)) << file.getFullPathName();
        EXPECT_EQ (openTakeReader (file), nullptr) << file.getFullPathName();
        MasteringTake take;
        EXPECT_EQ (probeTakeFile (file, take), "The audio file could not be decoded.");
    }
}

} // namespace masteringTakeTest
