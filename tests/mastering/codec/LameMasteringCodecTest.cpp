/*
 * Runs the MP3 codec on real files in a temporary folder and checks the audio, the MP3 bytes, the
 * error text and the files left behind. A test writes a source WAV, passes its take with two
 * output paths to encode, and reads success from an empty string. The decoded WAV is then compared
 * with the generated samples, and in one test the MP3 is also walked frame by frame and decoded
 * again with ffmpeg. The refusal and cancel tests compare the output folder's file names instead.
 * The cancel test works through the decode lock it shares with the codec.
 */
#include "mastering/codec/LameMasteringCodec.h"
#include "mastering/TakeFileTestSupport.h"
#include "mastering/codec/CodecTestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <thread>

namespace lameMasteringCodecTest
{

using namespace orvel::mastering;
using namespace orvel::mastering::test;
using orvel::test::fileNamesIn;

namespace
{
struct CodecFiles : ::testing::Test
{
    // Supplies a unique path; SetUp turns that path into a directory.
    juce::TemporaryFile folderName;
    juce::File folder;
    // SetUp leaves this folder uncreated, so encode has to make it unless a test case did so
    // first.
    juce::File outFolder;
    std::shared_ptr<MasteringCodec> codec = orvel::createLameMasteringCodec();

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
        outFolder = folder.getChildFile ("out");
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Sets just the file of the take; its other fields keep their defaults. The write is checked
    // with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    MasteringTake sourceTake (const juce::String& name, const Channels& audio, double rate, int bits = 24)
    {
        MasteringTake take;
        take.file = folder.getChildFile (name);
        EXPECT_TRUE (writeWav (take.file, audio, rate, bits));
        return take;
    }

    juce::File encodedFile() const { return outFolder.getChildFile ("master.mp3"); }
    juce::File decodedFile() const { return outFolder.getChildFile ("master-decoded.wav"); }
};

/** The normalised cross-correlation of a against b shifted by lag (b[i + lag] against a[i]). */
double correlationAt (const std::vector<float>& a, const std::vector<float>& b, int lag)
{
    // The energies are summed over the overlapping samples alone, so the result stays within -1 to
    // 1 at any lag and does not depend on the level of either signal. A peak at a positive lag
    // means b is late by that many samples.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    // Starting at -lag keeps the index into b from going negative: lag -3 starts by pairing a[3]
    // with b[0].
    for (int i = std::max (0, -lag); i < (int) a.size() && i + lag < (int) b.size(); ++i)
    {
        const double x = a[(size_t) i], y = b[(size_t) (i + lag)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // Silence or an empty overlap gives 0 instead of a division by zero.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

// Check valid before using the rest: a rejected header may have version, layer and kbps filled in,
// while length stays 0.
struct Mp3FrameHeader
{
    bool valid = false;
    int version = 0;   // 3: MPEG-1
    int layer = 0;     // 1: Layer III
    int kbps = 0;
    int length = 0;    // bytes, header included
};

Mp3FrameHeader parseMp3Header (const juce::MemoryBlock& bytes, size_t offset)
{
    Mp3FrameHeader header;
    if (offset + 4 > bytes.getSize())
        return header;
    const auto* b = static_cast<const unsigned char*> (bytes.getData()) + offset;
    // A frame starts with eleven set bits: the whole first byte and the top three bits of the
    // second.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return header;
    header.version = (b[1] >> 3) & 3;
    header.layer = (b[1] >> 1) & 3;
    // These tables hold for MPEG-1 Layer III alone, so the values looked up mean nothing until
    // version and layer have been checked below. A 0 marks an index this parser rejects.
    static constexpr int mpeg1Layer3Kbps[16] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static constexpr int mpeg1Rates[4] = { 44100, 48000, 32000, 0 };
    header.kbps = mpeg1Layer3Kbps[(b[2] >> 4) & 15];
    const int rate = mpeg1Rates[(b[2] >> 2) & 3];
    if (header.version != 3 || header.layer != 1 || header.kbps == 0 || rate == 0)
        return header;
    // A frame holds 1152 samples, or 144 bytes per bit of each sample period, and the integer
    // division drops the fraction. At 192 kbit/s and 44100 Hz, 27648000 / 44100 gives 626 bytes,
    // or 627 with the padding bit set.
    header.length = 144000 * header.kbps / rate + ((b[2] >> 1) & 1);
    header.valid = true;
    return header;
}
} // namespace

TEST_F (CodecFiles, StereoSourceDecodesCompleteAlignedAndAgreesWithASecondDecoder)
{
    // Not a multiple of 1152, so the exact length check below fails if the codec's padding is left
    // in the decoded file.
    constexpr int frames = 100000;
    const auto audio = lowPassedNoise (2, 44100.0, frames, 11);
    const auto source = sourceTake ("source.wav", audio, 44100.0);

    ASSERT_EQ (codec->encode (source, encodedFile(), decodedFile(), 192, nullptr), "");

    double rate = 0.0;
    const auto decoded = readWav (decodedFile(), &rate);
    ASSERT_EQ (decoded.size(), 2u);
    EXPECT_EQ (rate, 44100.0);
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ (decoded[c].size(), (size_t) frames) << "channel " << c;
        // The search covers more than one 1152-sample frame either way, so a delay of a whole
        // frame would show up as a non-zero lag. Starting best below -1 lets the first lag replace
        // it.
        int bestLag = 0;
        double best = -2.0;
        for (int lag = -1500; lag <= 1500; ++lag)
            if (const double r = correlationAt (audio[c], decoded[c], lag); r > best)
                best = r, bestLag = lag;
        EXPECT_EQ (bestLag, 0) << "channel " << c;
        EXPECT_GT (best, 0.9) << "channel " << c;
    }

    // Frame 0 is LAME's Info frame; every other frame is MPEG-1 Layer III at 192 kbit/s, and
    // the frames fill the file exactly (no ID3 tag).
    const auto mp3 = bytesOf (encodedFile());
    const auto first = parseMp3Header (mp3, 0);
    ASSERT_TRUE (first.valid);
    const auto* raw = static_cast<const char*> (mp3.getData());
    const std::string infoTag = "Info";
    // std::search returns the end of its range when nothing matches, so this passes only if the
    // tag lies inside the first frame.
    EXPECT_NE (std::search (raw, raw + first.length, infoTag.begin(), infoTag.end()), raw + first.length);
    size_t offset = (size_t) first.length;
    int audioFrames = 0;
    while (offset < mp3.getSize())
    {
        const auto header = parseMp3Header (mp3, offset);
        // Must stop the test here: an invalid header has length 0, and the loop would never
        // advance.
        ASSERT_TRUE (header.valid) << "at byte " << offset;
        EXPECT_EQ (header.kbps, 192) << "at byte " << offset;
        offset += (size_t) header.length;
        ++audioFrames;
    }
    // The last step can jump past the end, so this catches a final frame that was cut short.
    EXPECT_EQ (offset, mp3.getSize());
    EXPECT_GE (audioFrames, frames / 1152);

    // Placed after the checks that need no ffmpeg, so those run on every machine.
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed: the second decoder's comparison was not run.";
    const auto ffmpegWav = folder.getChildFile ("ffmpeg.wav");
    ASSERT_TRUE (decodeWithFfmpeg (encodedFile(), ffmpegWav));
    const auto second = readWav (ffmpegWav);
    ASSERT_EQ (second.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        // Equal lengths also keep the sample loop below within both buffers.
        ASSERT_EQ (second[c].size(), (size_t) frames) << "channel " << c;
        float largest = 0.0f;
        for (size_t i = 0; i < second[c].size(); ++i)
            largest = std::max (largest, std::abs (second[c][i] - decoded[c][i]));
        EXPECT_LE (largest, 1.0e-4f) << "channel " << c;
    }
}

TEST_F (CodecFiles, AcceptedSourcesDecodeWithTheirRateAndChannelsAndKeepOvershoots)
{
    struct Case
    {
        const char* name;
        Channels audio;
        double rate;
        int bitrate;
        // Selects the peak check: true demands a peak above full scale, false just rules out near
        // silence and sets no upper limit.
        bool overshoots;
    };
    const Case cases[] = {
        { "32 kHz stereo", lowPassedNoise (2, 32000.0, 20000, 3), 32000.0, 128, false },
        { "mono", lowPassedNoise (1, 44100.0, 30000, 5), 44100.0, 256, false },
        { "hot square", squareWave (2, 48000.0, 1000.0, 0.98f, 24000), 48000.0, 320, true },
    };
    // The output folder is not emptied between cases, so encode must also succeed when the
    // previous case's outputs are still there.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = sourceTake ("source.wav", c.audio, c.rate, 32);
        ASSERT_EQ (codec->encode (source, encodedFile(), decodedFile(), c.bitrate, nullptr), "");

        double rate = 0.0;
        const auto decoded = readWav (decodedFile(), &rate);
        EXPECT_EQ (rate, c.rate);
        ASSERT_EQ (decoded.size(), c.audio.size());
        EXPECT_EQ (decoded[0].size(), c.audio[0].size());
        float peak = 0.0f;
        for (const auto& channel : decoded)
            for (float s : channel)
                peak = std::max (peak, std::abs (s));
        if (c.overshoots)
        {
            // The source peaks at 0.98, so a decoded peak above 1 shows that the overshoot was
            // neither clipped nor scaled away.
            EXPECT_GT (peak, 1.0f);
        }
        else
        {
            EXPECT_GT (peak, 0.05f);
        }
    }
}

TEST_F (CodecFiles, RefusalsLeaveNoFilesAndTheSourceUntouched)
{
    const auto good = lowPassedNoise (2, 44100.0, 5000, 7);
    struct Case
    {
        const char* name;
        // Functions, not values, so that a case creates its files when its turn comes, after the
        // previous case was cleaned up. The output paths take the source as an argument because
        // some are derived from it.
        std::function<MasteringTake()> source;
        std::function<juce::File (const MasteringTake&)> encoded;
        std::function<juce::File (const MasteringTake&)> decoded;
        int bitrate;
        const char* error;
    };
    auto usual = [this] (const MasteringTake&) { return encodedFile(); };
    auto usualDecoded = [this] (const MasteringTake&) { return decodedFile(); };
    const Case cases[] = {
        { "96 kHz source", [&] { return sourceTake ("s.wav", lowPassedNoise (2, 96000.0, 5000, 1), 96000.0); }, usual,
          usualDecoded, 192, "MP3 delivery requires 32, 44.1, or 48 kHz." },
        { "bitrate 160, missing source", [&] { return MasteringTake { {}, {}, folder.getChildFile ("missing.wav") }; },
          usual, usualDecoded, 160, "Choose an MP3 bitrate of 128, 192, 256, or 320 kbps." },
        { "encoded output is the source", [&] { return sourceTake ("s.wav", good, 44100.0); },
          [] (const MasteringTake& t) { return t.file; }, usualDecoded, 192, "Codec outputs must use separate files." },
        { "outputs are the same file", [&] { return sourceTake ("s.wav", good, 44100.0); }, usual, usual, 192,
          "Codec outputs must use separate files." },
        { "decoded output links to the source",
          [&] {
              auto take = sourceTake ("s.wav", good, 44100.0);
              outFolder.createDirectory();
              // The two paths differ as text, so the refusal depends on following the link.
              take.file.createSymbolicLink (decodedFile(), true);
              return take;
          },
          usual, usualDecoded, 192, "Codec outputs must use separate files." },
        { "outputs name one new file through a linked folder",
          [&] {
              outFolder.createDirectory();
              // Neither path exists as a file yet, so the clash shows only once the folder link is
              // resolved.
              outFolder.createSymbolicLink (folder.getChildFile ("linked"), true);
              return sourceTake ("s.wav", good, 44100.0);
          },
          usual, [this] (const MasteringTake&) { return folder.getChildFile ("linked").getChildFile ("master.mp3"); }, 192,
          "Codec outputs must use separate files." },
        { "output folder cannot be made", [&] { return sourceTake ("s.wav", good, 44100.0); },
          [] (const MasteringTake& t) { return t.file.getChildFile ("master.mp3"); }, usualDecoded, 192,
          "Could not create the codec output directory." },
        { "non-finite sample",
          [&] {
              auto audio = good;
              audio[1][4321] = std::numeric_limits<float>::infinity();
              return sourceTake ("s.wav", audio, 44100.0, 32);
          },
          usual, usualDecoded, 192, "The codec source contains non-finite samples." },
        { "not a WAV",
          [&] {
              MasteringTake take;
              take.file = folder.getChildFile ("s.wav");
              take.file.replaceWithText ("no audio here");
              return take;
          },
          usual, usualDecoded, 192, "Could not read the PCM codec source." },
        { "three channels", [&] { return sourceTake ("s.wav", lowPassedNoise (3, 44100.0, 5000, 2), 44100.0); }, usual,
          usualDecoded, 192, "Could not read the PCM codec source." },
        { "truncated data",
          [&] {
              auto take = sourceTake ("s.wav", good, 44100.0);
              auto bytes = bytesOf (take.file);
              // 5000 stereo frames of 24-bit audio take 30000 bytes. Cutting 6000 drops the last
              // 1000 frames while the header still announces all of them, so opening works and
              // reading fails.
              take.file.replaceWithData (bytes.getData(), bytes.getSize() - 6000);
              return take;
          },
          usual, usualDecoded, 192, "Reading codec PCM failed." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = c.source();
        const auto before = bytesOf (source.file);
        // Taken after c.source(), which may itself put a link in the output folder; encode must
        // leave such a link in place.
        const auto keptLinks = fileNamesIn (outFolder);

        EXPECT_EQ (codec->encode (source, c.encoded (source), c.decoded (source), c.bitrate, nullptr), c.error);

        EXPECT_EQ (fileNamesIn (outFolder), keptLinks);
        EXPECT_TRUE (bytesOf (source.file) == before);
        outFolder.deleteRecursively();
        source.file.deleteFile();
    }
}

TEST_F (CodecFiles, CancelWhileAnotherDecodeHoldsTheLockEndsPromptlyWithoutFiles)
{
    const auto source = sourceTake ("source.wav", lowPassedNoise (2, 48000.0, 8000, 9), 48000.0);
    std::atomic<bool> cancel { false };
    auto& lock = codecDecodeLock();
    // Held from before the encode starts, so its decode step cannot get past the lock.
    std::unique_lock<std::mutex> held (lock.mutex);

    auto result = std::async (std::launch::async,
                              [&] { return codec->encode (source, encodedFile(), decodedFile(), 320, &cancel); });
    const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // Waits until the encode is queued at the lock, so that the cancel arrives during that wait
    // and not earlier.
    while (lock.waiting.load() == 0 && std::chrono::steady_clock::now() < waitEnd)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_GT (lock.waiting.load(), 0) << "the encode never reached the decode lock";

    const auto cancelledAt = std::chrono::steady_clock::now();
    cancel = true;
    const bool ended = result.wait_for (std::chrono::milliseconds (50)) == std::future_status::ready;
    const auto elapsed = std::chrono::steady_clock::now() - cancelledAt;
    // Released after the outcome was recorded, so the encode cannot count as ended by simply
    // getting the lock. It comes before result.get(), which would otherwise hang if the cancel had
    // been ignored.
    held.unlock();
    EXPECT_TRUE (ended) << "took "
                        << std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count() << " ms";
    EXPECT_EQ (result.get(), "Cancelled.");
    EXPECT_TRUE (fileNamesIn (outFolder).isEmpty()) << fileNamesIn (outFolder).joinIntoString (", ");
    // A cancelled waiter must also take itself off the count.
    EXPECT_EQ (lock.waiting.load(), 0);
}

} // namespace lameMasteringCodecTest
