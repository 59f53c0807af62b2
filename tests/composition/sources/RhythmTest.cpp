/*
 * Drives a Rhythm by direct calls and checks what it stores, sends and saves. Tests place hits on
 * its eight lanes, then tick it through RhythmRecorder, which hooks both callbacks and stamps each
 * event with a tick number, so timing can be checked as whole ticks. Hits may be placed before or
 * after the recorder is built, but a tick needs the recorder in place for its events to be seen.
 * Loop bounds written straight into a state record do not move the playhead; reset or a state
 * switch does. The last tests pass value trees through restoreState, some built from XML text, and
 * read the state records back.
 */
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace rhythmTest
{

using orvel::NoteEvent;
using orvel::Pattern;
using orvel::PatternNote;
using orvel::Rhythm;

namespace
{
struct Recorded
{
    // Counts from 1. An event sent between runs, by reset or a state switch, carries the number of
    // the last tick.
    int tick;
    NoteEvent event;
};

/** Ticks a Rhythm and keeps every event with the number of the tick that sent it. */
struct RhythmRecorder
{
    // Both callbacks capture this, so the recorder must stay at one address and outlive every call
    // that can make the rhythm send an event.
    explicit RhythmRecorder (Rhythm& r) : rhythm (r)
    {
        rhythm.onNoteEvent = [this] (const NoteEvent& e) { events.push_back ({ tickNumber, e }); };
        rhythm.onLoopCompleted = [this] { loopTicks.push_back (tickNumber); };
    }

    void run (double step, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            // Raised before the tick, because the callbacks fire inside it and read the number
            // there.
            ++tickNumber;
            rhythm.tick (step);
        }
    }

    // Keeps the order of sending and leaves out note-offs, so an index into the result counts
    // sounded hits.
    std::vector<NoteEvent> noteOns() const
    {
        std::vector<NoteEvent> out;
        for (const auto& r : events)
            if (r.event.isNoteOn)
                out.push_back (r.event);
        return out;
    }

    Rhythm& rhythm;
    std::vector<Recorded> events;
    std::vector<int> loopTicks;
    int tickNumber = 0;
};

// The duration is the same for every note, because a lane's hit holds only a start and a velocity.
PatternNote note (double start, int pitch, float velocity = 0.8f)
{
    PatternNote n;
    n.start = start;
    n.duration = 0.5;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    // XML attributes come back as strings, so restoreState has to convert each value as it would
    // for a document read from disk.
    return juce::ValueTree::fromXml (tree.toXmlString());
}
} // namespace

//==============================================================================
TEST (RhythmNode, FreshNodeSavesOneDefaultState)
{
    Rhythm rhythm;
    EXPECT_EQ (rhythm.getNodeType(), 6);
    EXPECT_EQ (rhythm.name, "Rhythm");
    EXPECT_TRUE (rhythm.acceptsSequencer());
    ASSERT_EQ (rhythm.getParameters().size(), 2u);
    EXPECT_EQ (rhythm.getParameters()[0].id, "velocityScale");
    EXPECT_EQ (rhythm.getParameters()[1].id, "swing");

    const auto tree = rhythm.saveState();
    EXPECT_EQ (tree.getProperty ("nodeType").toString(), "Rhythm");
    const auto statesTree = tree.getChildWithName ("States");
    EXPECT_EQ ((int) statesTree.getProperty ("numStates"), 1);
    EXPECT_EQ ((int) statesTree.getProperty ("activeState"), 0);
    ASSERT_EQ (statesTree.getNumChildren(), 1);

    const auto state = statesTree.getChild (0);
    EXPECT_EQ ((double) state.getProperty ("length"), 4.0);
    EXPECT_EQ ((double) state.getProperty ("loopStart"), 0.0);
    // An end of -1 lets the loop run to the state's length: with these defaults the playhead wraps
    // at beat 4.
    EXPECT_EQ ((double) state.getProperty ("loopEnd"), -1.0);
    EXPECT_EQ ((int) state.getProperty ("outputRouting"), 0);

    const auto lanes = state.getChildWithName ("DrumLanes");
    ASSERT_EQ (lanes.getNumChildren(), 8);
    // Later tests lean on this order: 36 finds lane 0, 38 lane 1, 42 lane 2 and 46 lane 3.
    const int expected[] = { 36, 38, 42, 46, 39, 45, 49, 51 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ ((int) lanes.getChild (i).getProperty ("midiNote"), expected[i]);
        // A lane without hits still writes its empty Hits child.
        EXPECT_TRUE (lanes.getChild (i).getChildWithName ("Hits").isValid());
        EXPECT_EQ (lanes.getChild (i).getChildWithName ("Hits").getNumChildren(), 0);
    }
}

//==============================================================================
TEST (RhythmEditing, SetHitMergesNearbyStepsAndClampsVelocity)
{
    Rhythm rhythm;
    rhythm.setHit (0, 1.0, 0.5f);
    // Only 0.005 beats from the hit at 1.0, so it replaces that hit's velocity and adds nothing.
    // The old start stays, as the check for exactly 1.0 below shows.
    rhythm.setHit (0, 1.005, 0.9f);
    ASSERT_EQ (rhythm.states[0].lanes[0].hits.size(), 1u);
    EXPECT_FLOAT_EQ (rhythm.states[0].lanes[0].hits[0].velocity, 0.9f);

    // At 0.02 beats away this is a hit of its own, and its velocity of 1.7 is cut to 1.
    rhythm.setHit (0, 1.02, 1.7f);
    // Placed last but earliest in time: setHit keeps the list sorted by start.
    rhythm.setHit (0, 0.5, 0.3f);
    // A reference, so the checks after removeHit and clearHits see the changed list without a new
    // lookup.
    const auto& hits = rhythm.states[0].lanes[0].hits;
    ASSERT_EQ (hits.size(), 3u);
    EXPECT_EQ (hits[0].start, 0.5);
    EXPECT_EQ (hits[1].start, 1.0);
    EXPECT_EQ (hits[2].start, 1.02);
    EXPECT_EQ (hits[2].velocity, 1.0f);

    // Lane numbers outside 0 to 7 and a start that is not a number are ignored. The size check
    // after removeHit also shows that lane 0 gained nothing.
    rhythm.setHit (8, 0.0, 0.5f);
    rhythm.setHit (-1, 0.0, 0.5f);
    rhythm.setHit (1, std::numeric_limits<double>::quiet_NaN(), 0.5f);
    for (int lane = 1; lane < 8; ++lane)
        EXPECT_TRUE (rhythm.states[0].lanes[(size_t) lane].hits.empty());

    // 1.009 is 0.009 beats from the hit at 1.0 and 0.011 from the one at 1.02; only the nearer one
    // goes.
    rhythm.removeHit (0, 1.009);
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_EQ (hits[0].start, 0.5);
    EXPECT_EQ (hits[1].start, 1.02);

    // A lane that does not exist answers 60 instead of reading past the lanes.
    EXPECT_EQ (rhythm.getLaneNote (9), 60);
    rhythm.setLaneNote (3, 200);
    EXPECT_EQ (rhythm.getLaneNote (3), 127);

    rhythm.clearHits();
    EXPECT_TRUE (hits.empty());
}

TEST (RhythmEditing, RecordHitWrapsTheBeatAndChoosesALane)
{
    Rhythm rhythm;
    // 38 is lane 1's note, and beat 9.5 less two lengths of 4 is 1.5.
    rhythm.recordHit (38, 0.7f, 9.5);
    ASSERT_EQ (rhythm.states[0].lanes[1].hits.size(), 1u);
    EXPECT_DOUBLE_EQ (rhythm.states[0].lanes[1].hits[0].start, 1.5);

    // A plain remainder would leave -0.5 here; a beat before zero has to be lifted by one length,
    // to 3.5.
    rhythm.recordHit (36, 0.7f, -0.5);
    ASSERT_EQ (rhythm.states[0].lanes[0].hits.size(), 1u);
    EXPECT_DOUBLE_EQ (rhythm.states[0].lanes[0].hits[0].start, 3.5);

    // A note no lane has goes to the first lane without hits, which takes it.
    rhythm.recordHit (70, 0.7f, 2.0);
    // Lanes 0 and 1 hold hits by now, so lane 2 is the first empty one and its note changes from
    // 42 to 70.
    EXPECT_EQ (rhythm.getLaneNote (2), 70);
    EXPECT_EQ (rhythm.states[0].lanes[2].hits.size(), 1u);

    for (int lane = 3; lane < 8; ++lane)
        rhythm.setHit (lane, 0.0, 0.5f);

    // Every lane has hits: lane 7 takes it and keeps its note.
    rhythm.recordHit (80, 0.6f, 3.0);
    // Taking over 80 would also change the pitch of the hit already at beat 0 in this lane.
    EXPECT_EQ (rhythm.getLaneNote (7), 51);
    ASSERT_EQ (rhythm.states[0].lanes[7].hits.size(), 2u);
    EXPECT_DOUBLE_EQ (rhythm.states[0].lanes[7].hits[1].start, 3.0);
}

//==============================================================================
TEST (RhythmPlayback, HitsSoundAtTheirBeatsWithNoteOffsAQuarterBeatLater)
{
    Rhythm rhythm;
    rhythm.setHit (0, 0.0, 1.0f);
    rhythm.setHit (1, 1.0, 0.6f);
    rhythm.setHit (2, 1.5, 0.4f);
    RhythmRecorder rec (rhythm);

    // 0.0625 has no rounding error in binary, so every hit lies exactly on a tick boundary and the
    // tick numbers below are certain. Steps of 0.1 could drift over a boundary.
    rec.run (0.0625, 32);   // two beats in exact binary steps

    std::vector<std::tuple<int, int, bool, int>> seen;   // tick, pitch, on, lane
    for (const auto& r : rec.events)
        seen.emplace_back (r.tick, r.event.pitch, r.event.isNoteOn, r.event.outputIndex);

    // Tick k covers [(k - 1) / 16, k / 16): a hit at beat b sounds in tick 16 b + 1, and its
    // note-off follows four ticks (a quarter beat ticked) later.
    const std::vector<std::tuple<int, int, bool, int>> expected {
        { 1, 36, true, 0 },  { 5, 36, false, 0 },
        { 17, 38, true, 1 }, { 21, 38, false, 1 },
        { 25, 42, true, 2 }, { 29, 42, false, 2 },
    };
    // Comparing whole lists checks the order as well, and that no further event was sent.
    EXPECT_EQ (seen, expected);

    const auto ons = rec.noteOns();
    ASSERT_EQ (ons.size(), 3u);
    // The event's time is the beat of the hit itself, while sourcePosition is the playhead at the
    // end of the tick: tick 17 ends at 17 / 16 = 1.0625.
    EXPECT_EQ (ons[1].time, 1.0);
    EXPECT_EQ (ons[1].duration, 0.25);
    EXPECT_EQ (ons[1].channel, 1);
    EXPECT_FLOAT_EQ (ons[1].velocity, 0.6f);
    EXPECT_EQ (ons[1].sourcePosition, 1.0625);
}

TEST (RhythmPlayback, StepAcrossTheEndFiresBothSidesAndReportsOneLoop)
{
    Rhythm rhythm;
    RhythmRecorder rec (rhythm);
    // One long step brings the playhead to 3.9 while the lanes are still empty, so nothing sounds
    // and no loop is counted.
    rec.run (3.9, 1);

    // The next step covers 3.9 to 4.0 and then 0.0 to 0.1. The hits at 3.95 and 0.05 fall inside,
    // in that order, and the one at 0.2 lies beyond.
    rhythm.setHit (0, 3.95, 0.8f);
    rhythm.setHit (1, 0.05, 0.8f);
    rhythm.setHit (2, 0.2, 0.8f);
    rec.run (0.2, 1);   // 3.9 .. 4.1

    const auto ons = rec.noteOns();
    ASSERT_EQ (ons.size(), 2u);
    EXPECT_EQ (ons[0].pitch, 36);
    EXPECT_EQ (ons[1].pitch, 38);
    EXPECT_EQ (rec.loopTicks, std::vector<int> ({ 2 }));
    EXPECT_NEAR (rhythm.getPlayhead(), 0.1, 1e-9);
}

TEST (RhythmPlayback, LoopRangeKeepsOutsideHitsSilent)
{
    Rhythm rhythm;
    rhythm.states[0].loopStart = 1.0;
    rhythm.states[0].loopEnd = 3.0;
    // Beat 0 is before the range and beat 3 is its end, which is excluded; beat 1 is its start,
    // which is included. The hit at 2.5 is simply inside.
    rhythm.setHit (0, 0.0, 0.8f);
    rhythm.setHit (1, 3.0, 0.8f);
    rhythm.setHit (2, 1.0, 0.8f);
    rhythm.setHit (3, 2.5, 0.8f);
    // The bounds were written directly into the record, so the playhead has to be brought to the
    // loop start. Starting from beat 0, the first tick could sound pitch 36.
    rhythm.reset();
    RhythmRecorder rec (rhythm);

    rec.run (0.1, 100);   // ten beats: five passes of the two-beat loop

    int hat = 0, open = 0;
    for (const auto& e : rec.noteOns())
    {
        EXPECT_NE (e.pitch, 36);
        EXPECT_NE (e.pitch, 38);
        hat += e.pitch == 42;
        open += e.pitch == 46;
    }
    // Ten beats over a two-beat loop give five passes, each sounding either hit once.
    EXPECT_EQ (hat, 5);
    EXPECT_EQ (open, 5);
    EXPECT_EQ (rec.loopTicks.size(), 5u);
}

TEST (RhythmPlayback, VelocityScaleMultipliesAndSwingChangesNothing)
{
    struct Case
    {
        float scale, swing, hitVelocity, expected;
    };
    // 2.0 times 0.7 is 1.4 and is capped at 1; 0.5 times 0.7 is 0.35; full swing leaves both the
    // velocity and the time of the hit alone.
    const Case cases[] = { { 2.0f, 0.0f, 0.7f, 1.0f }, { 0.5f, 0.0f, 0.7f, 0.35f }, { 1.0f, 1.0f, 0.7f, 0.7f } };

    for (const auto& c : cases)
    {
        // A new node for each case, so no playhead position or pending note-off carries over.
        Rhythm rhythm;
        rhythm.setParameterValue ("velocityScale", c.scale);
        rhythm.setParameterValue ("swing", c.swing);
        rhythm.setHit (0, 0.5, c.hitVelocity);
        RhythmRecorder rec (rhythm);
        rec.run (0.1, 10);

        const auto ons = rec.noteOns();
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_FLOAT_EQ (ons[0].velocity, c.expected);
        EXPECT_EQ (ons[0].time, 0.5);
    }
}

TEST (RhythmPlayback, PerLaneOutputIndexFollowsTheLane)
{
    Rhythm rhythm;
    // Starts rise with the lane, from 0 to 1.75, so the n-th note-on belongs to lane n even though
    // each of the first four ticks holds two hits.
    for (int lane = 0; lane < 8; ++lane)
        rhythm.setHit (lane, 0.25 * lane, 0.5f);
    RhythmRecorder rec (rhythm);
    // Eight half-beat ticks make one pass of four beats. The last hit sounds in the fourth tick,
    // which leaves time for its note-off.
    rec.run (0.5, 8);

    const auto ons = rec.noteOns();
    ASSERT_EQ (ons.size(), 8u);
    for (int lane = 0; lane < 8; ++lane)
    {
        EXPECT_EQ (ons[(size_t) lane].outputIndex, lane);
        EXPECT_EQ (ons[(size_t) lane].pitch, orvel::RhythmState::defaultLaneNotes[(size_t) lane]);
    }
    // Every note-on got its note-off on the same lane.
    int offs = 0;
    for (const auto& r : rec.events)
        offs += r.event.isNoteOn ? 0 : 1;
    EXPECT_EQ (offs, 8);
}

TEST (RhythmPlayback, NonPositiveLengthOrSpanPlaysNothing)
{
    // A zero length, a negative length and a loop whose start equals its end. The first entry
    // names std::tuple so that the type of the plain braced ones can be deduced.
    for (auto [length, loopStart, loopEnd] : { std::tuple { 0.0, 0.0, -1.0 }, { -2.0, 0.0, -1.0 }, { 4.0, 2.0, 2.0 } })
    {
        Rhythm rhythm;
        rhythm.states[0].length = length;
        rhythm.states[0].loopStart = loopStart;
        rhythm.states[0].loopEnd = loopEnd;
        // Hits at beats 0 and 2 sit on the loop starts of the three cases, where they would sound
        // if the node played at all.
        rhythm.setHit (0, 0.0, 0.8f);
        rhythm.setHit (1, 2.0, 0.8f);
        RhythmRecorder rec (rhythm);
        rec.run (0.1, 50);
        EXPECT_TRUE (rec.events.empty());
        EXPECT_TRUE (rec.loopTicks.empty());
    }
}

TEST (RhythmPlayback, TinyLoopSpanFromADocumentDoesNotHangTheClock)
{
    Rhythm rhythm;
    auto tree = rhythm.saveState();
    // A ValueTree is a handle to shared data, so setting properties on this child changes the tree
    // that is restored below.
    auto state = tree.getChildWithName ("States").getChild (0);
    state.setProperty ("length", 1.0e9, nullptr);
    state.setProperty ("loopStart", 0.0, nullptr);
    state.setProperty ("loopEnd", 1.0e-12, nullptr);
    rhythm.restoreState (tree);

    RhythmRecorder rec (rhythm);
    // Each tick spans 1000 / 1.0e-12 = 1.0e15 loop passes. Stepping through them one by one would
    // not finish, so the wrap has to be computed, and a tick reports one loop however many passes
    // it covers.
    rec.run (1000.0, 3);
    EXPECT_GE (rhythm.getPlayhead(), 0.0);
    // Even with such a large quotient the wrapped playhead must stay below the loop end.
    EXPECT_LT (rhythm.getPlayhead(), 1.0e-12);
    EXPECT_EQ (rec.loopTicks.size(), 3u);
}

TEST (RhythmPlayback, ResetAndStateSwitchReleasePendingNotes)
{
    Rhythm rhythm;
    rhythm.setHit (0, 0.0, 0.8f);
    rhythm.setHit (1, 0.0, 0.8f);
    // The new state gets index 1, but state 0 stays active and is the one that plays.
    ASSERT_EQ (rhythm.addState(), 1);
    rhythm.states[1].loopStart = 1.0;
    RhythmRecorder rec (rhythm);

    // One tick reaches beat 0.1, short of the quarter beat after which the note-offs are due, so
    // both notes are still held.
    rec.run (0.1, 1);
    EXPECT_EQ (rhythm.getActivityCount(), 2);
    EXPECT_EQ (rhythm.getPlayheadProgress().first, 2);
    // Playhead over length: 0.1 / 4 = 0.025.
    EXPECT_NEAR (rhythm.getPlayheadProgress().second, 0.025, 1e-9);

    // The switch sends the two held note-offs at once, in lane order, and puts the playhead at the
    // new state's loop start. Without the release the notes would hang.
    rhythm.setActiveState (1);
    EXPECT_EQ (rhythm.getActivityCount(), 0);
    EXPECT_EQ (rhythm.getPlayhead(), 1.0);
    ASSERT_EQ (rec.events.size(), 4u);
    EXPECT_FALSE (rec.events[2].event.isNoteOn);
    EXPECT_EQ (rec.events[2].event.outputIndex, 0);
    EXPECT_FALSE (rec.events[3].event.isNoteOn);
    EXPECT_EQ (rec.events[3].event.outputIndex, 1);

    // Nothing is held now, so this switch sends no event; it only brings the playhead back to beat
    // 0, where both hits sound again.
    rhythm.setActiveState (0);
    rec.run (0.1, 1);
    EXPECT_EQ (rhythm.getActivityCount(), 2);
    rhythm.reset();
    EXPECT_EQ (rhythm.getActivityCount(), 0);
    // Two rounds of two note-ons and two note-offs.
    EXPECT_EQ (rec.events.size(), 8u);
}

//==============================================================================
TEST (RhythmStates, AddDuplicateAndRemove)
{
    Rhythm rhythm;
    rhythm.setHit (0, 1.0, 0.5f);
    rhythm.states[0].length = 8.0;
    ASSERT_EQ (rhythm.duplicateState (0), 1);
    EXPECT_EQ (rhythm.states[1].length, 8.0);
    EXPECT_EQ (rhythm.states[1].lanes[0].hits.size(), 1u);
    EXPECT_EQ (rhythm.duplicateState (5), -1);

    // The assertion leaves the test if addState refuses too early; otherwise this loop would never
    // end.
    while (rhythm.getNumStates() < 16)
        ASSERT_GE (rhythm.addState(), 0);
    EXPECT_EQ (rhythm.addState(), -1);
    EXPECT_EQ (rhythm.duplicateState (0), -1);
    // Neither adding nor duplicating a state changes which one is active.
    EXPECT_EQ (rhythm.getActiveState(), 0);

    // Removing state 0 while state 2 of 4 is active leaves index 2 active, which holds old state 3.
    Rhythm four;
    for (int i = 0; i < 3; ++i)
        four.addState();
    // Lengths 1 to 4 mark the states, so a check can tell which one has moved into a slot.
    for (int i = 0; i < 4; ++i)
        four.states[(size_t) i].length = 1.0 + i;
    four.setActiveState (2);
    four.removeState (0);
    EXPECT_EQ (four.getNumStates(), 3);
    EXPECT_EQ (four.getActiveState(), 2);
    EXPECT_EQ (four.states[2].length, 4.0);
    EXPECT_EQ (four.states[3].length, 4.0);   // freed record back to defaults
    EXPECT_TRUE (four.states[3].lanes[0].hits.empty());

    // State 2 is both active and last. With its index gone, the active index drops to 1.
    four.removeState (2);
    EXPECT_EQ (four.getActiveState(), 1);
    // The first call takes the count from two to one; the second is refused, since one state has
    // to remain.
    four.removeState (0);
    four.removeState (0);
    EXPECT_EQ (four.getNumStates(), 1);
}

TEST (RhythmStates, LoadNotesFromPatternPlacesDrumPitchesFirst)
{
    Pattern pattern;
    pattern.states[0].length = 8.0;
    pattern.addNote (note (2.0, 60, 0.5f));
    pattern.addNote (note (2.5, 36, 0.6f));
    pattern.addNote (note (3.0, 62, 0.7f));
    pattern.addNote (note (0.0, 60, 0.9f));
    // The Pattern keeps its notes sorted, so the pitches first appear in the order 60, 36, 62.

    Rhythm rhythm;
    rhythm.setHit (5, 1.0, 0.5f);   // replaced
    rhythm.loadNotesFromPattern (pattern);

    const auto& s = rhythm.states[0];
    EXPECT_EQ (s.length, 8.0);
    // 36 is a default drum note and is placed first. The other pitches follow in order of
    // appearance, 60 then 62, so the three take lanes 0, 1 and 2.
    EXPECT_EQ (s.lanes[0].midiNote, 36);
    EXPECT_EQ (s.lanes[1].midiNote, 60);
    EXPECT_EQ (s.lanes[2].midiNote, 62);
    // Three pitches need three lanes, so lanes 3 to 7 keep their default notes. They lose their
    // hits, though, including the one set on lane 5.
    const int kept[] = { 46, 39, 45, 49, 51 };
    for (int i = 3; i < 8; ++i)
    {
        EXPECT_EQ (s.lanes[(size_t) i].midiNote, kept[i - 3]);
        EXPECT_TRUE (s.lanes[(size_t) i].hits.empty());
    }
    // Both notes of pitch 60 share a lane, sorted by start.
    ASSERT_EQ (s.lanes[1].hits.size(), 2u);
    EXPECT_EQ (s.lanes[1].hits[0].start, 0.0);
    EXPECT_FLOAT_EQ (s.lanes[1].hits[0].velocity, 0.9f);
    EXPECT_EQ (s.lanes[1].hits[1].start, 2.0);
    ASSERT_EQ (s.lanes[0].hits.size(), 1u);
    EXPECT_EQ (s.lanes[0].hits[0].start, 2.5);
}

TEST (RhythmStates, LoadNotesFromPatternDropsPitchesBeyondEightLanes)
{
    Pattern pattern;
    // Pitches 70 to 79, none of them a default lane note. The first eight fill lanes 0 to 7 and
    // rename them; 78 and 79 find no lane left and are dropped.
    for (int i = 0; i < 10; ++i)
        pattern.addNote (note (0.25 * i, 70 + i));

    Rhythm rhythm;
    rhythm.loadNotesFromPattern (pattern);
    for (int lane = 0; lane < 8; ++lane)
    {
        EXPECT_EQ (rhythm.states[0].lanes[(size_t) lane].midiNote, 70 + lane);
        EXPECT_EQ (rhythm.states[0].lanes[(size_t) lane].hits.size(), 1u);
    }
}

TEST (RhythmStates, AddStateFromNotes)
{
    Rhythm rhythm;
    // The notes are out of order on purpose. The call returns the index of the new state and
    // leaves state 0 active.
    const int index = rhythm.addStateFromNotes ({ note (1.0, 36), note (0.5, 70), note (0.0, 36), note (5.0, 38) }, 2.0);
    ASSERT_EQ (index, 1);
    EXPECT_EQ (rhythm.getActiveState(), 0);

    const auto& s = rhythm.states[1];
    EXPECT_EQ (s.length, 2.0);
    EXPECT_EQ (s.lanes[0].midiNote, 36);
    // The notes of pitch 36 came in at 1.0 and then 0.0, and are stored sorted.
    ASSERT_EQ (s.lanes[0].hits.size(), 2u);
    EXPECT_EQ (s.lanes[0].hits[0].start, 0.0);
    // 70 skips lane 1, whose note 38 another note of the list needs, and takes lane 2.
    EXPECT_EQ (s.lanes[1].midiNote, 38);
    ASSERT_EQ (s.lanes[1].hits.size(), 1u);
    EXPECT_EQ (s.lanes[1].hits[0].start, 5.0);   // not wrapped into the length
    EXPECT_EQ (s.lanes[2].midiNote, 70);

    Rhythm simple;
    simple.addStateFromNotes ({ note (0.0, 36), note (0.5, 70) }, 4.0);
    // No note here needs 38, so lane 1 is free and 70 takes it, unlike in the list above.
    EXPECT_EQ (simple.states[1].lanes[1].midiNote, 70);

    while (rhythm.getNumStates() < 16)
        rhythm.addState();
    // With all 16 states in use there is no slot for another.
    EXPECT_EQ (rhythm.addStateFromNotes ({ note (0.0, 36) }, 4.0), -1);
}

//==============================================================================
TEST (RhythmSavedTree, SaveRestoreSaveIsIdentical)
{
    Rhythm rhythm;
    rhythm.setRandomSeed (99);
    rhythm.setParameterValue ("velocityScale", 1.5f);
    rhythm.setHit (0, 0.0, 0.9f);
    rhythm.setHit (0, 1.25, 0.33f);
    rhythm.setHit (6, 3.75, 0.1f);
    // Acts on the active state, so it has to come before the switch to state 1; the last check
    // finds the 77 in state 0.
    rhythm.setLaneNote (4, 77);
    rhythm.addState();
    rhythm.states[1].length = 6.5;
    rhythm.states[1].loopStart = 0.5;
    rhythm.states[1].loopEnd = 5.0;
    rhythm.states[1].outputRouting = 1;
    rhythm.states[1].lanes[7].hits.push_back ({ 2.125, 0.7f });
    rhythm.setActiveState (1);

    const auto first = rhythm.saveState();
    Rhythm copy;
    copy.restoreState (throughXml (first));
    const auto second = copy.saveState();
    // Equal text covers every saved property at once, but a value that saveState left out would go
    // unnoticed. The checks after it therefore read some fields directly.
    EXPECT_EQ (first.toXmlString(), second.toXmlString());
    EXPECT_EQ (copy.getActiveState(), 1);
    EXPECT_EQ (copy.getNumStates(), 2);
    EXPECT_EQ (copy.states[0].lanes[4].midiNote, 77);
}

TEST (RhythmSavedTree, RestoreClampsAndFillsDefaults)
{
    // Nearly every value is out of range, missing or not a number. restoreState has to bring each
    // one into range or use its default, and still read the good ones.
    const auto tree = juce::ValueTree::fromXml (R"(
        <CompositionNode type="6" name="Drums">
          <States numStates="40" activeState="-3">
            <State index="0" length="2" outputRouting="7">
              <DrumLanes>
                <DrumLane midiNote="300"><Hits><Hit start="0.5" velocity="4"/><Hit/></Hits></DrumLane>
                <Whatever/>
              </DrumLanes>
            </State>
            <State index="99" length="1"/>
            <State length="3" loopEnd="nan"/>
          </States>
        </CompositionNode>)");
    // A slip in the literal would give an invalid tree, and the checks below would then fail for
    // the wrong reason.
    ASSERT_TRUE (tree.isValid());

    Rhythm rhythm;
    rhythm.states[0].lanes[5].hits.push_back ({ 1.0, 0.5f });   // a lane without a child keeps its content
    rhythm.restoreState (tree);

    // The count comes from the numStates property, 40 cut to 16, and not from the three State
    // children.
    EXPECT_EQ (rhythm.getNumStates(), 16);
    EXPECT_EQ (rhythm.getActiveState(), 0);
    const auto& s = rhythm.states[0];
    EXPECT_EQ (s.length, 2.0);
    EXPECT_EQ (s.outputRouting, 1);
    EXPECT_EQ (s.lanes[0].midiNote, 127);
    ASSERT_EQ (s.lanes[0].hits.size(), 2u);
    EXPECT_EQ (s.lanes[0].hits[0].velocity, 1.0f);
    // The bare Hit gets start 0 and velocity 0.8. It stays second, behind the hit at 0.5, because
    // restoring keeps the document's order.
    EXPECT_EQ (s.lanes[0].hits[1].start, 0.0);
    EXPECT_FLOAT_EQ (s.lanes[0].hits[1].velocity, 0.8f);
    EXPECT_EQ (s.lanes[1].midiNote, 38);   // a child of another type still counts as lane 1
    EXPECT_EQ (s.lanes[5].hits.size(), 1u);
    EXPECT_EQ (rhythm.states[2].length, 3.0);    // index from the child's position
    EXPECT_EQ (rhythm.states[2].loopEnd, -1.0);  // not a number: the default
}

TEST (RhythmSavedTree, OlderSingleStateTreeReadsFromTheNode)
{
    // There is no States child here: length and DrumLanes sit on the node itself and are read into
    // state 0.
    const auto tree = juce::ValueTree::fromXml (R"(
        <CompositionNode type="6" name="Old" length="3">
          <DrumLanes><DrumLane midiNote="40"><Hits><Hit start="1" velocity="0.5"/></Hits></DrumLane></DrumLanes>
        </CompositionNode>)");
    Rhythm rhythm;
    // A second state, so that restoring has to bring the count back down to one.
    rhythm.addState();
    rhythm.restoreState (tree);
    EXPECT_EQ (rhythm.getNumStates(), 1);
    EXPECT_EQ (rhythm.states[0].length, 3.0);
    EXPECT_EQ (rhythm.states[0].lanes[0].midiNote, 40);
    EXPECT_EQ (rhythm.states[0].lanes[0].hits.size(), 1u);
    EXPECT_EQ (rhythm.name, "Old");
}

} // namespace rhythmTest
