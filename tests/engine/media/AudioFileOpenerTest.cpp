// Outside audio is opened by its own signature, read at the length the file really holds, and
// plays nothing that is not a number or beyond +12 dBFS; what cannot be played is refused with its
// reason. MP3 goes through libmpg123.

#include "TestSupport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "engine/EngineTestSupport.h"
#include "mastering/TakeFileTestSupport.h"
#include "support/DamagedAudio.h"

#include "engine/media/AudioFileFormats.h"
#include "engine/media/AudioFileOpener.h"
#include "engine/media/Mpg123AudioFormat.h"

#include <gtest/gtest.h>

#include <random>

namespace audioFileOpenerTest
{
using namespace orvel::engine;
using orvel::test::TempFolder;

namespace
{
constexpr double rate = 44100.0;

/** A second of a 440 Hz sine at level 0.5 in stereo, in the format its extension names. */
juce::File writeTone (const juce::File& file, int bits = 16)
{
    const auto sine = orvel::test::sineBuffer (2, 44100, rate);
    // The MP3 writer takes no bit depth, so the 32 in the MP3 cases below does not affect the
    // file.
    const bool written = file.hasFileExtension (".mp3") ? orvel::test::writeMp3File (file, sine, 44100)
                                                        : orvel::test::writeAudioFile (file, sine, rate, bits);
    EXPECT_TRUE (written) << file.getFileName();
    return file;
}

// Reads the whole file into one buffer. The length is narrowed to int, so this suits only short
// files; a failed read is recorded but the buffer is still returned.
juce::AudioBuffer<float> readAll (CheckedAudioReader& reader)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
    return audio;
}
} // namespace

TEST (AudioFileOpener, EveryFormatReadsAWholeFileAtItsLength)
{
    TempFolder folder;
    // The last field is what the reader must report, not what was asked of the writer: Ogg Vorbis
    // and MP3 decode to floating point, while 24-bit WAV, AIFF and FLAC stay integer.
    struct Case
    {
        const char* name;
        int bits;
        bool floatingPoint;
    } cases[] = { { "tone.wav", 16, false }, { "tone24.wav", 24, false }, { "tonef.wav", 32, true },
                  { "tone.aiff", 24, false }, { "tone.flac", 24, false }, { "tone.ogg", 32, true },
                  { "tone.mp3", 32, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto opening = openAudioFile (writeTone (folder / c.name, c.bits));
        ASSERT_EQ (opening.problem, AudioFileOpening::Problem::none);
        auto& reader = *opening.reader;
        EXPECT_EQ (reader.lengthInSamples, 44100) << "the MP3's encoder delay and padding are taken off";
        EXPECT_FALSE (reader.isCutShort());
        EXPECT_EQ (reader.numChannels, 2u);
        EXPECT_EQ (reader.sampleRate, rate);
        EXPECT_EQ (reader.usesFloatingPointData, c.floatingPoint);
        const auto audio = readAll (reader);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2) = 0.3536. The window of frames
        // 10000 to 29999 stays clear of both ends, and the tolerance leaves room for the lossy
        // formats.
        EXPECT_NEAR (audio.getRMSLevel (0, 10000, 20000), 0.3536, 0.02);
        EXPECT_NEAR (audio.getRMSLevel (1, 10000, 20000), 0.3536, 0.02);
        EXPECT_EQ (reader.getRepairedSamples(), 0u);
    }
}

// An interrupted copy: the header declares a second, the file holds less. The reader's length is
// what is there, its last frames are the file's own audio, and nothing past them is read.
TEST (AudioFileOpener, AFileCutShortReadsAtTheLengthThatIsThere)
{
    TempFolder folder;
    // A case is cut in one of three ways: by bytesCut when that is above 0, down to 100 bytes when
    // keep is 0, otherwise to the fraction keep. A 16-bit stereo frame takes 4 bytes, so cutting 2
    // leaves the last one incomplete and 44099 whole ones; for 32-bit float, 8 bytes are exactly
    // one frame. Half of the 176400 audio bytes in the 16-bit WAV holds 22050 frames, less a few
    // for the header. The compressed formats get wide ranges because they lose whole coded frames.
    struct Case
    {
        const char* name;
        int bits;
        double keep;     // fraction of the bytes kept
        juce::int64 bytesCut;
        int minFrames, maxFrames;
    } cases[] = {
        { "half.wav", 16, 0.5, 0, 22000, 22060 },
        { "half-frame.wav", 16, 1.0, 2, 44099, 44099 },
        { "float-frame.wav", 32, 1.0, 8, 44099, 44099 },
        { "half.aiff", 24, 0.5, 0, 22000, 22060 },
        { "half.flac", 16, 0.5, 0, 8192, 40960 },
        { "header.flac", 16, 0.0, 0, 0, 0 },
        { "half.mp3", 32, 0.5, 0, 19000, 23000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeTone (folder / c.name, c.bits);
        // bytesCut is looked at first, since the cases that use it have keep at 1.0 and would
        // otherwise not be cut at all.
        if (c.bytesCut > 0)
            ASSERT_TRUE (orvel::test::cutFileEnd (file, c.bytesCut));
        else if (c.keep == 0.0)
            ASSERT_TRUE (orvel::test::keepFirstBytes (file, 100));
        else
            ASSERT_TRUE (orvel::test::keepFirstPart (file, c.keep));

        const auto opening = openAudioFile (file);
        ASSERT_EQ (opening.problem, AudioFileOpening::Problem::none);
        auto& reader = *opening.reader;
        EXPECT_TRUE (reader.isCutShort());
        EXPECT_EQ (reader.getDeclaredLength(), 44100);
        EXPECT_GE (reader.lengthInSamples, c.minFrames);
        EXPECT_LE (reader.lengthInSamples, c.maxFrames);
        // header.flac keeps its header but no audio, so there is no tail to measure, and the read
        // below would start at frame -50.
        if (reader.lengthInSamples == 0)
            continue;

        const auto audio = readAll (reader);
        const int n = audio.getNumSamples();
        // The RMS is taken over the first half of the last 2000 frames: with n = 22044 that is
        // frames 20044 to 21043.
        const int tail = std::min (n, 2000);
        // The lossy decoders fade the last frame; the tail before it is the tone.
        EXPECT_NEAR (audio.getRMSLevel (0, n - tail, tail / 2), 0.3536, 0.03);

        // Filled with 1.0 first, so that silence past the end must have been written by the reader
        // and is not just what the buffer held before.
        juce::AudioBuffer<float> beyond (2, 100);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (beyond.getWritePointer (ch), 1.0f, 100);
        // The read straddles the end: buffer frames 0 to 49 are the file's last 50, and 50 to 99
        // lie past it.
        EXPECT_TRUE (reader.read (&beyond, 0, 100, reader.lengthInSamples - 50, true, true));
        EXPECT_EQ (beyond.getMagnitude (50, 50), 0.0f) << "past the audio is silence";
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (beyond.getWritePointer (ch), 1.0f, 100);
        // This read covers buffer frames 10 to 89 only, so frames 9 and 90 on either side must
        // keep their 1.0.
        EXPECT_TRUE (reader.read (&beyond, 10, 80, reader.lengthInSamples + 7, true, true));
        EXPECT_EQ (beyond.getMagnitude (10, 80), 0.0f) << "a read wholly past the audio is silence";
        EXPECT_EQ (beyond.getSample (0, 9), 1.0f) << "and writes nothing outside its range";
        EXPECT_EQ (beyond.getSample (1, 90), 1.0f);
    }
}

TEST (AudioFileOpener, SamplesThatAreNotNumbersOrBeyondTwelveDecibelsAreRepairedAndCounted)
{
    TempFolder folder;
    const auto damaged = folder / "damaged.wav";
    ASSERT_TRUE (orvel::test::writeBytes (damaged, orvel::test::wavBytes (2, 44100, true, 1000, orvel::test::damagedSample)));
    // A tone whose every hundredth frame is not a number.
    const auto sine = orvel::test::sineAt (rate);
    const auto speckled = folder / "speckled.wav";
    ASSERT_TRUE (orvel::test::writeBytes (speckled, orvel::test::wavBytes (2, 44100, true, 1000, [&] (int i, int ch)
    { return i % 100 == 7 ? std::numeric_limits<float>::quiet_NaN() : sine (i, ch); })));

    auto opening = openAudioFile (damaged);
    ASSERT_EQ (opening.problem, AudioFileOpening::Problem::none);
    auto audio = readAll (*opening.reader);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
        {
            // The damage repeats every four frames: the first two read as 0, the third and fourth
            // as the positive and negative limit.
            const float expected[] = { 0.0f, 0.0f, CheckedAudioReader::maxSampleLevel, -CheckedAudioReader::maxSampleLevel };
            EXPECT_EQ (audio.getSample (ch, i), expected[i % 4]) << "channel " << ch << ", frame " << i;
        }
    EXPECT_EQ (orvel::test::peakOf (audio), CheckedAudioReader::maxSampleLevel);
    // Samples are counted per channel and frames once: 1000 frames in 2 channels give 2000
    // repaired samples but 1000 damaged frames. The counts are read after a single pass over the
    // file.
    EXPECT_EQ (opening.reader->getRepairedSamples(), 2000u);
    EXPECT_EQ (opening.reader->getDamagedFrames(), 1000u);

    opening = openAudioFile (speckled);
    ASSERT_EQ (opening.problem, AudioFileOpening::Problem::none);
    // The damaged frames are 7, 107 and so on up to 907: 10 frames, and 20 samples over both
    // channels.
    const auto scan = scanAudio (*opening.reader);
    EXPECT_EQ (scan.frames, 1000);
    EXPECT_EQ (scan.repairedSamples, 20u);
    EXPECT_EQ (scan.damagedFrames, 10u);
    audio = readAll (*opening.reader);
    EXPECT_EQ (audio.getSample (0, 7), 0.0f);
    // Frame 8 directly follows a damaged one. It is compared exactly, because 32-bit float samples
    // come back unchanged unless they needed repair.
    EXPECT_EQ (audio.getSample (1, 8), sine (8, 1)) << "the rest is the file's own audio";
}

TEST (AudioFileOpener, WhatCannotBePlayedIsRefusedWithItsReason)
{
    TempFolder folder;
    using Problem = AudioFileOpening::Problem;
    juce::MemoryBlock noise (4096);
    std::mt19937 random (7);
    // With the top bit cleared no byte can be 0xff, which an MPEG frame has to start with, so the
    // noise cannot pass for MP3 by chance. The fixed seed keeps the bytes the same on every run.
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<std::uint8_t*> (noise.getData())[i] = (std::uint8_t) (random() & 0x7f); // no frame sync
    const auto tone = writeTone (folder / "tone.wav");
    const auto mp3 = writeTone (folder / "tone.mp3");
    // Opening a pipe for reading normally waits until something writes to it. Nothing does here,
    // so an opener that did not turn it away first would hang the test.
    ASSERT_TRUE (orvel::test::makeFifo (folder / "pipe.wav"));
    ASSERT_TRUE ((folder / "folder.wav").createDirectory());

    // Cases with bytes are written to disk inside the loop; those without use what was prepared
    // beforehand, or nothing at all for missing.wav. channels is what the opening reports even
    // when it refuses: 65 and 1 where the header could be read, 0 where it got no further. The two
    // marker files sit on either side of a limit, 4096 being accepted and 4097 refused.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        Problem problem;
        int channels;
    } cases[] = {
        { "noise.wav", noise, Problem::notAudio, 0 },
        { "noise.mp3", noise, Problem::notAudio, 0 },
        { "wave-named.mp3", {}, Problem::notAudio, 0 },
        { "mpeg-named.wav", {}, Problem::notAudio, 0 },
        { "no-channels.wav", orvel::test::wavBytes (0, 44100, false, 100, orvel::test::sineAt (rate)), Problem::undecodable, 0 },
        { "many.wav", orvel::test::wavBytes (65, 44100, false, 10, orvel::test::sineAt (rate)), Problem::tooManyChannels, 65 },
        { "one-hertz.wav", orvel::test::wavBytes (1, 1, false, 10, orvel::test::sineAt (rate)), Problem::unusableRate, 1 },
        { "markers.aiff", orvel::test::aiffBytesWithMarkers (4096, 100), Problem::none, 1 },
        { "too-many-markers.aiff", orvel::test::aiffBytesWithMarkers (4097, 100), Problem::undecodable, 0 },
        { "pipe.wav", {}, Problem::cannotOpen, 0 },
        { "folder.wav", {}, Problem::cannotOpen, 0 },
        { "missing.wav", {}, Problem::cannotOpen, 0 },
    };
    // Both copies are sound audio under the wrong extension. They are refused because name and
    // signature disagree, a check the fuzzing input switches off through extensionMustMatch.
    ASSERT_TRUE (tone.copyFileTo (folder / "wave-named.mp3"));
    ASSERT_TRUE (mp3.copyFileTo (folder / "mpeg-named.wav"));
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (! c.bytes.isEmpty())
        {
            ASSERT_TRUE (orvel::test::writeBytes (folder / c.name, c.bytes));
        }
        const auto opening = openAudioFile (folder / c.name);
        EXPECT_EQ (opening.problem, c.problem);
        EXPECT_EQ (opening.reader == nullptr, c.problem != Problem::none);
        EXPECT_EQ (opening.channels, c.channels);
    }
    // A device file can be opened and gives bytes without end, so it has to be refused for its
    // kind and not for its content.
    EXPECT_EQ (openAudioFile (juce::File ("/dev/zero")).problem, Problem::cannotOpen);
}

// The framework's MP3 reader is never what reads outside audio: the engine's formats and every
// opening read MP3 through libmpg123, whose damaged frames give bounded, finite audio.
TEST (AudioFileOpener, Mp3IsReadThroughMpg123AlsoWhenDamaged)
{
    TempFolder folder;
    juce::AudioFormatManager formats;
    registerAudioFileFormats (formats);
    EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (formats.findFormatForFileExtension (".mp3")), nullptr);
    // Finding the right format by extension is not enough: the framework's reader must not be
    // registered at all, or it could still be tried on a file.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        EXPECT_EQ (dynamic_cast<juce::MP3AudioFormat*> (formats.getKnownFormat (i)), nullptr);
    // The engine fills a format manager of its own, so it is checked separately from the one set
    // up above.
    orvel::engine::test::TestEngine engine;
    EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (engine.engine.getAudioFormatManager().findFormatForFileExtension (".mp3")), nullptr);

    // Its middle frames overwritten with noise.
    const auto file = writeTone (folder / "damaged.mp3");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    std::mt19937 random (11);
    // Only the middle third is overwritten, so the header and the first frames stay intact and the
    // file still opens.
    for (size_t i = bytes.getSize() / 3; i < bytes.getSize() * 2 / 3; ++i)
        static_cast<std::uint8_t*> (bytes.getData())[i] = (std::uint8_t) random();
    ASSERT_TRUE (orvel::test::writeBytes (file, bytes));

    const auto opening = openAudioFile (file);
    ASSERT_EQ (opening.problem, AudioFileOpening::Problem::none);
    const auto audio = readAll (*opening.reader);
    EXPECT_LE (orvel::test::peakOf (audio), CheckedAudioReader::maxSampleLevel);
    // Frames 2000 to 9999 lie well inside the first third, which holds roughly 14700 of the 44100
    // frames.
    EXPECT_NEAR (audio.getRMSLevel (0, 2000, 8000), 0.3536, 0.03) << "the frames before the damage play";
}

TEST (AudioFileOpener, AnMp3ReadFromTheMiddleGivesWhatAReadFromTheStartGivesThere)
{
    TempFolder folder;
    const auto file = folder / "ramp.mp3";
    // The frequency rises steadily, from 200 Hz to about 1964 Hz at the end, so no two places
    // sound alike. With a steady sine, a seek that was off by a whole period would go unnoticed.
    juce::AudioBuffer<float> chirp (1, 44100);
    for (int i = 0; i < 44100; ++i)
        chirp.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (200.0 + i * 0.02) * i / rate));
    ASSERT_TRUE (orvel::test::writeMp3File (file, chirp, 44100));

    const auto sequential = openAudioFile (file);
    ASSERT_EQ (sequential.problem, AudioFileOpening::Problem::none);
    const auto whole = readAll (*sequential.reader);
    // A second reader is used so that the first jump starts from a freshly opened file and not
    // from one already decoded to its end.
    const auto jumping = openAudioFile (file);
    // The order makes the reader jump forward, back and forward again. MP3 frames depend on the
    // ones before them, so a decoder that starts cold at the target would differ in its first
    // frames.
    for (const int at : { 30000, 1234, 20000 })
    {
        SCOPED_TRACE (at);
        juce::AudioBuffer<float> part (1, 2000);
        ASSERT_TRUE (jumping.reader->read (&part, 0, 2000, at, true, true));
        float largest = 0.0f;
        for (int i = 0; i < 2000; ++i)
            largest = std::max (largest, std::abs (part.getSample (0, i) - whole.getSample (0, at + i)));
        EXPECT_LT (largest, 1.0e-4f);
    }
}

} // namespace audioFileOpenerTest
