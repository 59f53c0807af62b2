/*
 * Checks the chase, which boils the events before a beat down to the MIDI messages that restore
 * controllers, program, wheel, pressure and sounding notes when playback starts there. One route
 * reads the event list directly; the other starts from snapshots stored in a schedule, and both
 * must give the same messages. The snapshot route needs the schedule's events and end beat set and
 * then prepare() called; it passes messages to a callback and returns the index of the first event
 * still to be played. Further tests fix the message order, the tolerance around the chase beat and
 * the number of snapshots.
 */
#include "song/playback/SongMidiChase.h"

#include <gtest/gtest.h>

#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

namespace songMidiChaseTest
{

using namespace orvel::song;

namespace
{
SongTimedEvent at (double beat, const juce::MidiMessage& m) { return { beat, m }; }

juce::MidiMessage toMessage (const ShortMidiMessage& m) { return juce::MidiMessage (m.bytes, m.numBytes); }

// Runs the direct route and converts its short messages to JUCE ones, so that results can be
// compared with messages built by hand.
std::vector<juce::MidiMessage> chase (const std::vector<SongTimedEvent>& events, double beat)
{
    std::vector<juce::MidiMessage> out;
    for (const auto& m : SongMidiChase::chaseMessagesAt (events, beat))
        out.push_back (toMessage (m));
    return out;
}

// Joins the descriptions into one string, so a failed comparison prints both whole lists in
// readable form.
juce::String describe (const std::vector<juce::MidiMessage>& list)
{
    juce::StringArray parts;
    for (const auto& m : list)
        parts.add (m.getDescription());
    return parts.joinIntoString ("; ");
}
} // namespace

TEST (SongMidiChase, ANoteIsChasedOnlyWhenItStartsMoreThanOneBillionthOfABeatBeforeTheChaseBeat)
{
    struct Case
    {
        double noteBeat;
        bool chased;
    };
    // A note 0.5e-9 before beat 4 counts as being at the beat and is left to normal playback;
    // chasing it too would sound it twice. At 2.0e-9 it is past the tolerance and has to be
    // chased.
    for (const auto& c : { Case { 4.0, false }, Case { 4.0 - 0.5e-9, false }, Case { 4.0 - 2.0e-9, true } })
    {
        SCOPED_TRACE (c.noteBeat);
        const auto list = chase ({ at (c.noteBeat, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90)) }, 4.0);
        EXPECT_EQ (list.size(), c.chased ? 1u : 0u);
        if (c.chased)
        {
            EXPECT_TRUE (list[0].isNoteOn() && list[0].getNoteNumber() == 60 && list[0].getVelocity() == 90);
        }
    }
}

TEST (SongMidiChase, ANoteThatEndsAtTheChaseBeatIsNotChasedUnlessThePedalHoldsIt)
{
    const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90);
    struct Case
    {
        const char* name;
        std::vector<SongTimedEvent> events;
        std::vector<juce::MidiMessage> expected;
    };
    // Note ends at the beat, or up to a billionth after it, are taken into account so that no note
    // is started just to stop at once. With the pedal down such a note does sound on, so it is
    // sent as note-on and note-off after the pedal.
    const std::vector<Case> cases {
        { "a note-off exactly at the beat", { at (1.0, on), at (4.0, juce::MidiMessage::noteOff (1, 60)) }, {} },
        { "a note-on of velocity 0 within the tolerance",
          { at (1.0, on), at (4.0 + 0.5e-9, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0)) }, {} },
        { "a note-off just after the tolerance still leaves it sounding",
          { at (1.0, on), at (4.0 + 2.0e-9, juce::MidiMessage::noteOff (1, 60)) }, { on } },
        { "the pedal holds a note that ends at the beat",
          { at (0.0, juce::MidiMessage::controllerEvent (1, 64, 127)), at (1.0, on), at (4.0, juce::MidiMessage::noteOff (1, 60)) },
          { juce::MidiMessage::controllerEvent (1, 64, 127), on, juce::MidiMessage::noteOff (1, 60) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (describe (chase (c.events, 4.0)), describe (c.expected));

        // The playback plug-in's chase from snapshots agrees, and the note-off still plays.
        PartPlaybackSchedule schedule;
        // The end beat lies beyond the chase beat of 4, and it is set before prepare(), which
        // builds the snapshots from it.
        schedule.endBeat = 8.0;
        schedule.events = c.events;
        schedule.prepare();
        SongChaseState scratch;
        std::vector<juce::MidiMessage> viaSnapshots;
        const auto cursor = SongMidiChase::chaseFromSnapshots (schedule, 4.0, scratch, [&] (const ShortMidiMessage& m)
                                                               { viaSnapshots.push_back (toMessage (m)); });
        EXPECT_EQ (describe (viaSnapshots), describe (c.expected));
        // In each case the last event is the note's end, at the beat or just after it. The cursor
        // must point at it, so it is played even where the chase has already allowed for it.
        EXPECT_EQ (cursor, schedule.events.size() - 1);
    }
}

TEST (SongMidiChase, StateIsRebuiltWithTheShortestMessagesInTheirOrder)
{
    struct Case
    {
        const char* name;
        std::vector<SongTimedEvent> events;
        std::vector<juce::MidiMessage> expected;
    };

    // Within a channel the order is bank select (controllers 0 and 32), program, wheel, pressure,
    // other controllers, then notes, each followed by its aftertouch. The bank must come before
    // the program change that uses it, and the pedal before a held note's note-off, which would
    // otherwise silence the note. Mode messages (controllers 120 and up) act on the state but are
    // not sent on: "all notes off" on channel 3 removes note 52 and leaves no message behind.
    const std::vector<Case> cases {
        { "a note released under the pedal sounds on, held by the pedal",
          { at (0, juce::MidiMessage::controllerEvent (1, 64, 127)), at (1, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80)),
            at (2, juce::MidiMessage::noteOff (1, 60)) },
          { juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80),
            juce::MidiMessage::noteOff (1, 60) } },
        { "reset all controllers after a bend centres the wheel and zeroes pressure",
          { at (0, juce::MidiMessage::pitchWheel (2, 12000)), at (0.5, juce::MidiMessage::channelPressureChange (2, 70)),
            at (1, juce::MidiMessage::controllerEvent (2, 7, 90)), at (2, juce::MidiMessage::controllerEvent (2, 121, 0)) },
          { juce::MidiMessage::pitchWheel (2, 8192), juce::MidiMessage::channelPressureChange (2, 0),
            juce::MidiMessage::controllerEvent (2, 64, 0) } },
        { "no program change was sent, so none is chased",
          { at (0, juce::MidiMessage::controllerEvent (3, 0, 1)), at (0, juce::MidiMessage::noteOn (3, 40, (juce::uint8) 50)) },
          { juce::MidiMessage::controllerEvent (3, 0, 1), juce::MidiMessage::noteOn (3, 40, (juce::uint8) 50) } },
        { "bank, program, wheel, pressure, controllers, notes with aftertouch; mode messages never",
          { at (0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 70)), at (0, juce::MidiMessage::aftertouchChange (1, 64, 33)),
            at (0, juce::MidiMessage::controllerEvent (1, 10, 20)), at (0, juce::MidiMessage::pitchWheel (1, 100)),
            at (0, juce::MidiMessage::programChange (1, 5)), at (0, juce::MidiMessage::controllerEvent (1, 32, 2)),
            at (0, juce::MidiMessage::controllerEvent (1, 0, 3)), at (0, juce::MidiMessage::channelPressureChange (1, 9)),
            at (0, juce::MidiMessage::controllerEvent (1, 122, 0)) },
          { juce::MidiMessage::controllerEvent (1, 0, 3), juce::MidiMessage::controllerEvent (1, 32, 2),
            juce::MidiMessage::programChange (1, 5), juce::MidiMessage::pitchWheel (1, 100),
            juce::MidiMessage::channelPressureChange (1, 9), juce::MidiMessage::controllerEvent (1, 10, 20),
            juce::MidiMessage::noteOn (1, 64, (juce::uint8) 70), juce::MidiMessage::aftertouchChange (1, 64, 33) } },
        { "all notes off with the pedal down keeps the notes sounding under the pedal",
          { at (0, juce::MidiMessage::controllerEvent (1, 64, 100)), at (1, juce::MidiMessage::noteOn (1, 50, (juce::uint8) 60)),
            at (2, juce::MidiMessage::controllerEvent (1, 123, 0)) },
          { juce::MidiMessage::controllerEvent (1, 64, 100), juce::MidiMessage::noteOn (1, 50, (juce::uint8) 60),
            juce::MidiMessage::noteOff (1, 50) } },
        { "pedal up, all sound off and all notes off without pedal leave no notes",
          { at (0, juce::MidiMessage::controllerEvent (1, 64, 100)), at (1, juce::MidiMessage::noteOn (1, 50, (juce::uint8) 60)),
            at (1.5, juce::MidiMessage::noteOff (1, 50)), at (2, juce::MidiMessage::controllerEvent (1, 64, 0)),
            at (3, juce::MidiMessage::noteOn (2, 51, (juce::uint8) 60)), at (4, juce::MidiMessage::controllerEvent (2, 120, 0)),
            at (5, juce::MidiMessage::noteOn (3, 52, (juce::uint8) 60)), at (6, juce::MidiMessage::controllerEvent (3, 123, 0)) },
          { juce::MidiMessage::controllerEvent (1, 64, 0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Beat 10 lies after the last event of every case, so each list is applied in full.
        const auto list = chase (c.events, 10.0);
        // The sizes must agree before the loop below uses one index for both lists.
        ASSERT_EQ (list.size(), c.expected.size()) << describe (list);
        // Raw bytes are compared rather than descriptions, so every data byte counts. The length
        // is checked first, which keeps memcmp within both messages.
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_TRUE (list[i].getRawDataSize() == c.expected[i].getRawDataSize()
                         && std::memcmp (list[i].getRawData(), c.expected[i].getRawData(), (size_t) list[i].getRawDataSize()) == 0)
                << i << ": " << list[i].getDescription() << " instead of " << c.expected[i].getDescription();
    }
}

TEST (SongMidiChase, DataEntryFollowsTheParameterSelectorsOnEveryChannel)
{
    // An MPE set-up: each member channel selects the pitch-bend range (RPN 0) and enters 48.
    std::vector<SongTimedEvent> events;
    // The selectors 101 and 100 come first here, then data entry 6 and 38, then the unrelated
    // controller 74, so the input order differs from the order expected below.
    for (int ch = 1; ch <= 16; ++ch)
    {
        events.push_back (at (0, juce::MidiMessage::controllerEvent (ch, 101, 0)));
        events.push_back (at (0, juce::MidiMessage::controllerEvent (ch, 100, 0)));
        events.push_back (at (0, juce::MidiMessage::controllerEvent (ch, 6, 48)));
        events.push_back (at (0, juce::MidiMessage::controllerEvent (ch, 38, 0)));
        events.push_back (at (0, juce::MidiMessage::controllerEvent (ch, 74, 64)));
    }
    const auto list = chase (events, 8.0);
    ASSERT_EQ (list.size(), 16u * 5u);
    for (int ch = 1; ch <= 16; ++ch)
    {
        std::vector<int> order;
        for (const auto& m : list)
            if (m.getChannel() == ch)
                order.push_back (m.getControllerNumber());
        // Data entry acts on whichever parameter is selected at that moment, so 6 and 38 must
        // follow 100 and 101. Sent in plain numeric order, the value 48 would go to the parameter
        // chosen before. The other controllers come in rising order.
        EXPECT_EQ (order, (std::vector<int> { 74, 100, 101, 6, 38 })) << "channel " << ch;
    }
}

TEST (SongMidiChase, SnapshotsGiveTheSameChaseAsReadingFromTheStart)
{
    // The fixed seed gives the same events on every run, so a failure can be repeated.
    juce::Random random (7);
    PartPlaybackSchedule schedule;
    schedule.endBeat = 100.0;
    for (int i = 0; i < 3000; ++i)
    {
        // Beats are rounded down to eighths, for example 40.39 to 40.375. 3000 events therefore
        // share 800 possible beats, which tests the order of events on the same beat. They are
        // added in no order of time; both chases read them after prepare().
        const double beat = std::floor ((random.nextDouble() * 100.0) * 8.0) / 8.0; // many events share beats
        const int ch = 1 + random.nextInt (4);
        switch (random.nextInt (5))
        {
            // The velocity runs from 1 to 126, as a note-on of velocity 0 would count as a
            // note-off.
            case 0: schedule.events.push_back (at (beat, juce::MidiMessage::noteOn (ch, 40 + random.nextInt (20), (juce::uint8) (1 + random.nextInt (126))))); break;
            case 1: schedule.events.push_back (at (beat, juce::MidiMessage::noteOff (ch, 40 + random.nextInt (20)))); break;
            case 2: schedule.events.push_back (at (beat, juce::MidiMessage::controllerEvent (ch, 64, random.nextInt (2) * 127))); break;
            case 3: schedule.events.push_back (at (beat, juce::MidiMessage::pitchWheel (ch, random.nextInt (16384)))); break;
            // Controllers 1 to 90 include data entry and the pedal but stay below the mode
            // messages.
            default: schedule.events.push_back (at (beat, juce::MidiMessage::controllerEvent (ch, 1 + random.nextInt (90), random.nextInt (128)))); break;
        }
    }
    schedule.prepare();
    ASSERT_EQ (schedule.snapshots.size(), 7u); // 0, 16, ... 96

    // One scratch state serves all the beats, so anything left over from an earlier chase would
    // show up as a difference.
    SongChaseState scratch;
    // The beats lie on, just before and between snapshots. 16.0 - 1.0e-10 is the narrow case: it
    // comes before the snapshot at 16, but by less than the tolerance. 100.0 is the schedule's
    // end.
    for (const double beat : { 0.0, 0.125, 15.999, 16.0, 16.0 - 1.0e-10, 40.3, 63.875, 96.0, 99.99, 100.0 })
    {
        SCOPED_TRACE (beat);
        std::vector<juce::MidiMessage> viaSnapshots;
        const auto cursor = SongMidiChase::chaseFromSnapshots (schedule, beat, scratch, [&] (const ShortMidiMessage& m)
                                                               { viaSnapshots.push_back (toMessage (m)); });
        EXPECT_EQ (describe (viaSnapshots), describe (chase (schedule.events, beat)));
        // Playback resumes from the chase beat less the tolerance, the same limit that decides
        // which notes are chased, so no note-on is lost or sent twice.
        EXPECT_EQ (cursor, schedule.findFirstEventAtOrAfter (beat - SongMidiChase::beatTolerance));
    }
}

TEST (SongMidiChase, LongSchedulesKeepAtMost4097Snapshots)
{
    struct Case
    {
        double endBeat, requested, interval;
        size_t snapshots;
    };
    // 100000 beats at 16 would need 6251 snapshots, so the interval grows to 100000 / 4096 =
    // 24.4140625, which gives 4097 with both ends. 64 beats at 16 give 5. A request of 0.25 is
    // raised to 1, and NaN falls back to 16, which leaves 10 beats with only the snapshot at 0.
    for (const auto& c : { Case { 100000.0, 16.0, 100000.0 / 4096.0, 4097 }, Case { 64.0, 16.0, 16.0, 5 },
                           Case { 10.0, 0.25, 1.0, 11 }, Case { 10.0, std::nan (""), 16.0, 1 } })
    {
        SCOPED_TRACE (c.endBeat);
        EXPECT_DOUBLE_EQ (SongMidiChase::snapshotInterval (c.endBeat, c.requested), c.interval);
        PartPlaybackSchedule s;
        s.endBeat = c.endBeat;
        // The schedule has no events: the number and position of the snapshots follow from the end
        // beat and the interval alone.
        SongMidiChase::buildSnapshots (s, c.requested);
        EXPECT_EQ (s.snapshots.size(), c.snapshots);
        // The first snapshot is at beat 0, so the last of n lies at (n - 1) intervals: 4 * 16 = 64
        // in the second case.
        EXPECT_NEAR (s.snapshots.back().beat, (double) (c.snapshots - 1) * c.interval, 1.0e-9);
    }
}

} // namespace songMidiChaseTest
