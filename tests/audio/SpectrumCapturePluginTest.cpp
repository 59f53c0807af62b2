// The spectrum capture ring: its size, what it keeps when nobody reads, how a read takes frames,
// and that the audio thread neither allocates nor locks while writing it.

#include "audio/OwnPluginTestSupport.h"
#include "audio/SpectrumCapturePlugin.h"
#include "engine/plugins/PluginInitialisationInfo.h"
#include "engine/plugins/PluginRenderContext.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace spectrumCapturePluginTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
// The edit needs the engine and the plugin needs the edit, so the order of these members matters
// both for building and for tearing down.
struct SpectrumCaptureFixture : ::testing::Test
{
    OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<SpectrumCapturePlugin> capture =
        dynamic_cast<SpectrumCapturePlugin*> (edit->getPluginCache().createNewPlugin (SpectrumCapturePlugin::xmlTypeName).get());

    /** Frame i of channel c holds first + i + 0.5 c (exact in float for these sizes). */
    static juce::AudioBuffer<float> makeBlock (int channels, int frames, int first)
    {
        juce::AudioBuffer<float> block (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                block.setSample (c, i, (float) (first + i) + 0.5f * (float) c);
        return block;
    }

    // Plays one block through the plugin as the audio callback would. The context refers to the
    // block without copying it.
    void feed (juce::AudioBuffer<float>& block)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = block.getNumSamples();
        capture->applyToBuffer (rc);
    }

    // The block size decides how large the ring is, so the tests call this before they feed
    // anything.
    void initialise (int blockSize)
    {
        engine::PluginInitialisationInfo info;
        info.blockSizeSamples = blockSize;
        capture->initialise (info);
    }
};

TEST_F (SpectrumCaptureFixture, TheRingHoldsTwoBlocksButNeverFewerThan4096Frames)
{
    ASSERT_NE (capture, nullptr);
    struct Case
    {
        int blockSize, capacity;
    };
    // The capacity is twice the block size with a floor of 4096. A block of 2048 meets the floor
    // exactly, and 2049 gives 4098, which shows that the size is not rounded up to a power of two.
    for (const auto c : { Case { 512, 4096 }, Case { 2048, 4096 }, Case { 2049, 4098 }, Case { 4096, 8192 }, Case { 0, 4096 } })
    {
        SCOPED_TRACE (c.blockSize);
        initialise (c.blockSize);
        EXPECT_EQ (capture->getCapacity(), c.capacity);
        EXPECT_EQ (capture->getNumReady(), 0);
    }
}

TEST_F (SpectrumCaptureFixture, NothingIsCopiedUntilSwitchedOn)
{
    initialise (512);
    EXPECT_FALSE (capture->isActive()) << "off when made";
    auto block = makeBlock (2, 512, 0);
    feed (block);
    EXPECT_EQ (capture->getNumReady(), 0);

    capture->setActive (true);
    feed (block);
    EXPECT_EQ (capture->getNumReady(), 512);
    // Switching off stops new frames but keeps those already waiting, so the count remains 512
    // rather than dropping to 0 or rising to 1024.
    capture->setActive (false);
    feed (block);
    EXPECT_EQ (capture->getNumReady(), 512);
}

TEST_F (SpectrumCaptureFixture, AReaderThatFallsBehindFindsTheNewest4095FramesInOrder)
{
    initialise (512);
    capture->setActive (true);
    int fed = 0;
    for (int i = 0; i < 20; ++i, fed += 512)
    {
        auto block = makeBlock (2, 512, fed);
        feed (block);
    }
    // 10240 frames went in. The ring has 4096 slots but offers at most 4095 frames to the reader.
    ASSERT_EQ (capture->getNumReady(), 4095);

    juce::AudioBuffer<float> out (2, 4095);
    ASSERT_TRUE (capture->read (out, 0, 4095));
    // The first frame still held is 10240 - 4095 = 6145 and the last is 10239, so what was dropped
    // is the oldest part.
    EXPECT_EQ (out.getSample (0, 0), (float) (fed - 4095)) << "the oldest frames went";
    EXPECT_EQ (out.getSample (0, 4094), (float) (fed - 1));
    EXPECT_EQ (out.getSample (1, 100), (float) (fed - 4095 + 100) + 0.5f);
    EXPECT_EQ (capture->getNumReady(), 0);
}

TEST_F (SpectrumCaptureFixture, AReadTakesExactlyTheFramesAskedForOrNothing)
{
    initialise (512);
    capture->setActive (true);
    auto first = makeBlock (2, 700, 0);
    feed (first);

    // One channel more than is fed, to show what a read puts in a channel the ring does not have.
    juce::AudioBuffer<float> out (3, 1024);
    out.clear();
    // A refused read must change neither side: the output stays cleared and the 700 frames keep
    // waiting.
    EXPECT_FALSE (capture->read (out, 0, 1024)) << "700 frames wait";
    EXPECT_EQ (out.getMagnitude (0, 1024), 0.0f);
    EXPECT_EQ (capture->getNumReady(), 700);

    // Starts at 700 so that the values run on from the first block. The read that follows crosses
    // the join and leaves 700 + 400 - 1024 = 76 frames.
    auto second = makeBlock (2, 400, 700);
    feed (second);
    ASSERT_TRUE (capture->read (out, 0, 1024));
    EXPECT_EQ (capture->getNumReady(), 76);
    EXPECT_EQ (out.getSample (0, 1023), 1023.0f);
    EXPECT_EQ (out.getSample (2, 10), out.getSample (1, 10)) << "a third channel takes the ring's last";

    juce::AudioBuffer<float> small (2, 16);
    // Starting at 8, 16 frames would end at 24 in a buffer of 16. Enough frames are waiting, so
    // the refusal comes from the output's size and must not use any of them up.
    EXPECT_FALSE (capture->read (small, 8, 16)) << "the frames must fit the buffer";
    EXPECT_EQ (capture->getNumReady(), 76);
}

TEST_F (SpectrumCaptureFixture, AMonoBlockReachesOnlyTheFirstChannel)
{
    initialise (512);
    capture->setActive (true);
    auto stereo = makeBlock (2, 256, 0);
    feed (stereo);
    juce::AudioBuffer<float> out (2, 256);
    ASSERT_TRUE (capture->read (out, 0, 256));

    // The ring wraps to the same slots after 4096 frames: the second channel keeps what it held.
    auto filler = makeBlock (2, 3840, 0);
    // 256 + 3840 = 4096 frames bring the write position back to where the stereo block began.
    // Reading in between keeps the ring from overflowing, so the mono block is the next thing
    // read.
    feed (filler);
    juce::AudioBuffer<float> skipped (2, 3840);
    ASSERT_TRUE (capture->read (skipped, 0, 3840));
    auto mono = makeBlock (1, 256, 9000);
    feed (mono);
    ASSERT_TRUE (capture->read (out, 0, 256));
    EXPECT_EQ (out.getSample (0, 5), 9005.0f);
    // This is frame 5 of the first stereo block, 5 + 0.5, still in the slot because a mono block
    // leaves the second channel alone.
    EXPECT_EQ (out.getSample (1, 5), 5.5f);
}

TEST_F (SpectrumCaptureFixture, WritingNeverAllocatesNorLocksAndNeverWaitsForTheReader)
{
    initialise (512);
    capture->setActive (true);
    // Created ahead of the check, since allocating the buffer would otherwise be counted.
    auto block = makeBlock (2, 512, 0);
    ScopedRealtimeCheck check;
    for (int i = 0; i < 50; ++i)
        feed (block);   // nobody reads: every block from the ninth on discards
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
    // 25600 frames were fed without a read, yet the count stays at the ring's maximum.
    EXPECT_EQ (capture->getNumReady(), 4095);
}

} // namespace
} // namespace spectrumCapturePluginTest
