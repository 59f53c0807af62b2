/*
 * Drives CaptureService as an audio callback would, pushing blocks from the test thread while the
 * service writes them to a take file. A test starts a capture with optionsFor, pushes through
 * BlockSource, ends it, and polls with waitForEnd, since the file is completed some time after the
 * last push. It then checks the state, the error text, the take and the files left in a temporary
 * folder. The samples follow a formula, so a file can be checked without keeping what was pushed.
 */
#include "support/RealtimeGuard.h"
#include "mastering/TakeFileTestSupport.h"
#include "TestSupport.h"
#include "mastering/CaptureService.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace captureServiceTest
{

using namespace orvel::mastering;
using orvel::test::TempFolder;

namespace
{
/** Blocks whose sample i of channel c is a running count, so the file can be checked exactly. */
struct BlockSource
{
    explicit BlockSource (int channels, int blockSize = 256) : buffer (channels, blockSize) {}

    // A negative frame count pushes the whole buffer, 0 pushes an empty block, and a count above
    // the buffer size enlarges the buffer first. The count in next moves on even if the service
    // refuses the block, so the values match file positions only while every block is taken.
    CaptureState push (CaptureService& service, double rate, int frames = -1)
    {
        const int n = frames < 0 ? buffer.getNumSamples() : frames;
        if (n > buffer.getNumSamples())
            buffer.setSize (buffer.getNumChannels(), n);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, valueAt (next + i, c));
        next += n;
        return service.pushBlock (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), n, rate);
    }

    static float valueAt (std::int64_t frame, int channel)
    {
        // Channel 0 climbs from 0 to 0.4995 and starts again every 1000 frames; channel 1 is the
        // same lowered by 0.25. Frame 500 gives 0.25 and 0.0, so swapped channels show up. A gap
        // of exactly 1000 frames would not change the values, and is caught by the frame count
        // instead.
        return (float) (frame % 1000) / 2000.0f - (float) channel * 0.25f;
    }

    juce::AudioBuffer<float> buffer;
    std::int64_t next = 0;
};

// Returns true for a failed capture as well as a finished one, so callers check the state
// afterwards. False means that neither came within the time limit.
bool waitForEnd (const CaptureService& service, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (service.getState() != captureFinished && service.getState() != captureFailed)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// Leaves the ring size and the frame limit at their defaults; the tests that need others set them
// on the returned options.
CaptureService::StartOptions optionsFor (const juce::File& file, double rate = 48000.0, int channels = 2)
{
    CaptureService::StartOptions o;
    o.file = file;
    o.name = "Take";
    o.sampleRate = rate;
    o.channels = channels;
    return o;
}
} // namespace

TEST (CaptureService, PushedFramesAreTheFramesInTheCommittedFile)
{
    // The cases come to 51200 stereo frames, 37000 mono frames, and a single block of 17 frames
    // for a very short take.
    struct Case
    {
        int channels;
        int blocks;
        int blockSize;
    } cases[] = { { 2, 200, 256 }, { 1, 37, 1000 }, { 2, 1, 17 } };

    for (const auto& c : cases)
    {
        TempFolder folder;
        // The Takes folder does not exist yet, so starting the capture must cope with a missing
        // parent folder.
        const auto target = folder.get().getChildFile ("Takes/take.wav");
        CaptureService service;
        ASSERT_EQ (service.start (optionsFor (target, 48000.0, c.channels)), "");
        EXPECT_EQ (service.getState(), captureCapturing);

        BlockSource source (c.channels, c.blockSize);
        for (int b = 0; b < c.blocks; ++b)
        {
            EXPECT_EQ (source.push (service, 48000.0), captureCapturing);
            // The blocks arrive much faster than real time, as 51200 frames are over a second of
            // audio at 48 kHz. A pause after every tenth block keeps the ring from filling up.
            if (b % 10 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1)); // let the writer run
        }
        // Asks for the end and does not wait for it. The take may be read only after the state has
        // become finished.
        service.finish();
        ASSERT_TRUE (waitForEnd (service));
        ASSERT_EQ (service.getState(), captureFinished) << service.getError();

        const auto take = service.getCapturedTake();
        const std::int64_t pushed = (std::int64_t) c.blocks * c.blockSize;
        EXPECT_EQ (service.getFramesPushed(), pushed);
        EXPECT_EQ (take.frames, pushed);
        EXPECT_EQ (take.file, target);
        EXPECT_EQ (take.channels, c.channels);
        EXPECT_EQ (take.sampleRate, 48000.0);
        EXPECT_EQ (take.name, "Take");
        EXPECT_EQ (take.id.length(), 32);
        EXPECT_EQ (service.getError(), "");

        // Reads the length back from the file itself, independently of what the service reports.
        MasteringTake probed;
        ASSERT_EQ (probeTakeFile (target, probed), "");
        EXPECT_EQ (probed.frames, pushed);
        auto reader = openTakeReader (target);
        juce::AudioBuffer<float> read (c.channels, (int) pushed);
        ASSERT_TRUE (reader->read (&read, 0, (int) pushed, 0, true, true));
        int mismatches = 0;
        // Mismatches are counted and reported once, as an assertion per sample could print tens of
        // thousands of lines.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < (int) pushed; ++i)
                mismatches += read.getSample (ch, i) != BlockSource::valueAt (i, ch);
        EXPECT_EQ (mismatches, 0) << "the file holds the pushed samples exactly (32-bit float)";
        // The take must be the one file in its folder, so a temporary file left behind would fail
        // here.
        EXPECT_EQ (orvel::test::fileNamesIn (target.getParentDirectory()), juce::StringArray { "take.wav" });
    }
}

TEST (CaptureService, FailuresGiveTheirTextAndLeaveNoFile)
{
    struct Case
    {
        const char* what;
        // Goes into the start options unchanged. Rows that do not depend on the ring size use 0.
        int fifoFrames;
        // Does whatever should make the capture fail. The format and overflow rows never call
        // finish, because the bad block itself must end the capture; the two rows without audio
        // need it.
        std::function<void (CaptureService&, BlockSource&)> run;
        const char* error;
    } cases[] = {
        { "another rate", 0, [] (CaptureService& s, BlockSource& b) { b.push (s, 48000.0); b.push (s, 44100.0); },
          "The audio format changed during capture; the incomplete take was discarded." },
        { "rate not finite", 0,
          [] (CaptureService& s, BlockSource& b) { b.push (s, std::numeric_limits<double>::quiet_NaN()); },
          "The audio format changed during capture; the incomplete take was discarded." },
        { "another channel count", 0,
          [] (CaptureService& s, BlockSource& b)
          {
              // The source always pushes all its channels, so the mono block is handed to the
              // service directly, from the first channel of the same buffer.
              b.push (s, 48000.0);
              s.pushBlock (b.buffer.getArrayOfReadPointers(), 1, 64, 48000.0);
          },
          "The audio format changed during capture; the incomplete take was discarded." },
        { "block larger than the ring", 1000,
          [] (CaptureService& s, BlockSource& b) { b.push (s, 48000.0, 500); b.push (s, 48000.0, 1001); },
          "Capture buffer overflowed; the incomplete take was discarded." },
        { "no audio", 0, [] (CaptureService& s, BlockSource&) { s.finish(); }, "No audio was captured." },
        { "only empty blocks", 0, [] (CaptureService& s, BlockSource& b) { b.push (s, 48000.0, 0); s.finish(); },
          "No audio was captured." },
    };

    // Each row gets its own folder and service, so no file or state carries over to the next.
    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto target = folder.get().getChildFile ("take.wav");
        CaptureService service;
        auto options = optionsFor (target);
        options.fifoFrames = c.fifoFrames;
        ASSERT_EQ (service.start (options), "") << c.what;
        BlockSource source (2);
        c.run (service, source);
        // Checked before any waiting: capturing must be over as soon as the failing call returns,
        // though the final state may follow later.
        EXPECT_NE (service.getState(), captureCapturing) << c.what << ": the capture ends by itself";
        ASSERT_TRUE (waitForEnd (service)) << c.what;
        EXPECT_EQ (service.getState(), captureFailed) << c.what;
        EXPECT_EQ (service.getError(), c.error) << c.what;
        // After a failure the take must equal an empty one, so no details of the discarded
        // recording can be read.
        EXPECT_EQ (service.getCapturedTake(), MasteringTake {}) << c.what;
        EXPECT_TRUE (orvel::test::fileNamesIn (folder.get()).isEmpty()) << c.what << ": no take and no temporary file";
    }
}

TEST (CaptureService, ARateOfZeroIsAcceptedAndTheFrameLimitEndsTheCapture)
{
    TempFolder folder;
    const auto target = folder.get().getChildFile ("take.wav");
    CaptureService service;
    auto options = optionsFor (target);
    // Three blocks of 300 make 900 frames, still under the limit. The fourth brings 300 more, of
    // which 100 are kept, so the take ends at exactly 1000.
    options.frameLimit = 1000;
    ASSERT_EQ (service.start (options), "");

    BlockSource source (2, 300);
    // A rate of 0 is accepted both as the first block and between blocks of 48000, so it does not
    // count as a change of format.
    EXPECT_EQ (source.push (service, 0.0), captureCapturing);
    EXPECT_EQ (source.push (service, 48000.0), captureCapturing);
    EXPECT_EQ (source.push (service, 0.0), captureCapturing);
    EXPECT_EQ (service.getState(), captureCapturing);
    EXPECT_EQ (source.push (service, 48000.0), captureCapturing) << "this block reaches the limit";
    EXPECT_NE (service.getState(), captureCapturing);
    EXPECT_NE (source.push (service, 48000.0), captureCapturing) << "later blocks are not taken";

    // Nothing calls finish in this test; reaching the limit has to complete the file by itself.
    ASSERT_TRUE (waitForEnd (service));
    ASSERT_EQ (service.getState(), captureFinished) << service.getError();
    EXPECT_EQ (service.getCapturedTake().frames, 1000);
    MasteringTake probed;
    ASSERT_EQ (probeTakeFile (target, probed), "");
    EXPECT_EQ (probed.frames, 1000);
}

TEST (CaptureService, StartRefusesBadRequestsAndRunsAgainAfterAnEnd)
{
    TempFolder folder;
    CaptureService service;
    struct Case
    {
        const char* what;
        CaptureService::StartOptions options;
        const char* error;
    } refused[] = {
        { "three channels", optionsFor (folder / "a.wav", 48000.0, 3), "Mastering currently supports mono and stereo audio." },
        { "rate too low", optionsFor (folder / "a.wav", 4000.0), "Unsupported sample rate." },
        { "relative file", optionsFor (juce::File(), 48000.0), "The capture file could not be created." },
    };
    // All the refusals run on one service, which must stay idle after each. The successful start
    // below then shows that they left nothing behind.
    for (const auto& c : refused)
    {
        EXPECT_EQ (service.start (c.options), c.error) << c.what;
        EXPECT_EQ (service.getState(), captureIdle) << c.what;
    }

    ASSERT_EQ (service.start (optionsFor (folder / "first.wav")), "");
    // The refused second start must not disturb the running capture, which still takes a block and
    // finishes as first.wav.
    EXPECT_EQ (service.start (optionsFor (folder / "second.wav")), "A capture is already running.");
    BlockSource source (2);
    source.push (service, 48000.0);
    service.finish();
    ASSERT_TRUE (waitForEnd (service));
    ASSERT_EQ (service.getState(), captureFinished);

    // A second capture on the same service, with its own take.
    const auto firstId = service.getCapturedTake().id;
    // Differs from the first capture in both rate and channel count, so a format remembered from
    // that one would make these blocks fail.
    ASSERT_EQ (service.start (optionsFor (folder / "second.wav", 44100.0, 1)), "");
    BlockSource mono (1);
    mono.push (service, 44100.0);
    mono.push (service, 44100.0);
    service.finish();
    ASSERT_TRUE (waitForEnd (service));
    ASSERT_EQ (service.getState(), captureFinished) << service.getError();
    // Two blocks of 256 frames. The count starts afresh and does not include the block of the
    // first capture.
    EXPECT_EQ (service.getCapturedTake().frames, 512);
    EXPECT_NE (service.getCapturedTake().id, firstId);
    EXPECT_EQ (orvel::test::fileNamesIn (folder.get()), (juce::StringArray { "first.wav", "second.wav" }));
}

TEST (CaptureService, DestroyingDuringACaptureWaitsForTheWriterAndLeavesNoTemporaryFile)
{
    for (const bool withAudio : { true, false })
    {
        // The folder is declared outside the inner scope so that it outlives the service. The
        // files are listed after the destructor has returned, when the writer must be done.
        TempFolder folder;
        {
            CaptureService service;
            ASSERT_EQ (service.start (optionsFor (folder / "take.wav")), "");
            BlockSource source (2);
            // Destroying the service without calling finish still has to keep the audio pushed so
            // far, here 50 * 256 = 12800 frames. With no audio there is nothing to keep and no
            // file may remain.
            if (withAudio)
                for (int b = 0; b < 50; ++b)
                    source.push (service, 48000.0);
        }
        const auto left = orvel::test::fileNamesIn (folder.get());
        EXPECT_EQ (left, withAudio ? juce::StringArray { "take.wav" } : juce::StringArray {})
            << "only a complete take file may remain";
        if (withAudio)
        {
            MasteringTake probed;
            ASSERT_EQ (probeTakeFile (folder / "take.wav", probed), "");
            EXPECT_EQ (probed.frames, 50 * 256);
        }
    }
}

TEST (CaptureService, PushingNeitherAllocatesNorLocks)
{
    TempFolder folder;
    CaptureService service;
    ASSERT_EQ (service.start (optionsFor (folder / "take.wav")), "");
    BlockSource source (2);
    source.push (service, 48000.0); // warm-up

    std::uint64_t allocations = 0, locks = 0;
    for (int b = 0; b < 200; ++b)
    {
        const orvel::test::ScopedRealtimeCheck check;
        // Calls the service directly, since the source's own push also fills the buffer and may
        // resize it. The same samples go in each time, as their values do not matter here.
        service.pushBlock (source.buffer.getArrayOfReadPointers(), 2, 256, 48000.0);
        allocations += check.allocations();
        locks += check.locks();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    service.finish();
    // Either end will do, finished or failed, because this test is about the pushing and not about
    // the file.
    ASSERT_TRUE (waitForEnd (service));
}

} // namespace captureServiceTest
