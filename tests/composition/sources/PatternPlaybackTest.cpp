/*
 * Checks which note-ons, note-offs and loop reports a Pattern sends while its playheads move. A
 * test sets up notes, lanes and a state, attaches a PatternRecorder and calls run with a step in
 * beats and a number of ticks. Edits between two runs therefore take effect in mid-playback, and
 * tick numbers go on counting from 1 across runs. The expected ticks rest on the default state
 * length of 4 beats: at step 0.25 one pass takes 16 ticks. A table covers single runs; the later
 * tests cover event fields, transforms, lane switching and extreme ranges, and the last one counts
 * note-ons against note-offs under random edits.
 */
#include "composition/sources/PatternTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <tuple>

namespace patternPlaybackTest
{

using orvel::NoteEvent;
using orvel::Pattern;
using orvel::PatternNote;
using orvel::test::makeNote;
using orvel::test::PatternRecorder;

namespace
{
/** What a table row expects of one event: tick, note-on or off, pitch, playhead position, lane. */
struct ExpectedEvent
{
    int tick;
    bool on;
    int pitch;
    // The playhead after the tick has moved it, not the start of the note: a note on beat 0 that
    // starts in tick 1 at step 0.25 is expected at 0.25.
    double position;
    // Compared with outputIndex, which counts from 0. Rows that leave it out therefore demand the
    // first lane.
    int lane = 0;

    bool operator== (const ExpectedEvent& o) const
    {
        // Positions are sums of steps and may carry rounding error, hence the tolerance; the other
        // fields must match exactly.
        return tick == o.tick && on == o.on && pitch == o.pitch && std::abs (position - o.position) < 1e-9
            && lane == o.lane;
    }
};

// gtest finds this operator through the namespace of ExpectedEvent and prints failed comparisons
// with it. Without it a failure would show the raw bytes of the struct.
std::ostream& operator<< (std::ostream& os, const ExpectedEvent& e)
{
    return os << "{tick " << e.tick << (e.on ? " on " : " off ") << e.pitch << " at " << e.position
              << " lane " << e.lane << "}";
}

// Reduces the recorded events to the five fields the table compares and keeps their order, so two
// events of the same tick must also arrive in the expected order.
std::vector<ExpectedEvent> summarise (const PatternRecorder& recorder)
{
    std::vector<ExpectedEvent> out;
    for (const auto& r : recorder.events)
        out.push_back ({ r.tick, r.event.isNoteOn, r.event.pitch, r.event.sourcePosition, r.event.outputIndex });
    return out;
}

struct PlaybackCase
{
    const char* name;
    std::function<void (Pattern&)> setUp;
    // Beats handed to a tick before the lane's speedRatio applies: 0.25 at ratio 2 moves that
    // playhead by 0.5.
    double step;
    int ticks;
    std::vector<ExpectedEvent> events;
    // Ticks in which a completed loop is reported. An empty list is an expectation too: no report
    // may come during the run.
    std::vector<int> loopTicks;
};

class PatternPlaybackTable : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P (PatternPlaybackTable, EmitsTheExpectedEventsAndWraps)
{
    const auto& c = GetParam();
    Pattern pattern;
    // Runs before the recorder is attached, so notes and lane settings are in place when tick 1
    // begins.
    c.setUp (pattern);
    PatternRecorder recorder (pattern);
    recorder.run (c.step, c.ticks);

    // Vector equality compares the lengths as well, so one event too many or too few fails the
    // row.
    EXPECT_EQ (summarise (recorder), c.events);
    EXPECT_EQ (recorder.loopTicks, c.loopTicks);
}

// A tick covers the range from the old position up to, but not including, the new one. In the
// first row tick 1 covers 0..0.25 and starts the note on beat 0; 0.25 of its single beat has then
// passed, so the other 0.75 takes three more ticks and the note-off falls in tick 4. At speed 2
// the lane moves 0.5 a tick, which puts the note-off in tick 2 and the wrap in tick 8.
const PlaybackCase playbackCases[] = {
    { "ForwardNoteOnAfterResetOffAfterOneBeatAgainAfterTheWrap",
      [] (Pattern& p) { p.addNote (makeNote (0.0, 1.0, 60)); },
      0.25, 20,
      // a wrap that lands exactly on beat 0 (tick 16) plays the note in the tick after it
      { { 1, true, 60, 0.25 }, { 4, false, 60, 1.0 }, { 17, true, 60, 0.25 }, { 20, false, 60, 1.0 } },
      { 16 } },

    { "SpeedTwoPlaysTwiceAsOftenAndEndsAfterHalfANodeBeat",
      [] (Pattern& p) { p.addNote (makeNote (0.0, 1.0, 60)); p.lanes[0].speedRatio = 2.0f; },
      0.25, 10,
      { { 1, true, 60, 0.5 }, { 2, false, 60, 1.0 }, { 9, true, 60, 0.5 }, { 10, false, 60, 1.0 } },
      { 8 } },

    { "ReverseEmitsANoteAtTheNewPositionButNotAtThePreviousOne",
      [] (Pattern& p)
      {
          // Moving backwards, the position after tick k is 4 - 0.25k up to tick 16. Beat 1 is
          // reached in tick 12, and since the playhead lands right on it, the full duration of 0.5
          // is still to come: the note-off follows two ticks later.
          p.addNote (makeNote (0.0, 0.25, 60));
          p.addNote (makeNote (1.0, 0.5, 62));
          p.lanes[0].direction = 1;
      },
      0.25, 18,
      // tick 1 leaves beat 0 backwards (a wrap); the note at 0 lies at the previous position then
      { { 12, true, 62, 1.0 }, { 14, false, 62, 0.5 }, { 16, true, 60, 0.0 }, { 17, false, 60, 3.75 } },
      { 1, 17 } },

    { "PendulumTurnsAtBothEdgesAndPlaysEdgeNotesOncePerPass",
      [] (Pattern& p)
      {
          // The playhead goes 0.75, 1.5, 2.25, 3.0, 3.75 and then 4.5, which folds back to 3.5.
          // That tick passes 3.9 on the way up and again on the way down, yet the note may start
          // once. Both notes are shorter than the way already moved past them, so they end one
          // tick later. Turning at an edge does not count as a completed loop.
          p.addNote (makeNote (0.1, 0.1, 60));
          p.addNote (makeNote (3.9, 0.1, 64));
          p.lanes[0].direction = 2;
      },
      0.75, 17,
      // tick 16 turns exactly on the loop end: it rests there instead of jumping to the start
      { { 1, true, 60, 0.75 }, { 2, false, 60, 1.5 }, { 6, true, 64, 3.5 }, { 7, false, 64, 2.75 },
        { 11, true, 60, 0.25 }, { 12, false, 60, 1.0 }, { 16, true, 64, 4.0 }, { 17, false, 64, 3.25 } },
      {} },

    { "TimingOffsetDelaysTheStartAndCountsTheRestFromThere",
      [] (Pattern& p)
      {
          // Tick 4 lands exactly on beat 1 without starting the note, because the end of a tick's
          // range is excluded; tick 5 is the first to cover it.
          auto n = makeNote (1.0, 1.0, 60);
          n.timingOffset = 0.5;
          p.addNote (n);
      },
      0.25, 12,
      // crossed in tick 5 (range 1..1.25), started 0.5 later, ended 1 - 0.25 after the start
      { { 7, true, 60, 1.75 }, { 10, false, 60, 2.5 } },
      {} },

    { "NegativeTimingOffsetDoesNotDelay",
      [] (Pattern& p)
      {
          // Starts in tick 5 as if the offset were 0. A playhead cannot start a note before it has
          // reached it, so a negative offset has no effect here.
          auto n = makeNote (1.0, 0.5, 60);
          n.timingOffset = -0.5;
          p.addNote (n);
      },
      0.25, 8,
      { { 5, true, 60, 1.25 }, { 6, false, 60, 1.5 } },
      {} },

    { "ANoteCrossedLateIsHeldForAtLeastTheShortestHold",
      [] (Pattern& p) { p.addNote (makeNote (0.9, 0.05, 60)); },
      0.25, 6,
      { { 4, true, 60, 1.0 }, { 5, false, 60, 1.25 } },
      {} },

    { "NonLoopingLanePlaysItsLoopOnceThenStaysSilent",
      [] (Pattern& p)
      {
          // The playhead starts at 0 and runs over the note on 0.5, which stays silent because it
          // lies before the loop start. The one on 3.5 lies behind the loop end, where the lane
          // has already stopped. The two notes inside the loop play once.
          for (auto [start, pitch] : { std::pair { 0.5, 60 }, { 1.5, 62 }, { 2.5, 64 }, { 3.5, 65 } })
              p.addNote (makeNote (start, 0.25, pitch));
          p.states[0].loopStart = 1.0;
          p.states[0].loopEnd = 3.0;
          // Reaching the loop end without looping is not reported as a completed loop, so
          // loopTicks stays empty over all 40 ticks.
          p.lanes[0].looping = false;
      },
      0.25, 40,
      { { 7, true, 62, 1.75 }, { 8, false, 62, 2.0 }, { 11, true, 64, 2.75 }, { 12, false, 64, 3.0 } },
      {} },

    { "LoopOneToThreeStartsInsideTheLoopAndReportsTheFirstWrap",
      [] (Pattern& p)
      {
          // Setting loopStart does not move the playhead, so tick 1 still goes from 0 to 0.25.
          // That is 0.75 before the loop start; adding the loop length of 2 gives 1.25 behind the
          // start, which is 2.25. From there the loop end is reached in tick 4 and again 8 ticks
          // later.
          p.addNote (makeNote (2.5, 0.25, 67));
          p.states[0].loopStart = 1.0;
          p.states[0].loopEnd = 3.0;
      },
      0.25, 12,
      // tick 1 wraps beat 0.25 into the loop at 2.25 and counts as a completed loop
      { { 3, true, 67, 2.75 }, { 4, false, 67, 1.0 }, { 11, true, 67, 2.75 }, { 12, false, 67, 1.0 } },
      { 1, 4, 12 } },

    { "EmptyLoopRangePlaysTheWholeStateAndWrapsOncePerLength",
      [] (Pattern& p)
      {
          // A start of 3 behind an end of 2 leaves no range, so neither value limits playback and
          // the wrap comes at the state length in tick 16. The run stops at tick 17, before the
          // second note-off is due.
          p.addNote (makeNote (0.0, 1.0, 60));
          p.states[0].loopStart = 3.0;
          p.states[0].loopEnd = 2.0;
      },
      0.25, 17,
      { { 1, true, 60, 0.25 }, { 4, false, 60, 1.0 }, { 17, true, 60, 0.25 } },
      { 16 } },

    { "NotesAtOrBeyondTheLengthNeverPlay",
      [] (Pattern& p)
      {
          // A start equal to the length is already outside, because reaching beat 4 puts the
          // playhead on beat 0. The loop is still reported although nothing played.
          p.addNote (makeNote (4.0, 0.5, 60));
          p.addNote (makeNote (6.0, 0.5, 61));
      },
      0.25, 20,
      {},
      { 16 } },

    { "LanesTwoToFourPlayOnTheirOwnOutputsAndNeverReportALoop",
      [] (Pattern& p)
      {
          // At speed 1 the third lane moves 0.5 a tick and repeats after 8 ticks, in tick 9. Both
          // lanes wrap during the run, but loop reports come from the first lane, which is off.
          // Within one tick the lower lane index sends its events first.
          p.addNote (makeNote (0.0, 0.5, 60));
          p.lanes[0].enabled = false;
          p.lanes[2].enabled = true;
          p.lanes[2].pitchOffset = 7;
          p.lanes[3].enabled = true;
          p.lanes[3].speedRatio = 4.0f;
      },
      0.5, 9,
      // lane 4 jumps two beats a tick: each note ends in the tick after it started
      { { 1, true, 67, 0.5, 2 }, { 1, true, 60, 2.0, 3 }, { 2, false, 67, 1.0, 2 }, { 2, false, 60, 0.0, 3 },
        { 3, true, 60, 2.0, 3 }, { 4, false, 60, 0.0, 3 }, { 5, true, 60, 2.0, 3 }, { 6, false, 60, 0.0, 3 },
        { 7, true, 60, 2.0, 3 }, { 8, false, 60, 0.0, 3 }, { 9, true, 67, 0.5, 2 }, { 9, true, 60, 2.0, 3 } },
      {} },
};

// gtest takes the returned text as the last part of the test name, so row names must be unique and
// made of letters, digits or underscores.
std::string playbackCaseName (const ::testing::TestParamInfo<PlaybackCase>& caseInfo)
{
    return caseInfo.param.name;
}

// ValuesIn takes the whole array, so a new row becomes a test of its own without a change here.
INSTANTIATE_TEST_SUITE_P (Pattern, PatternPlaybackTable, ::testing::ValuesIn (playbackCases), playbackCaseName);

//==============================================================================
TEST (PatternPlayback, NoteOffRepeatsTheNoteOnFieldsAndCarriesTheLane)
{
    Pattern pattern;
    PatternNote n;
    n.start = 0.5;
    n.duration = 0.5;
    n.pitch = 50;
    // The six float fields get different values, so that two fields swapped on the way to the
    // event would show up below.
    n.velocity = 0.5f;
    n.channel = 3;
    n.velocityVar = 0.1f;
    n.aftertouch = 0.2f;
    n.pressure = 0.3f;
    n.slide = 0.4f;
    n.pitchBend = -0.5f;
    pattern.addNote (n);
    pattern.lanes[0].enabled = false;
    pattern.lanes[1].enabled = true;
    pattern.lanes[1].pitchOffset = 2;

    PatternRecorder recorder (pattern);
    recorder.run (0.25, 6);

    ASSERT_EQ (recorder.events.size(), 2u);
    const auto& on = recorder.events[0].event;
    const auto& off = recorder.events[1].event;
    EXPECT_TRUE (on.isNoteOn);
    EXPECT_FALSE (off.isNoteOn);
    // The note-off must repeat what the note-on said, transformed pitch included (50 + 2 = 52), so
    // that a receiver can match the two. The time stays the note's own start of 0.5 and does not
    // follow the playhead.
    for (const auto* e : { &on, &off })
    {
        EXPECT_EQ (e->time, 0.5);
        EXPECT_EQ (e->duration, 0.5);
        EXPECT_EQ (e->pitch, 52);
        EXPECT_EQ (e->velocity, 0.5f);
        EXPECT_EQ (e->channel, 3);
        EXPECT_EQ (e->velocityVar, 0.1f);
        EXPECT_EQ (e->aftertouch, 0.2f);
        EXPECT_EQ (e->pressure, 0.3f);
        EXPECT_EQ (e->slide, 0.4f);
        EXPECT_EQ (e->pitchBend, -0.5f);
        EXPECT_EQ (e->outputIndex, 1);
    }
    // The position is where the two events differ: tick 3 covers the start at 0.5 and ends at
    // 0.75, and the remaining 0.25 beats end the note in tick 4.
    EXPECT_EQ (on.sourcePosition, 0.75);
    EXPECT_EQ (off.sourcePosition, 1.0);
}

struct TransformCase
{
    int pitch;
    int pitchOffset;
    bool inverted;
    float transpose;
    float transposeModulation;
    float velocity;
    float laneVelocityScale;
    float parameterVelocityScale;
    int expectedPitch;
    float expectedVelocity;
};

// The rows pin down the order of the steps: lane offset, mirror around 60 (120 - pitch), then
// transpose, with the result held to 0..127. Velocity is multiplied by both scales and held to at
// most 1, for example 0.5 * 0.5 * 1.5 = 0.375.
TEST (PatternPlayback, LaneAndParameterTransformsOfPitchAndVelocity)
{
    // The two rows with 2.5 and -2.5 show that transpose is rounded before it is added: -2.5
    // becomes -3 and gives 57, whereas rounding the sum 57.5 away from zero would give 58.
    const TransformCase cases[] = {
        { 60, 12, true, 0, 0, 0.8f, 1, 1, 48, 0.8f },      // 120 - 72
        { 118, 5, true, 0, 0, 0.8f, 1, 1, 0, 0.8f },       // 123 before clamping mirrors to 0
        { 0, -5, true, 0, 0, 0.8f, 1, 1, 120, 0.8f },      // clamped to 0, then mirrored
        { 60, 0, false, 2.5f, 0, 0.8f, 1, 1, 63, 0.8f },   // halves round away from zero
        { 60, 0, false, -2.5f, 0, 0.8f, 1, 1, 57, 0.8f },
        { 60, 12, true, 2, 0, 0.8f, 1, 1, 50, 0.8f },      // transpose after the mirror
        { 60, 0, false, 20, 10, 0.8f, 1, 1, 84, 0.8f },    // value + modulation held to +24
        { 120, 12, false, 0, 0, 0.8f, 1, 1, 127, 0.8f },
        { 10, -48, false, 0, 0, 0.8f, 1, 1, 0, 0.8f },
        { 60, 0, false, 0, 0, 0.8f, 2, 1, 60, 1.0f },      // lane scale clamps to 1
        { 60, 0, false, 0, 0, 0.5f, 0.5f, 1.5f, 60, 0.375f },
        { 60, 0, false, 0, 0, 0.8f, 2, 2, 60, 1.0f },
    };

    for (const auto& c : cases)
    {
        Pattern pattern;
        pattern.addNote (makeNote (0.0, 1.0, c.pitch, c.velocity));
        pattern.lanes[0].pitchOffset = c.pitchOffset;
        pattern.lanes[0].inverted = c.inverted;
        pattern.lanes[0].velocityScale = c.laneVelocityScale;
        pattern.setParameterValue ("transpose", c.transpose);
        pattern.setParameterModulation ("transpose", c.transposeModulation);
        pattern.setParameterValue ("velocityScale", c.parameterVelocityScale);

        PatternRecorder recorder (pattern);
        // One tick is enough to start the note on beat 0 and too short to end it, which leaves
        // exactly one event to look at.
        recorder.run (0.25, 1);

        ASSERT_EQ (recorder.events.size(), 1u) << "pitch " << c.pitch;
        EXPECT_EQ (recorder.events[0].event.pitch, c.expectedPitch) << "pitch " << c.pitch << " offset " << c.pitchOffset;
        EXPECT_FLOAT_EQ (recorder.events[0].event.velocity, c.expectedVelocity) << "pitch " << c.pitch;
    }
}

//==============================================================================
TEST (PatternPlaybackLanes, PendingSwitchOnStartsAtTheNextWholeBeatFromTheLoopStart)
{
    Pattern pattern;
    pattern.addNote (makeNote (1.0, 0.5, 60));
    pattern.states[0].loopStart = 1.0;
    pattern.lanes[0].enabled = false;
    // 1 asks for the lane to be switched on, 2 for it to be switched off, and 0 means that nothing
    // is waiting.
    pattern.lanes[1].pendingToggle = 1;

    PatternRecorder recorder (pattern);
    recorder.run (0.25, 3);
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FALSE (pattern.lanes[1].enabled);

    recorder.run (0.25, 1);   // elapsed beats reach 1
    EXPECT_TRUE (pattern.lanes[1].enabled);
    EXPECT_EQ (pattern.lanes[1].pendingToggle, 0);
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_TRUE (recorder.events[0].event.isNoteOn);
    EXPECT_EQ (recorder.events[0].event.outputIndex, 1);
    // The lane is set to the loop start and still moves by the full step in the tick that switches
    // it on: 1.0 + 0.25.
    EXPECT_EQ (recorder.events[0].event.sourcePosition, 1.25);
}

TEST (PatternPlaybackLanes, PendingSwitchOffStopsAtTheNextWholeBeatAndEndsItsNotes)
{
    Pattern pattern;
    // Twice as long as the state, so the note cannot end by itself during the 24 ticks (6 beats)
    // of this test; a note-off must come from the switch.
    pattern.addNote (makeNote (0.0, 8.0, 60));
    PatternRecorder recorder (pattern);
    recorder.run (0.25, 1);
    ASSERT_EQ (recorder.events.size(), 1u);

    pattern.lanes[0].pendingToggle = 2;
    recorder.run (0.25, 2);
    EXPECT_EQ (recorder.events.size(), 1u);   // still sounding before the whole beat

    recorder.run (0.25, 1);
    ASSERT_EQ (recorder.events.size(), 2u);
    EXPECT_EQ (recorder.events[1].tick, 4);
    EXPECT_FALSE (recorder.events[1].event.isNoteOn);
    EXPECT_FALSE (pattern.lanes[0].enabled);

    // Another 5 beats would take a running lane past the end of the state, so the empty loopTicks
    // shows that the lane really stands still.
    recorder.run (0.25, 20);
    EXPECT_EQ (recorder.events.size(), 2u);
    EXPECT_TRUE (recorder.loopTicks.empty());
}

TEST (PatternPlaybackLanes, PendingSwitchOnOfASoundingLaneEndsItsNotesFirst)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 8.0, 60));
    PatternRecorder recorder (pattern);
    recorder.run (0.25, 2);
    ASSERT_EQ (recorder.events.size(), 1u);

    pattern.lanes[0].pendingToggle = 1;   // already on: a restart from the loop start
    recorder.run (0.25, 2);

    // Note-off and new note-on fall in the same tick, and the note-off has to come first: in the
    // other order it would end the note just started.
    ASSERT_EQ (recorder.events.size(), 3u);
    EXPECT_FALSE (recorder.events[1].event.isNoteOn);
    EXPECT_EQ (recorder.events[1].tick, 4);
    EXPECT_TRUE (recorder.events[2].event.isNoteOn);
    EXPECT_EQ (recorder.events[2].tick, 4);
}

TEST (PatternPlaybackLanes, DisablingALaneDirectlyEndsItsNotesAtTheNextTick)
{
    Pattern pattern;
    auto delayed = makeNote (0.0, 8.0, 62);
    delayed.timingOffset = 2.0;
    pattern.addNote (makeNote (0.0, 8.0, 60));
    pattern.addNote (delayed);
    PatternRecorder recorder (pattern);
    recorder.run (0.25, 1);
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (pattern.getActivityCount(), 2);   // one sounding, one waiting to start

    // Writing the flag sends nothing by itself. The next tick has to notice that the lane is off
    // and end what it still holds.
    pattern.lanes[0].enabled = false;
    recorder.run (0.25, 1);

    ASSERT_EQ (recorder.events.size(), 2u);   // the waiting note is dropped without a note-off
    EXPECT_FALSE (recorder.events[1].event.isNoteOn);
    EXPECT_EQ (recorder.events[1].event.pitch, 60);
    EXPECT_EQ (pattern.getActivityCount(), 0);
}

TEST (PatternPlaybackLanes, AnEditorsImmediateSwitchEndsTheLanesNotesAndRestartsIt)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 8.0, 60));
    PatternRecorder recorder (pattern);
    recorder.run (0.25, 2);
    ASSERT_EQ (pattern.getActivityCount(), 1);
    pattern.states[0].loopStart = 1.0;
    pattern.states[0].loopEnd = 3.0;
    const auto before = recorder.events.size();

    // Switched on again while sounding (a restart): the note ends at once, and the lane starts
    // over at the loop start, moving forward.
    pattern.lanes[0].movingForward = false;
    // A waiting switch-off must be dropped by the immediate switch, or the lane would stop again
    // at the next whole beat.
    pattern.lanes[0].pendingToggle = 2;
    // No tick runs between this call and the checks, so the note-off has to be sent from within
    // the call.
    pattern.switchLaneNow (0, true);
    ASSERT_EQ (recorder.events.size(), before + 1);
    EXPECT_FALSE (recorder.events.back().event.isNoteOn);
    EXPECT_EQ (recorder.events.back().event.pitch, 60);
    EXPECT_EQ (pattern.getActivityCount(), 0);
    EXPECT_TRUE (pattern.lanes[0].enabled);
    EXPECT_EQ (pattern.lanes[0].pendingToggle, 0);
    EXPECT_DOUBLE_EQ (pattern.lanes[0].position, 1.0);
    EXPECT_TRUE (pattern.lanes[0].movingForward);

    // Switched off: nothing left sounding, no further events; an index outside 0..3 is ignored.
    recorder.run (0.25, 1);
    pattern.switchLaneNow (0, false);
    pattern.switchLaneNow (4, true);
    pattern.switchLaneNow (-1, true);
    EXPECT_FALSE (pattern.lanes[0].enabled);
    EXPECT_EQ (pattern.getActivityCount(), 0);
    const auto afterOff = recorder.events.size();
    recorder.run (0.25, 8);
    EXPECT_EQ (recorder.events.size(), afterOff);
}

TEST (PatternPlaybackLanes, ResetAndStateSwitchEndTheSoundingNotesAndRewind)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 8.0, 60));
    pattern.lanes[1].enabled = true;
    const int second = pattern.addState();
    pattern.states[(size_t) second].loopStart = 2.0;

    PatternRecorder recorder (pattern);
    // Two lanes play the same note, so two note-ons are expected here, and two note-offs at the
    // switch and again at the reset.
    recorder.run (0.25, 3);
    ASSERT_EQ (recorder.events.size(), 2u);

    pattern.setActiveState (second);
    ASSERT_EQ (recorder.events.size(), 4u);
    EXPECT_FALSE (recorder.events[2].event.isNoteOn);
    EXPECT_FALSE (recorder.events[3].event.isNoteOn);
    for (const auto& lane : pattern.lanes)
        EXPECT_EQ (lane.position, 2.0);

    // The second state has no notes, so leaving it adds no event: the count goes from 4 to 6
    // through the two new note-ons alone.
    pattern.setActiveState (0);
    recorder.run (0.25, 1);
    ASSERT_EQ (recorder.events.size(), 6u);
    pattern.reset();
    ASSERT_EQ (recorder.events.size(), 8u);
    EXPECT_EQ (pattern.getActivityCount(), 0);
    EXPECT_EQ (pattern.elapsedBeats, 0.0);
    for (const auto& lane : pattern.lanes)
        EXPECT_EQ (lane.position, 0.0);
}

TEST (PatternPlaybackLanes, WithoutASinkNothingIsHeldButPlayheadsMoveAndLoopsAreReported)
{
    // No recorder is attached, so onNoteEvent stays unset. Holding a note would be pointless with
    // nobody to receive its end.
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 1.0, 60));
    int loops = 0;
    pattern.onLoopCompleted = [&] { ++loops; };

    // 9 * 0.5 = 4.5 beats, which is one wrap and a position of 0.5.
    for (int i = 0; i < 9; ++i)
        pattern.tick (0.5);

    EXPECT_EQ (pattern.getActivityCount(), 0);
    EXPECT_EQ (pattern.lanes[0].position, 0.5);
    EXPECT_EQ (loops, 1);
}

TEST (PatternPlaybackLanes, ZeroLengthStateWithoutLoopRangeStandsStill)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 1.0, 60));
    // With the default loop end of -1 there is no loop range either. Wrapping by a length of 0
    // would make the position NaN, so both lanes must stay at 0.
    pattern.states[0].length = 0.0;
    pattern.lanes[1].enabled = true;
    pattern.lanes[1].direction = 1;

    PatternRecorder recorder (pattern);
    recorder.run (0.25, 40);

    EXPECT_TRUE (recorder.events.empty());
    EXPECT_TRUE (recorder.loopTicks.empty());
    EXPECT_EQ (pattern.lanes[0].position, 0.0);
    EXPECT_EQ (pattern.lanes[1].position, 0.0);
}

TEST (PatternPlaybackLanes, WithLaneOneDisabledNoLoopIsReported)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 1.0, 60));
    pattern.lanes[0].enabled = false;
    pattern.lanes[1].enabled = true;
    pattern.states[0].mutation.enabled = true;
    // A drop chance of 1 would remove the note in the first mutation pass. The second lane
    // completes three rounds in 12 beats, so a remaining note proves that its wraps trigger no
    // pass.
    pattern.states[0].mutation.noteDrop = 1.0f;

    PatternRecorder recorder (pattern);
    recorder.run (0.5, 24);

    EXPECT_TRUE (recorder.loopTicks.empty());
    EXPECT_EQ (pattern.states[0].notes.size(), 1u);   // no mutation pass either
    EXPECT_FALSE (recorder.events.empty());
}

TEST (PatternPlaybackLanes, HugeJumpsWrapIntoTheLoopInOneStep)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 1.0, 60));
    pattern.states[0].loopStart = 1.0;
    // One tick moves 1000 * 1e12 = 1e15 beats through a loop of 1e-6 beats. Wrapping one length at
    // a time would take about 1e21 rounds, so the position has to be computed directly, and
    // rounding must not put it on or behind the loop end.
    pattern.states[0].loopEnd = 1.0 + 1.0e-6;
    pattern.lanes[0].speedRatio = 1.0e12f;
    pattern.lanes[1].enabled = true;
    pattern.lanes[1].direction = 1;
    pattern.lanes[1].speedRatio = 1.0e12f;
    pattern.lanes[2].enabled = true;
    pattern.lanes[2].direction = 2;
    pattern.lanes[2].speedRatio = 1.0e12f;

    PatternRecorder recorder (pattern);
    recorder.run (1000.0, 50);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_GE (pattern.lanes[(size_t) i].position, 1.0) << i;
        EXPECT_LT (pattern.lanes[(size_t) i].position, 1.0 + 1.0e-6) << i;
    }
    // One report for each tick, however many loop lengths that tick skipped.
    EXPECT_EQ (recorder.loopTicks.size(), 50u);
}

TEST (PatternPlaybackLanes, PlayheadsForTheCanvas)
{
    Pattern pattern;
    pattern.lanes[1].enabled = true;
    pattern.lanes[1].direction = 1;
    pattern.lanes[2].enabled = true;
    pattern.lanes[2].direction = 2;
    pattern.addNote (makeNote (0.0, 4.0, 60));

    PatternRecorder recorder (pattern);
    recorder.run (1.0, 3);
    recorder.run (1.5, 1);   // the pendulum turns at 4 and comes back to 3.5

    const auto heads = pattern.getLanePlayheads();
    // Positions are given as a fraction of the state length. All running lanes have moved 4.5
    // beats: forwards that is 0.5, backwards 3.5, and the pendulum is at 3.5 on its way back.
    EXPECT_DOUBLE_EQ (heads[0].position, 0.5 / 4.0);
    EXPECT_TRUE (heads[0].forward);
    EXPECT_EQ (heads[0].activeNotes, 1);
    EXPECT_DOUBLE_EQ (heads[1].position, 3.5 / 4.0);
    EXPECT_FALSE (heads[1].forward);
    EXPECT_DOUBLE_EQ (heads[2].position, 3.5 / 4.0);
    EXPECT_FALSE (heads[2].forward);
    EXPECT_EQ (heads[3].position, 0.0);
    EXPECT_TRUE (heads[3].forward);
    EXPECT_EQ (heads[3].activeNotes, 0);

    // No fraction can be formed from a length of 0, so the result falls back to the start, forward
    // and without notes, even though the first lane had an active note just before.
    pattern.states[0].length = 0.0;
    for (const auto& h : pattern.getLanePlayheads())
    {
        EXPECT_EQ (h.position, 0.0);
        EXPECT_EQ (h.activeNotes, 0);
        EXPECT_TRUE (h.forward);
    }
}

//==============================================================================
// Every note-on gets exactly one note-off, whatever happens to lanes, states and the transport.
TEST (PatternPlaybackLanes, RandomEditsNeverLeaveANoteHanging)
{
    Pattern pattern;
    for (int i = 0; i < 12; ++i)
    {
        // The lengths reach up to 2.6 beats, so notes overlap, and every fourth note starts late,
        // so edits also hit notes that are still waiting.
        auto n = makeNote (i * 0.37, 0.2 + (i % 5) * 0.6, 48 + (i * 7) % 24);
        n.timingOffset = (i % 4 == 0) ? 0.3 : 0.0;
        n.channel = 1 + i % 2;
        pattern.addNote (n);
    }
    pattern.addState();
    pattern.duplicateState (0);
    pattern.states[2].mutation.enabled = true;
    pattern.states[2].mutation.noteDrop = 0.3f;
    pattern.states[2].mutation.noteAdd = 0.5f;
    pattern.states[2].mutation.pitchDrift = 0.5f;

    std::map<std::tuple<int, int, int>, int> sounding;   // lane, pitch, channel -> count
    bool offWithoutOn = false;
    pattern.onNoteEvent = [&] (const NoteEvent& e)
    {
        auto& count = sounding[{ e.outputIndex, e.pitch, e.channel }];
        count += e.isNoteOn ? 1 : -1;
        // The flag stays set once a count has been negative; a later note-on would bring the count
        // back to 0 and hide it. An ASSERT in here would leave just the callback, so the check is
        // made in the loop.
        offWithoutOn = offWithoutOn || count < 0;
    };

    // A fixed seed, and a generator whose sequence the C++ standard defines, make a failing
    // operation number repeatable.
    std::mt19937 script (1234);
    // The largest step at the highest speed moves 5.2 beats, more than a whole pass in one tick.
    const double steps[] = { 0.01, 0.1, 0.25, 0.5, 1.3 };
    const float speeds[] = { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f };

    for (int op = 0; op < 20000; ++op)
    {
        // Fetched anew for each operation, because a switch changes which state is active.
        auto& lane = pattern.lanes[script() % 4];
        auto& state = pattern.states[(size_t) pattern.getActiveState()];
        // Values 9 to 15 fall through to the default, so 7 of 16 operations are ticks and the rest
        // are edits between them.
        switch (script() % 16)
        {
            case 0: lane.enabled = ! lane.enabled; break;
            case 1: lane.pendingToggle = 1 + (int) (script() % 2); break;
            case 2: lane.direction = (int) (script() % 3); break;
            case 3: lane.speedRatio = speeds[script() % 5]; break;
            case 4: lane.looping = ! lane.looping; break;
            case 5: lane.pitchOffset = (int) (script() % 25) - 12; lane.inverted = script() % 2 == 0; break;
            // The start is 0..3 and the end -1..4, so empty and reversed ranges come up as well.
            case 6: state.loopStart = (double) (script() % 4); state.loopEnd = (double) (script() % 6) - 1.0; break;
            case 7: pattern.setActiveState ((int) (script() % 3)); break;
            case 8: if (script() % 8 == 0) pattern.reset(); break;
            default: pattern.tick (steps[script() % 5]); break;
        }
        // Checked after each operation, so that the message names the one that went wrong.
        ASSERT_FALSE (offWithoutOn) << "operation " << op;
    }

    // Ends whatever is still sounding. Only then must all counts be back at 0.
    pattern.reset();
    for (const auto& [key, count] : sounding)
        EXPECT_EQ (count, 0) << "lane " << std::get<0> (key) << " pitch " << std::get<1> (key);
    EXPECT_EQ (pattern.getActivityCount(), 0);
}
} // namespace

} // namespace patternPlaybackTest
