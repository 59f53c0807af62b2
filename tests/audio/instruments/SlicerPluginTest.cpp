/*
 * Plays SlicerPlugin directly, handing it a snapshot and MIDI and then rendering blocks whose
 * samples and voice states are checked. Each slice of the usual test audio holds its own constant
 * level, so a single output sample tells which slice sounds and at what gain. Notes reach the
 * plug-in through the block's MIDI array or through its queue. The tests go from note mapping,
 * stealing and fades to rates, limits and malformed slice starts, and end with two threads
 * swapping snapshots and pushing MIDI while blocks are rendered.
 */
#include "audio/OwnPluginTestSupport.h"
#include "audio/instruments/SlicerPlugin.h"
#include "support/RealtimeBlockRun.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace slicerPluginTest
{

using namespace orvel;
using namespace orvel::engine;

namespace
{
/** Audio whose slice k holds the constant (k + 1) / 100 on every channel, slices of equal length. */
std::shared_ptr<const NodeAudioSnapshot> steppedSnapshot (int numSlices, int sliceLength, int channels = 2,
                                                          double rate = 44100.0)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>> (channels, numSlices * sliceLength);
    auto snapshot = std::make_shared<NodeAudioSnapshot>();
    for (int k = 0; k < numSlices; ++k)
    {
        // Levels start at 0.01, so no slice is silent and a zero sample means that nothing sounds.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (audio->getWritePointer (c, k * sliceLength), (float) (k + 1) / 100.0f,
                                               sliceLength);
        snapshot->sliceStarts.push_back ((std::int64_t) k * sliceLength);
    }
    snapshot->audio = audio;
    snapshot->sampleRate = rate;
    // The mask starts empty. The player sets bits in it for sounding slices, and a test reads it
    // back through the same snapshot.
    snapshot->activeSliceMask = std::make_shared<std::atomic<std::uint64_t>> (0);
    return snapshot;
}

/** A player driven block by block, with MIDI in the block or through its queue. */
struct DirectSlicer
{
    // The buffer holds 512 frames, the largest block that may be asked for, and it is not cleared
    // between blocks.
    explicit DirectSlicer (double deviceRate = 44100.0, int channels = 2) : buffer (channels, 512)
    {
        plugin = dynamic_cast<SlicerPlugin*> (edit->getPluginCache().createNewPlugin (SlicerPlugin::xmlTypeName).get());
        PluginInitialisationInfo info;
        info.sampleRate = deviceRate;
        info.blockSizeSamples = 512;
        plugin->initialise (info);
        midi.reserve (64);
    }

    void block (int numSamples = 512)
    {
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = numSamples;
        rc.bufferForMidiMessages = &midi;
        plugin->applyToBuffer (rc);
        // Cleared after rendering, so a message queued by noteOn() or noteOff() is delivered in
        // one block only.
        midi.clear();
    }

    // The time stamp of 0 places the note at the start of the next block. Calls made before one
    // block() all arrive together.
    void noteOn (int note, int velocity = 127) { midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0.0); }
    void noteOff (int note) { midi.addMidiMessage (juce::MidiMessage::noteOff (1, note), 0.0); }

    int activeVoices() const
    {
        int n = 0;
        for (int v = 0; v < SlicerPlugin::numVoices; ++v)
            n += plugin->getVoiceState (v).active ? 1 : 0;
        return n;
    }

    // The engine must come first, as the edit is created from it; destruction runs the other way
    // round.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<SlicerPlugin> plugin;
    juce::AudioBuffer<float> buffer;
    MidiMessageArray midi;
};
} // namespace

TEST (SlicerPlayer, IsRegisteredAndShapedLikeTheOwnPlugins)
{
    DirectSlicer s;
    ASSERT_NE (s.plugin, nullptr);
    EXPECT_EQ (s.plugin->getName(), "Slicer");
    EXPECT_EQ (s.plugin->getSelectableDescription(), "Slicer Plugin");
    EXPECT_TRUE (s.plugin->producesAudioWhenNoAudioInput());
    EXPECT_EQ (s.plugin->getNumSlices(), 0);
    s.plugin->setAudioSnapshot (steppedSnapshot (5, 100));
    EXPECT_EQ (s.plugin->getNumSlices(), 5);
}

TEST (SlicerPlayer, NotesMapToSlicesAndOctaves)
{
    struct Case
    {
        int n, note, slice;
        double rate;
    };
    // Note 48 is slice 0 at rate 1. The distance from it is divided by the slice count, rounding
    // down: the remainder is the slice, the quotient the octave. With 8 slices note 39 is 9 below,
    // giving quotient -2 and remainder 7, hence slice 7 at rate 0.25.
    const Case cases[] = {
        { 8, 39, 7, 0.25 }, { 8, 40, 0, 0.5 }, { 8, 47, 7, 0.5 }, { 8, 48, 0, 1.0 }, { 8, 55, 7, 1.0 },
        { 8, 56, 0, 2.0 },  { 3, 48, 0, 1.0 }, { 3, 49, 1, 1.0 }, { 3, 50, 2, 1.0 }, { 3, 51, 0, 2.0 },
        { 3, 45, 0, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.n) + " slices, note " + juce::String (c.note));
        // A new player for each case, so the note always lands in voice 0.
        DirectSlicer s;
        s.plugin->setAudioSnapshot (steppedSnapshot (c.n, 4096));
        s.noteOn (c.note);
        s.block (64);
        const auto v = s.plugin->getVoiceState (0);
        ASSERT_TRUE (v.active);
        EXPECT_EQ (v.sliceIndex, c.slice);
        EXPECT_DOUBLE_EQ (v.rate, c.rate);
        EXPECT_EQ (v.start, (std::int64_t) c.slice * 4096);
        EXPECT_EQ (v.end, (std::int64_t) (c.slice + 1) * 4096);
        // The slice's own level sounds on both channels.
        EXPECT_NEAR (s.buffer.getSample (0, 10), (float) (c.slice + 1) / 100.0f, 1.0e-6f);
        EXPECT_NEAR (s.buffer.getSample (1, 10), (float) (c.slice + 1) / 100.0f, 1.0e-6f);
    }
}

TEST (SlicerPlayer, ANinthNoteStealsTheVoiceFurthestThroughItsSlice)
{
    DirectSlicer s;
    s.plugin->setAudioSnapshot (steppedSnapshot (8, 20000));
    // Voice 0 starts first and has played the most; then one new voice per block.
    for (int i = 0; i < 8; ++i)
    {
        // Eight slices from note 48 up all play at rate 1, so progress depends only on the start
        // time. After the loop voice 0 has played 800 frames and voice 7 just 100.
        s.noteOn (48 + i);
        s.block (100);
    }
    ASSERT_EQ (s.activeVoices(), 8);
    const auto before = s.plugin->getVoiceState (0);
    EXPECT_EQ (before.note, 48);

    s.noteOn (60); // slice 4, an octave up
    s.block (100);
    const auto taken = s.plugin->getVoiceState (0);
    EXPECT_EQ (taken.note, 60);
    EXPECT_EQ (taken.sliceIndex, 4);
    // The position is counted from the start of the slice, not of the audio, where slice 4 begins
    // at frame 80000.
    EXPECT_DOUBLE_EQ (taken.position, 200.0); // restarted at once: one block at rate 2
    for (int v = 1; v < 8; ++v)
        EXPECT_EQ (s.plugin->getVoiceState (v).note, 48 + v);
}

TEST (SlicerPlayer, ANoteOffFadesOver63SamplesAndASecondOffDoesNotRestartIt)
{
    DirectSlicer s;
    s.plugin->setAudioSnapshot (steppedSnapshot (1, 48000));
    s.noteOn (48);
    s.block (32);
    s.noteOff (48);
    s.block (40);
    s.noteOff (48); // must not restart the fade
    s.block (40);
    // The second block held 40 faded samples, the third 23 more, then silence.
    EXPECT_FALSE (s.plugin->getVoiceState (0).active);
    // The second block used gains 64/64 down to 25/64, so the third starts at 24/64 and reaches
    // 2/64 at index 22. A restarted fade would be back at full level here.
    EXPECT_NEAR (s.buffer.getSample (0, 0), 0.01f * 24.0f / 64.0f, 1.0e-7f);
    EXPECT_NEAR (s.buffer.getSample (0, 22), 0.01f * 2.0f / 64.0f, 1.0e-7f);
    EXPECT_EQ (s.buffer.getSample (0, 23), 0.0f);

    // One fade from the start: 63 samples with gains 64/64 down to 2/64.
    DirectSlicer f;
    f.plugin->setAudioSnapshot (steppedSnapshot (1, 48000));
    f.noteOn (48);
    f.block (16);
    f.noteOff (48);
    f.block (128);
    int sounding = 0;
    for (int i = 0; i < 128; ++i)
        sounding += f.buffer.getSample (0, i) != 0.0f ? 1 : 0;
    EXPECT_EQ (sounding, 63);
    EXPECT_NEAR (f.buffer.getSample (0, 0), 0.01f, 1.0e-7f);
    EXPECT_NEAR (f.buffer.getSample (0, 62), 0.01f * 2.0f / 64.0f, 1.0e-7f);
}

TEST (SlicerPlayer, AllNotesOffAndAllSoundOffStopEveryVoiceAtOnce)
{
    // Controllers 120 and 123 are MIDI's all sound off and all notes off. Unlike a note-off they
    // leave no fade, so the whole block must be zero.
    for (int controller : { 120, 123 })
    {
        DirectSlicer s;
        s.plugin->setAudioSnapshot (steppedSnapshot (4, 30000));
        s.noteOn (48);
        s.noteOn (50);
        s.block (64);
        ASSERT_EQ (s.activeVoices(), 2);
        s.midi.addMidiMessage (juce::MidiMessage::controllerEvent (1, controller, 0), 0.0);
        s.block (64);
        EXPECT_EQ (s.activeVoices(), 0) << controller;
        EXPECT_EQ (s.buffer.getMagnitude (0, 0, 64), 0.0f) << controller;
    }
}

TEST (SlicerPlayer, SourceRateAndMonoAudioArePlayedRight)
{
    // 48 kHz audio on a 44.1 kHz device advances 48000/44100 source samples per output sample.
    DirectSlicer s (44100.0);
    s.plugin->setAudioSnapshot (steppedSnapshot (2, 40000, 1, 48000.0));
    // With two slices note 49 is slice 1, whose level is 0.02.
    s.noteOn (49);
    s.block (441);
    // 441 output samples times 48000 / 44100 is exactly 480 source samples.
    EXPECT_NEAR (s.plugin->getVoiceState (0).position, 480.0, 1.0e-6);
    // A mono source sounds on both sides.
    EXPECT_NEAR (s.buffer.getSample (0, 100), 0.02f, 1.0e-6f);
    EXPECT_NEAR (s.buffer.getSample (1, 100), 0.02f, 1.0e-6f);

    // Interpolation between neighbours, at rate 2 on a ramp.
    auto ramp = std::make_shared<juce::AudioBuffer<float>> (1, 1000);
    for (int i = 0; i < 1000; ++i)
        ramp->setSample (0, i, (float) i / 1000.0f);
    auto snapshot = std::make_shared<NodeAudioSnapshot>();
    snapshot->audio = ramp;
    snapshot->sliceStarts = { 0 };
    DirectSlicer r (88200.0);
    r.plugin->setAudioSnapshot (snapshot);
    r.noteOn (48);
    r.block (100);
    // Output sample 3 falls on source frame 1.5, halfway between 0.001 and 0.002, so each output
    // sample advances half a frame.
    EXPECT_NEAR (r.buffer.getSample (0, 3), 0.0015f, 1.0e-6f);
}

TEST (SlicerPlayer, SlicesFrom64OnSoundButAreNotMarked)
{
    DirectSlicer s;
    auto snapshot = steppedSnapshot (70, 1000);
    s.plugin->setAudioSnapshot (snapshot);
    // With 70 slices note 112 is slice 64, still at rate 1. The mask has 64 bits, for slices 0 to
    // 63, so this slice has none.
    s.noteOn (48 + 64);
    s.block (64);
    EXPECT_GT (s.buffer.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (snapshot->activeSliceMask->load(), 0u);

    s.noteOn (48 + 63);
    s.noteOn (48 + 2);
    s.block (64);
    // Bit 63 for the highest slice that can be marked and bit 2 for slice 2. The voice on slice 64
    // is still playing and adds nothing.
    EXPECT_EQ (snapshot->activeSliceMask->load(), (std::uint64_t { 1 } << 63) | 4u);
}

TEST (SlicerPlayer, TheQueueHolds255MessagesAndCountsTheRest)
{
    DirectSlicer s;
    s.plugin->setAudioSnapshot (steppedSnapshot (8, 30000));
    // No block runs in between, so nothing is taken from the queue and it fills up. The next push
    // is the first to be counted as dropped.
    for (int i = 0; i < 255; ++i)
        s.plugin->pushMidi (juce::MidiMessage::noteOn (1, 48 + (i % 8), (juce::uint8) 100));
    EXPECT_EQ (s.plugin->getNumDroppedMessages(), 0u);
    s.plugin->pushMidi (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100));
    EXPECT_EQ (s.plugin->getNumDroppedMessages(), 1u);
    // Messages longer than three bytes are dropped and counted too.
    const std::uint8_t sysex[] = { 0xf0, 0x01, 0x02, 0xf7 };
    s.plugin->pushMidi (juce::MidiMessage (sysex, 4));
    EXPECT_EQ (s.plugin->getNumDroppedMessages(), 2u);

    // The block takes the queued messages, which cover eight different notes and so occupy all
    // eight voices. It also makes room for the controller pushed next.
    s.block (64);
    EXPECT_EQ (s.activeVoices(), 8);
    s.plugin->pushMidi (juce::MidiMessage::controllerEvent (1, 123, 0));
    s.block (64);
    EXPECT_EQ (s.activeVoices(), 0);
}

TEST (SlicerPlayer, GainScalesTheOutput)
{
    DirectSlicer s;
    s.plugin->setAudioSnapshot (steppedSnapshot (1, 30000));
    s.plugin->setGain (0.5f);
    s.noteOn (48);
    s.block (64);
    EXPECT_NEAR (s.buffer.getSample (0, 10), 0.005f, 1.0e-7f);
    // NaN is ignored and leaves 0.5 in place, while 9 is finite and is clamped to the upper limit
    // of 2.
    s.plugin->setGain (std::nanf (""));
    EXPECT_EQ (s.plugin->getGain(), 0.5f);
    s.plugin->setGain (9.0f);
    EXPECT_EQ (s.plugin->getGain(), 2.0f);
}

TEST (SlicerPlayer, SilentWithoutAudioOrSlicesAndSafeWithBadSliceStarts)
{
    DirectSlicer empty;
    empty.noteOn (48);
    empty.block (64);
    EXPECT_EQ (empty.activeVoices(), 0);
    EXPECT_EQ (empty.buffer.getMagnitude (0, 0, 64), 0.0f);

    // Slices but no audio (a restored node whose sample is missing).
    auto markersOnly = std::make_shared<NodeAudioSnapshot>();
    // Slice starts alone must not lead the player to read audio that is not there.
    markersOnly->sliceStarts = { 0, 100, 200 };
    DirectSlicer noAudio;
    noAudio.plugin->setAudioSnapshot (markersOnly);
    noAudio.noteOn (48);
    noAudio.block (64);
    EXPECT_EQ (noAudio.buffer.getMagnitude (0, 0, 64), 0.0f);

    // Starts from a hand-edited document: unsorted, negative and past the end.
    auto bad = std::make_shared<NodeAudioSnapshot> (*steppedSnapshot (1, 1000));
    // The audio is only 1000 frames long, so 5000 and the largest 64-bit value lie past its end,
    // and adding to the latter could overflow.
    bad->sliceStarts = { 500, -300, 5000, 200, std::numeric_limits<std::int64_t>::max() };
    DirectSlicer s;
    s.plugin->setAudioSnapshot (bad);
    // Notes on both sides of 48 reach the slices at lower and higher rates, one new note per block
    // while earlier ones may still sound.
    for (int note = 40; note < 58; ++note)
    {
        s.noteOn (note);
        s.block (256);
        for (int v = 0; v < SlicerPlugin::numVoices; ++v)
        {
            const auto state = s.plugin->getVoiceState (v);
            if (state.active)
            {
                // Whatever the starts were, an active voice must keep its slice inside the audio.
                EXPECT_GE (state.start, 0);
                EXPECT_LE (state.end, 1000);
            }
        }
        // The source level is 0.01 throughout, so the sum cannot exceed 0.01 per voice. A larger
        // value would mean samples read from outside the audio.
        EXPECT_LE (s.buffer.getMagnitude (0, 0, 256), 0.01f * SlicerPlugin::numVoices + 1.0e-6f);
    }
}

TEST (SlicerPlayer, SnapshotSwapsAndPushesFromTwoThreadsNeverAllocateFreeOrLockOnTheAudioThread)
{
    DirectSlicer s;
    std::vector<std::shared_ptr<const NodeAudioSnapshot>> snapshots;
    // Slice counts of 3, 4, 5 and 6, so the count identifies the snapshot in use at the end.
    for (int i = 0; i < 4; ++i)
        snapshots.push_back (steppedSnapshot (3 + i, 2000 + 100 * i));
    s.plugin->setAudioSnapshot (snapshots[0]);
    // Rendered before the measured run, so work done only in a first block is not counted.
    s.block (64); // warm-up

    // Written by the worker threads and read by the condition that ends the run, hence atomic.
    std::atomic<bool> swapsDone { false }, pushesDone { false };
    std::thread swapper ([&]
    {
        for (int i = 0; i < 10000; ++i)
        {
            // A new record every time, as a node issues them; some repeat an older one.
            if (i % 2 == 0)
                s.plugin->setAudioSnapshot (std::make_shared<NodeAudioSnapshot> (*snapshots[(size_t) (i % 4)]));
            else
                s.plugin->setAudioSnapshot (snapshots[(size_t) (i % 4)]);
        }
        swapsDone = true;
    });
    std::thread pusher ([&]
    {
        for (int i = 0; i < 10000; ++i)
        {
            // Two note-ons to each note-off over seven notes. The queue may fill up, which is
            // fine, as dropped messages are not checked here.
            s.plugin->pushMidi (i % 3 == 2 ? juce::MidiMessage::noteOff (1, 48 + (i % 7))
                                           : juce::MidiMessage::noteOn (1, 48 + (i % 7), (juce::uint8) 90));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        pushesDone = true;
    });

    const auto run = orvel::test::RealtimeBlockRun::run ([&s] { s.block (64); }, [&] { return swapsDone && pushesDone; },
                                                         s.buffer, 64);
    // Both threads use the player and must be joined before it or the thread objects are
    // destroyed. Joining also makes the last snapshot certain for the check below.
    swapper.join();
    pusher.join();

    run.expectFiniteWithoutHeapCallsOrLocks();
    // The last pass has i = 9999, which is odd with remainder 3, so snapshots[3] with its six
    // slices is the final one set.
    EXPECT_EQ (s.plugin->getNumSlices(), (int) snapshots[3]->sliceStarts.size());
}

} // namespace slicerPluginTest
