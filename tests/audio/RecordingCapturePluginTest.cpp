/*
 * Drives RecordingCapturePlugin by calling applyToBuffer directly, with feed in the place of the
 * audio callback. A recording goes through prepareBuffer, startCapture, a run of blocks,
 * stopCapture and then copyCapturedAudio, and a full buffer can end it without a stop. The first
 * tests run on one thread and check frame counts, contents, refusals, allocations and locks. The
 * last two keep a second thread feeding blocks while the test thread stops, copies or prepares
 * again.
 */
#include "audio/OwnPluginTestSupport.h"
#include "audio/RecordingCapturePlugin.h"
#include "engine/plugins/PluginRenderContext.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace recordingCapturePluginTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
// The members depend on their order: the edit is made by the engine and the plugin by the edit.
// Destruction runs the other way, so the plugin reference goes first and the engine last.
struct CaptureFixture : ::testing::Test
{
    OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    // The cast gives null if the cache returns nothing or another plugin type. The temporary
    // returned by the cache lives until this reference has been taken.
    juce::ReferenceCountedObjectPtr<RecordingCapturePlugin> capture =
        dynamic_cast<RecordingCapturePlugin*> (edit->getPluginCache().createNewPlugin (RecordingCapturePlugin::xmlTypeName).get());

    /** A block whose samples count up from `first` (channel c adds c x 0.5), or a cleared one. */
    static juce::AudioBuffer<float> makeBlock (int channels, int frames, int first, bool silent = false)
    {
        juce::AudioBuffer<float> block (channels, frames);
        block.clear();
        // The tiny step keeps long ramps apart: after 1,440,000 frames channel 0 has reached about
        // 0.144, while channel 1 starts at 0.5. A sample's value therefore tells both its frame
        // and its channel.
        if (! silent)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    block.setSample (c, i, static_cast<float> (first + i) * 1.0e-7f + 0.5f * static_cast<float> (c));
        return block;
    }

    // The context only points at the block, so the block must outlive the call.
    void feed (juce::AudioBuffer<float>& block)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = block.getNumSamples();
        capture->applyToBuffer (rc);
    }
};

TEST_F (CaptureFixture, ThirtySecondsAtFortyEightKilohertzEndWithThePartlyCopiedBlockAndTheNextEndsTheCapture)
{
    ASSERT_NE (capture, nullptr);
    constexpr int length = 30 * 48000;
    ASSERT_TRUE (capture->prepareBuffer (length, 2, 48000.0));
    capture->startCapture();

    int fed = 0;
    auto block = makeBlock (2, 512, 0);
    // Runs 2813 times. The last block starts at frame 1,439,744, which leaves room for its first
    // 256 frames.
    while (fed < length)
    {
        block = makeBlock (2, 512, fed);
        feed (block);
        fed += 512;
        ASSERT_TRUE (capture->isCapturing()) << "a block that fills the buffer leaves the capture running";
    }
    EXPECT_EQ (capture->getNumCapturedFrames(), length);   // 2812.5 blocks: the last was cut in half
    // The buffer is exactly full here, so this block adds no frame and its arrival is what ends
    // the capture.
    feed (block);
    EXPECT_FALSE (capture->isCapturing());
    EXPECT_EQ (capture->getNumCapturedFrames(), length);

    // No stopCapture is needed before this copy, because the capture has already ended by itself.
    const auto audio = capture->copyCapturedAudio();
    ASSERT_EQ (audio.getNumSamples(), length);
    EXPECT_FLOAT_EQ (audio.getSample (0, length - 1), static_cast<float> (length - 1) * 1.0e-7f);
    EXPECT_FLOAT_EQ (audio.getSample (1, 1000), 1000.0f * 1.0e-7f + 0.5f);
    EXPECT_DOUBLE_EQ (capture->getSampleRate(), 48000.0);
}

TEST_F (CaptureFixture, SilentBlocksRecordZerosAndChannelsTheBlockLacksStayZero)
{
    ASSERT_TRUE (capture->prepareBuffer (4096, 2, 44100.0));
    capture->startCapture();
    auto silent = makeBlock (2, 256, 0, true);
    feed (silent);
    // Starting at 256 makes each value match its place in the recording, since the silent block
    // took frames 0 to 255. Frame 300 must therefore hold 300 steps.
    auto mono = makeBlock (1, 256, 256);
    feed (mono);

    const auto audio = capture->copyCapturedAudio();
    EXPECT_EQ (audio.getNumSamples(), 0) << "nothing may be read while capturing";
    capture->stopCapture();
    // The same call that gave nothing during the capture now returns both blocks, 256 silent and
    // 256 mono frames.
    const auto settled = capture->copyCapturedAudio();
    ASSERT_EQ (settled.getNumSamples(), 512);
    EXPECT_EQ (settled.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_FLOAT_EQ (settled.getSample (0, 300), 300.0f * 1.0e-7f);
    EXPECT_EQ (settled.getMagnitude (1, 0, 512), 0.0f);

    // A new preparation zeroes what the last recording left.
    ASSERT_TRUE (capture->prepareBuffer (4096, 2, 44100.0));
    capture->startCapture();
    feed (silent);
    capture->stopCapture();
    EXPECT_EQ (capture->copyCapturedAudio().getMagnitude (0, 0, 256), 0.0f);
}

TEST_F (CaptureFixture, PreparingIsRefusedWhileCapturingAndABlockNeitherAllocatesNorLocks)
{
    ASSERT_TRUE (capture->prepareBuffer (48000, 2, 48000.0));
    capture->startCapture();
    // A refusal must leave the running capture's buffer as it was. Had the request gone through,
    // the capacity would be 10 frames instead of 48000.
    EXPECT_FALSE (capture->prepareBuffer (10, 1, 22050.0));
    EXPECT_EQ (capture->getCapacity(), 48000);

    // Built before the check starts, because making the buffer allocates.
    auto block = makeBlock (2, 512, 0);
    {
        ScopedRealtimeCheck check;
        for (int i = 0; i < 20; ++i)
            feed (block);
        // Ends the measurement before the expectations, so that work done by them is not counted.
        check.stop();
        EXPECT_EQ (check.allocations(), 0u);
        EXPECT_EQ (check.locks(), 0u);
    }
    EXPECT_EQ (capture->getNumCapturedFrames(), 20 * 512);

    // Without a prepared buffer there is nothing to start.
    const auto otherPlugin = edit->getPluginCache().createNewPlugin (RecordingCapturePlugin::xmlTypeName);
    // The raw pointer is valid as long as otherPlugin holds its reference.
    auto* other = dynamic_cast<RecordingCapturePlugin*> (otherPlugin.get());
    ASSERT_NE (other, nullptr);
    other->startCapture();
    EXPECT_FALSE (other->isCapturing());
}

TEST_F (CaptureFixture, AReaderAfterStoppingSeesOnlyCompleteFramesWhileTheAudioThreadRuns)
{
    // Each round waits for 512 more frames than the one before, from 512 up to 10240, so the stop
    // lands at different moments of the audio thread's work.
    for (int round = 0; round < 20; ++round)
    {
        // 65536 frames are exactly 1024 blocks of 64. Even if the thread fills the buffer before
        // the stop, the count remains a multiple of 64.
        ASSERT_TRUE (capture->prepareBuffer (1 << 16, 2, 48000.0));
        capture->startCapture();
        std::atomic<bool> run { true };
        std::thread audioThread ([&]
        {
            juce::AudioBuffer<float> ones (2, 64);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 64);
            while (run.load())
                feed (ones);
        });

        while (capture->getNumCapturedFrames() < 512 * (round + 1))
            std::this_thread::yield();
        capture->stopCapture();
        // The stop can arrive while a block is still being copied, so the reader waits until the
        // plugin reports that it has settled.
        while (! capture->isSettled())
            std::this_thread::yield();
        const auto recorded = capture->copyCapturedAudio();
        // Taken while the other thread is still feeding, so a block written after the stop would
        // show up as a larger count.
        const int framesAfterReading = capture->getNumCapturedFrames();
        run = false;
        audioThread.join();

        ASSERT_GE (recorded.getNumSamples(), 512 * (round + 1));
        EXPECT_EQ (recorded.getNumSamples() % 64, 0) << "whole blocks only";
        // Preparation zeroes the buffer and the thread writes nothing but ones. A frame counted
        // before its samples were written would pull the minimum down to 0.
        EXPECT_EQ (recorded.findMinMax (0, 0, recorded.getNumSamples()), juce::Range<float> (1.0f, 1.0f));
        EXPECT_EQ (framesAfterReading, recorded.getNumSamples()) << "nothing was written after the stop";
    }
}

// The audio thread keeps running after a capture stops, and announces every block before it sees
// that nothing is to be copied. Reading, or preparing the next capture, in those moments must
// still work: a refused copy would lose the take.
TEST_F (CaptureFixture, CopyingAndPreparingAfterAStopWorkWhileTheAudioThreadKeepsRunning)
{
    ASSERT_TRUE (capture->prepareBuffer (4096, 2, 48000.0));
    capture->startCapture();
    auto block = makeBlock (2, 256, 0);
    for (int i = 0; i < 4; ++i)
        feed (block);
    capture->stopCapture();

    std::atomic<bool> run { true };
    std::atomic<int> blocks { 0 };
    std::thread audioThread ([&]
    {
        auto idle = makeBlock (2, 64, 0);
        while (run.load())
        {
            feed (idle);
            blocks.fetch_add (1);
        }
    });
    // Waits until the other thread is demonstrably running, so the loops below really overlap with
    // its blocks.
    while (blocks.load() < 100)
        std::this_thread::yield();

    int emptyCopies = 0, refusedPreparations = 0;
    // Four blocks of 256 give 1024 frames, and any other size counts as a lost take. Copying comes
    // before the preparations, since a new preparation clears the recording.
    for (int i = 0; i < 3000; ++i)
        if (capture->copyCapturedAudio().getNumSamples() != 1024)
            ++emptyCopies;
    for (int i = 0; i < 300; ++i)
        if (! capture->prepareBuffer (4096, 2, 48000.0))
            ++refusedPreparations;
    run = false;
    audioThread.join();

    EXPECT_EQ (emptyCopies, 0);
    EXPECT_EQ (refusedPreparations, 0);
}
} // namespace
} // namespace recordingCapturePluginTest
