/*
 * Drives the song MIDI output plug-in one hand-made block at a time and checks what reaches the
 * devices behind MIDI Output nodes. A test attaches a node, puts timed messages in the rig's list
 * and runs a block; the plug-in hands them through the node to a fake device, whose shared log the
 * test then takes and compares. Taking the log empties it, so a later check sees just what came
 * after. The cases cover frame positions, ordering, caps, targets that receive nothing, and node
 * switches, also while another thread is playing.
 */
#include "audio/OwnPluginTestSupport.h"
#include "composition/midi/SongOutputHandle.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/MidiMessageArray.h"
#include "song/playback/SongMidiOutputPlugin.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace songMidiOutputPluginTest
{

using namespace orvel;
using orvel::test::Bytes;
using orvel::test::DeviceLog;
using orvel::test::FakeMidiOutputDeviceProvider;

namespace
{
constexpr double rate = 48000.0;

/** A song MIDI output plug-in in an edit at 120 BPM, MIDI Output nodes on devices of one
    recording provider, and blocks driven with hand-made render contexts. */
struct OutputRig
{
    OutputRig()
    {
        plugin = dynamic_cast<song::SongMidiOutputPlugin*> (
            edit->getPluginCache().createNewPlugin (song::SongMidiOutputPlugin::xmlTypeName).get());
        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = 512;
        plugin->initialise (info);
        midi.reserve (engine::MidiMessageArray::capacityForOutputRequest (30000));
    }

    std::unique_ptr<MidiOutputNode> nodeOn (const juce::String& device)
    {
        provider->plugIn (device);
        auto node = std::make_unique<MidiOutputNode> (provider);
        node->setMidiChannel (0);
        node->setDeviceIdentifier (device);
        // Discards what plugging in the device and choosing it may have logged. The log is shared
        // by the devices of this provider, so a test with two nodes creates both before it runs a
        // block whose output it wants to keep.
        provider->log->take();
        return node;
    }

    /** Runs one block of n frames starting at a song beat; the list already holds the messages. */
    void block (double startBeat, int n = 480, bool rendering = false, double midiOffset = 0.0)
    {
        auto& tempo = edit->getTempoSequence();
        engine::PluginRenderContext rc;
        rc.bufferNumSamples = n;
        rc.bufferForMidiMessages = &midi;
        rc.midiBufferOffset = midiOffset;
        // Song beats become edit seconds here: at 120 BPM beat 8 starts at 4 s. The default 480
        // frames last 10 ms, so such a block covers 0.02 beats.
        rc.editTimeStart = tempo.toTime (startBeat);
        rc.editTimeEnd = rc.editTimeStart + n / rate;
        rc.isPlaying = true;
        rc.isRendering = rendering;
        plugin->applyToBuffer (rc);
    }

    std::vector<DeviceLog::Entry> scheduledOn (const std::vector<DeviceLog::Entry>& all)
    {
        std::vector<DeviceLog::Entry> out;
        for (const auto& e : all)
            if (e.kind == DeviceLog::Kind::scheduled)
                out.push_back (e);
        return out;
    }

    // Declaration order matters: the edit is created from the engine, and members are destroyed in
    // reverse, so the plug-in reference goes before the edit and the edit before the engine.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<song::SongMidiOutputPlugin> plugin;
    std::shared_ptr<FakeMidiOutputDeviceProvider> provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    engine::MidiMessageArray midi;
};

// Channels count from 1 to 16 while the status byte carries 0 to 15, so channel 16 gives 0xbf.
Bytes cc (int ch, int controller, int value) { return { 0xb0 + ch - 1, controller, value }; }
Bytes noteOnBytes (int ch, int pitch, int velocity) { return { 0x90 + ch - 1, pitch, velocity }; }

juce::MidiMessage noteOn (int ch, int pitch) { return juce::MidiMessage::noteOn (ch, pitch, (juce::uint8) 100); }

/** The 48 messages a node receives when the plug-in leaves it. */
std::vector<Bytes> targetChangeSilence()
{
    std::vector<Bytes> out;
    // Sustain pedal up, all sound off, all notes off, in this order on one channel before the
    // next. The tests compare whole lists, so the order here is part of what they check.
    for (int ch = 1; ch <= 16; ++ch)
        for (int controller : { 64, 120, 123 })
            out.push_back (cc (ch, controller, 0));
    return out;
}
} // namespace

//==============================================================================
TEST (SongMidiOutputPluginBlocks, TimesBecomeSamplePositionsClampedToTheBlockAndTheTrackPassesNoMidiOn)
{
    OutputRig r;
    auto node = r.nodeOn ("synth");
    r.plugin->setOutputNode (node.get());

    // Times are exact binary fractions so that the halves are true halves.
    const double offset = 0.25;
    r.midi.addMidiMessage (noteOn (1, 60), offset - 0.5);                  // before the block
    r.midi.addMidiMessage (noteOn (2, 61), offset + 100.0 / rate);          // at frame 100
    // A time that is not a number has no position; this message is dropped, so six added messages
    // give five sent.
    r.midi.addMidiMessage (noteOn (3, 62), std::numeric_limits<double>::quiet_NaN());
    r.midi.addMidiMessage (noteOn (4, 63), offset + 1.0 / 256.0);           // frame 187.5: to even, 188
    r.midi.addMidiMessage (noteOn (6, 65), offset + 3.0 / 256.0);           // frame 562.5: to even, 562
    r.midi.addMidiMessage (noteOn (5, 64), offset + 3.0);                   // after the block
    r.block (8.0, 1024, false, offset);

    // The device gets them in position order.
    const auto sent = r.scheduledOn (r.provider->log->take());
    ASSERT_EQ (sent.size(), 5u);
    const std::vector<Bytes> order { noteOnBytes (1, 60, 100), noteOnBytes (2, 61, 100), noteOnBytes (4, 63, 100),
                                     noteOnBytes (6, 65, 100), noteOnBytes (5, 64, 100) };
    const double frames[] = { 0.0, 100.0, 188.0, 562.0, 1023.0 };
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (sent[i].bytes, order[i]);
        // The origin of the device's clock is not known here, so positions are measured from the
        // first message, which belongs at frame 0.
        EXPECT_NEAR ((sent[i].millis - sent[0].millis) * rate / 1000.0, frames[i], 1.0e-6);
    }

    EXPECT_TRUE (r.midi.isEmpty());
    // 120 BPM: frame 1023 of a block at beat 8 lies 1023 / 48000 s = 1023 / 24000 beats later.
    EXPECT_NEAR (node->getLastSongBeat(), 8.0 + 1023.0 / 24000.0, 1.0e-9);
    EXPECT_NEAR (r.plugin->getLastBeat(), node->getLastSongBeat(), 1.0e-12);
}

TEST (SongMidiOutputPluginBlocks, AnUnorderedListIsSentInPositionOrderKeepingTheOrderOfEqualPositions)
{
    OutputRig r;
    auto node = r.nodeOn ("synth");
    r.plugin->setOutputNode (node.get());

    // Pitch 10 and pitch 50 each start and end on one frame. If equal positions changed places, a
    // note-off would go out ahead of its note-on and the note would hang.
    r.midi.addMidiMessage (noteOn (1, 50), 50.0 / rate);
    r.midi.addMidiMessage (noteOn (1, 10), 10.0 / rate);
    r.midi.addMidiMessage (juce::MidiMessage::noteOff (1, 50), 50.0 / rate);
    r.midi.addMidiMessage (juce::MidiMessage::noteOff (1, 10), 10.0 / rate);
    r.midi.addMidiMessage (noteOn (2, 70), -1.0);   // before the block: first
    r.block (0.0);

    std::vector<Bytes> got;
    for (const auto& e : r.scheduledOn (r.provider->log->take()))
        got.push_back (e.bytes);
    const std::vector<Bytes> expected { noteOnBytes (2, 70, 100), noteOnBytes (1, 10, 100), { 0x80, 10, 0 },
                                        noteOnBytes (1, 50, 100), { 0x80, 50, 0 } };
    EXPECT_EQ (got, expected);
}

TEST (SongMidiOutputPluginBlocks, ABlockSendsAtMostItsMessageAndByteCapsAndDropsTheRest)
{
    struct Case { const char* what; int count; int sysexBytes; int expected; };
    // 262 messages of 1000 bytes fit under 262144 bytes.
    const Case cases[] = { { "20000 notes", 20000, 0, 16384 }, { "300 long system exclusives", 300, 1000, 262 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputRig r;
        auto node = r.nodeOn ("synth");
        r.plugin->setOutputNode (node.get());

        // At least two bytes, so that front and back exist in the notes case too, where sysexBytes
        // is 0. The filler 0x11 is below 0x80, as data bytes inside a system exclusive must be.
        std::vector<std::uint8_t> sysex ((size_t) std::max (c.sysexBytes, 2), 0x11);
        sysex.front() = 0xf0;
        sysex.back() = 0xf7;
        // One microsecond apart, 20000 messages end just before 20 ms, or frame 960 of 4096. No
        // time is clamped to the block end and the list order is the send order, so the caps alone
        // decide what is kept.
        for (int i = 0; i < c.count; ++i)
        {
            const bool added = c.sysexBytes > 0 ? r.midi.addMidiMessage (sysex.data(), (int) sysex.size(), i * 1.0e-6)
                                                : r.midi.addMidiMessage (noteOn (1 + i % 16, i % 128), i * 1.0e-6);
            ASSERT_TRUE (added);
        }
        r.block (0.0, 4096);

        const auto sent = r.scheduledOn (r.provider->log->take());
        ASSERT_EQ ((int) sent.size(), c.expected);
        // The front of the list survives. For notes the last one kept has index 16383, which is
        // channel 16 and pitch 127; for system exclusives 262 messages take 262000 bytes and one
        // more would make 263000.
        const Bytes lastKept = c.sysexBytes > 0 ? Bytes (sysex.begin(), sysex.end())
                                                : noteOnBytes (1 + (c.expected - 1) % 16, (c.expected - 1) % 128, 100);
        EXPECT_EQ (sent.back().bytes, lastKept);
        EXPECT_TRUE (r.midi.isEmpty());
    }
}

TEST (SongMidiOutputPluginBlocks, AnAllNotesOffListSendsAllNotesOffOnEveryChannelAtTheBlockStart)
{
    OutputRig r;
    auto node = r.nodeOn ("synth");
    r.plugin->setOutputNode (node.get());

    r.midi.addMidiMessage (noteOn (1, 60), 200.0 / rate);
    r.midi.setAllNotesOff (true);
    r.block (0.0);

    const auto sent = r.scheduledOn (r.provider->log->take());
    ASSERT_EQ (sent.size(), 17u);
    for (int ch = 1; ch <= 16; ++ch)
    {
        EXPECT_EQ (sent[(size_t) ch - 1].bytes, cc (ch, 123, 0));
        EXPECT_DOUBLE_EQ (sent[(size_t) ch - 1].millis, sent[0].millis);
    }
    EXPECT_EQ (sent[16].bytes, noteOnBytes (1, 60, 100));
    EXPECT_NEAR (sent[16].millis - sent[0].millis, 200.0 * 1000.0 / rate, 1.0e-6);
    // The flag is used up with the list; left set, it would silence the channels again in the next
    // block.
    EXPECT_FALSE (r.midi.isAllNotesOff());
}

TEST (SongMidiOutputPluginBlocks, OfflineDetachedOrDeletedTargetsReceiveNothingAndTheListStays)
{
    enum class Situation { offline, detached, nodeDeleted };
    for (const auto situation : { Situation::offline, Situation::detached, Situation::nodeDeleted })
    {
        SCOPED_TRACE ((int) situation);
        OutputRig r;
        auto node = r.nodeOn ("synth");
        if (situation != Situation::detached)
            r.plugin->setOutputNode (node.get());
        if (situation == Situation::nodeDeleted)
            node.reset();
        // Attaching or deleting the node may itself log something; the check below is about the
        // block alone.
        r.provider->log->take();

        r.midi.addMidiMessage (noteOn (1, 60), 0.0);
        r.midi.addMidiMessage (noteOn (1, 64), 0.001);
        r.block (0.0, 480, situation == Situation::offline);

        // Where a sent block empties the list, these three situations leave both messages in it.
        EXPECT_EQ (r.midi.size(), 2);
        EXPECT_TRUE (r.scheduledOn (r.provider->log->take()).empty());
    }
}

TEST (SongMidiOutputPluginBlocks, ABlockNeitherAllocatesNorLocks)
{
    OutputRig r;
    MidiOutputNode node (r.provider);   // no device: the block still goes through the node
    r.plugin->setOutputNode (&node);

    // Spaced a quarter frame apart, 256 messages span the 64-frame block, so many share a position
    // and the ordering has ties to handle.
    for (int i = 0; i < 256; ++i)
        r.midi.addMidiMessage (i % 2 == 0 ? noteOn (1 + i % 16, 40 + i % 60) : juce::MidiMessage::noteOff (1 + i % 16, 40 + i % 60),
                               i * 0.25 / rate);
    r.midi.setAllNotesOff (true);

    test::ScopedRealtimeCheck check;
    r.block (4.0, 64);
    // Counting ends before the expectations, which may allocate themselves.
    check.stop();

    EXPECT_EQ (check.allocations(), 0u);
    // Where locks cannot be counted, a zero would prove nothing.
    if (test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (check.locks(), 0u);
    }
    EXPECT_TRUE (r.midi.isEmpty());   // it was sent, not skipped
    EXPECT_GE (node.getLastSongBeat(), 4.0);
}

//==============================================================================
TEST (SongMidiOutputPluginTargets, SwitchingNodesSilencesTheFirstBeforeTheSecondGetsAnything)
{
    OutputRig r;
    auto first = r.nodeOn ("first");
    auto second = r.nodeOn ("second");

    r.plugin->setOutputNode (first.get());
    r.midi.addMidiMessage (noteOn (3, 50), 0.0);
    r.block (0.0);
    r.plugin->setOutputNode (second.get());
    r.midi.addMidiMessage (noteOn (4, 51), 0.0);
    r.block (0.5);

    const auto entries = r.provider->log->take();
    std::vector<std::tuple<juce::String, DeviceLog::Kind, Bytes>> got;
    for (const auto& e : entries)
        got.emplace_back (e.device, e.kind, e.bytes);

    using K = DeviceLog::Kind;
    // The order across devices is the point: the first device is cleared and gets its 48 silencing
    // messages before anything is scheduled on the second, so no note is left sounding.
    std::vector<std::tuple<juce::String, DeviceLog::Kind, Bytes>> expected {
        { "first", K::scheduled, noteOnBytes (3, 50, 100) },
        { "first", K::cleared, {} },
    };
    for (const auto& b : targetChangeSilence())
        expected.emplace_back ("first", K::sentNow, b);
    expected.emplace_back ("second", K::scheduled, noteOnBytes (4, 51, 100));
    EXPECT_EQ (got, expected);

    // Detaching silences the node it leaves; attaching the same node twice does nothing.
    r.plugin->setOutputNode (second.get());
    EXPECT_TRUE (r.provider->log->take().empty());
    r.plugin->setOutputNode (nullptr);
    EXPECT_FALSE (r.plugin->hasOutputNode());
    EXPECT_EQ (r.provider->log->takeSent(), targetChangeSilence());
}

TEST (SongMidiOutputPluginTargets, SwitchingWhileTheAudioThreadPlaysNeverSplitsASilenceBlock)
{
    OutputRig r;
    auto first = r.nodeOn ("first");
    auto second = r.nodeOn ("second");
    r.plugin->setOutputNode (first.get());

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        engine::MidiMessageArray list;
        list.reserve (64);
        auto& tempo = r.edit->getTempoSequence();
        for (int b = 0; ! done.load(); ++b)
        {
            list.clear();
            list.addMidiMessage (noteOn (1, 60), 0.0);
            list.addMidiMessage (juce::MidiMessage::noteOff (1, 60), 0.002);
            engine::PluginRenderContext rc;
            rc.bufferNumSamples = 128;
            rc.bufferForMidiMessages = &list;
            rc.editTimeStart = tempo.toTime ((b % 1000) * 0.01);
            rc.editTimeEnd = rc.editTimeStart + 128 / rate;
            rc.isPlaying = true;
            r.plugin->applyToBuffer (rc);
            blocks.fetch_add (1);
        }
    });

    constexpr int switches = 200;
    for (int i = 0; i < switches; ++i)
    {
        const int seen = blocks.load();
        while (blocks.load() == seen)   // let at least one block through each target
            std::this_thread::yield();
        // The first node is attached at the start and even rounds pick the second, so no call
        // repeats the current node, which would do nothing. That makes 200 departures.
        r.plugin->setOutputNode (i % 2 == 0 ? second.get() : first.get());
    }
    // The thread is joined before the log is read and before the nodes go out of scope.
    done.store (true);
    audio.join();

    // Each departure clears the device and sends its 48 messages with no block in between.
    const auto entries = r.provider->log->take();
    const auto silence = targetChangeSilence();
    int silenceBlocks = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].kind != DeviceLog::Kind::cleared)
            continue;
        ++silenceBlocks;
        // The last silence message, at index i + 48, must still lie inside the log; otherwise the
        // loop below would read past the end.
        ASSERT_LE (i + silence.size(), entries.size() - 1);
        for (size_t k = 0; k < silence.size(); ++k)
        {
            const auto& e = entries[i + 1 + k];
            ASSERT_EQ (e.device, entries[i].device);
            ASSERT_EQ (e.kind, DeviceLog::Kind::sentNow);
            ASSERT_EQ (e.bytes, silence[k]);
        }
    }
    EXPECT_EQ (silenceBlocks, switches);
    EXPECT_EQ (r.provider->log->callsAfterClose.load(), 0);
}

} // namespace songMidiOutputPluginTest
