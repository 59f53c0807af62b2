/*
 * Runs the MIDI output node against a fake device provider whose log records openings, scheduled
 * and immediate messages, clears and closings in order, so tests compare exact bytes and their
 * sequence. Notes, raw messages, song blocks, resets and device changes go in through the node,
 * and the results are taken from the log. Taking empties the log, so an expectation covers what
 * happened since the previous take. The small byte builders spell out the expected messages
 * independently of the node. The last test attaches a song queue, which then receives the output
 * in place of the device.
 */
#include "composition/nodes/io/MidiOutputTestSupport.h"

#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/midi/SongOutputHandle.h"
#include "base/Logger.h"
#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

namespace midiOutputNodeTest
{

using orvel::MidiOutputNode;
using orvel::NoteEvent;
using orvel::test::Bytes;
using orvel::test::DeviceLog;
using orvel::test::FakeMidiOutputDeviceProvider;

namespace
{
/** A node whose device "synth" is plugged in and open; the opening's own messages are taken. */
struct NodeOnDevice
{
    // The identifier is set last because setting it opens the device, and an opening in MPE mode
    // sends the zone configuration for the settings made so far. The final take drops those
    // opening entries, so a test starts with an empty log.
    explicit NodeOnDevice (int midiChannel = 1, bool mpe = false)
    {
        provider->plugIn ("synth");
        node.setMidiChannel (midiChannel);
        node.setMpeEnabled (mpe);
        node.setDeviceIdentifier ("synth");
        provider->log->take();
    }

    // Empties the log as it reads, so some tests call it and ignore the result just to discard
    // their setup notes.
    std::vector<Bytes> sent() { return provider->log->takeSent(); }

    // Must stay declared before the node: members are initialised in declaration order, and the
    // node's initialiser copies this pointer.
    std::shared_ptr<FakeMidiOutputDeviceProvider> provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    MidiOutputNode node { provider };
};

// The default velocity of 0.5 appears as 63 in the expected bytes: 0.5 x 127 = 63.5, and the node
// cuts the fraction off instead of rounding.
NoteEvent note (int pitch, bool on, int channel = 1, float velocity = 0.5f)
{
    NoteEvent e;
    e.pitch = pitch;
    e.isNoteOn = on;
    e.channel = channel;
    e.velocity = velocity;
    return e;
}

// The builders take channels 1..16 and put them in the low four bits of the status byte as 0..15,
// so a note-on for channel 3 starts with 0x92.
Bytes noteOn (int ch, int pitch, int velocity) { return { 0x90 + ch - 1, pitch, velocity }; }
Bytes noteOff (int ch, int pitch) { return { 0x80 + ch - 1, pitch, 0 }; }
Bytes cc (int ch, int controller, int value) { return { 0xb0 + ch - 1, controller, value }; }
// The wheel value has 14 bits and travels low seven bits first: 12288 becomes 0, 96 and the centre
// 8192 becomes 0, 64.
Bytes wheel (int ch, int value) { return { 0xe0 + ch - 1, value & 127, value >> 7 }; }
Bytes pressure (int ch, int value) { return { 0xd0 + ch - 1, value }; }
Bytes polyTouch (int ch, int pitch, int value) { return { 0xa0 + ch - 1, pitch, value }; }

/** The three messages that put a member channel back to rest. */
std::vector<Bytes> memberReset (int ch) { return { wheel (ch, 8192), pressure (ch, 0), cc (ch, 74, 64) }; }

// Controllers 101 and 100 select a registered parameter and controller 6 then sets it, so each
// group of three must keep its order. Parameter 6 on channel 1 declares a zone with 15 member
// channels; parameter 0 on channels 2 to 16 sets the pitch bend range in semitones. That makes 3 +
// 15 x 3 = 48 messages.
std::vector<Bytes> zoneConfiguration (int range)
{
    std::vector<Bytes> out { cc (1, 101, 0), cc (1, 100, 6), cc (1, 6, 15) };
    for (int ch = 2; ch <= 16; ++ch)
        for (auto b : { cc (ch, 101, 0), cc (ch, 100, 0), cc (ch, 6, range) })
            out.push_back (b);
    return out;
}

void append (std::vector<Bytes>& to, const std::vector<Bytes>& more) { to.insert (to.end(), more.begin(), more.end()); }
} // namespace

//==============================================================================
TEST (MidiOutputNodeNotes, PlainModeChoosesTheChannelByTheNodeRule)
{
    struct Case { int nodeChannel, eventChannel, expected; };
    // A node channel from 1 to 16 overrides the event's own. Node channel 0 uses the event's
    // channel limited to 1..16, so -3 goes to 1 and 40 to 16.
    const Case cases[] = { { 5, 2, 5 }, { 0, 0, 1 }, { 0, -3, 1 }, { 0, 7, 7 }, { 0, 16, 16 }, { 0, 40, 16 }, { 1, 9, 1 }, { 16, 1, 16 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "node channel " << c.nodeChannel << ", event channel " << c.eventChannel);
        NodeOnDevice d (c.nodeChannel);
        d.node.sendNoteEvent (note (60, true, c.eventChannel, 0.5f));
        // The note-off must be routed by the same rule as its note-on; on another channel it would
        // leave the note sounding.
        d.node.sendNoteEvent (note (60, false, c.eventChannel));
        EXPECT_EQ (d.sent(), (std::vector<Bytes> { noteOn (c.expected, 60, 63), noteOff (c.expected, 60) }));
        EXPECT_EQ (d.node.getActivityCount(), 2);
    }
}

TEST (MidiOutputNodeNotes, PlainModeSendsExpressionButNeverAPitchWheel)
{
    // The wheel acts on a whole channel, so in plain mode one note's bend would also detune the
    // others there. The values are cut down to 7 bits: aftertouch 0.5 gives 63, pressure 0.25
    // gives 31 and slide 0.9 gives 114.
    NodeOnDevice d (3);
    auto e = note (64, true, 1, 1.0f);
    e.aftertouch = 0.5f;
    e.pressure = 0.25f;
    e.slide = 0.9f;
    e.pitchBend = 0.75f;
    d.node.sendNoteEvent (e);

    // With no expression set, plain mode sends the note-on alone, whereas an MPE note is followed
    // by pressure and controller 74 in any case. Velocity 0.1 gives 12.7, cut to 12.
    auto bare = note (65, true, 1, 0.1f);
    bare.pitchBend = -1.0f;
    d.node.sendNoteEvent (bare);

    EXPECT_EQ (d.sent(), (std::vector<Bytes> { noteOn (3, 64, 127), polyTouch (3, 64, 63), pressure (3, 31), cc (3, 74, 114),
                                               noteOn (3, 65, 12) }));
}

TEST (MidiOutputNodeNotes, PlainModeRetriggersWithoutReleasingAndTracksPitchesOnly)
{
    NodeOnDevice d (0);
    d.node.sendNoteEvent (note (60, true, 2));
    d.node.sendNoteEvent (note (60, true, 3));
    d.node.sendNoteEvent (note (60, false, 2));
    EXPECT_EQ (d.sent(), (std::vector<Bytes> { noteOn (2, 60, 63), noteOn (3, 60, 63), noteOff (2, 60) }));

    // The first note-off forgot the pitch, so reset has no note left to release.
    d.node.reset();
    // Node channel 0 may have used any channel, so reset sends all-notes-off (controller 123) on
    // all sixteen even when no pitch is held.
    std::vector<Bytes> expected;
    for (int ch = 1; ch <= 16; ++ch)
        expected.push_back (cc (ch, 123, 0));
    EXPECT_EQ (d.sent(), expected);
}

TEST (MidiOutputNodeNotes, MpeNotesTakeMemberChannelsWithThePitchWheelFirst)
{
    // Member channels are handed out from 2 upwards, since channel 1 is the zone's master. The
    // wheel goes out before the note-on so that the note starts at its bent pitch and doesn't
    // slide there audibly.
    NodeOnDevice d (1, true);

    auto first = note (60, true, 1, 0.5f);
    first.pitchBend = 0.5f;          // 24 of 48 semitones: 8192 / 48 x 24 = 4096 above the centre
    first.slide = 0.5f;
    first.aftertouch = 0.25f;
    d.node.sendNoteEvent (first);
    // Fields left unset get resting values: pressure 0 and controller 74 at 64, while poly
    // aftertouch is left out. A slide set to 0.5 gives 63, one below that resting 64.
    auto second = note (64, true, 1, 1.0f);
    second.pressure = 1.0f;
    second.pitchBend = -1.0f;        // the lowest wheel value
    d.node.sendNoteEvent (second);

    EXPECT_EQ (d.sent(), (std::vector<Bytes> {
                             wheel (2, 12288), noteOn (2, 60, 63), polyTouch (2, 60, 31), pressure (2, 0), cc (2, 74, 63),
                             wheel (3, 0), noteOn (3, 64, 127), pressure (3, 127), cc (3, 74, 64) }));

    // The same pitch again: its old channel is released first and the lowest free one is reused.
    d.node.sendNoteEvent (note (60, true));
    // A note-off finds the note's channel; one for a silent note sends nothing but still counts.
    d.node.sendNoteEvent (note (64, false));
    d.node.sendNoteEvent (note (70, false));

    // Releasing the old note 60 frees channel 2, which the new one takes. Its centred wheel, zero
    // pressure and 64 on controller 74 replace what the first note left there, so no separate
    // channel reset is sent.
    EXPECT_EQ (d.sent(), (std::vector<Bytes> { noteOff (2, 60), wheel (2, 8192), noteOn (2, 60, 63), pressure (2, 0), cc (2, 74, 64),
                                               noteOff (3, 64) }));
    // Three note-ons and two note-offs, including the silent one for pitch 70.
    EXPECT_EQ (d.node.getActivityCount(), 5);
}

TEST (MidiOutputNodeNotes, MpeStealsTheOldestNoteWithItsReleaseAndChannelReset)
{
    NodeOnDevice d (1, true);
    // Fills every member channel: pitches 60 to 74 take channels 2 to 16, so the next note finds
    // none free.
    for (int i = 0; i < 15; ++i)
        d.node.sendNoteEvent (note (60 + i, true));
    d.provider->log->take();

    d.node.sendNoteEvent (note (90, true));

    // Pitch 60 is the oldest, so channel 2 is taken from it. The centred wheel appears twice,
    // first as the end of the channel reset and then as the new note's own starting bend.
    std::vector<Bytes> expected { noteOff (2, 60) };
    append (expected, memberReset (2));
    append (expected, { wheel (2, 8192), noteOn (2, 90, 63), pressure (2, 0), cc (2, 74, 64) });
    EXPECT_EQ (d.sent(), expected);
}

TEST (MidiOutputNodeNotes, OpeningWithMpeSendsTheZoneConfigurationForTheRange)
{
    // Both settings are made while no device is open, so they must be stored and used at opening
    // time. The log stays empty until the identifier is set.
    for (const int range : { 48, 24, 96, 1 })
    {
        SCOPED_TRACE (range);
        auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
        provider->plugIn ("synth");
        MidiOutputNode node (provider);
        node.setMpeEnabled (true);
        node.setMpePitchBendRange (range);
        EXPECT_TRUE (provider->log->takeSent().empty()) << "nothing goes out before a device is open";

        node.setDeviceIdentifier ("synth");
        EXPECT_EQ (provider->log->takeSent(), zoneConfiguration (range));
    }
}

TEST (MidiOutputNodeNotes, NotesOutsideTheMidiRangeAreDroppedUncounted)
{
    for (const bool mpe : { false, true })
    {
        NodeOnDevice d (1, mpe);
        // Masking to seven bits would turn these into valid pitches, for example 1000 into 104 and
        // -129 into 127, and sound a wrong note. They have to be dropped instead, as note-on and
        // as note-off.
        for (const int pitch : { -1, 128, 1000, -129 })
        {
            d.node.sendNoteEvent (note (pitch, true));
            d.node.sendNoteEvent (note (pitch, false));
        }
        EXPECT_TRUE (d.sent().empty());
        EXPECT_EQ (d.node.getActivityCount(), 0);

        // The edges 0 and 127 are still accepted in both modes.
        d.node.sendNoteEvent (note (127, true));
        d.node.sendNoteEvent (note (0, true));
        EXPECT_EQ (d.node.getActivityCount(), 2);
    }
}

TEST (MidiOutputNodeNotes, WithoutAnOutputNothingIsSentOrCounted)
{
    // The identifier names a device that was never plugged in, so the node has a target but no
    // output. Taking the whole log also rules out scheduled messages and clears, not just
    // immediate sends.
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    MidiOutputNode node (provider);
    node.setDeviceIdentifier ("absent");
    node.sendNoteEvent (note (60, true));
    node.sendMidiMessage (juce::MidiMessage::controllerEvent (1, 7, 100));
    node.reset();
    EXPECT_FALSE (node.hasOutput());
    EXPECT_EQ (node.getActivityCount(), 0);
    EXPECT_TRUE (provider->log->take().empty());
}

//==============================================================================
TEST (MidiOutputNodeMessages, NonNoteMessagesAreRechannelledNotesIgnored)
{
    struct Case
    {
        const char* what;
        int nodeChannel;
        bool mpe;
        juce::MidiMessage in;
        std::vector<Bytes> expected;
    };
    // Notes are ignored on this path, while other channel messages follow the node's channel, so
    // program change 12 on node channel 4 starts with 0xc3. In MPE mode they go to master channel
    // 1, even with node channel 9. The clock byte has no channel and passes unchanged.
    const Case cases[] = {
        { "note-on", 9, false, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), {} },
        { "note-off", 0, false, juce::MidiMessage::noteOff (3, 60, (juce::uint8) 0), {} },
        { "fixed channel", 9, false, juce::MidiMessage::controllerEvent (3, 7, 100), { cc (9, 7, 100) } },
        { "own channel", 0, false, juce::MidiMessage::controllerEvent (3, 7, 100), { cc (3, 7, 100) } },
        { "mpe master", 9, true, juce::MidiMessage::controllerEvent (3, 7, 100), { cc (1, 7, 100) } },
        { "program change", 4, false, juce::MidiMessage::programChange (12, 5), { { 0xc3, 5 } } },
        { "system message", 4, false, juce::MidiMessage::midiClock(), { { 0xf8 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NodeOnDevice d (c.nodeChannel, c.mpe);
        d.node.sendMidiMessage (c.in);
        EXPECT_EQ (d.sent(), c.expected);
    }
}

//==============================================================================
TEST (MidiOutputNodeReset, SilencesWhatWasSentByTheModeRules)
{
    {
        SCOPED_TRACE ("own channels: every channel gets the held pitches and all-notes-off");
        // Plain mode remembers held pitches but not their channels, so with node channel 0 each
        // pitch must be released on all sixteen. Pitches come out in ascending order, 60 before
        // 64, although 64 was played first. That is 16 x 3 = 48 messages.
        NodeOnDevice d (0);
        d.node.sendNoteEvent (note (64, true, 5));
        d.node.sendNoteEvent (note (60, true, 2));
        d.sent();
        d.node.reset();
        std::vector<Bytes> expected;
        for (int ch = 1; ch <= 16; ++ch)
            append (expected, { noteOff (ch, 60), noteOff (ch, 64), cc (ch, 123, 0) });
        EXPECT_EQ (d.sent(), expected);
        EXPECT_EQ (expected.size(), 48u);
    }
    {
        SCOPED_TRACE ("fixed channel");
        NodeOnDevice d (5);
        d.node.sendNoteEvent (note (72, true));
        d.node.sendNoteEvent (note (48, true));
        d.sent();
        d.node.reset();
        // With a fixed channel one release per pitch is enough, and the other fifteen channels get
        // nothing.
        EXPECT_EQ (d.sent(), (std::vector<Bytes> { noteOff (5, 48), noteOff (5, 72), cc (5, 123, 0) }));
    }
    {
        SCOPED_TRACE ("mpe: sounding notes in note order, then every member channel to rest");
        NodeOnDevice d (1, true);
        d.node.sendNoteEvent (note (67, true)); // channel 2
        d.node.sendNoteEvent (note (55, true)); // channel 3
        d.sent();
        d.node.reset();
        // In MPE mode the node knows each note's channel, so a note is released just where it
        // sounds. Pitch 55 comes first although it was played second.
        std::vector<Bytes> expected { noteOff (3, 55), noteOff (2, 67) };
        // All fifteen member channels are silenced and put back to rest, including those no note
        // had used.
        for (int ch = 2; ch <= 16; ++ch)
        {
            expected.push_back (cc (ch, 123, 0));
            append (expected, memberReset (ch));
        }
        EXPECT_EQ (d.sent(), expected);

        // The allocator starts over: the next note gets channel 2 again.
        d.node.sendNoteEvent (note (80, true));
        EXPECT_EQ (d.sent().at (0), wheel (2, 8192));
    }
}

//==============================================================================
TEST (MidiOutputNodeDevice, ADeviceChangeSilencesTheSongChannelsBeforeClosing)
{
    NodeOnDevice d (1);
    d.provider->plugIn ("other");

    // Song blocks take a different path from node notes: they are scheduled on the device with a
    // time, and the node remembers which channels they used.
    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    block.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 90), 480);
    block.addEvent (juce::MidiMessage::midiClock(), 960);
    // The block starts at 1000 ms, and event positions are samples at 48000 per second: 480
    // samples are 10 ms, which puts the second note at 1010 ms.
    d.node.getSongOutputHandle()->sendSongMidi (block, false, 1000.0, 48000.0);

    d.node.setDeviceIdentifier ("other");

    const auto entries = d.provider->log->take();
    std::vector<std::tuple<juce::String, DeviceLog::Kind, Bytes>> got;
    for (const auto& e : entries)
        got.emplace_back (e.device, e.kind, e.bytes);

    using K = DeviceLog::Kind;
    // The order matters. The schedule is cleared first, or a pending note could still sound after
    // the silence. Channels 1 and 10, which the song used, then get sustain off (64) and
    // all-sound-off (120), followed by the node's own reset. All of it must reach "synth" before
    // it closes, and "other" is opened last.
    const std::vector<std::tuple<juce::String, DeviceLog::Kind, Bytes>> expected {
        { "synth", K::scheduled, noteOn (1, 60, 90) },
        { "synth", K::scheduled, noteOn (10, 36, 90) },
        { "synth", K::scheduled, { 0xf8 } },
        { "synth", K::cleared, {} },
        { "synth", K::sentNow, cc (1, 64, 0) },
        { "synth", K::sentNow, cc (1, 120, 0) },
        { "synth", K::sentNow, cc (10, 64, 0) },
        { "synth", K::sentNow, cc (10, 120, 0) },
        { "synth", K::sentNow, cc (1, 123, 0) },   // the node's own reset on its channel
        { "synth", K::closed, {} },
        { "other", K::senderStarted, {} },
    };
    EXPECT_EQ (got, expected);

    // The comparison above does not stop the test when it fails, so the size is asserted before
    // entries are read by index.
    ASSERT_GE (entries.size(), 3u);
    EXPECT_DOUBLE_EQ (entries[0].millis, 1000.0);
    EXPECT_DOUBLE_EQ (entries[1].millis, 1010.0);
    EXPECT_DOUBLE_EQ (entries[2].millis, 1020.0);
}

TEST (MidiOutputNodeDevice, ImmediateSongMidiDropsTheScheduleAndForgetsUsedChannels)
{
    NodeOnDevice d (1);
    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (4, 60, (juce::uint8) 90), 0);
    d.node.sendSongMidi (block, false, 0.0, 44100.0);

    juce::MidiBuffer silence;
    MidiOutputNode::SongOutputHandle::fillTargetChangeSilence (silence);
    // The true flag marks the block as immediate: the pending schedule is cleared and the messages
    // go out at once instead of being timed.
    d.node.getSongOutputHandle()->sendSongMidi (silence, true, 0.0, 44100.0);

    auto entries = d.provider->log->take();
    // One scheduled note, one clear, then controllers 64, 120 and 123 on each of the 16 channels.
    ASSERT_EQ (entries.size(), 1u + 1u + 48u);
    EXPECT_EQ (entries[0].kind, DeviceLog::Kind::scheduled);
    EXPECT_EQ (entries[1].kind, DeviceLog::Kind::cleared);
    for (int ch = 1; ch <= 16; ++ch)
        for (int i = 0; i < 3; ++i)
        {
            // The first two entries are the scheduled note and the clear, and each channel then
            // takes three. Channel 2's second controller is at 2 + 3 + 1 = 6.
            const auto& e = entries[(size_t) (2 + (ch - 1) * 3 + i)];
            EXPECT_EQ (e.kind, DeviceLog::Kind::sentNow);
            EXPECT_EQ (e.bytes, cc (ch, std::array<int, 3> { 64, 120, 123 }[(size_t) i], 0));
        }

    // The immediate send forgot channel 4, so closing sends no controllers for it.
    d.node.closeOutput();
    EXPECT_EQ (d.sent(), (std::vector<Bytes> { cc (1, 123, 0) }));
}

TEST (MidiOutputNodeDevice, SettingTheSameIdentifierRetriesOnlyAFailedDevice)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    MidiOutputNode node (provider);
    // A fresh identifier for each run keeps the log search below from matching a line written by
    // an earlier run.
    const auto identifier = "late-" + juce::Uuid().toString();

    node.setDeviceIdentifier (identifier);
    EXPECT_FALSE (node.isDeviceOpen());
    EXPECT_EQ (provider->openAttempts.load(), 1);

    // The log file is read back from disk, so pending lines have to be written out first.
    orvel::Logger::instance().flush();
    EXPECT_TRUE (orvel::Logger::instance().getLogFile().loadFileAsString().contains (
        "MIDI output 'MIDI Out' could not open device '" + identifier + "'"));

    // Plugging in does not open anything by itself. Setting the same identifier again does,
    // because the earlier attempt failed, and this raises the count to 2.
    provider->plugIn (identifier);
    node.setDeviceIdentifier (identifier);
    EXPECT_TRUE (node.isDeviceOpen());
    EXPECT_EQ (provider->openAttempts.load(), 2);

    node.setDeviceIdentifier (identifier);
    EXPECT_EQ (provider->openAttempts.load(), 2) << "an open device is kept";
}

TEST (MidiOutputNodeDevice, ADeviceThatDisappearsIsDroppedAndReopenedWhenItReturns)
{
    NodeOnDevice d (1, true);
    d.node.sendNoteEvent (note (60, true));
    d.provider->log->take();

    // Unplugging changes just the provider's list. The node learns of it in checkDevice, which
    // closes the device.
    d.provider->unplug ("synth");
    d.node.checkDevice();
    EXPECT_FALSE (d.node.isDeviceOpen());
    EXPECT_EQ (d.provider->log->take().back().kind, DeviceLog::Kind::closed);

    // With the device still missing, a second check must do nothing, and a note sent now must not
    // take a member channel. The one open attempt is the fixture's own.
    d.node.checkDevice();
    d.node.sendNoteEvent (note (62, true));
    EXPECT_TRUE (d.provider->log->take().empty()) << "output is dropped while the device is away";
    EXPECT_EQ (d.provider->openAttempts.load(), 1) << "no attempt while the device is not listed";

    // Once the device is listed again, the next check reopens it without a new setDeviceIdentifier
    // call. A returning device may have lost its settings, so the zone configuration has to be
    // sent again before any note.
    d.provider->plugIn ("synth");
    d.node.checkDevice();
    ASSERT_TRUE (d.node.isDeviceOpen());
    EXPECT_EQ (d.sent(), zoneConfiguration (48)) << "the returning device is configured again";

    d.node.sendNoteEvent (note (62, true));
    // Entry 0 is the wheel, so the note-on is entry 1. Channel 2 shows that note 60, which held it
    // before the unplugging, was forgotten.
    EXPECT_EQ (d.sent().at (1), noteOn (2, 62, 63));
}

//==============================================================================
TEST (MidiOutputNodeState, SavesOnlyNonDefaultOptionalKeys)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    MidiOutputNode node (provider);

    auto plain = node.saveState();
    EXPECT_EQ (plain["deviceIdentifier"].toString(), "");
    EXPECT_EQ ((int) plain["midiChannel"], 1);
    // These keys are absent at their default values, so a restore must supply the defaults itself
    // when a key is missing.
    for (const char* key : { "mpeEnabled", "mpePitchBendRange", "sendClock" })
        EXPECT_FALSE (plain.hasProperty (key)) << key;

    node.setDeviceIdentifier ("port-7");
    node.setMidiChannel (0);
    node.setMpeEnabled (true);
    node.setMpePitchBendRange (12);
    node.setSendClock (true);
    const auto tree = node.saveState();

    MidiOutputNode copy (provider);
    // "port-7" is plugged in after the first node tried it and before the copy is restored, so the
    // open device seen below comes from the restore itself.
    provider->plugIn ("port-7");
    copy.restoreState (tree);
    EXPECT_EQ (copy.getDeviceIdentifier(), "port-7");
    EXPECT_TRUE (copy.isDeviceOpen()) << "restore opens the device";
    EXPECT_EQ (copy.getMidiChannel(), 0);
    EXPECT_TRUE (copy.isMpeEnabled());
    EXPECT_EQ (copy.getMpePitchBendRange(), 12);
    EXPECT_TRUE (copy.isSendingClock());
}

TEST (MidiOutputNodeState, RestoreLimitsTheNumbers)
{
    struct Case { juce::var channel, range; int expectedChannel, expectedRange; };
    // Channels are limited to 0..16 and ranges to 1..96, so a range of 0 becomes 1 and 200 becomes
    // 96. Numbers held as text are read. Unreadable text and missing keys give the defaults,
    // channel 1 and range 48.
    const Case cases[] = { { 40, 0, 16, 1 }, { -2, 200, 0, 96 }, { "9", "24", 9, 24 }, { "x", "y", 1, 48 }, { {}, {}, 1, 48 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel.toString() + " / " + c.range.toString());
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", 10, nullptr);
        // Void leaves the property out altogether, so the last row tests missing keys and not
        // empty values.
        if (! c.channel.isVoid())
            tree.setProperty ("midiChannel", c.channel, nullptr);
        if (! c.range.isVoid())
            tree.setProperty ("mpePitchBendRange", c.range, nullptr);

        MidiOutputNode node (std::make_shared<FakeMidiOutputDeviceProvider>());
        node.restoreState (tree);
        EXPECT_EQ (node.getMidiChannel(), c.expectedChannel);
        EXPECT_EQ (node.getMpePitchBendRange(), c.expectedRange);
    }
}

TEST (MidiOutputNodeState, RestoringAnotherDeviceOnALiveNodeReleasesItsNotesFirst)
{
    NodeOnDevice d (2);
    d.provider->plugIn ("other");
    d.node.sendNoteEvent (note (50, true));
    d.sent();

    // The tree comes from the node itself, so the channel stays at 2 and the device is what
    // changes.
    auto tree = d.node.saveState();
    tree.setProperty ("deviceIdentifier", "other", nullptr);
    tree.setProperty ("deviceName", "other", nullptr);   // the port's name is saved beside its identifier
    d.node.restoreState (tree);

    std::vector<std::pair<juce::String, Bytes>> got;
    for (const auto& e : d.provider->log->take())
        if (e.kind == DeviceLog::Kind::sentNow)
            got.emplace_back (e.device, e.bytes);
    // Both messages carry "synth": the held note is released on the old device before the switch.
    // Nothing is sent to "other", which never received the note.
    EXPECT_EQ (got, (std::vector<std::pair<juce::String, Bytes>> { { "synth", noteOff (2, 50) }, { "synth", cc (2, 123, 0) } }));
    EXPECT_EQ (d.node.getDeviceIdentifier(), "other");
    EXPECT_TRUE (d.node.isDeviceOpen());
}

//==============================================================================
TEST (MidiOutputNodeSongQueue, WhileAttachedEverythingGoesIntoTheQueueStampedAndMarked)
{
    NodeOnDevice d (4);
    auto queue = std::make_shared<orvel::song::SongMidiInputQueue>();
    // The callback supplies the beat stamped on each queued message; here it is fixed at 7.5, so
    // every popped message must carry that number.
    d.node.setSongInputQueue (queue, [] { return 7.5; });

    d.node.sendNoteEvent (note (60, true));
    // Reset has to raise the queue's generation before it adds its own messages, or they would be
    // discarded together with the older notes.
    const auto generationBeforeReset = queue->getGeneration();
    d.node.reset();
    EXPECT_GT (queue->getGeneration(), generationBeforeReset);
    d.node.sendNoteEvent (note (61, true));

    EXPECT_TRUE (d.sent().empty()) << "the device gets nothing while the queue is attached";

    std::vector<std::pair<Bytes, int>> popped;
    orvel::song::SongMidiInputQueue::Message m;
    while (queue->pop (m))
    {
        EXPECT_DOUBLE_EQ (m.beat, 7.5);
        // Only the first numBytes bytes belong to the message, so just those are compared. Marker
        // 1 identifies the reset's messages, and 0 an ordinary note.
        popped.emplace_back (Bytes (m.bytes, m.bytes + m.numBytes), (int) m.marker);
    }
    // The reader drops what came before the reset's generation bump; the reset's own messages
    // follow it and carry the silencing marker.
    EXPECT_EQ (popped, (std::vector<std::pair<Bytes, int>> {
                           { noteOff (4, 60), 1 }, { cc (4, 123, 0), 1 }, { noteOn (4, 61, 63), 0 } }));

    // Detaching marks the queue inactive, and the next note reaches the device again. The device
    // stayed open all along, so no new opening is needed.
    d.node.setSongInputQueue (nullptr, {});
    EXPECT_FALSE (queue->isActive());
    d.node.sendNoteEvent (note (62, true));
    EXPECT_EQ (d.sent(), (std::vector<Bytes> { noteOn (4, 62, 63) }));
}

} // namespace midiOutputNodeTest
