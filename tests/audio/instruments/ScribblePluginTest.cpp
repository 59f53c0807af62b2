/*
 * Drives ScribblePlugin one block at a time without a running engine and reads its behaviour off
 * the samples it writes. Snapshots of constant, ramp or sine audio go in, a held gesture starts
 * playback, and the output shows grain envelopes, read positions and pitch. The tests share a
 * small driver that creates and initialises the plug-in, fills the buffer before each block and
 * appends the result to a growing record per channel. Further tests cover the capture buffer,
 * loading from files, and heap and lock use during a block.
 */
#include "TestSupport.h"
#include "audio/OwnPluginTestSupport.h"
#include "audio/instruments/ScribblePlugin.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "base/LogLines.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace scribblePluginTest
{

using namespace orvel;
using namespace orvel::engine;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Moves the audio into an immutable shared buffer. An empty slice list gives plain audio, in which
// grains start at the cursor; with slices, entering a new one changes where the next grain starts.
std::shared_ptr<const NodeAudioSnapshot> snapshotOf (juce::AudioBuffer<float> audio, double rate,
                                                     std::vector<std::int64_t> slices = {})
{
    auto s = std::make_shared<NodeAudioSnapshot>();
    s->audio = std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
    s->sampleRate = rate;
    s->sliceStarts = std::move (slices);
    return s;
}

juce::AudioBuffer<float> constantAudio (int channels, int frames, float value)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, frames);
    return b;
}

/** Frame i holds i / 100000 (positions can be read off the output). */
juce::AudioBuffer<float> rampAudio (int frames)
{
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i, (float) i / 100000.0f);
    return b;
}

/** A player driven block by block at a device rate, collecting what it writes. */
struct Scrubber
{
    // The capture buffer is prepared and the plug-in initialised before any block. The 8192 frames
    // of the render buffer are the upper limit for one call of block().
    explicit Scrubber (double deviceRate = 44100.0, int channels = 2) : buffer (channels, 8192)
    {
        plugin = dynamic_cast<ScribblePlugin*> (edit->getPluginCache().createNewPlugin (ScribblePlugin::xmlTypeName).get());
        plugin->prepareCaptureBuffer (deviceRate);
        PluginInitialisationInfo info;
        info.sampleRate = deviceRate;
        info.blockSizeSamples = 512;
        plugin->initialise (info);
    }

    /** Renders n frames in one block (buffer prefilled with noise-like garbage to show the
        plug-in replaces it) and appends channel outputs. */
    void block (int n)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, n);
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = n;
        plugin->applyToBuffer (rc);
        out.resize ((size_t) buffer.getNumChannels());
        // Blocks are appended, so index i in out[c] is the frame counted from the first block
        // rendered, while buffer holds only the latest block.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
    }

    void render (int frames, int blockSize = 512)
    {
        while (frames > 0)
        {
            // The last block is shorter when the sizes do not divide: 13240 frames in blocks of
            // 1000 give thirteen full blocks and one of 240.
            const int n = std::min (frames, blockSize);
            block (n);
            frames -= n;
        }
    }

    // Order matters here: the edit is made by the engine declared above it, and members are
    // destroyed in reverse, so plug-in and edit go before the engine.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<ScribblePlugin> plugin;
    juce::AudioBuffer<float> buffer;
    std::vector<std::vector<float>> out;
};

/** Frequency from the rising zero crossings (interpolated) within [from, to). */
double measuredFrequency (const std::vector<float>& x, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = from; i + 1 < to; ++i)
    {
        if (x[(size_t) i] < 0.0f && x[(size_t) i + 1] >= 0.0f)
        {
            // The first sample is below zero and the second is not, so the divisor cannot be zero.
            // Samples of -0.1 and 0.3 place the crossing at i + 0.25.
            const double at = i + x[(size_t) i] / (double) (x[(size_t) i] - x[(size_t) i + 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++count;
        }
    }
    // A run of count crossings spans count - 1 periods. Fewer than two crossings give no period,
    // and the result is 0.
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// The range must not be empty, as its length is the divisor. A sine of amplitude 0.5 gives about
// 0.354 over whole periods.
double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / (to - from));
}
} // namespace

TEST (ScribbleGrains, GrainLengthAndStepFollowTheRates)
{
    struct Case
    {
        float ms;
        double rate;
        int frames;
    };
    // The length is milliseconds times rate, cut to whole frames: 1.5 ms at 44100 is 66.15, so 66.
    // Anything below 64, such as 44.1 for 1 ms, becomes 64, and so do zero, negative and NaN
    // lengths. A huge length stops at the largest int instead of overflowing.
    const Case cases[] = {
        { 100.0f, 44100.0, 4410 }, { 1.0f, 44100.0, 64 }, { 100.0f, 48000.0, 4800 }, { 1.5f, 44100.0, 66 },
        { 0.0f, 44100.0, 64 },     { -50.0f, 44100.0, 64 }, { std::numeric_limits<float>::quiet_NaN(), 44100.0, 64 },
        { 1.0e30f, 44100.0, std::numeric_limits<int>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ScribblePlugin::grainFramesFor (c.ms, c.rate), c.frames) << c.ms << " ms at " << c.rate;

    // The step is source rate over device rate times speed, here 48000 / 44100.
    EXPECT_NEAR (ScribblePlugin::stepFor (48000.0, 44100.0, 1.0), 1.08844, 1e-5);
    EXPECT_DOUBLE_EQ (ScribblePlugin::stepFor (44100.0, 44100.0, 0.25), 0.25);
    // With a device rate of 0 the ratio is left out and the speed alone remains, so there is no
    // division by zero.
    EXPECT_DOUBLE_EQ (ScribblePlugin::stepFor (48000.0, 0.0, 2.0), 2.0);
}

TEST (ScribbleGrains, EveryGrainFadesInFromSilenceAndOutToOneSixtyFourth)
{
    Scrubber s;
    // Constant audio makes the output the grain envelope itself, scaled by 0.5.
    s.plugin->setAudioSnapshot (snapshotOf (constantAudio (2, 100000, 0.5f), 44100.0));
    s.plugin->setHeld (true);
    // Three grains of the default length and ten frames more. The 1000-frame blocks do not line up
    // with 4410, so grain starts fall inside blocks.
    s.render (3 * 4410 + 10, 1000);

    const auto& y = s.out[0];
    for (int grain = 0; grain < 3; ++grain)
    {
        SCOPED_TRACE (grain);
        const int g0 = grain * 4410;
        EXPECT_EQ (y[(size_t) g0], 0.0f);                       // frame 1
        // The gain climbs by 1/64 per frame from 0, reaching 1 at offset 64. At the other end the
        // last frame is at 1/64, one step above the 0 that opens the next grain.
        EXPECT_FLOAT_EQ (y[(size_t) g0 + 1], 0.5f / 64.0f);
        EXPECT_FLOAT_EQ (y[(size_t) g0 + 64], 0.5f);            // frame 65
        EXPECT_FLOAT_EQ (y[(size_t) g0 + 2000], 0.5f);
        EXPECT_FLOAT_EQ (y[(size_t) g0 + 4409], 0.5f / 64.0f);  // last frame
    }
    EXPECT_EQ (s.out[1], s.out[0]);
}

TEST (ScribbleGrains, PitchAndLevelFollowTheSourceRateAndSpeedWithoutClicksAtGrainStarts)
{
    // A 441 Hz sine recorded at 48 kHz, played on a 44.1 kHz device.
    constexpr double sourceRate = 48000.0;
    juce::AudioBuffer<float> sine (1, 96000);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, (float) (0.5 * std::sin (twoPi * 441.0 * i / sourceRate)));

    for (double speed : { 1.0, 2.0, 0.5 })
    {
        SCOPED_TRACE (speed);
        Scrubber s;
        s.plugin->setAudioSnapshot (snapshotOf (sine, sourceRate));
        s.plugin->setGrainLength (250.0f);   // 12000 source frames
        // Starts near frame 24000 of 96000. Even at speed 2 a grain reads about 26100 source
        // frames, so it stays well inside the sine.
        s.plugin->setCursor (0.25);
        s.plugin->setSpeed (speed);
        s.plugin->setHeld (true);
        s.render (44100);

        const auto& y = s.out[0];
        // The length is worked out from the source rate (250 ms at 48000 is 12000) but counted in
        // output frames, so it stays the same for all three speeds.
        const int grainOut = 12000;   // output frames per grain
        // Leaving out 200 frames at each end keeps the 64-frame fades out of the frequency and
        // level readings.
        EXPECT_NEAR (measuredFrequency (y, 200, grainOut - 200, 44100.0), 441.0 * speed, 0.5);
        EXPECT_NEAR (rms (y, 200, grainOut - 200), 0.5 / std::sqrt (2.0), 0.01);

        // Grains restart every 12000 frames; the fades keep every step small.
        double worstStep = 0.0;
        for (size_t i = 1; i < y.size(); ++i)
            worstStep = std::max (worstStep, (double) std::abs (y[i] - y[i - 1]));
        // The steepest change of the sine between two output frames, about 0.031 at speed 1. The
        // limit below adds one fade step of 0.5 / 64 and a small tolerance, so a jump at a grain
        // join would exceed it.
        const double sineSlope = 0.5 * twoPi * 441.0 * speed * sourceRate / 44100.0 / sourceRate;
        EXPECT_LT (worstStep, sineSlope + 0.5 / 64.0 + 1e-3);
        EXPECT_EQ (y[(size_t) grainOut], 0.0f);
    }
}

TEST (ScribbleGrains, ASlicerSnapshotRestartsAtANewlyEnteredSlice)
{
    Scrubber s;
    // With 30001 frames the cursor spans 30000 steps, so 0.1 and 0.4 land exactly on frames 3000
    // and 12000.
    s.plugin->setAudioSnapshot (snapshotOf (rampAudio (30001), 44100.0, { 0, 10000, 20000 }));
    s.plugin->setGrainLength (1.0f);   // 64 frames
    s.plugin->setCursor (0.1);         // frame 3000, slice 0
    s.plugin->setHeld (true);
    // Exactly one whole grain, so the next block starts a new one. Block sizes here are chosen to
    // stop just before or just after a grain start.
    s.block (64);
    auto g = s.plugin->getGrainState();
    EXPECT_EQ (g.grainFrames, 64);
    EXPECT_EQ (g.currentSlice, 0);
    EXPECT_DOUBLE_EQ (g.readPosition, 3000.0 + 64.0);

    s.plugin->setCursor (0.4);   // frame 12000, slice 1: the next grain starts at its start
    // One frame is enough to start the grain, and the position read back is already one step past
    // it: 10000 + 1.
    s.block (1);
    g = s.plugin->getGrainState();
    EXPECT_EQ (g.currentSlice, 1);
    EXPECT_DOUBLE_EQ (g.readPosition, 10001.0);
    // Finishes the 64-frame grain, so that the following block begins the next.
    s.block (63);

    s.block (1);   // still slice 1: later grains start at the cursor again
    EXPECT_DOUBLE_EQ (s.plugin->getGrainState().readPosition, 12001.0);
    // The display position is a fraction of all 30001 frames, unlike the cursor, which maps onto
    // the last frame index.
    EXPECT_NEAR (s.plugin->getDisplayPosition(), 12001.0 / 30001.0, 1e-6);

    s.plugin->setCursor (0.0);   // back into slice 0
    // Moving the cursor does not cut the running grain short. Its remaining 63 frames play first,
    // and only then does slice 0 start.
    s.block (63);
    s.block (1);
    EXPECT_EQ (s.plugin->getGrainState().currentSlice, 0);
    EXPECT_DOUBLE_EQ (s.plugin->getGrainState().readPosition, 1.0);
}

TEST (ScribbleGrains, ACursorAtTheEndHoldsTheSecondLastFrame)
{
    Scrubber s;
    s.plugin->setAudioSnapshot (snapshotOf (rampAudio (5000), 44100.0));
    s.plugin->setCursor (1.0);
    s.plugin->setHeld (true);
    s.render (4410);
    // Reading stays at frame 4998 of 5000 instead of running on, so the output is flat between the
    // fades. Offset 4345 lies just before the last 64 frames of the grain.
    const float secondLast = 4998.0f / 100000.0f;
    for (int i : { 64, 1000, 4000, 4345 })
        EXPECT_FLOAT_EQ (s.out[0][(size_t) i], secondLast) << i;
    EXPECT_FLOAT_EQ (s.out[0][4409], secondLast / 64.0f);
}

TEST (ScribbleGrains, ReleaseSilencesTheNextBlockAndAPressStartsAFreshGrain)
{
    Scrubber s;
    s.plugin->setAudioSnapshot (snapshotOf (constantAudio (1, 50000, 0.5f), 44100.0));   // mono
    s.plugin->setHeld (true);
    s.block (512);
    EXPECT_FLOAT_EQ (s.out[0][300], 0.5f);
    EXPECT_EQ (s.out[1], s.out[0]);   // a mono source on both sides

    s.plugin->setHeld (false);
    s.block (512);
    EXPECT_FALSE (s.plugin->getGrainState().started);
    // This form of getMagnitude covers both channels. The buffer held 0.25 before the block, so
    // zero shows that the plug-in wrote the silence.
    EXPECT_EQ (s.buffer.getMagnitude (0, 512), 0.0f);
    s.block (512);
    EXPECT_EQ (s.buffer.getMagnitude (0, 512), 0.0f);

    s.plugin->setHeld (true);
    s.block (512);
    // The release came 512 frames into a 4410-frame grain. Continuing it would sound at full level
    // at once; starting from 0 and then 1/64 shows a new grain.
    EXPECT_EQ (s.buffer.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (s.buffer.getSample (0, 1), 0.5f / 64.0f);
    EXPECT_FLOAT_EQ (s.buffer.getSample (1, 300), 0.5f);
}

TEST (ScribbleGrains, NothingOrTooLittleAudioIsSilentAndBadGestureValuesAreIgnored)
{
    for (int frames : { 0, 1 })
    {
        Scrubber s;
        // The 0 case sets no snapshot at all; the 1 case sets one that has a single frame.
        if (frames > 0)
            s.plugin->setAudioSnapshot (snapshotOf (constantAudio (2, frames, 0.5f), 44100.0));
        s.plugin->setHeld (true);
        s.block (256);
        EXPECT_EQ (s.buffer.getMagnitude (0, 256), 0.0f) << frames;
    }

    Scrubber s;
    s.plugin->setCursor (0.5);
    s.plugin->setSpeed (2.0);
    s.plugin->setGrainLength (20.0f);
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double v : bad)
    {
        // Values that are not finite leave the earlier setting in place, whereas a finite value
        // out of range, such as the 7.0 below, is clamped.
        s.plugin->setCursor (v);
        s.plugin->setSpeed (v);
        s.plugin->setGrainLength ((float) v);
    }
    EXPECT_EQ (s.plugin->getCursor(), 0.5);
    EXPECT_EQ (s.plugin->getSpeed(), 2.0);
    EXPECT_EQ (s.plugin->getGrainLength(), 20.0f);
    s.plugin->setCursor (7.0);
    EXPECT_EQ (s.plugin->getCursor(), 1.0);
}

TEST (ScribbleCapture, RecordsWhatIsPlayedAndStopsAtSixtySeconds)
{
    Scrubber s (1000.0);   // a slow device keeps 60 seconds short
    // Sixty seconds at 1000 frames per second.
    ASSERT_EQ (s.plugin->getCaptureBuffer().getNumSamples(), 60000);
    s.plugin->setAudioSnapshot (snapshotOf (constantAudio (2, 5000, 0.5f), 1000.0));
    s.plugin->setGrainLength (500.0f);
    s.plugin->setHeld (true);
    s.render (1000);
    EXPECT_EQ (s.plugin->getCapturePosition(), 1000);
    const auto& capture = s.plugin->getCaptureBuffer();
    // 499 and 500 lie on either side of the grain join, since 500 ms is 500 frames at this rate.
    // The capture must equal the output frame for frame, fades included.
    for (int i : { 0, 1, 100, 499, 500, 999 })
    {
        EXPECT_EQ (capture.getSample (0, i), s.out[0][(size_t) i]) << i;
        EXPECT_EQ (capture.getSample (1, i), s.out[1][(size_t) i]) << i;
    }

    // Brings the total to 71000 frames, past the 60000 the capture can hold.
    s.render (70000, 4096);
    EXPECT_EQ (s.plugin->getCapturePosition(), 60000);
    EXPECT_GT (s.buffer.getMagnitude (0, 4096), 0.0f);   // plays on after the capture is full

    // A new device rate sizes the buffer again and rewinds it.
    PluginInitialisationInfo info;
    // Doubling the rate doubles the buffer to 120000 frames. It must come back cleared, with
    // nothing left from the earlier recording.
    info.sampleRate = 2000.0;
    s.plugin->initialise (info);
    EXPECT_EQ (s.plugin->getCaptureBuffer().getNumSamples(), 120000);
    EXPECT_EQ (s.plugin->getCapturePosition(), 0);
    EXPECT_EQ (s.plugin->getCaptureBuffer().getMagnitude (0, 0, 120000), 0.0f);
}

TEST (ScribbleLoading, AFileBecomesTheSnapshotAndAnUnreadableOneKeepsIt)
{
    orvel::test::TempFolder folder;
    const auto good = folder / "good.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (good, constantAudio (1, 8000, 0.5f), 22050.0));
    const auto bad = folder / "bad.wav";
    bad.replaceWithText ("not audio at all");

    Scrubber s;
    ASSERT_TRUE (s.plugin->loadFromFile (good));
    // Counted before and after the failed loads, so lines already in the log do not matter. The
    // text contains the path of the bad file, so the load of the missing file is not counted here.
    const auto warnings = orvel::test::countLogLines ("WARN", "ScribblePlugin::loadFromFile  -  failed to read '" + bad.getFullPathName() + "'");
    EXPECT_FALSE (s.plugin->loadFromFile (bad));
    EXPECT_FALSE (s.plugin->loadFromFile (folder / "missing.wav"));
    EXPECT_EQ (orvel::test::countLogLines ("WARN", "ScribblePlugin::loadFromFile  -  failed to read '" + bad.getFullPathName() + "'"),
               warnings + 1);

    s.plugin->setHeld (true);
    s.block (512);
    // The rate of the good file is still in use after two failed loads, and 100 ms of it is the
    // 2205 frames checked below.
    EXPECT_EQ (s.plugin->getGrainState().sourceRate, 22050.0);
    EXPECT_NEAR (s.out[0][200], 0.5f, 1e-4);
    EXPECT_EQ (s.plugin->getGrainState().grainFrames, 2205);
}

TEST (ScribbleRealtime, BlocksNeitherAllocateNorLockWhileSnapshotsChange)
{
    Scrubber s;
    std::vector<std::shared_ptr<const NodeAudioSnapshot>> snapshots {
        snapshotOf (constantAudio (2, 20000, 0.5f), 48000.0),
        snapshotOf (rampAudio (30001), 44100.0, { 0, 10000, 20000 }),
        snapshotOf (constantAudio (1, 1, 0.5f), 44100.0),
    };
    s.plugin->setHeld (true);
    // At 5 ms a grain is shorter than the 256-frame block, so while held with enough audio the
    // blocks cross grain starts.
    s.plugin->setGrainLength (5.0f);
    std::uint64_t allocations = 0, locks = 0;
    for (int b = 0; b < 300; ++b)
    {
        // Snapshot, cursor and held state change with periods of 3, 10 and 7 blocks. These share
        // no factor, so 300 blocks go through all 210 combinations.
        s.plugin->setAudioSnapshot (snapshots[(size_t) b % snapshots.size()]);
        s.plugin->setCursor ((b % 10) / 10.0);
        s.plugin->setHeld (b % 7 != 6);
        // The render context is filled in by hand because Scrubber::block appends to vectors,
        // which can allocate and would spoil the count.
        PluginRenderContext rc;
        rc.destBuffer = &s.buffer;
        rc.bufferNumSamples = 256;
        // Only applyToBuffer lies between the start of the check and stop(); the setters above run
        // outside it.
        orvel::test::ScopedRealtimeCheck check;
        s.plugin->applyToBuffer (rc);
        check.stop();
        allocations += check.allocations();
        locks += check.locks();
    }
    // Where the guard cannot count heap calls or locks, the matching expectation is left out.
    if (orvel::test::ScopedRealtimeCheck::heapCallsAreCounted())
    {
        EXPECT_EQ (allocations, 0u);
    }
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (locks, 0u);
    }
    // Shows that blocks really played, so the zero counts do not come from an idle plug-in.
    EXPECT_GT (s.plugin->getCapturePosition(), 0);
}

} // namespace scribblePluginTest
