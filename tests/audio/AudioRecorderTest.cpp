/*
 * Drives an AudioRecorder by calling its device callback directly, without a sound card, and
 * checks what it keeps, when a recording ends and that the outputs are silenced. FakeDeviceBlock
 * plays a constant level on each input, so the minimum and maximum of a recorded channel are
 * enough to check it. The last test lets a second thread play the device while the main thread
 * copies the take and starts new ones.
 */
#include "audio/AudioRecorder.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace audioRecorderTest
{

using orvel::AudioRecorder;

namespace
{
/** Runs the recorder's callback as a device would: `inputs` channels of a constant level per
    channel (channel c plays 0.1 x (c + 1)), two outputs filled with noise beforehand. */
struct FakeDeviceBlock
{
    explicit FakeDeviceBlock (int inputs, int frames = 480)
        : inputData ((size_t) inputs, std::vector<float> ((size_t) frames)), outputData (2, std::vector<float> ((size_t) frames, 0.7f)),
          numSamples (frames)
    {
        for (size_t c = 0; c < inputData.size(); ++c)
        {
            std::fill (inputData[c].begin(), inputData[c].end(), 0.1f * static_cast<float> (c + 1));
            // These pointers hold because no vector is resized later; a copy of the struct would
            // still point into the samples of the first one.
            inputPointers.push_back (inputData[c].data());
        }
        for (auto& o : outputData)
            outputPointers.push_back (o.data());
    }

    void run (AudioRecorder& recorder)
    {
        // The previous run may have left zeros, so the noise is put back each time: a callback
        // that ignored its outputs would otherwise pass outputsSilent.
        for (auto& o : outputData)
            std::fill (o.begin(), o.end(), 0.7f);
        recorder.audioDeviceIOCallbackWithContext (inputPointers.data(), (int) inputPointers.size(), outputPointers.data(),
                                                   (int) outputPointers.size(), numSamples, {});
    }

    bool outputsSilent() const
    {
        for (const auto& o : outputData)
            for (const float v : o)
                if (v != 0.0f)
                    return false;
        return true;
    }

    std::vector<std::vector<float>> inputData, outputData;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    int numSamples;
};

TEST (AudioRecorder, IdleItOnlySilencesItsOutputs)
{
    AudioRecorder recorder;
    FakeDeviceBlock block (2);
    block.run (recorder);
    EXPECT_TRUE (block.outputsSilent());
    EXPECT_EQ (recorder.getNumRecordedFrames(), 0);
    EXPECT_EQ (recorder.getNumInputsSeen(), 0);
    EXPECT_TRUE (recorder.copyRecording().getNumChannels() == 0 || recorder.copyRecording().getNumSamples() == 0);
}

TEST (AudioRecorder, ATenSecondLimitCutsTheLastBlockAndFinishes)
{
    AudioRecorder recorder;
    ASSERT_TRUE (recorder.startRecording (2, 480000));
    FakeDeviceBlock block (2, 512);
    int blocks = 0;
    // The bound ends the loop even if the recorder never reaches its limit, so a failure shows as
    // a wrong count and not as a hang.
    while (recorder.isRecording() && blocks < 2000)
    {
        block.run (recorder);
        ++blocks;
    }
    // 937 blocks give 479744 frames, so the 938th has room for just 256 of its 512.
    EXPECT_EQ (blocks, 938);   // 937.5 blocks of 512
    EXPECT_EQ (recorder.getNumRecordedFrames(), 480000);
    EXPECT_TRUE (recorder.hasFinished());
    EXPECT_TRUE (block.outputsSilent());
    // The peak is that of the loudest channel, here the second one at 0.2.
    EXPECT_FLOAT_EQ (recorder.getPeak(), 0.2f);

    const auto audio = recorder.copyRecording();
    ASSERT_EQ (audio.getNumSamples(), 480000);
    EXPECT_EQ (audio.findMinMax (0, 0, 480000), juce::Range<float> (0.1f, 0.1f));
    EXPECT_EQ (audio.findMinMax (1, 0, 480000), juce::Range<float> (0.2f, 0.2f));
}

TEST (AudioRecorder, MissingInputsRecordSilenceAndASecondStartWhileRecordingIsRefused)
{
    AudioRecorder recorder;
    // Two channels are asked for but the device below delivers one, so the second has to be filled
    // with silence.
    ASSERT_TRUE (recorder.startRecording (2, 48000));
    EXPECT_FALSE (recorder.startRecording (1, 10)) << "one recording at a time";
    FakeDeviceBlock mono (1);
    {
        orvel::test::ScopedRealtimeCheck check;
        mono.run (recorder);
        // Counting ends before the assertions, which may allocate themselves.
        check.stop();
        EXPECT_EQ (check.allocations(), 0u);
        EXPECT_EQ (check.locks(), 0u);
    }
    EXPECT_EQ (recorder.getNumInputsSeen(), 1);

    recorder.stopRecording();
    EXPECT_FALSE (recorder.hasFinished()) << "stopped by its owner, not by the limit";
    const auto audio = recorder.copyRecording();
    ASSERT_EQ (audio.getNumChannels(), 2);
    // The copy is as long as the one block recorded, not the 48000 frames asked for.
    ASSERT_EQ (audio.getNumSamples(), 480);
    EXPECT_EQ (audio.findMinMax (0, 0, 480), juce::Range<float> (0.1f, 0.1f));
    EXPECT_EQ (audio.getMagnitude (1, 0, 480), 0.0f);

    // The device stopping ends a recording too; bad sizes are refused.
    ASSERT_TRUE (recorder.startRecording (1, 1000));
    recorder.audioDeviceStopped();
    EXPECT_FALSE (recorder.isRecording());
    EXPECT_FALSE (recorder.startRecording (0, 1000));
    EXPECT_FALSE (recorder.startRecording (2, 0));
}

// The device callback keeps running after a recording stops and announces each block before it
// sees that nothing is to be recorded: copying the take, or starting the next one, in those
// moments must still work.
TEST (AudioRecorder, CopyingAndRestartingAfterAStopWorkWhileTheDeviceKeepsRunning)
{
    AudioRecorder recorder;
    ASSERT_TRUE (recorder.startRecording (2, 48000));
    FakeDeviceBlock block (2);
    for (int i = 0; i < 3; ++i)
        block.run (recorder);
    recorder.stopRecording();

    std::atomic<bool> run { true };
    std::atomic<int> blocks { 0 };
    std::thread device ([&]
    {
        // Short blocks make the callbacks frequent, which gives more chances to meet a copy or a
        // start halfway.
        FakeDeviceBlock idle (2, 32);
        while (run.load())
        {
            idle.run (recorder);
            blocks.fetch_add (1);
        }
    });
    // Copying begins once the device thread is known to be running; otherwise the loop could be
    // over before its first callback.
    while (blocks.load() < 100)
        std::this_thread::yield();

    // Failures are counted and checked after the joins: leaving the test early would destroy a
    // running std::thread, which ends the whole program.
    int emptyCopies = 0, refusedStarts = 0;
    // The take is three blocks of 480, so a copy of other than 1440 frames counts as failed.
    for (int i = 0; i < 3000; ++i)
        if (recorder.copyRecording().getNumSamples() != 3 * 480)
            ++emptyCopies;
    run = false;
    device.join();

    std::thread device2 ([&]
    {
        FakeDeviceBlock idle (2, 32);
        // The flag is still false from stopping the first thread, so this loop reads it the other
        // way round and ends when it turns true.
        while (! run.load())
            idle.run (recorder);
    });
    for (int i = 0; i < 300; ++i)
    {
        if (! recorder.startRecording (2, 48000))
            ++refusedStarts;
        recorder.stopRecording();
    }
    run = true;
    device2.join();

    EXPECT_EQ (emptyCopies, 0);
    EXPECT_EQ (refusedStarts, 0);
}

} // namespace
} // namespace audioRecorderTest
