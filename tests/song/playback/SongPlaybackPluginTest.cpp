/*
 * Checks how a song part's schedule of beat-timed MIDI events is turned into block output, by
 * driving the plug-in directly rather than through a running host. A typical test installs a
 * schedule through the player, renders beat ranges one after another and reads back the messages
 * of the latest block. Blocks share state: where the previous one ended decides whether the next
 * counts as a jump, and held notes carry over, so the order of block calls is part of each
 * scenario. Later tests feed the plug-in's input queue, whose slots are stamped in beats, and the
 * last two cover MIDI capture.
 */
#include "song/playback/SongPlaybackTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <limits>

namespace songPlaybackPluginTest
{

using namespace orvel;
using namespace orvel::test;
using song::SongTimedEvent;

namespace
{
// Message times inside a block are in seconds, and multiplying by this gives samples. Positions
// are in beats, and at 120 BPM a beat lasts 0.5 s, so an offset of 0.1 beat shows up as 0.05 s in
// the expectations.
constexpr double rate = DirectSongPlayer::rate;

/** Samples of a block over beats [a, b) at the default 120 BPM. */
int samplesFor (double a, double b) { return (int) std::llround ((b - a) * 0.5 * rate); }

// Used only as failure text, so that a wrong message count also shows what was sent and at which
// sample.
juce::String describe (const std::vector<BlockMessage>& list)
{
    juce::StringArray parts;
    for (const auto& m : list)
        parts.add (m.message.getDescription() + " @" + juce::String (m.time * rate, 1));
    return parts.joinIntoString ("; ");
}

// Compares the wire bytes only, so timestamps play no part. The size check comes first and keeps
// memcmp within the shorter message.
bool sameBytes (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    return a.getRawDataSize() == b.getRawDataSize() && std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) == 0;
}
} // namespace

//==============================================================================
TEST (SongPlaybackPlugin, ABlockMoreThanATenThousandthOfABeatAwayFromTheLastIsAJumpThatReleasesAndChases)
{
    struct Case
    {
        double gap;
        bool jump;
    };
    // The gaps lie on both sides of the limit in each direction: half of a ten-thousandth of a
    // beat still counts as continuous, twice that does not. A backward step is judged like a
    // forward one.
    for (const auto& c : { Case { 0.0, false }, Case { 0.00005, false }, Case { -0.00005, false }, Case { 0.0002, true },
                           Case { -0.0002, true } })
    {
        SCOPED_TRACE (c.gap);
        DirectSongPlayer p;
        // The note-off at beat 50 keeps note 60 sounding at beat 1, so a chase there has a note to
        // restore.
        p.install ({ { 0.0, noteOn (1, 60) }, { 50.0, noteOff (1, 60) } }, 64.0);
        p.block (0.0, 1.0, samplesFor (0, 1));
        const auto first = p.messages();
        ASSERT_EQ (first.size(), 1u);
        EXPECT_TRUE (isNoteOnFor (first[0].message, 60));
        EXPECT_EQ (first[0].time, 0.0);

        // Only the start moves with the gap. The sample count is computed from the same start, so
        // the block's length in samples still matches its beat range.
        p.block (1.0 + c.gap, 2.0, samplesFor (1.0 + c.gap, 2.0));
        const auto second = p.messages();
        if (c.jump)
        {
            ASSERT_EQ (second.size(), 2u) << describe (second);
            EXPECT_TRUE (isNoteOffFor (second[0].message, 60)); // released, then chased
            EXPECT_TRUE (isNoteOnFor (second[1].message, 60));
            EXPECT_EQ (second[1].time, 0.0);
        }
        else
        {
            // Without a jump the held note simply goes on; a release or a second note-on here
            // would be audible as a retrigger.
            EXPECT_TRUE (second.empty()) << describe (second);
        }
    }
}

TEST (SongPlaybackPlugin, ANewerScheduleTakesOverAtItsSwitchBeatWhilePlayingAndAtTheNextBlockWhileStopped)
{
    DirectSongPlayer p;
    p.install ({ { 0.0, noteOn (1, 60) } }, 64.0);
    for (int b = 0; b < 10; ++b)
        p.block (b, b + 1.0, samplesFor (0, 1));
    // The last argument is the switch beat. Both new events lie before 16, so neither is reached
    // by ordinary playback after the switch; they can only appear through the chase.
    p.install ({ { 0.0, noteOn (1, 72) }, { 12.0, cc (1, 7, 99) } }, 64.0, 16.0);
    for (int b = 10; b < 15; ++b)
    {
        p.block (b, b + 1.0, samplesFor (0, 1));
        EXPECT_TRUE (p.messages().empty()) << "beat " << b << ": " << describe (p.messages());
    }
    // The old schedule is still playing and the new one is waiting, so both have to be kept alive.
    EXPECT_EQ (p.plugin->getNumHeldSchedules(), 2);

    p.block (15.0, 15.5, samplesFor (15, 15.5));
    // The switch falls in the middle of this block: beat 16 is 0.5 beat after 15.5, which is 0.25
    // s or 12000 samples. The old note's release, the chased controller and the new note all share
    // that sample, so their order matters.
    p.block (15.5, 16.5, samplesFor (15.5, 16.5));
    const auto at16 = p.messages();
    ASSERT_EQ (at16.size(), 3u) << describe (at16);
    EXPECT_TRUE (isNoteOffFor (at16[0].message, 60));
    EXPECT_TRUE (sameBytes (at16[1].message, cc (1, 7, 99))); // the new schedule chased at 16
    EXPECT_TRUE (isNoteOnFor (at16[2].message, 72));
    for (const auto& m : at16)
        EXPECT_EQ (std::llround (m.time * rate), 12000); // beat 16 is 0.25 s into the block

    // Taking over does not drop the old schedule by itself; the count goes down with this call.
    p.plugin->collectRetiredSchedules();
    EXPECT_EQ (p.plugin->getNumHeldSchedules(), 1); // the old one is out of use

    // Installed while stopped: the next block plays it, whatever its switch beat.
    p.block (16.5, 17.5, samplesFor (0, 1), false);
    // Stopping the transport releases the note that was held when the last playing block ended.
    EXPECT_TRUE (isNoteOffFor (p.messages().at (0).message, 72));
    p.install ({ { 0.0, noteOn (1, 80) } }, 64.0, 30.0);
    p.block (20.0, 21.0, samplesFor (0, 1), false);
    EXPECT_TRUE (p.messages().empty());
    // Playback starts at beat 20, before the switch beat of 30, and note 80 still sounds. Note 72
    // from the earlier schedule must not come back.
    p.block (20.0, 21.0, samplesFor (0, 1));
    const auto started = p.messages();
    ASSERT_EQ (started.size(), 1u) << describe (started);
    EXPECT_TRUE (isNoteOnFor (started[0].message, 80));
}

TEST (SongPlaybackPlugin, LiveRangesLetInputThroughSilenceTheEventsAndChaseAtTheirEnd)
{
    DirectSongPlayer p;
    // The list in braces holds the live ranges, here beats 4 to 8. Note 62 starts inside the range
    // and has no note-off, so it is silent at beat 5 but counts as held when the range ends.
    p.install ({ { 0.0, noteOn (1, 60) }, { 5.0, noteOn (1, 62) }, { 30.0, noteOff (1, 60) } }, 32.0, -1.0, { { 4.0, 8.0 } });
    p.block (0.0, 3.0, samplesFor (0, 3));
    ASSERT_EQ (p.messages().size(), 1u);

    // Input before the range is removed, input inside it kept; the part's note ends at the range.
    p.block (3.0, 5.5, samplesFor (3, 5.5), true, { { 0.25, noteOn (1, 51) }, { 0.75, noteOn (1, 50) } });
    // The block starts at beat 3, so the range begins 1 beat or 0.5 s into it. The input at 0.25 s
    // is beat 3.5 and is removed; the one at 0.75 s is beat 4.5 and passes. Note 60 is released at
    // 0.5 s.
    const auto entering = p.messages();
    ASSERT_EQ (entering.size(), 2u) << describe (entering);
    EXPECT_TRUE (isNoteOffFor (entering[0].message, 60));
    EXPECT_NEAR (entering[0].time, 0.5, 1.0e-9);
    EXPECT_TRUE (isNoteOnFor (entering[1].message, 50)); // the event at 5 stays silent

    // At the range end the live note is released and the part chased: its note 60 sounds again.
    p.block (5.5, 9.0, samplesFor (5.5, 9));
    // Beat 8 is 2.5 beats after 5.5, hence 1.25 s. The release of live note 50 has to precede the
    // chased notes, and 62 joins 60 because its start was passed over during the range.
    const auto leaving = p.messages();
    ASSERT_EQ (leaving.size(), 3u) << describe (leaving);
    EXPECT_TRUE (isNoteOffFor (leaving[0].message, 50));
    EXPECT_TRUE (isNoteOnFor (leaving[1].message, 60));
    EXPECT_TRUE (isNoteOnFor (leaving[2].message, 62));
    for (const auto& m : leaving)
        EXPECT_NEAR (m.time, 1.25, 1.0e-9);
}

TEST (SongPlaybackPlugin, PassThroughKeepsAllInputAndPlaysNoEvents)
{
    DirectSongPlayer p;
    // The final argument turns on pass-through. Note 60 at beat 0 would otherwise sound at the
    // start of the block, so its absence shows that the events are ignored.
    p.install ({ { 0.0, noteOn (1, 60) } }, 32.0, -1.0, {}, true);
    p.block (0.0, 1.0, samplesFor (0, 1), true, { { 0.1, noteOn (1, 50) }, { 0.3, cc (2, 1, 3) } });
    const auto out = p.messages();
    ASSERT_EQ (out.size(), 2u) << describe (out);
    EXPECT_TRUE (isNoteOnFor (out[0].message, 50));
    EXPECT_TRUE (sameBytes (out[1].message, cc (2, 1, 3)));
}

TEST (SongPlaybackPlugin, MutingReleasesAndEmptiesTheBlockAndUnmutingChases)
{
    DirectSongPlayer p;
    // Built by hand instead of through the player's install, because the test needs audioEndpoint
    // set on the schedule.
    auto s = std::make_unique<song::PartPlaybackSchedule>();
    s->events = { { 0.0, noteOn (1, 60) } };
    s->endBeat = 32.0;
    s->audioEndpoint = true;
    p.plugin->installSchedule (std::move (s), -1.0);
    p.block (0.0, 1.0, samplesFor (0, 1));

    p.plugin->audible = false;
    // Gives the incoming audio a non-zero level, so that a silent result proves the plug-in
    // cleared the buffer.
    p.fillAudio = 0.5f;
    p.block (1.0, 2.0, samplesFor (0, 1), true, { { 0.1, noteOn (1, 50) } });
    const auto muted = p.messages();
    // The one message is the release of the held note. The live input at 0.1 s is dropped as well,
    // so muting covers input and schedule alike.
    ASSERT_EQ (muted.size(), 1u) << describe (muted);
    EXPECT_TRUE (isNoteOffFor (muted[0].message, 60));
    EXPECT_EQ (p.audio.getMagnitude (0, p.audio.getNumSamples()), 0.0f); // the part owns the audio

    p.plugin->audible = true;
    // This block follows the last one without a gap, so the chase comes from the change of
    // audibility and not from a jump.
    p.block (2.0, 3.0, samplesFor (0, 1));
    const auto unmuted = p.messages();
    ASSERT_EQ (unmuted.size(), 1u) << describe (unmuted);
    EXPECT_TRUE (isNoteOnFor (unmuted[0].message, 60));
}

TEST (SongPlaybackPlugin, AnEndInsideABlockReleasesThereAndNothingPlaysAfter)
{
    DirectSongPlayer p;
    // The end is beat 4 and is exclusive: the note placed exactly at 4.0 must stay silent, just
    // like the one at 4.2 inside the same block.
    p.install ({ { 0.0, noteOn (1, 60) }, { 0.5, cc (1, 64, 127) }, { 4.0, noteOn (1, 70) }, { 4.2, noteOn (1, 71) } }, 4.0);
    p.block (0.0, 3.5, samplesFor (0, 3.5));
    EXPECT_EQ (p.messages().size(), 2u);

    p.block (3.5, 4.5, samplesFor (3.5, 4.5));
    const auto end = p.messages();
    ASSERT_EQ (end.size(), 2u) << describe (end);
    // The pedal goes up before the note-off. The end is 0.5 beat into the block, so both come at
    // 0.25 s.
    EXPECT_TRUE (sameBytes (end[0].message, cc (1, 64, 0)));
    EXPECT_TRUE (isNoteOffFor (end[1].message, 60));
    for (const auto& m : end)
        EXPECT_NEAR (m.time, 0.25, 1.0e-9);

    p.block (4.5, 5.5, samplesFor (0, 1));
    EXPECT_TRUE (p.messages().empty());
    p.block (2.0, 5.0, samplesFor (2, 5)); // a jump back: chased, then released at the end again
    const auto again = p.messages();
    // Two chased messages at beat 2, the pedal and note 60, then the same two releases at the end.
    // Beat 4 is 2 beats into the block, hence 1.0 s.
    ASSERT_EQ (again.size(), 4u) << describe (again);
    EXPECT_TRUE (isNoteOffFor (again[3].message, 60));
    EXPECT_NEAR (again[3].time, 1.0, 1.0e-9);
}

TEST (SongPlaybackPlugin, MoreThan16384MessagesInABlockAreCutThereAndFlagged)
{
    DirectSongPlayer p;
    std::vector<SongTimedEvent> events;
    // Even entries switch a note on and the following odd entry switches the same one off: i = 0
    // and 1 use channel 1 note 0, i = 2 and 3 channel 2 note 0, and i = 32 returns to channel 1
    // with note 1. All share beat 0.5, so they land in one block.
    for (int i = 0; i < 20000; ++i)
        events.push_back ({ 0.5, (i % 2 == 0) ? noteOn (1 + (i / 2) % 16, (i / 32) % 128) : noteOff (1 + (i / 2) % 16, (i / 32) % 128) });
    p.install (std::move (events), 8.0);
    EXPECT_FALSE (p.plugin->overflowed.load());
    p.block (0.0, 1.0, samplesFor (0, 1));
    EXPECT_EQ (p.midi.size(), song::SongPlaybackPlugin::maxMessagesPerBlock);
    EXPECT_TRUE (p.plugin->overflowed.load());
    // Note-offs may be among the messages cut, so the block also carries the all-notes-off flag.
    EXPECT_TRUE (p.midi.isAllNotesOff());

    // The flag stays set after the block until it is cleared here.
    p.plugin->clearInputOverflow();
    EXPECT_FALSE (p.plugin->overflowed.load());
}

TEST (SongPlaybackPlugin, LiveInputPassesUnchangedWhileTheSongIsStoppedOrInactive)
{
    struct Case
    {
        const char* name;
        bool active, playing, withSchedule;
    };
    // Each case switches off just one of the three conditions for playing the part, so each is
    // shown to be enough by itself to let input through.
    for (const auto& c : { Case { "stopped", true, false, true }, Case { "inactive", false, true, true },
                           Case { "no schedule", true, true, false } })
    {
        SCOPED_TRACE (c.name);
        DirectSongPlayer p;
        if (c.withSchedule)
            p.install ({ { 0.0, noteOn (1, 60) } }, 8.0);
        p.plugin->active = c.active;
        // The input is deliberately out of time order, 0.3 s before 0.1 s, so any sorting or
        // rebuilding of the list would show.
        p.block (0.0, 1.0, samplesFor (0, 1), c.playing, { { 0.3, noteOn (2, 40) }, { 0.1, cc (3, 1, 5) } });
        const auto out = p.messages();
        ASSERT_EQ (out.size(), 2u) << describe (out);
        EXPECT_TRUE (isNoteOnFor (out[0].message, 40)); // order untouched
        EXPECT_EQ (out[0].time, 0.3);
        EXPECT_TRUE (sameBytes (out[1].message, cc (3, 1, 5)));
    }
}

TEST (SongPlaybackPlugin, AnMpePerformanceChasedMidwaySelectsTheParameterBeforeEnteringItsValue)
{
    DirectSongPlayer p;
    std::vector<SongTimedEvent> events;
    for (int ch = 1; ch <= 16; ++ch)
    {
        // Controllers 101 and 100 select a registered parameter and controller 6 enters its value.
        // A receiver applies the value to whatever parameter is selected at that moment, so a
        // chase that sent 6 first would set the wrong one.
        events.push_back ({ 0.0, cc (ch, 101, 0) });
        events.push_back ({ 0.0, cc (ch, 100, 0) });
        events.push_back ({ 0.0, cc (ch, 6, 48) });
        // The notes start between beats 1.1 and 2.6 and are never switched off, so all of them are
        // held at beat 8. The pitch wheel moves end at 6.75, so the whole setup is past by then.
        events.push_back ({ 1.0 + ch * 0.1, noteOn (ch, 40 + ch) });
        for (int i = 0; i < 20; ++i)
            events.push_back ({ 2.0 + i * 0.25, juce::MidiMessage::pitchWheel (ch, 8192 + i * 100) });
        events.push_back ({ 2.0, cc (ch, 74, 10 + ch) });
    }
    p.install (std::move (events), 32.0);
    // The very first block starts at beat 8, so what arrives at time 0 is the result of the chase.
    p.block (8.0, 9.0, samplesFor (0, 1));
    const auto out = p.messages();
    for (int ch = 1; ch <= 16; ++ch)
    {
        SCOPED_TRACE (ch);
        // These are positions in the output, with -1 for not found. A missing controller 6 fails
        // the less-than checks and a missing note fails the last check, so only 101 and 100 need
        // their own assertions.
        int i101 = -1, i100 = -1, i6 = -1, iNote = -1;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            const auto& m = out[(size_t) i].message;
            if (m.getChannel() != ch || out[(size_t) i].time != 0.0)
                continue;
            if (m.isController() && m.getControllerNumber() == 101) i101 = i;
            if (m.isController() && m.getControllerNumber() == 100) i100 = i;
            if (m.isController() && m.getControllerNumber() == 6) i6 = i;
            if (isNoteOnFor (m, 40 + ch)) iNote = i;
        }
        ASSERT_GE (i100, 0);
        ASSERT_GE (i101, 0);
        EXPECT_LT (i101, i6);
        EXPECT_LT (i100, i6);
        EXPECT_GT (iNote, i6);
    }
}

//==============================================================================
// The input queue as the plug-in drains it.

namespace
{
// Adds the plug-in's input queue to the player and makes it active. The base is constructed first,
// so the plug-in already exists when the constructor asks it for the queue.
struct QueuedPlayer : DirectSongPlayer
{
    QueuedPlayer()
    {
        queue = plugin->getMidiInputQueue();
        queue->setActive (true);
    }

    std::shared_ptr<song::SongMidiInputQueue> queue;
};
} // namespace

TEST (SongPlaybackPlugin, AfterALoopWrapASlotQueuedLateNoLongerHoldsBackTheNoteOffsBehindIt)
{
    QueuedPlayer p;
    EXPECT_EQ (p.plugin->getMidiInputQueue(), p.queue); // one queue for the plug-in's life
    // Two adjoining blocks bring the position to 16.0, so the block at 0.0 further down is seen as
    // the wrap.
    p.block (15.8, 15.9, samplesFor (0, 0.1));
    p.block (15.9, 16.0, samplesFor (0, 0.1));
    // Stamped before the wrap but pushed after that block was drained.
    ASSERT_TRUE (p.queue->push (noteOn (1, 60), 0, 15.99));
    ASSERT_TRUE (p.queue->push (noteOff (1, 61), 0, 0.05));
    ASSERT_TRUE (p.queue->push (noteOff (1, 62), 0, 0.07));

    // Measured from beat 0, the slot stamped 15.99 looks almost 16 beats ahead. If it waited for
    // its beat, the note-offs queued behind it would wait too; instead it plays at the block start
    // and the others keep their place, 0.05 beat giving 0.025 s.
    p.block (0.0, 0.1, samplesFor (0, 0.1));
    const auto out = p.messages();
    ASSERT_EQ (out.size(), 3u) << describe (out);
    EXPECT_TRUE (isNoteOnFor (out[0].message, 60));
    EXPECT_EQ (out[0].time, 0.0);
    EXPECT_TRUE (isNoteOffFor (out[1].message, 61));
    EXPECT_NEAR (out[1].time, 0.025, 1.0e-9);
    EXPECT_TRUE (isNoteOffFor (out[2].message, 62));
}

TEST (SongPlaybackPlugin, WithoutAJumpASlotDueNextBlockWaitsButOneFarAheadPlaysAtOnce)
{
    QueuedPlayer p;
    p.block (1.0, 1.1, samplesFor (0, 0.1));
    ASSERT_TRUE (p.queue->push (noteOn (1, 70), 0, 5.0));  // far ahead: stale
    ASSERT_TRUE (p.queue->push (noteOn (1, 71), 0, 1.25)); // due in the next block
    // The stamps are judged against the block 1.1 to 1.2. The one at 1.25 is just past its end and
    // stays queued, while the one at 5.0 is too far off to be waited for and is moved to time 0.
    p.block (1.1, 1.2, samplesFor (0, 0.1));
    auto out = p.messages();
    ASSERT_EQ (out.size(), 1u) << describe (out);
    EXPECT_TRUE (isNoteOnFor (out[0].message, 70));
    EXPECT_EQ (out[0].time, 0.0);

    p.block (1.2, 1.3, samplesFor (0, 0.1));
    out = p.messages();
    ASSERT_EQ (out.size(), 1u) << describe (out);
    EXPECT_TRUE (isNoteOnFor (out[0].message, 71));
    EXPECT_NEAR (out[0].time, 0.025, 1.0e-9);
}

TEST (SongPlaybackPlugin, FlushMarksComeFirstAndEndAtTheLastPlugInOfAChain)
{
    // The same input is rendered with and without a following plug-in that takes chained input;
    // only the source ID of the flush message may differ.
    for (const bool chained : { false, true })
    {
        SCOPED_TRACE (chained);
        QueuedPlayer p;
        p.plugin->chainedInput = chained;
        p.block (1.0, 1.1, samplesFor (0, 0.1));
        ASSERT_TRUE (p.queue->push (noteOn (1, 60), 0, 1.15));
        // The second argument of 1 marks this as a flush. It is pushed after the note and has the
        // same beat, yet it has to come out first, otherwise it would silence the note it was
        // meant to precede.
        ASSERT_TRUE (p.queue->push (cc (1, 120, 0), 1, 1.15));
        p.block (1.1, 1.2, samplesFor (0, 0.1));
        const auto out = p.messages();
        ASSERT_EQ (out.size(), 2u) << describe (out);
        EXPECT_TRUE (sameBytes (out[0].message, cc (1, 120, 0)));
        // In a chain the mark is passed on for the next plug-in; without one it is removed and the
        // message leaves with the ordinary ID 0.
        EXPECT_EQ (out[0].sourceID, chained ? engine::MidiMessageArray::flushSourceID : 0u);
        EXPECT_EQ (out[1].sourceID, 0u);
        EXPECT_EQ (out[0].time, out[1].time);
    }
}

TEST (SongPlaybackPlugin, ADroppedMessageEmptiesTheBlockAndSendsTheReleaseBurst)
{
    QueuedPlayer p;
    p.plugin->startMidiCapture (120.0);
    p.plugin->armMidiCapture();
    ASSERT_TRUE (p.queue->push (noteOn (1, 60), 0, 1.05));
    // A position that is not a number cannot be scheduled, so push refuses it. The refusal is
    // remembered and makes the next block reset, since the lost message could have been a
    // note-off.
    EXPECT_FALSE (p.queue->push (noteOn (1, 61), 0, std::numeric_limits<double>::quiet_NaN()));
    p.block (1.0, 1.1, samplesFor (0, 0.1), true, { { 0.01, noteOn (2, 30) } });

    const auto out = p.messages();
    // Two messages for each of the 16 channels, pedal up and then all notes off. Channel ch sits
    // at indexes 2 * ch - 2 and 2 * ch - 1, so channel 1 uses 0 and 1 and channel 16 uses 30 and
    // 31. The live note on channel 2 is gone.
    ASSERT_EQ (out.size(), 32u) << describe (out);
    for (int ch = 1; ch <= 16; ++ch)
    {
        EXPECT_TRUE (sameBytes (out[(size_t) (2 * ch - 2)].message, cc (ch, 64, 0)));
        EXPECT_TRUE (sameBytes (out[(size_t) (2 * ch - 1)].message, juce::MidiMessage::allNotesOff (ch)));
    }
    for (const auto& m : out)
    {
        EXPECT_EQ (m.time, 0.0);
        EXPECT_EQ (m.sourceID, 0u);
    }
    EXPECT_TRUE (p.midi.isAllNotesOff());
    EXPECT_TRUE (p.plugin->overflowed.load());
    // Capture was started and armed beforehand, so the loss is reported there too: a recording of
    // this input would be incomplete.
    EXPECT_TRUE (p.plugin->hasCaptureOverflowed());

    p.block (1.1, 1.2, samplesFor (0, 0.1));
    EXPECT_TRUE (p.messages().empty()); // the queued note went with the reset
}

TEST (SongPlaybackPlugin, AnOfflineRenderEmptiesTheQueueWithoutPlayingIt)
{
    QueuedPlayer p;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (p.queue->push (noteOn (1, 60 + i), 0, 1.0 + i * 0.01));
    // The last argument marks the block as an offline render. The stamps, 1.0 to 1.04, lie inside
    // it, so live notes would end up in the render if the queue were played.
    p.block (1.0, 1.1, samplesFor (0, 0.1), true, {}, true);
    EXPECT_TRUE (p.messages().empty());
    // The same range again in real time: any slot left over would be due now. Discarding them in
    // the render does not count as an overflow.
    p.block (1.0, 1.1, samplesFor (0, 0.1));
    EXPECT_TRUE (p.messages().empty());
    EXPECT_FALSE (p.plugin->overflowed.load());
}

TEST (SongPlaybackPlugin, ChaseRequestsStaleQueuedInputAndChaseAgain)
{
    QueuedPlayer p;
    // With the whole song live, the schedule's own note 60 stays silent even when chased, which
    // leaves only queued input in the output.
    p.install ({ { 0.0, noteOn (1, 60) } }, 32.0, -1.0, { { 0.0, 32.0 } }); // all live
    p.block (1.0, 1.1, samplesFor (0, 0.1));
    ASSERT_TRUE (p.queue->push (noteOn (1, 50), 0, 1.15));
    // The request divides the queue: note 50 was pushed before it and is discarded, note 51 after
    // it and plays, although both have the same beat.
    p.plugin->requestChase();
    ASSERT_TRUE (p.queue->push (noteOn (1, 51), 0, 1.15));
    p.block (1.1, 1.2, samplesFor (0, 0.1));
    const auto out = p.messages();
    ASSERT_EQ (out.size(), 1u) << describe (out);
    EXPECT_TRUE (isNoteOnFor (out[0].message, 51));
}

//==============================================================================
TEST (SongPlaybackPlugin, CapturedMidiIsStampedAtTheCaptureTempo)
{
    DirectSongPlayer p;
    p.plugin->startMidiCapture (90.0);
    p.plugin->armMidiCapture();
    // Capture works with the transport stopped. Beat 2 at 120 BPM is 1.0 s, so the inputs lie at
    // 1.25 s and 1.0 s; multiplied by 90 / 60 they become 1.875 and 1.5. They are drained in
    // arrival order, not sorted by time.
    p.block (2.0, 3.0, samplesFor (0, 1), false, { { 0.25, noteOn (1, 60) }, { 0.0, cc (1, 1, 1) } });
    std::vector<std::pair<double, juce::MidiMessage>> captured;
    EXPECT_EQ (p.plugin->drainCapturedMidi (captured), 2);
    ASSERT_EQ (captured.size(), 2u);
    EXPECT_NEAR (captured[0].first, (1.0 + 0.25) * 90.0 / 60.0, 1.0e-9); // edit seconds at 90 BPM
    EXPECT_TRUE (isNoteOnFor (captured[0].second, 60));
    EXPECT_NEAR (captured[1].first, 1.0 * 90.0 / 60.0, 1.0e-9);

    p.plugin->stopMidiCapture();
    p.block (3.0, 4.0, samplesFor (0, 1), false, { { 0.25, noteOn (1, 61) } });
    EXPECT_EQ (p.plugin->drainCapturedMidi (captured), 0);
}

TEST (SongMidiCapture, OversizeMessagesAndAFullRingSetOverflowed)
{
    song::SongMidiCapture capture;
    EXPECT_FALSE (capture.captureMessage (noteOn (1, 60).getRawData(), 3, 0.0)); // not started
    // An unusable tempo falls back to 120 and one that is too high is limited to 999, so the
    // stamps stay finite.
    capture.start (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (capture.getTempo(), 120.0);
    capture.start (5000.0);
    EXPECT_EQ (capture.getTempo(), 999.0);
    capture.start (120.0);

    std::vector<std::uint8_t> sysex (1025, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    EXPECT_FALSE (capture.captureMessage (sysex.data(), 1025, 1.0));
    EXPECT_TRUE (capture.hasOverflowed());
    // Passes the first 1024 bytes of the same buffer, without the closing byte; the capture looks
    // at the length here and not at the content.
    EXPECT_TRUE (capture.captureMessage (sysex.data(), 1024, 1.0)); // the largest that fits

    // Starting again clears the flag and also empties the ring: the sysex above was never drained,
    // yet all numSlots messages fit below.
    capture.start (120.0);
    EXPECT_FALSE (capture.hasOverflowed());
    for (int i = 0; i < song::SongMidiCapture::numSlots; ++i)
        ASSERT_TRUE (capture.captureMessage (noteOn (1, i % 128).getRawData(), 3, i * 0.001)) << i;
    EXPECT_FALSE (capture.captureMessage (noteOn (1, 1).getRawData(), 3, 9.0));
    EXPECT_TRUE (capture.hasOverflowed());

    std::vector<std::pair<double, juce::MidiMessage>> out;
    EXPECT_EQ (capture.drain (out), song::SongMidiCapture::numSlots);
    // The last accepted message was stamped (numSlots - 1) * 0.001 s, and 120 BPM makes 2 beats of
    // each second. The refused message at 9.0 left no trace in the ring.
    EXPECT_NEAR (out.back().first, (song::SongMidiCapture::numSlots - 1) * 0.001 * 2.0, 1.0e-9);
    EXPECT_TRUE (capture.captureMessage (noteOn (1, 1).getRawData(), 3, 9.0)); // room again
}

} // namespace songPlaybackPluginTest
