/*
 * Plays the granular plug-in block by block and compares its grains and output with values worked
 * out by hand. Audio enters as a shared read-only snapshot, settings go through setters, and notes
 * arrive either in the block's MIDI list or through pushMidi. DirectGranular::block() renders and
 * then empties the list, after which getGrain() and the buffer show the result. Constant sources
 * expose gain, pan and envelope, while counting sources expose the read position. The final test
 * renders while two other threads swap snapshots and push notes, watching for heap calls and
 * locks.
 */
#include "audio/instruments/GranularPlugin.h"
#include "audio/OwnPluginTestSupport.h"
#include "support/RealtimeBlockRun.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace granularPluginTest
{

using namespace orvel;
using namespace orvel::engine;

namespace
{
// The gain of either channel for a grain panned to the middle, about 0.707. Expected sample values
// are multiplied by it.
const float centre = std::cos (juce::MathConstants<float>::pi / 4.0f);
// Not one of the three named envelope types. The envelope test below expects it to give 1 at the
// points it samples, so output levels need no correction for shape.
constexpr int flatEnvelope = 7;

/** Audio whose sample k holds fill (k) on every channel. */
template <typename Fill>
std::shared_ptr<const NodeAudioSnapshot> makeSnapshot (int numSamples, Fill fill, int channels = 2, double rate = 44100.0)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>> (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < numSamples; ++k)
            audio->setSample (c, k, fill (k));
    // Filled in while still mutable, then returned as a pointer to const, so nobody changes it
    // once it is shared with the plug-in.
    auto snapshot = std::make_shared<NodeAudioSnapshot>();
    snapshot->audio = audio;
    snapshot->sampleRate = rate;
    return snapshot;
}

// With a constant 1 as source, an output sample is directly gain x envelope x pan, wherever the
// grain reads.
std::shared_ptr<const NodeAudioSnapshot> dcSnapshot (int numSamples = 44100, double rate = 44100.0)
{
    return makeSnapshot (numSamples, [] (int) { return 1.0f; }, 2, rate);
}

/** Sample k holds k + 1, so a read position shows in the output. */
std::shared_ptr<const NodeAudioSnapshot> countingSnapshot (int numSamples)
{
    // The + 1 makes source sample 0 read as 1, which cannot be mistaken for silence.
    return makeSnapshot (numSamples, [] (int k) { return (float) (k + 1); });
}

/** A player driven block by block, with MIDI in the block or through its queue. */
struct DirectGranular
{
    explicit DirectGranular (double deviceRate = 44100.0, int channels = 2) : buffer (channels, 512)
    {
        plugin = dynamic_cast<GranularPlugin*> (edit->getPluginCache().createNewPlugin (GranularPlugin::xmlTypeName).get());
        PluginInitialisationInfo info;
        // The rate is passed on unchecked, so tests can also try 0 or 300 Hz. The block size
        // matches the buffer, so block() must not be asked for more than 512 samples.
        info.sampleRate = deviceRate;
        info.blockSizeSamples = 512;
        plugin->initialise (info);
        midi.reserve (128);
    }

    void block (int numSamples = 512)
    {
        // The buffer is not cleared here. The checks for silence after a grain has ended therefore
        // also require that the plug-in replaces old contents rather than adding to them.
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = numSamples;
        rc.bufferForMidiMessages = &midi;
        plugin->applyToBuffer (rc);
        // Without this the same notes would be delivered again with the next block.
        midi.clear();
    }

    // Time 0 puts the note at the start of the block. The default velocity gives a grain gain of
    // 127 / 127 = 1.
    void noteOn (int note, int velocity = 127) { midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0.0); }
    void noteOff (int note) { midi.addMidiMessage (juce::MidiMessage::noteOff (1, note), 0.0); }

    /** One grain that reads straight through the audio: no scatter, no pan spread, no reverse. */
    void plainGrains (float position = 0.0f, int envelope = flatEnvelope)
    {
        plugin->setPosition (position);
        plugin->setScatter (0.0f);
        plugin->setPanSpread (0.0f);
        plugin->setReverseProbability (0.0f);
        plugin->setEnvelopeType (envelope);
    }

    // Counts the slots that still sound, whatever their number; a grain keeps its slot until it
    // ends, is cut or is replaced.
    int activeGrains() const
    {
        int n = 0;
        for (int g = 0; g < GranularPlugin::numGrains; ++g)
            n += plugin->getGrain (g).active ? 1 : 0;
        return n;
    }

    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<GranularPlugin> plugin;
    juce::AudioBuffer<float> buffer;
    MidiMessageArray midi;
};

/** Renders `seconds` of free-running grains in blocks of `blockSize` into one stereo buffer. */
juce::AudioBuffer<float> renderFreeRunning (std::uint32_t seed, double seconds, int blockSize = 128)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (makeSnapshot (22050, [] (int k) { return std::sin ((float) k * 0.05f); }));
    // Seeded before playing starts, so the first draw already depends on the seed.
    s.plugin->setGeneratorState (seed);
    s.plugin->setDensity (40.0f);
    s.plugin->setScatter (0.8f);
    s.plugin->setReverseProbability (0.3f);
    s.plugin->setPlaying (true);

    const int total = (int) (seconds * 44100.0);
    juce::AudioBuffer<float> out (2, total);
    // A remainder shorter than a block is not rendered and stays silent. Half a second is 22050
    // samples, or 172 blocks of 128, which leaves 34 zeros at the end.
    out.clear();
    for (int at = 0; at + blockSize <= total; at += blockSize)
    {
        s.block (blockSize);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, at, s.buffer, c, 0, blockSize);
    }
    return out;
}
} // namespace

//==============================================================================
TEST (GranularPlayer, GrainLengthFollowsGrainSizeAndDeviceRateWithAFloorOfFourSamples)
{
    struct Case
    {
        double deviceRate;
        float grainSizeMs;
        int expected;
    };
    // Length is rate x milliseconds / 1000: 44100 x 0.08 = 3528. At 300 Hz, 10 ms would be 3
    // samples and is raised to 4, as is the 0 that comes from a rate of 0.
    const Case cases[] = {
        { 44100.0, 10.0f, 441 }, { 44100.0, 80.0f, 3528 }, { 8000.0, 500.0f, 4000 }, { 300.0, 10.0f, 4 }, { 0.0, 80.0f, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.deviceRate) + " Hz, " + std::to_string (c.grainSizeMs) + " ms");
        DirectGranular s (c.deviceRate);
        s.plugin->setAudioSnapshot (dcSnapshot());
        // In mode 1 a note starts a grain, so exactly one grain is there to inspect.
        s.plugin->setMode (1);
        s.plugin->setGrainSize (c.grainSizeMs);
        s.noteOn (60);
        // One sample is enough to start the grain and short enough that even a grain of 4 samples
        // is still active afterwards.
        s.block (1);
        const auto grain = s.plugin->getGrain (0);
        ASSERT_TRUE (grain.active);
        EXPECT_EQ (grain.length, c.expected);
        EXPECT_EQ (grain.note, 60);
    }
}

TEST (GranularPlayer, FreeRunningGrainsAreSpacedByTheDensityWithTenPercentJitter)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (dcSnapshot());
    s.plugin->setDensity (10.0f);
    s.plugin->setPlaying (true);

    // Blocks of one sample, so every onset shows at its exact sample.
    std::vector<int> onsets;
    for (int i = 0; i < 44100 * 3; ++i)
    {
        s.block (1);
        // After a block of one sample, an age of 1 means that the grain started in this very
        // block.
        for (int g = 0; g < GranularPlugin::numGrains; ++g)
            if (s.plugin->getGrain (g).active && s.plugin->getGrain (g).age == 1)
                onsets.push_back (i);
    }

    // Three seconds at ten grains a second give about 30 onsets; the floor just makes sure there
    // are gaps to measure.
    ASSERT_GE (onsets.size(), 12u);
    EXPECT_EQ (onsets.front(), 0) << "the first grain starts at once";
    // Starts above any gap that can occur in this run, so the first one replaces it.
    int low = 1 << 30, high = 0;
    for (size_t i = 1; i < onsets.size(); ++i)
    {
        const int gap = onsets[i] - onsets[i - 1];
        low = std::min (low, gap);
        high = std::max (high, gap);
    }
    // The mean gap is 44100 / 10 = 4410 samples, and ten percent either way gives 3969 and 4851.
    EXPECT_GE (low, 3969);
    EXPECT_LE (high, 4851);
    EXPECT_LT (low, high) << "the spacing is drawn, not fixed";
}

TEST (GranularPlayer, WhenAllGrainsSoundTheOneNearestItsEndMakesWay)
{
    // Started one block apart: grain 0 is the oldest and goes first.
    {
        DirectGranular s;
        s.plugin->setAudioSnapshot (dcSnapshot());
        s.plugin->setMode (1);
        // 22050 samples, long enough for the first grain to be still sounding when the last one
        // starts, as the assertion on the count confirms.
        s.plugin->setGrainSize (500.0f);
        for (int n = 0; n < GranularPlugin::numGrains; ++n)
        {
            // Alternating notes let neighbours be told apart: grain 1 holds note 61, so replacing
            // the wrong slot would show.
            s.noteOn (n % 2 == 0 ? 60 : 61);
            s.block (8);
        }
        ASSERT_EQ (s.activeGrains(), GranularPlugin::numGrains);
        // A copy taken before the extra note, to compare with the same slot a block later.
        const auto younger = s.plugin->getGrain (1);

        s.noteOn (90);
        s.block (8);
        EXPECT_EQ (s.plugin->getGrain (0).note, 90);
        // An age of 8, the length of this one block, proves a new grain rather than the old one
        // renamed.
        EXPECT_EQ (s.plugin->getGrain (0).age, 8);
        EXPECT_EQ (s.plugin->getGrain (1).note, younger.note);
        EXPECT_EQ (s.plugin->getGrain (1).age, younger.age + 8) << "the others sound on";
        EXPECT_EQ (s.activeGrains(), GranularPlugin::numGrains);
    }

    // Started together: equal progress, the lowest-numbered grain goes.
    {
        DirectGranular s;
        s.plugin->setAudioSnapshot (dcSnapshot());
        s.plugin->setMode (1);
        // Queued messages are picked up together by the next block, so these grains share the same
        // age and length.
        for (int n = 0; n < GranularPlugin::numGrains; ++n)
            s.plugin->pushMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        s.block (4);
        s.noteOn (72);
        s.block (4);
        EXPECT_EQ (s.plugin->getGrain (0).note, 72);
        for (int g = 1; g < GranularPlugin::numGrains; ++g)
            EXPECT_EQ (s.plugin->getGrain (g).note, 60) << g;
    }
}

TEST (GranularPlayer, NoteTriggeredModeStartsNothingWithoutNotesEvenWhilePlaying)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (dcSnapshot());
    s.plugin->setMode (1);
    s.plugin->setPlaying (true);
    s.plugin->setDensity (100.0f);
    // 200 blocks of 512 samples last about 2.3 seconds. At density 100 the free-running mode would
    // have started grains many times over.
    for (int i = 0; i < 200; ++i)
    {
        s.block();
        ASSERT_EQ (s.plugin->getActiveGrainMask(), 0u);
        ASSERT_EQ (s.buffer.getMagnitude (0, 512), 0.0f);
    }

    s.noteOn (60, 64);
    s.block();
    // Bit g of the mask stands for grain g, so the value 1 means grain 0 alone.
    EXPECT_EQ (s.plugin->getActiveGrainMask(), 1u);
    // Velocity maps linearly to gain: 64 / 127 is about 0.504.
    EXPECT_NEAR (s.plugin->getGrain (0).gain, 64.0f / 127.0f, 1.0e-6f);
    EXPECT_GT (s.buffer.getMagnitude (0, 512), 0.0f);
}

TEST (GranularPlayer, NotesAndPitchSetTheReadRate)
{
    struct Case
    {
        int note;
        float pitch;
        double rate;
    };
    // The rate is 2 to the power of (note - 60 + pitch) / 12. Note 72 with pitch -24 gives 2 to
    // the power of -1, which is 0.5.
    const Case cases[] = { { 72, 0.0f, 2.0 }, { 60, 0.0f, 1.0 }, { 48, 0.0f, 0.5 }, { 60, 12.0f, 2.0 }, { 72, -24.0f, 0.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("note " + std::to_string (c.note) + " pitch " + std::to_string (c.pitch));
        DirectGranular s;
        s.plugin->setAudioSnapshot (countingSnapshot (44100));
        s.plugin->setMode (1);
        s.plugin->setPitch (c.pitch);
        // Starting at position 0 with a flat envelope makes the output depend on the rate alone:
        // at rate 0.5, output sample 10 reads source sample 5, whose value is 6.
        s.plainGrains (0.0f);
        s.noteOn (c.note);
        s.block (64);
        EXPECT_NEAR (s.plugin->getGrain (0).rate, c.rate, 1.0e-9);

        // Output sample i reads source sample i x rate (value i x rate + 1), centred.
        for (int i : { 0, 1, 10, 63 })
            EXPECT_NEAR (s.buffer.getSample (0, i), (float) (i * c.rate + 1.0) * centre, 1.0e-3f) << i;
    }
}

TEST (GranularPlayer, SourceRateIsConvertedToTheDeviceRate)
{
    DirectGranular s (44100.0);
    s.plugin->setAudioSnapshot (makeSnapshot (48000, [] (int k) { return (float) k; }, 1, 88200.0));
    s.plugin->setMode (1);
    s.plainGrains (0.0f);
    // Note 60 adds no transposition, so the factor of 2 comes from 88200 / 44100 alone.
    s.noteOn (60);
    s.block (32);
    // Audio at twice the device rate is read two samples per output sample; a mono source
    // feeds both channels.
    for (int i : { 1, 5, 31 })
    {
        EXPECT_NEAR (s.buffer.getSample (0, i), 2.0f * (float) i * centre, 1.0e-3f);
        EXPECT_NEAR (s.buffer.getSample (1, i), 2.0f * (float) i * centre, 1.0e-3f);
    }
}

TEST (GranularPlayer, PositionOneWithoutScatterWrapsToTheFirstSample)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (countingSnapshot (1000));
    s.plugin->setMode (1);
    s.plainGrains (1.0f);
    s.noteOn (60);
    s.block (4);
    // Position 1 x 1000 samples is one past the last index, 999. The start is stored unwrapped and
    // the wrap happens when reading, so the output begins with the value of sample 0.
    EXPECT_DOUBLE_EQ (s.plugin->getGrain (0).start, 1000.0);
    EXPECT_NEAR (s.buffer.getSample (0, 0), 1.0f * centre, 1.0e-5f) << "sample S wraps to sample 0";
    EXPECT_NEAR (s.buffer.getSample (0, 3), 4.0f * centre, 1.0e-5f);
    // Still 1 after four samples, so the reported position follows where the grain started and not
    // how far it has read.
    EXPECT_FLOAT_EQ (s.plugin->getMeanGrainPosition(), 1.0f);
}

TEST (GranularPlayer, AReversedGrainReadsDownTowardsItsStart)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (countingSnapshot (44100));
    s.plugin->setMode (1);
    s.plainGrains (0.5f);
    // Must follow plainGrains(), which sets this probability to 0.
    s.plugin->setReverseProbability (1.0f);
    s.noteOn (72);  // rate 2
    s.block (16);
    const auto grain = s.plugin->getGrain (0);
    ASSERT_TRUE (grain.reverse);
    ASSERT_EQ (grain.length, 3528);
    // k = length - age: the first sample reads start + 3528 x 2, then two fewer each sample.
    for (int i : { 0, 1, 15 })
        EXPECT_NEAR (s.buffer.getSample (0, i), (float) (22050 + (3528 - i) * 2 + 1) * centre, 1.0e-2f) << i;
}

// Pan is drawn when a grain starts. Slot 0 is still taken by the first note, so the 40 queued
// notes land in slots 1 to 40, and those are the ones inspected after the spread is raised.
TEST (GranularPlayer, PanSpreadZeroCentresEveryGrainAndFullSpreadMovesThem)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (dcSnapshot());
    s.plugin->setMode (1);
    s.plainGrains (0.2f);
    s.noteOn (60);
    s.block (16);
    EXPECT_FLOAT_EQ (s.plugin->getGrain (0).pan, 0.0f);
    EXPECT_NEAR (s.buffer.getSample (0, 8), centre, 1.0e-6f);
    EXPECT_NEAR (s.buffer.getSample (1, 8), centre, 1.0e-6f);

    s.plugin->setPanSpread (1.0f);
    for (int n = 0; n < 40; ++n)
        s.plugin->pushMidi (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 127));
    s.block (16);
    float widest = 0.0f;
    for (int g = 1; g <= 40; ++g)
    {
        const auto grain = s.plugin->getGrain (g);
        EXPECT_LE (std::abs (grain.pan), 1.0f);
        widest = std::max (widest, std::abs (grain.pan));
    }
    EXPECT_GT (widest, 0.5f) << "spread grains leave the centre";
}

TEST (GranularPlayer, TheFourEnvelopesShapeADcSource)
{
    // Expected envelope values at three points of a grain's life, where v runs from 0 at its start
    // to 1 at its end.
    struct Case
    {
        int type;
        float quarter, middle, near15;  // at v = 0.25, 0.5 and 0.075
    };
    // At v = 0.075 the triangle is 2 x 0.075 = 0.15. The trapezoid is at 0.5, halfway up a ramp
    // that is complete at v = 0.15, and so already at 1 by the quarter point. The Hann curve gives
    // about 0.054 there.
    const Case cases[] = {
        { GranularPlugin::hannEnvelope, 0.5f, 1.0f, 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * 0.075f)) },
        { GranularPlugin::triangleEnvelope, 0.5f, 1.0f, 0.15f },
        { GranularPlugin::trapezoidEnvelope, 1.0f, 1.0f, 0.5f },
        { flatEnvelope, 1.0f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("envelope " + std::to_string (c.type));
        DirectGranular s;
        s.plugin->setAudioSnapshot (dcSnapshot());
        s.plugin->setMode (1);
        s.plugin->setGrainSize (10.0f);  // 441 samples
        s.plainGrains (0.1f, c.type);
        s.plugin->setEnvelopeType (c.type);
        s.noteOn (60);
        // Exactly the grain's length, so its whole course lies in one buffer.
        s.block (441);

        // Picks the nearest sample and divides out the centre pan gain. 0.25 x 441 = 110.25
        // becomes index 110, and 220.5 becomes 221.
        auto at = [&] (float v) { return s.buffer.getSample (0, (int) std::lround (v * 441.0f)) / centre; };
        const float tolerance = 5.0e-3f;  // the middle sample sits half a sample past v = 0.5
        // Evaluated at the point really played, 110 / 441, so the tolerance can be tight. The
        // comparison with the table below uses the ideal v and needs more room.
        EXPECT_NEAR (at (0.25f), GranularPlugin::envelopeAt (c.type, std::round (0.25f * 441.0f) / 441.0f), 1.0e-5f);
        EXPECT_NEAR (at (0.25f), c.quarter, 5.0e-3f);
        EXPECT_NEAR (at (0.5f), c.middle, tolerance);
        EXPECT_NEAR (at (0.075f), c.near15, 5.0e-3f);
        EXPECT_LE (s.buffer.getMagnitude (0, 441), 1.0f * centre + 1.0e-5f);

        s.block (4);
        EXPECT_EQ (s.activeGrains(), 0) << "the grain ends after its length";
        EXPECT_EQ (s.buffer.getMagnitude (0, 4), 0.0f);
    }
}

TEST (GranularPlayer, EqualSeedsRenderEqualBuffersAndOtherSeedsDiffer)
{
    const auto a = renderFreeRunning (777, 0.5);
    const auto b = renderFreeRunning (777, 0.5);
    const auto c = renderFreeRunning (778, 0.5);

    // Two silent renders would also be equal, so the comparison means something just when there is
    // sound.
    ASSERT_GT (a.getMagnitude (0, a.getNumSamples()), 0.01f);
    bool same = true, differs = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            same = same && a.getSample (ch, i) == b.getSample (ch, i);
            // A single differing sample is enough, whereas the equality above must hold for both
            // channels throughout.
            differs = differs || a.getSample (ch, i) != c.getSample (ch, i);
        }
    EXPECT_TRUE (same);
    EXPECT_TRUE (differs);
}

TEST (GranularPlayer, ModeChangeAndStopCutEveryGrainButANewSnapshotDoesNot)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (dcSnapshot());
    // At 22050 samples the grains outlast the blocks rendered here, so a count of 0 means they
    // were cut and did not simply end.
    s.plugin->setGrainSize (500.0f);
    s.plugin->setPlaying (true);
    s.block();
    ASSERT_GT (s.activeGrains(), 0);

    // A new snapshot: the sounding grain reads on, its start wrapped into the shorter audio.
    s.plugin->setAudioSnapshot (makeSnapshot (100, [] (int) { return 0.5f; }));
    s.block();
    EXPECT_GT (s.activeGrains(), 0);
    EXPECT_FALSE (s.plugin->isResetPending());

    s.plugin->setPlaying (true);
    EXPECT_FALSE (s.plugin->isResetPending()) << "playing on is no stop";
    s.plugin->setPlaying (false);
    // The setter just marks the reset. The cut itself takes place in the next applyToBuffer call,
    // so the block must run before the grains are counted.
    EXPECT_TRUE (s.plugin->isResetPending());
    s.block();
    EXPECT_EQ (s.activeGrains(), 0) << "stopping cuts the grains at the next block";
    EXPECT_EQ (s.buffer.getMagnitude (0, 512), 0.0f);

    // Playing has to resume with live grains before the mode tests, or the cut by setMode would
    // have nothing to remove.
    s.plugin->setPlaying (true);
    s.block();
    ASSERT_GT (s.activeGrains(), 0);
    s.plugin->setMode (0);
    EXPECT_FALSE (s.plugin->isResetPending()) << "the same mode again is no change";
    s.plugin->setMode (1);
    EXPECT_TRUE (s.plugin->isResetPending());
    s.block();
    EXPECT_EQ (s.activeGrains(), 0);
}

TEST (GranularPlayer, NoteOffsAndAllNotesOffEndTheirGrainsAtOnce)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (dcSnapshot());
    s.plugin->setMode (1);
    s.noteOn (60);
    // The same note twice takes two slots, 0 and 1; a note-off has to end both.
    s.noteOn (60);
    s.noteOn (64);
    s.block (8);
    ASSERT_EQ (s.activeGrains(), 3);

    // By MIDI convention a note-on with velocity 0 is a note-off. It ends both grains of note 60
    // and leaves note 64 in slot 2.
    s.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0.0);
    s.block (8);
    EXPECT_EQ (s.activeGrains(), 1);
    EXPECT_EQ (s.plugin->getGrain (2).note, 64);

    // Goes through the queue where the note-off above used the block's list, so both routes are
    // shown to end grains.
    s.plugin->pushMidi (juce::MidiMessage::allNotesOff (1));
    s.block (8);
    EXPECT_EQ (s.activeGrains(), 0);

    // Without audio a note starts nothing.
    s.plugin->setAudioSnapshot (nullptr);
    s.noteOn (60);
    s.block (8);
    EXPECT_EQ (s.activeGrains(), 0);
    EXPECT_EQ (s.buffer.getMagnitude (0, 8), 0.0f);
}

TEST (GranularPlayer, TheQueueHoldsAtMost255MessagesAndCountsWhatItDrops)
{
    DirectGranular s;
    s.plugin->setAudioSnapshot (dcSnapshot());
    s.plugin->setMode (1);
    // No block runs in between, so nothing drains the queue. Note-offs are used because they start
    // no grains that would upset the count at the end.
    for (int i = 0; i < 300; ++i)
        s.plugin->pushMidi (juce::MidiMessage::noteOff (1, 10));
    const std::uint8_t sysex[] = { 0xf0, 0x01, 0x02, 0x03, 0xf7 };
    s.plugin->pushMidi (juce::MidiMessage (sysex, (int) sizeof sysex));
    // 45 of the 300 do not fit, and the five-byte system exclusive message is counted as well,
    // which makes 46.
    EXPECT_EQ (s.plugin->getNumDroppedMessages(), 300u - 255u + 1u);

    s.block (8);
    s.plugin->pushMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    s.block (8);
    EXPECT_EQ (s.activeGrains(), 1) << "room again once the audio thread read the queue";
}

TEST (GranularPlayer, WildSettingsAndRatesGiveFiniteAudio)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    DirectGranular s (8000.0);
    s.plugin->setPosition (nan);
    s.plugin->setGrainSize (inf);
    s.plugin->setDensity (-inf);
    s.plugin->setScatter (nan);
    s.plugin->setPitch (1.0e30f);
    s.plugin->setPanSpread (-3.0f);
    s.plugin->setReverseProbability (nan);
    s.plugin->setGain (nan);

    // Not a number falls back to the setting's default; numbers are clamped to the range.
    EXPECT_FLOAT_EQ (s.plugin->getPosition(), 0.5f);
    // Infinities take the default too: this 80 and the density of 10 replace infinite values,
    // while the finite 1e30 for pitch is clamped to 24 and the spread of -3 to 0.
    EXPECT_FLOAT_EQ (s.plugin->getGrainSize(), 80.0f);
    EXPECT_FLOAT_EQ (s.plugin->getDensity(), 10.0f);
    EXPECT_FLOAT_EQ (s.plugin->getScatter(), 0.1f);
    EXPECT_FLOAT_EQ (s.plugin->getPitch(), 24.0f);
    EXPECT_FLOAT_EQ (s.plugin->getPanSpread(), 0.0f);
    EXPECT_FLOAT_EQ (s.plugin->getReverseProbability(), 0.0f);
    EXPECT_FLOAT_EQ (s.plugin->getGain(), 1.0f);

    // Copied because makeSnapshot returns a pointer to const and the sample rate has to be
    // changed. With just 50 samples, grains of 500 ms wrap around the audio again and again.
    auto weird = std::make_shared<NodeAudioSnapshot> (*makeSnapshot (50, [] (int k) { return (float) k / 50.0f; }, 1));
    weird->sampleRate = std::numeric_limits<double>::quiet_NaN();
    s.plugin->setAudioSnapshot (weird);
    s.plugin->setMode (1);
    s.plugin->setGrainSize (500.0f);
    for (int n = 0; n < 20; ++n)
        s.noteOn (n * 6);
    s.plugin->setPlaying (true);
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        s.block();
        ASSERT_TRUE (std::isfinite (s.buffer.getMagnitude (0, 512)));
        peak = std::max (peak, s.buffer.getMagnitude (0, 512));
    }
    // Guards against passing with nothing but silence, which is finite as well.
    EXPECT_GT (peak, 0.0f);

    // At a device rate of 0 no free-running grain starts.
    DirectGranular zero (0.0);
    zero.plugin->setAudioSnapshot (dcSnapshot());
    zero.plugin->setPlaying (true);
    zero.block();
    // This differs from note mode, where the first test expects a four-sample grain at the same
    // rate of 0.
    EXPECT_EQ (zero.activeGrains(), 0);
    EXPECT_EQ (zero.buffer.getMagnitude (0, 512), 0.0f);
}

TEST (GranularPlayer, ABufferWithoutChannelsAgesTheGrainsWithoutWriting)
{
    DirectGranular s (44100.0, 0);
    s.plugin->setAudioSnapshot (dcSnapshot());
    s.plugin->setMode (1);
    s.noteOn (60);
    s.block (100);
    // Grain time moves on by the block length even with nowhere to write, so note timing does not
    // depend on the output layout.
    EXPECT_EQ (s.plugin->getGrain (0).age, 100);
}

TEST (GranularPlayer, SixtyFourGrainsWithSnapshotSwapsAndPushesNeverAllocateFreeOrLockOnTheAudioThread)
{
    DirectGranular s;
    std::vector<std::shared_ptr<const NodeAudioSnapshot>> snapshots;
    // Lengths of 20000, 21000 and 22000 samples, so a swap also changes where sounding grains
    // wrap.
    for (int i = 0; i < 3; ++i)
        snapshots.push_back (makeSnapshot (20000 + 1000 * i, [] (int k) { return std::sin ((float) k * 0.01f); }));
    s.plugin->setAudioSnapshot (snapshots[0]);
    s.plugin->setGrainSize (500.0f);
    s.plugin->setDensity (100.0f);
    s.plugin->setPlaying (true);
    // Fills the slots, so notes that arrive while they are taken must go through the replacement
    // of sounding grains.
    for (int n = 0; n < GranularPlugin::numGrains; ++n)
        s.plugin->pushMidi (juce::MidiMessage::noteOn (1, 40 + n % 40, (juce::uint8) 90));
    // Run once before measuring, so that one-time work in the first block is not held against the
    // plug-in.
    s.block (64);  // warm-up
    ASSERT_EQ (s.activeGrains(), GranularPlugin::numGrains);

    // Atomic because the writer threads set them while the rendering side polls them.
    std::atomic<bool> swapsDone { false }, pushesDone { false };
    std::thread swapper ([&]
    {
        for (int i = 0; i < 5000; ++i)
        {
            // A new snapshot object each time, so old ones are continually due for release. Were
            // the audio thread to drop the last reference, the free would show up as a heap call
            // there.
            s.plugin->setAudioSnapshot (std::make_shared<NodeAudioSnapshot> (*snapshots[(size_t) (i % 3)]));
            s.plugin->setPosition ((float) (i % 100) / 100.0f);
            s.plugin->setEnvelopeType (i % 4);
        }
        swapsDone = true;
    });
    std::thread pusher ([&]
    {
        for (int i = 0; i < 5000; ++i)
        {
            // Two of three messages are note-ons. Pushes that find the queue full are dropped,
            // which does no harm here because nothing counts them.
            s.plugin->pushMidi (i % 3 == 2 ? juce::MidiMessage::noteOff (1, 40 + (i % 40))
                                           : juce::MidiMessage::noteOn (1, 40 + (i % 40), (juce::uint8) 90));
            // Gives the rendering side a chance to drain the queue between bursts.
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        pushesDone = true;
    });

    const auto run = orvel::test::RealtimeBlockRun::run ([&s] { s.block (64); }, [&] { return swapsDone && pushesDone; },
                                                         s.buffer, 64);
    // Both threads hold references to s, so they must finish before it is destroyed; destroying a
    // std::thread that is still joinable would also end the program.
    swapper.join();
    pusher.join();

    run.expectFiniteWithoutHeapCallsOrLocks();
}

} // namespace granularPluginTest
