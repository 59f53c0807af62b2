/*
 * Tests the capture plug-in without an audio device, by feeding it hand-made blocks of a known
 * ramp and comparing failure codes, messages, frame counts and the WAV file read back. A take runs
 * through prepareCapture, startCapture, blocks that join frame to frame, and finishCapture, which
 * returns an empty string when the file is committed and a message when it is not. Irregular
 * blocks and calls sit in a table of lambdas, each run on a rig of its own. The remaining tests
 * cover a failing disk, FIFO limits, refused preparations, heap and lock use on the audio path,
 * the writer thread that captures share, and the folder for takes.
 */
#include "song/playback/SongAudioCaptureTestSupport.h"

#include "song/playback/CaptureWorker.h"
#include "support/RealtimeGuard.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace songAudioCapturePluginTest
{

using namespace orvel;
using namespace orvel::test;
using Capture = song::SongAudioCapturePlugin;
using Block = CaptureRig::Block;

namespace
{
// One way to spoil a take: run brings a fresh rig to the failure, and expectedCode also selects
// the message that finishCapture must return.
struct FailureCase
{
    const char* label;
    int expectedCode;
    std::function<void (CaptureRig&)> run;
};

/** Prepares a stereo take with the default FIFO and starts it at edit time 0. */
void startedTake (CaptureRig& rig)
{
    // A failed ASSERT returns from this helper only; the calling test or lambda carries on.
    ASSERT_EQ (rig.prepare(), "");
    ASSERT_EQ (rig.plugin->startCapture (0.0), 0);
}

// A regular 480-frame block at the given frame. The change runs after firstFrame is set, so it
// sees the finished block and can override any field.
Block blockAt (std::int64_t frame, std::function<void (Block&)> change = {})
{
    Block b;
    b.firstFrame = frame;
    if (change)
        change (b);
    return b;
}

// Frame numbers below are at the rig's 48000 Hz. Apart from its one irregularity a block is kept
// regular, so that no other check can be the one that fires.
const FailureCase failureCases[] = {
    { "start before any prepare", Capture::notPrepared, [] (CaptureRig& r) { EXPECT_EQ (r.plugin->startCapture (0.0), Capture::notPrepared); } },
    { "start at -1 s", Capture::badStartTime,
      [] (CaptureRig& r) {
          ASSERT_EQ (r.prepare(), "");
          EXPECT_EQ (r.plugin->startCapture (-1.0), Capture::badStartTime);
      } },
    { "start at NaN", Capture::badStartTime,
      [] (CaptureRig& r) {
          ASSERT_EQ (r.prepare(), "");
          // NaN compares false with everything, so a plain "less than zero or above the limit"
          // test would let it through.
          EXPECT_EQ (r.plugin->startCapture (std::numeric_limits<double>::quiet_NaN()), Capture::badStartTime);
      } },
    { "start at 1e8 + 1 s", Capture::badStartTime,
      [] (CaptureRig& r) {
          ASSERT_EQ (r.prepare(), "");
          EXPECT_EQ (r.plugin->startCapture (1.0e8 + 1.0), Capture::badStartTime);
      } },
    { "rate change in initialise", Capture::rateChanged,
      [] (CaptureRig& r) {
          startedTake (r);
          r.run (0, 2);
          // The take was prepared for 48000 Hz. The new rate alone must end it, without another
          // block arriving.
          r.initialise (44100.0);
      } },
    { "first block after the start", Capture::discontinuity,
      [] (CaptureRig& r) {
          startedTake (r);
          // The take starts at frame 0, so a first block at frame 1 would leave frame 0 out.
          r.block (blockAt (1));
      } },
    { "a one-frame seek forwards", Capture::discontinuity,
      [] (CaptureRig& r) {
          startedTake (r);
          r.run (0, 3);
          // Three blocks end at frame 1440, which is the next one expected; 1441 skips a single
          // frame.
          r.block (blockAt (3 * 480 + 1));
      } },
    { "a one-frame seek backwards", Capture::discontinuity,
      [] (CaptureRig& r) {
          startedTake (r);
          r.run (0, 3);
          // Frame 1439 has already been captured, so this block would repeat it.
          r.block (blockAt (3 * 480 - 1));
      } },
    { "a loop back before the start", Capture::discontinuity,
      [] (CaptureRig& r) {
          ASSERT_EQ (r.prepare(), "");
          ASSERT_EQ (r.plugin->startCapture (1.0), 0);
          r.run (48000, 2);
          // A block wholly before the start is ignored only while the take is still empty. Here
          // frames 48000 to 48959 are in, so going back to 0 is a jump.
          r.block (blockAt (0));
      } },
    { "a span off by 0.6 frame", Capture::discontinuity,
      [] (CaptureRig& r) {
          startedTake (r);
          r.run (0, 1);
          // The block begins at the right frame, but its edit time covers 480.6 frames for 480
          // samples, so the start position alone would not reveal the error.
          r.block (blockAt (480, [] (Block& b) { b.spanFrames = 480.6; }));
      } },
    { "a second start after frames", Capture::discontinuity,
      [] (CaptureRig& r) {
          startedTake (r);
          r.run (0, 2);
          // The second start is not merely refused: it also fails the running take, which the loop
          // in the test checks afterwards.
          EXPECT_EQ (r.plugin->startCapture (0.0), Capture::discontinuity);
      } },
    { "scrubbing", Capture::scrubbing,
      [] (CaptureRig& r) {
          startedTake (r);
          r.run (0, 1);
          r.block (blockAt (480, [] (Block& b) { b.scrubbing = true; }));
      } },
    { "offline rendering", Capture::offline,
      [] (CaptureRig& r) {
          startedTake (r);
          r.block (blockAt (0, [] (Block& b) { b.rendering = true; }));
      } },
    { "a negative buffer start", Capture::badBuffer,
      [] (CaptureRig& r) {
          startedTake (r);
          // The rig writes its samples from index 0 when the start is negative, so only the
          // plug-in sees the -1.
          r.block (blockAt (0, [] (Block& b) { b.bufferStart = -1; }));
      } },
    { "a block past the buffer's end", Capture::badBuffer,
      [] (CaptureRig& r) {
          startedTake (r);
          r.block (blockAt (0, [] (Block& b) {
              b.bufferStart = 100;
              // 100 + 480 = 580 frames are needed and the buffer holds 500.
              b.bufferLength = 500;
          }));
      } },
    { "a NaN sample", Capture::nonFiniteSample,
      [] (CaptureRig& r) {
          startedTake (r);
          r.run (0, 1);
          // Frame 477 of 480 lies near the block's end, so a check of the first samples alone
          // would miss it.
          r.block (blockAt (480, [] (Block& b) { b.nanAt = 477; }));
      } },
    { "a FIFO too small for the block", Capture::fifoOverflow,
      [] (CaptureRig& r) {
          ASSERT_EQ (r.prepare (2, 8), "");
          ASSERT_EQ (r.plugin->startCapture (0.0), 0);
          r.run (0, 1, 8);
          // The block follows on correctly at frame 8, but 480 frames cannot fit a capacity of 8
          // even if the writer has emptied the FIFO, so the result does not depend on thread
          // timing.
          r.block (blockAt (8));
      } },
    { "no frames", Capture::noAudio,
      [] (CaptureRig& r) {
          startedTake (r);
          // A block that is not playing is no failure in itself. It adds nothing, and the empty
          // take is found out by finishCapture.
          r.block (blockAt (0, [] (Block& b) { b.playing = false; }));
      } },
};

/** Forwards to the real writer until `limit` frames have gone through, then fails every write. */
class WriterFailingAfter : public juce::AudioFormatWriter
{
public:
    // The base class is initialised before inner, so real is still valid when its format is read
    // and is moved only afterwards. The base gets a null stream because the real writer owns the
    // output.
    WriterFailingAfter (std::unique_ptr<juce::AudioFormatWriter> real, std::int64_t limitFrames)
        : juce::AudioFormatWriter (nullptr, "Failing", real->getSampleRate(), (unsigned int) real->getNumChannels(),
                                   (unsigned int) real->getBitsPerSample()),
          inner (std::move (real)),
          limit (limitFrames)
    {
        // JUCE converts floats to integers before calling write unless this flag is set. The take
        // is a float file, so the samples must reach the inner writer unconverted.
        usesFloatingPointData = true;
    }

    bool write (const int** samples, int numSamples) override
    {
        // A write that would cross the limit is refused whole. With a limit of 1000, writes of 480
        // frames bring the count to 480 and 960, and the third is refused because 1440 is too
        // many.
        if (written + numSamples > limit)
            return false;
        written += numSamples;
        return inner->write (samples, numSamples);
    }

    bool flush() override { return inner->flush(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> inner;
    std::int64_t limit, written = 0;
};
} // namespace

TEST (SongAudioCapture, EachIrregularityEndsTheTakeWithItsCodeAndMessageAndDeletesTheFile)
{
    for (const auto& c : failureCases)
    {
        SCOPED_TRACE (c.label);
        // Each case gets a new rig with its own edit and temporary folder, so no code or file
        // carries over.
        CaptureRig rig;
        c.run (rig);
        // A take without frames fails only when it is finished; every other case at once, and
        // a failed capture stays failed: later blocks add nothing.
        if (c.expectedCode != Capture::noAudio)
        {
            EXPECT_EQ (rig.plugin->getFailureCode(), c.expectedCode);
            EXPECT_FALSE (rig.plugin->isCapturing());
            const auto frames = rig.plugin->getCapturedFrames();
            // For a take started at 0 the captured count is also the next expected frame, so a
            // capture that was still alive would accept this block.
            rig.run (frames, 1);
            EXPECT_EQ (rig.plugin->getCapturedFrames(), frames);
        }

        const auto message = rig.plugin->finishCapture();
        EXPECT_EQ (message, Capture::messageFor (c.expectedCode));
        // finishCapture must keep the code, so that a caller can still read the reason after the
        // take is closed.
        EXPECT_EQ (rig.plugin->getFailureCode(), c.expectedCode);
        EXPECT_FALSE (message.isEmpty());
        EXPECT_FALSE (rig.take().exists());
        EXPECT_EQ (rig.plugin->getCommittedFile(), juce::File());
    }
}

TEST (SongAudioCapture, ADiskThatFailsMidTakeGivesTheDiskMessageOverAnyOtherCode)
{
    for (const bool alsoSeek : { false, true })
    {
        SCOPED_TRACE (alsoSeek ? "with a seek recorded first" : "alone");
        CaptureRig rig;
        // The wrapper is set before startedTake prepares the capture, so that the writer opened
        // for this take is the wrapped one.
        rig.plugin->setWriterWrapper ([] (std::unique_ptr<juce::AudioFormatWriter> real) {
            return std::make_unique<WriterFailingAfter> (std::move (real), 1000);
        });
        startedTake (rig);
        // 20 blocks are 9600 frames: far past the writer's limit of 1000, yet well inside the
        // default FIFO of 96000, so a stalled writer does not cause an overflow as well.
        rig.run (0, 20);
        if (alsoSeek)
        {
            // Frame 9600 is due, so frame 5 records a discontinuity. The disk message must still
            // win below, although this code was set.
            rig.block (blockAt (5));
            EXPECT_EQ (rig.plugin->getFailureCode(), Capture::discontinuity);
        }
        EXPECT_EQ (rig.plugin->finishCapture(), Capture::diskFailureMessage);
        EXPECT_FALSE (rig.take().exists());
        EXPECT_EQ (rig.plugin->getCommittedFile(), juce::File());
    }
}

TEST (SongAudioCapture, ACommittedTakeReadsBackAsFloatFromTheStartFrameWithoutGapOrRepeat)
{
    CaptureRig rig;
    // The test feeds 150280 frames after the start. A FIFO of 200000 holds them even if the writer
    // thread never gets to run, which the default of 96000 would not.
    ASSERT_EQ (rig.prepare (2, 200000), ""); // the blocks come faster than real time here
    constexpr std::int64_t startFrame = 4800; // 0.1 s
    ASSERT_EQ (rig.plugin->startCapture ((double) startFrame / CaptureRig::rate), 0);

    // Ten blocks of 480 end exactly at frame 4800, the start frame, so not one sample may count.
    rig.run (0, 10);                          // wholly before the start: ignored
    EXPECT_EQ (rig.plugin->getCapturedFrames(), 0);
    rig.block (blockAt (startFrame - 200));   // straddles the start: its last 280 frames count
    EXPECT_EQ (rig.plugin->getCapturedFrames(), 280);
    // These blocks are longer than the 480 frames announced in initialise; the capture must go by
    // the length each context gives.
    rig.run (startFrame + 280, 300, 500);     // 3 s more in blocks of another size
    const std::int64_t frames = 280 + 300 * 500;
    EXPECT_EQ (rig.plugin->getCapturedFrames(), frames);

    ASSERT_EQ (rig.plugin->finishCapture(), "");
    EXPECT_EQ (rig.plugin->getCommittedFile(), rig.take());
    EXPECT_EQ (rig.plugin->getCaptureSampleRate(), CaptureRig::rate);

    const auto read = readTake (rig.take());
    ASSERT_TRUE (read.opened);
    EXPECT_TRUE (read.floatingPoint);
    EXPECT_EQ (read.channels, 2);
    EXPECT_EQ (read.rate, CaptureRig::rate);
    ASSERT_EQ (read.audio.getNumSamples(), frames);
    int mismatches = 0;
    // Samples are compared exactly because a float file stores them unchanged. The ramp is never
    // zero, so silence cannot pass, and it repeats only every 1000 frames, so a slip of one frame
    // shows.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < read.audio.getNumSamples(); ++i)
            if (read.audio.getSample (c, i) != rampSample (startFrame + i, c))
                ++mismatches;
    EXPECT_EQ (mismatches, 0);
}

TEST (SongAudioCapture, AMonoSourceFillsBothChannelsAndAMissingBufferRecordsSilence)
{
    CaptureRig rig;
    startedTake (rig);
    rig.block (blockAt (0, [] (Block& b) { b.sourceChannels = 1; }));
    // A null buffer still moves edit time on, so its 480 frames are written as zeros; leaving them
    // out would shift everything after them.
    rig.block (blockAt (480, [] (Block& b) { b.nullBuffer = true; }));
    ASSERT_EQ (rig.plugin->finishCapture(), "");

    const auto read = readTake (rig.take());
    ASSERT_EQ (read.channels, 2);
    ASSERT_EQ (read.audio.getNumSamples(), 960);
    for (int i = 0; i < 480; ++i)
    {
        ASSERT_EQ (read.audio.getSample (0, i), rampSample (i, 0)) << i;
        // Channel 1 is a copy of channel 0 here, not the negated ramp that a stereo block carries.
        ASSERT_EQ (read.audio.getSample (1, i), rampSample (i, 0)) << i;
    }
    EXPECT_EQ (read.audio.getMagnitude (480, 480), 0.0f);
}

TEST (SongAudioCapture, TheFifoCapacityIsClampedAndDefaultsToTwoSeconds)
{
    struct Row
    {
        int asked, capacity;
    };
    // Requests are held between 8 and 4194304 frames, and 20000 comes back unchanged, so sizes are
    // not rounded. Zero and negative requests mean two seconds at the given rate: 2 * 48000 =
    // 96000.
    const Row rows[] = { { 1, 8 }, { 8, 8 }, { 20000, 20000 }, { 5000000, 4194304 }, { 0, 96000 }, { -3, 96000 } };
    CaptureRig rig;
    int index = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.asked);
        const auto name = "take" + juce::String (index++) + ".wav";
        ASSERT_EQ (rig.plugin->prepareCapture (rig.folder.getChildFile (name), 2, row.asked, CaptureRig::rate), "");
        EXPECT_EQ (rig.plugin->getFifoCapacity(), row.capacity);
    }
    // Preparing again finished each earlier take, which held no audio and was deleted.
    EXPECT_EQ (rig.folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST (SongAudioCapture, PrepareRefusesExistingFilesUnsupportedShapesAndARunningCapture)
{
    CaptureRig rig;
    ASSERT_TRUE (rig.folder.createDirectory());
    const auto existing = rig.folder.getChildFile ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    EXPECT_EQ (rig.plugin->prepareCapture (existing, 2, 0, 48000.0), "Audio capture needs a new output file.");
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    // An empty File, which makeTakeFile returns when there is no folder, is refused like an
    // existing file.
    EXPECT_EQ (rig.plugin->prepareCapture ({}, 2, 0, 48000.0), "Audio capture needs a new output file.");

    const juce::String unsupported = "Audio capture requires a supported sample rate and one or two channels.";
    EXPECT_EQ (rig.plugin->prepareCapture (rig.take(), 3, 0, 48000.0), unsupported);
    EXPECT_EQ (rig.plugin->prepareCapture (rig.take(), 0, 0, 48000.0), unsupported);
    // 7999 and 384001 Hz lie just outside the supported rates, and infinity must not slip past the
    // check.
    EXPECT_EQ (rig.plugin->prepareCapture (rig.take(), 2, 0, 7999.0), unsupported);
    EXPECT_EQ (rig.plugin->prepareCapture (rig.take(), 2, 0, 384001.0), unsupported);
    EXPECT_EQ (rig.plugin->prepareCapture (rig.take(), 2, 0, std::numeric_limits<double>::infinity()), unsupported);
    EXPECT_FALSE (rig.take().exists());

    // The refusals above must leave the plug-in usable: the same rig and file name now start a
    // normal take.
    startedTake (rig);
    // A take that is only prepared may be replaced, but a running one may not. The refusal must
    // come before the new file is created and must not disturb the capture.
    EXPECT_EQ (rig.plugin->prepareCapture (rig.take ("other.wav"), 2, 0, 48000.0),
               "Stop playback and finish the current capture first.");
    EXPECT_FALSE (rig.take ("other.wav").exists());
    EXPECT_TRUE (rig.plugin->isCapturing());
}

TEST (SongAudioCapture, BlocksCopyWithoutHeapCallsOrLocks)
{
    CaptureRig rig;
    startedTake (rig);
    rig.run (0, 2); // the first blocks outside the check
    Block b;
    b.firstFrame = 960;
    rig.block (b);
    std::uint64_t heapCalls = 0, locks = 0;
    // The contexts are built by hand because rig.block resizes and fills the buffer. Every pass
    // reuses rig.audio as the block above left it, since only the calls are counted here and not
    // the samples.
    for (int i = 0; i < 100; ++i)
    {
        b.firstFrame = 960 + 480 * (std::int64_t) (i + 1);
        engine::PluginRenderContext rc;
        rc.destBuffer = &rig.audio;
        rc.bufferNumSamples = 480;
        rc.editTimeStart = (double) b.firstFrame / CaptureRig::rate;
        rc.editTimeEnd = (double) (b.firstFrame + 480) / CaptureRig::rate;
        rc.isPlaying = true;
        // The check begins after the context is filled in, so it covers just applyToBuffer and the
        // reading of its own counters.
        const ScopedRealtimeCheck check;
        rig.plugin->applyToBuffer (rc);
        heapCalls += check.allocations();
        locks += check.locks();
    }
    EXPECT_EQ (rig.plugin->getFailureCode(), 0);
    // 2 blocks from run, 1 from block and 100 from the loop make 103. Their 49440 frames fit the
    // default FIFO, so a slow writer cannot fail the take.
    EXPECT_EQ (rig.plugin->getCapturedFrames(), 480 * 103);
    EXPECT_EQ (heapCalls, 0u);
    if (ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (locks, 0u);
    }
    EXPECT_EQ (rig.plugin->finishCapture(), "");
}

TEST (SongAudioCapture, CapturesShareOneWriterThreadThatStopsWithItsLastOwner)
{
    // A weak pointer watches the worker without being one of its owners, so it can show when the
    // last one lets go.
    std::weak_ptr<song::CaptureWorker> seen;
    {
        CaptureRig a, b;
        ASSERT_EQ (a.prepare(), "");
        ASSERT_EQ (b.prepare(), "");
        auto worker = song::CaptureWorker::obtain();
        seen = worker;
        EXPECT_EQ (worker->getThread().getThreadName(), "Song audio file writer");
        EXPECT_TRUE (worker->getThread().isThreadRunning());
        EXPECT_EQ (worker.use_count(), 3); // this test and the two prepared captures

        a.plugin->startCapture (0.0);
        a.run (0, 4);
        EXPECT_EQ (a.plugin->finishCapture(), "");
        // b was prepared but never started, so it finishes without audio. It must give its share
        // of the worker back all the same.
        EXPECT_EQ (b.plugin->finishCapture(), Capture::messageFor (Capture::noAudio));
        EXPECT_EQ (worker.use_count(), 1);
    }
    EXPECT_TRUE (seen.expired());
    // Once the former worker has expired, obtain has to make a new one with a running thread.
    auto fresh = song::CaptureWorker::obtain();
    EXPECT_TRUE (fresh->getThread().isThreadRunning());
}

TEST (SongAudioCapture, DestroyingAPluginMidTakeDropsTheTake)
{
    CaptureRig rig;
    startedTake (rig);
    rig.run (0, 10);
    // The rig's own reference must go first, otherwise the plug-in would outlive the edit. The
    // rig's destructor repeats both steps, which does nothing on null pointers.
    rig.plugin = nullptr;
    rig.edit.reset(); // the cache lets go of the last reference
    EXPECT_FALSE (rig.take().exists());
}

} // namespace songAudioCapturePluginTest

namespace songAudioCaptureFolderTest
{

using namespace orvel;
using Capture = song::SongAudioCapturePlugin;

TEST (SongAudioCaptureFolder, TakesLieInSongCapturesUnderTheWavesFolderOfThePrivateRoot)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("orvel-song-capture-root-" + juce::Uuid().toString());
    ASSERT_TRUE (base.createDirectory());
    const auto runtime = base.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory());
    {
        // The runtime directory is the root of the expected folder, so the test points it at a
        // temporary one.
        const test::ScopedEnv env ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        const auto folder = Capture::getCaptureFolder();
        EXPECT_EQ (folder, runtime.getChildFile ("orvel/orvel_waves/song-captures"));

        const auto a = Capture::makeTakeFile (folder), b = Capture::makeTakeFile (folder);
        EXPECT_EQ (a.getParentDirectory(), folder);
        EXPECT_NE (a, b);
        EXPECT_EQ (a.getFileExtension(), ".wav");
        EXPECT_EQ (a.getFileNameWithoutExtension().length(), 32);
        EXPECT_TRUE (a.getFileNameWithoutExtension().containsOnly ("0123456789abcdef"));
        EXPECT_EQ (Capture::makeTakeFile ({}), juce::File());
    }
    {
        // A root that is a link is refused, so there is no capture folder and no take can start.
        const auto target = base.getChildFile ("elsewhere");
        ASSERT_TRUE (target.createDirectory());
        const auto linked = base.getChildFile ("linked");
        ASSERT_TRUE (linked.createDirectory());
        ASSERT_TRUE (target.createSymbolicLink (linked.getChildFile ("orvel"), true));
        const test::ScopedEnv env ("XDG_RUNTIME_DIR", linked.getFullPathName());
        EXPECT_EQ (Capture::getCaptureFolder(), juce::File());

        test::CaptureRig rig;
        // The refusal travels as an empty File: no capture folder gives no take file, and
        // prepareCapture turns that down with its message.
        EXPECT_EQ (rig.plugin->prepareCapture (Capture::makeTakeFile (Capture::getCaptureFolder()), 2, 0, 48000.0),
                   "Audio capture needs a new output file.");
    }
    base.deleteRecursively();
}

} // namespace songAudioCaptureFolderTest
