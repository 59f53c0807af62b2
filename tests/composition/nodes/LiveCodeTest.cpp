/*
 * Drives the LiveCode node by hand, with no clock or project: a test sets a text, moves beat time
 * with tickFor or tick, and compares the notes a NoteRecorder collected with beats worked out
 * beforehand. A text set before the first tick plays from beat 0, while one set mid-cycle waits
 * for the next cycle boundary, so the order of setText, tick, reset and state changes decides what
 * each expectation means. With the default cycle of 4 beats, a text of four steps gives one note a
 * beat. The closing tests check the snippet library, first as data that must parse and then by
 * playing two of its entries through a node.
 */
#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/SnippetLibrary.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/LiveCodeTestSupport.h"
#include "composition/nodes/NodeKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::liveCodeTest
{

using namespace liveCodeTestSupport;

// A node that was never given a text reports a successful parse: empty is a valid, silent pattern,
// and errorPosition is -1 because 0 would be a real place in a text.
TEST (LiveCode, ANewNodeHasItsParametersAndPlaysNothing)
{
    LiveCode node;
    EXPECT_EQ (node.getNodeType(), toInt (NodeType::liveCode));
    EXPECT_EQ (node.name, "LiveCode");
    EXPECT_TRUE (node.acceptsSequencer());
    const std::pair<const char*, float> defaults[] { { "cycleLength", 4.0f }, { "transpose", 0.0f },
                                                     { "velocity", 0.8f }, { "swing", 0.0f } };
    // The loop below reads four parameters by index, so the count has to stop the test first. The
    // order is checked as well: inserting or moving a parameter fails here.
    ASSERT_EQ (node.getParameters().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (node.getParameters()[i].id, defaults[i].first);
        EXPECT_FLOAT_EQ (node.getParameters()[i].getValue(), defaults[i].second);
    }

    NoteRecorder recorder;
    recorder.attach (node);
    tickFor (node, 8.0);
    EXPECT_TRUE (recorder.events.empty());
    const auto status = node.getParseResult();
    EXPECT_TRUE (status.ok);
    EXPECT_TRUE (status.error.isEmpty());
    EXPECT_EQ (status.errorPosition, -1);
    EXPECT_EQ (status.eventsPerCycle, 0);
}

// Two cycles of four steps give eight notes, with c4 sounding as pitch 72.
TEST (LiveCode, PlaysANoteABeatFromTheNextTick)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    node.setText ("c4 e4 g4 b4");
    EXPECT_EQ (node.getParseResult().eventsPerCycle, 4);
    tickFor (node, 8.0);

    const auto ons = recorder.ons();
    ASSERT_EQ (ons.size(), 8u);
    const int pitches[] { 72, 76, 79, 83 };
    for (size_t i = 0; i < ons.size(); ++i)
    {
        // The first tick covers [0, step): its note at beat 0 goes out at once.
        EXPECT_NEAR (ons[i].time, (double) i, 1e-9);
        // One beat times the gate, which a pattern keeps as a float.
        EXPECT_FLOAT_EQ ((float) ons[i].duration, 0.9f);
        EXPECT_EQ (ons[i].pitch, pitches[i % 4]);
        // The sent velocity is the note's own velocity times the velocity parameter. A note
        // written without one counts as 0.8, and the parameter's default is 0.8 too, which gives
        // 0.64.
        EXPECT_FLOAT_EQ (ons[i].velocity, 0.8f * 0.8f);
        EXPECT_EQ (ons[i].channel, 1);
    }
    // Each note-off comes on the first tick at or after its end beat.
    for (const auto& e : recorder.events)
        if (! e.isNoteOn)
        {
            // A note-off carries the time and duration of the note it ends, so their sum is the
            // end beat, while sourcePosition is where the node stood when it sent the event. The
            // first note ends at beat 0.9; with ticks of 1/64 beat its note-off comes at 58/64,
            // about 0.906.
            EXPECT_GE (e.sourcePosition, e.time + e.duration - 1e-9);
            EXPECT_LT (e.sourcePosition, e.time + e.duration + step);
        }
    // The tick that reaches beat 8 has already moved the index on to cycle 2, although no note of
    // that cycle has gone out. A text set at this point therefore waits for beat 12.
    EXPECT_EQ (node.getCycleIndex(), 2);
}

// The text and its parse status change as soon as setText returns, but the playing tree changes
// only at beat 4. The old text still gives its e4 at beat 2, then the three new notes fall 4/3
// beats apart, at 4, 5.33 and 6.67.
TEST (LiveCode, AMidCycleEditTakesOverAtTheBoundary)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    node.setText ("c4 e4");
    // One beat of ticking puts the node inside cycle 0. Without it the second text would simply be
    // the one that starts at beat 0, and no boundary would be tested.
    tickFor (node, 1.0);
    node.setText ("c4 e4 g4");
    EXPECT_EQ (node.getText(), "c4 e4 g4");
    EXPECT_EQ (node.getParseResult().eventsPerCycle, 3);
    tickFor (node, 7.0);

    const auto ons = recorder.ons();
    ASSERT_EQ (ons.size(), 5u);
    EXPECT_EQ (pitchesOf (ons), (std::vector<int> { 72, 76, 72, 76, 79 }));
    EXPECT_NEAR (ons[1].time, 2.0, 1e-9);
    EXPECT_NEAR (ons[2].time, 4.0, 1e-9);
    EXPECT_NEAR (ons[3].time, 4.0 + 4.0 / 3.0, 1e-9);
}

// A text that fails to parse is kept as the state's text but never becomes the playing tree.
TEST (LiveCode, AParseErrorKeepsTheOldTreePlaying)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    node.setText ("c4 e4 g4 b4");
    tickFor (node, 2.0);
    node.setText ("c4 [e4");
    const auto status = node.getParseResult();
    EXPECT_FALSE (status.ok);
    EXPECT_EQ (status.error, "Missing closing bracket");
    // The position is a zero-based index into the text and points at the bracket left open, not at
    // the end where the parser ran out.
    EXPECT_EQ (status.errorPosition, 3);
    // The count still belongs to the last text that parsed, which is the one being heard.
    EXPECT_EQ (status.eventsPerCycle, 4);
    EXPECT_EQ (node.getText(), "c4 [e4");
    tickFor (node, 6.0);
    EXPECT_EQ (pitchesOf (recorder.ons()), (std::vector<int> { 72, 76, 79, 83, 72, 76, 79, 83 }));

    // An empty text silences the state from the next cycle: cycle 2 still plays the old tree.
    node.setText ("");
    // Cycle 2 opened when the previous ticks reached beat 8, so the empty text takes over at beat
    // 12. Cycle 2 adds four notes to the eight before it, and the total stays at 12 through beat
    // 20.
    EXPECT_TRUE (node.getParseResult().ok);
    EXPECT_EQ (node.getParseResult().eventsPerCycle, 0);
    tickFor (node, 8.0);
    EXPECT_EQ (recorder.ons().size(), 12u);
    tickFor (node, 4.0);
    EXPECT_EQ (recorder.ons().size(), 12u);
}

TEST (LiveCode, AnErrorTypedAfterAWaitingTextKeepsShowing)
{
    // "c4 e4" waits for the boundary when "c4 [e4" is typed: the boundary brings in the last text
    // that parsed, and the status still reports the text in the editor, which does not parse.
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    node.setText ("g4");
    tickFor (node, 2.0);
    node.setText ("c4 e4");
    // The failed parse must leave the waiting tree in place. If it cleared it, beat 4 would play
    // g4 again instead of c4 and e4.
    node.setText ("c4 [e4");
    tickFor (node, 6.0);   // to the end of cycle 1

    const auto status = node.getParseResult();
    EXPECT_FALSE (status.ok);
    EXPECT_EQ (status.error, "Missing closing bracket");
    EXPECT_EQ (status.errorPosition, 3);
    // The status mixes two texts here: the error comes from the one typed last, the event count
    // from "c4 e4", the last one that parsed.
    EXPECT_EQ (status.eventsPerCycle, 2);
    EXPECT_EQ (pitchesOf (recorder.ons()), (std::vector<int> { 79, 72, 76 }));
}

// Slices mode maps number n to pitch 48 + n, and transpose moves it by whole semitones.
TEST (LiveCode, SlicesModeAndTransposeRoundTheirPitches)
{
    struct Row { float transpose; std::vector<int> pitches; };
    // The pitches fit a transpose that is rounded before it is added, with halves going away from
    // zero: 2.6 becomes 3, and -0.5 becomes -1, so slice 0 gives 47. Rounding the sum 47.5 upwards
    // would give 48 and fail the third row.
    const Row rows[] { { 0.0f, { 48, 49, 50, 51 } }, { 2.6f, { 51, 52, 53, 54 } }, { -0.5f, { 47, 48, 49, 50 } } };
    for (const auto& row : rows)
    {
        LiveCode node;
        NoteRecorder recorder;
        recorder.attach (node);
        node.setMode (LiveCode::Slices);
        node.setParameterValue ("transpose", row.transpose);
        node.setText ("0 1 2 3");
        tickFor (node, 4.0);
        EXPECT_EQ (pitchesOf (recorder.ons()), row.pitches) << "transpose " << row.transpose;
    }

    LiveCode loud;
    NoteRecorder recorder;
    recorder.attach (loud);
    // In notes mode a bare number is the pitch itself. 120 + 24 = 144 lies above the MIDI range
    // and is held at 127, and the written velocity 0.9 times the parameter 0.5 gives 0.45.
    loud.setParameterValue ("transpose", 24.0f);
    loud.setParameterValue ("velocity", 0.5f);
    loud.setText ("120:0.9");
    tickFor (loud, 1.0);
    ASSERT_EQ (recorder.ons().size(), 1u);
    EXPECT_EQ (recorder.ons()[0].pitch, 127);
    EXPECT_NEAR (recorder.ons()[0].velocity, 0.45f, 1e-6f);
}

// A tick that spans many cycles plays only the last four full ones and the current part, which
// bounds the burst of notes after a stall.
TEST (LiveCode, ALongTickCatchesUpFourCyclesAndCallsBackOnce)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    int callbacks = 0;
    node.onLoopCompleted = [&callbacks] { ++callbacks; };
    node.setText ("c4 e4 g4 b4");
    node.tick (2.0);
    const auto before = recorder.ons().size();
    EXPECT_EQ (before, 2u);
    // This goes from beat 2 to beat 31 and crosses seven boundaries, yet the loop callback fires
    // once. Beat 31 lies in cycle 7, which began at beat 28. The rest of cycle 0 and cycles 1 and
    // 2 are skipped, so the first note caught up is at 3 * 4 = 12.
    node.tick (29.0);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (node.getCycleIndex(), 7);

    std::vector<double> times;
    const auto ons = recorder.ons();
    for (size_t i = before; i < ons.size(); ++i)
        times.push_back (ons[i].time);
    // Cycles 3 to 6 in full, cycle 7 up to beat 31.
    ASSERT_EQ (times.size(), 4u * 4u + 3u);
    EXPECT_DOUBLE_EQ (times.front(), 12.0);
    EXPECT_DOUBLE_EQ (times.back(), 30.0);
}

// A switch of state sends the note-offs itself, before another tick comes. Otherwise the three
// chord notes, sounding until beat 3.6, would be left to a state that no longer plays.
TEST (LiveCode, SwitchingStatesEndsEverySoundingNote)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    node.setText ("[c4,e4,g4]");
    tickFor (node, 1.0);
    EXPECT_EQ (node.getActivityCount(), 3);
    // Adding a state does not select it, so the chord is still sounding until setActiveState is
    // called.
    ASSERT_EQ (node.addState(), 1);
    node.setActiveState (1);
    EXPECT_EQ (node.getActivityCount(), 0);
    expectAllEnded (recorder);
    EXPECT_EQ (node.getPosition(), 0.0);

    // The new state stands at position 0, so its text needs no boundary and is heard on the first
    // tick. The note's time is 0 because beats are counted again from the switch.
    node.setText ("d4");
    tickFor (node, 1.0);
    ASSERT_FALSE (recorder.events.empty());
    EXPECT_EQ (recorder.events.back().pitch, 74);
    EXPECT_DOUBLE_EQ (recorder.events.back().time, 0.0);
}

// The calls that create a state return its index, or -1 when the node is full. The caller has to
// check for -1 before using the result as an index.
TEST (LiveCode, StateOperationsKeepTheirRanges)
{
    LiveCode node;
    for (int i = 1; i < LiveCode::maxStates; ++i)
        EXPECT_EQ (node.addState(), i);
    EXPECT_EQ (node.addState(), -1);
    EXPECT_EQ (node.duplicateState (0), -1);

    LiveCode three;
    three.setText ("c4");
    EXPECT_EQ (three.duplicateState (0), 1);
    EXPECT_EQ (three.addState(), 2);
    EXPECT_EQ (three.getStateText (1), "c4");
    three.setActiveState (1);
    // Later states move down by one while the active index stays at 1. That slot now holds the
    // empty state added last, which is why getText returns nothing.
    three.removeState (0);
    EXPECT_EQ (three.getNumStates(), 2);
    EXPECT_EQ (three.getActiveState(), 1);   // the former third state now plays
    EXPECT_EQ (three.getText(), "");

    LiveCode one;
    // A node keeps at least one state, so removing the only one changes nothing.
    one.removeState (0);
    EXPECT_EQ (one.getNumStates(), 1);
}

// A waiting text belongs to the state it was typed for. Since a removal can put another state
// under the same index, comparing indices alone would give the text to the wrong state.
TEST (LiveCode, RemovingAStateAdoptsAWaitingTextOnlyIntoItsOwnState)
{
    // States A "c4", B "e4", C "g4"; the playing state gets the text "b4" mid-cycle, then a state
    // is removed before the boundary. The state that plays afterwards plays its own text.
    struct Row
    {
        int playing, removed;
        juce::String textAfter;   ///< the playing state's text after the removal
        int pitch;                ///< what it plays from the boundary on
    };
    const Row rows[] {
        { 1, 0, "g4", 79 },   // C moves into B's slot and plays; the text typed for B is dropped
        { 1, 1, "g4", 79 },   // B itself goes; C takes its slot
        { 2, 0, "b4", 83 },   // C was last: it moves down, stays playing and adopts its own text
        { 0, 2, "b4", 83 },   // a later state goes; A keeps its slot and its text
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("playing " + std::to_string (row.playing) + ", removed " + std::to_string (row.removed));
        LiveCode node;
        NoteRecorder recorder;
        recorder.attach (node);
        node.addState();
        node.addState();
        const char* texts[] { "c4", "e4", "g4" };
        for (int i = 0; i < 3; ++i)
        {
            // setText works on the active state, so each state has to be selected before it gets
            // its text.
            node.setActiveState (i);
            node.setText (texts[i]);
            node.reset();   // adopts the tree at once
        }
        node.setActiveState (row.playing);
        tickFor (node, 2.0);
        node.setText ("b4");
        node.removeState (row.removed);
        EXPECT_EQ (node.getText(), row.textAfter);

        recorder.events.clear();
        // Four beats from mid-cycle are enough to cross the boundary. Only the last pitch is
        // compared, because the notes before the boundary may differ from row to row.
        tickFor (node, 4.0);
        const auto pitches = pitchesOf (recorder.ons());
        ASSERT_FALSE (pitches.empty());
        EXPECT_EQ (pitches.back(), row.pitch);
    }
}

TEST (LiveCode, SaveAndRestoreKeepTheStatesAndClampBadValues)
{
    LiveCode node;
    node.setMode (LiveCode::Slices);
    node.setText ("0 1 2 3");
    node.addState();
    node.setActiveState (1);
    // A text that does not parse is saved as typed. Loading parses it again, so the error shown
    // below comes from the restored node's own parse.
    node.setText ("c4 [e4");
    node.setParameterValue ("cycleLength", 2.0f);

    const auto saved = node.saveState();
    EXPECT_EQ (saved["nodeType"].toString(), "LiveCode");
    auto restored = CompositionNode::createFromState (saved);
    ASSERT_NE (restored, nullptr);
    auto* live = dynamic_cast<LiveCode*> (restored.get());
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->getMode(), LiveCode::Slices);
    EXPECT_EQ (live->getNumStates(), 2);
    EXPECT_EQ (live->getActiveState(), 1);
    EXPECT_EQ (live->getStateText (0), "0 1 2 3");
    EXPECT_EQ (live->getParseResult().error, "Missing closing bracket");
    EXPECT_DOUBLE_EQ (live->getCycleLength(), 2.0);
    EXPECT_TRUE (live->saveState().isEquivalentTo (saved));

    // Out-of-range and non-finite values.
    auto bad = saved.createCopy();
    // A ValueTree is a handle to shared data, so setting properties on this child also changes
    // bad. The copy above keeps saved intact for the second half of the test.
    auto states = bad.getChildWithName ("States");
    states.setProperty ("numStates", 40, nullptr);
    states.setProperty ("activeState", 9, nullptr);
    // The saved mode was Slices, so the Notes expected below shows that a value which is no number
    // falls back to the default mode.
    bad.setProperty ("liveCodeMode", std::numeric_limits<double>::quiet_NaN(), nullptr);
    LiveCode clamped;
    clamped.restoreState (bad);
    // The count 40 is cut to 16, although the tree holds only two state entries. The active index
    // is then checked against the clamped count: 9 fits into 16 states, but below it becomes 2
    // when only three remain.
    EXPECT_EQ (clamped.getNumStates(), 16);
    EXPECT_EQ (clamped.getActiveState(), 9);
    EXPECT_EQ (clamped.getMode(), LiveCode::Notes);

    states.setProperty ("numStates", 3, nullptr);
    clamped.restoreState (bad);
    EXPECT_EQ (clamped.getActiveState(), 2);
    states.setProperty ("activeState", -5, nullptr);
    // 1.0e300 does not fit an int, so the value has to be limited while it is still a double;
    // converting it first would be undefined.
    states.setProperty ("numStates", 1.0e300, nullptr);
    clamped.restoreState (bad);
    EXPECT_EQ (clamped.getActiveState(), 0);
    EXPECT_EQ (clamped.getNumStates(), 16);
    NoteRecorder recorder;
    recorder.attach (clamped);
    tickFor (clamped, 2.0);
    for (const auto& e : recorder.events)
        EXPECT_TRUE (std::isfinite (e.time) && std::isfinite (e.duration) && e.pitch >= 0 && e.pitch <= 127);

    // Parameters that are no numbers keep their defaults; huge ones are clamped to their ranges.
    auto wild = saved.createCopy();
    const std::pair<const char*, double> values[] { { "cycleLength", std::numeric_limits<double>::quiet_NaN() },
                                                    { "transpose", 1.0e300 },
                                                    { "velocity", -std::numeric_limits<double>::infinity() } };
    for (auto param : wild.getChildWithName ("Parameters"))
        for (const auto& [id, value] : values)
            if (param["id"].toString() == id)
                param.setProperty ("value", value, nullptr);
    LiveCode fresh;
    fresh.restoreState (wild);
    // The saved length was 2, so 4 shows that a NaN leaves the parameter's default rather than an
    // older value.
    EXPECT_DOUBLE_EQ (fresh.getCycleLength(), 4.0);
    NoteRecorder freshRecorder;
    freshRecorder.attach (fresh);
    // The restored mode is Slices; notes mode is needed for c4 to count from 72.
    fresh.setMode (LiveCode::Notes);
    fresh.setText ("c4");
    tickFor (fresh, 1.0);
    ASSERT_EQ (freshRecorder.ons().size(), 1u);
    // The huge transpose was held at its upper limit of 24 semitones, which gives 96. The infinite
    // velocity counts as no number and leaves the default 0.8, instead of being moved to the end
    // of the range.
    EXPECT_EQ (freshRecorder.ons()[0].pitch, 72 + 24);
    EXPECT_FLOAT_EQ (freshRecorder.ons()[0].velocity, 0.8f * 0.8f);
}

// The nested repeats ask for 64 * 64 * 64 = 262144 notes a cycle. Hitting the cap is not a parse
// error: ok stays true and eventsCapped reports it, even before the first tick.
TEST (LiveCode, DenseTreesHitTheEventCapAndShowIt)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    node.setText ("[[c4*64]*64]*64");
    EXPECT_TRUE (node.getParseResult().ok);
    EXPECT_TRUE (node.getParseResult().eventsCapped);

    // One tick covers the whole cycle, so the cap has to hold inside a single call and not only
    // across many small ones.
    node.tick (4.0);
    EXPECT_LE ((int) recorder.ons().size(), LiveCode::maxEventsPerCycle);
    tickFor (node, 4.0);
    EXPECT_LE ((int) recorder.ons().size(), 2 * LiveCode::maxEventsPerCycle);
    EXPECT_GT (recorder.ons().size(), 0u);
    EXPECT_LE ((int) node.getHeldNotes().size(), LiveCode::maxHeldNotes);

    LiveCode plain;
    plain.setText ("c4 e4");
    // The tick comes first so that a flag raised while playing would be seen too.
    plain.tick (1.0);
    EXPECT_FALSE (plain.getParseResult().eventsCapped);
}

// The same node takes every step in turn, so a position spoiled by one bad delta would show in the
// checks after it.
TEST (LiveCode, HugeAndNonFiniteStepsStayBounded)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    // Work that grew with the billion-cycle slowdown or the billion-step rhythm would stall the
    // test, so both numbers have to be handled without walking through them.
    node.setText ("c4/1000000000 e4(999999999,1000000000)");
    for (const double delta : { 1.0e12, std::numeric_limits<double>::quiet_NaN(), 1.0e300,
                                std::numeric_limits<double>::infinity(), -5.0, 0.5 })
    {
        const auto before = recorder.ons().size();
        node.tick (delta);
        EXPECT_LE ((int) (recorder.ons().size() - before), LiveCode::maxEventsPerCycle) << delta;
        EXPECT_TRUE (std::isfinite (node.getPosition()));
    }
}

// Every seventh library entry is played for 6 beats, one and a half cycles, so each change comes
// in mid-cycle, when notes may still be held.
TEST (LiveCode, EveryNoteOnGetsItsNoteOff)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    const auto& library = getSnippetLibrary();
    for (size_t i = 0; i < library.size(); i += 7)
    {
        node.setText (library[i].code);
        tickFor (node, 6.0);
        // The index goes up by 7 and alternates between even and odd. Half the entries are
        // therefore followed by a state switch and the others by a new text in the same state, two
        // different ways to leave a note hanging.
        if (i % 2 == 0)
        {
            node.addState();
            node.setActiveState (node.getNumStates() - 1);
            if (node.getNumStates() == LiveCode::maxStates)
                node.removeState (0);
        }
    }
    // Without enough notes the check that each one ended would pass while proving little.
    EXPECT_GT (recorder.ons().size(), 50u);
    node.reset();
    expectAllEnded (recorder);
    EXPECT_EQ (node.getActivityCount(), 0);
    EXPECT_TRUE (node.getCycleEvents().empty());
}

// Onsets are given as fractions of the cycle. During the first cycle the list holds what has
// played so far, here the notes at beats 0 and 1.
TEST (LiveCode, CycleEventsShowThePreviousCycle)
{
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    node.setText ("c4 e4 g4 b4");
    tickFor (node, 1.5);
    EXPECT_EQ (node.getCycleEvents(), (std::vector<float> { 0.0f, 0.25f }));
    tickFor (node, 3.0);
    // At beat 4.5 only the downbeat has sounded again, yet the four onsets of the completed cycle
    // are listed.
    EXPECT_EQ (node.getCycleEvents(), (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f }));
    const auto [held, phase] = node.getCyclePhase();
    // The c4 struck at beat 4 lasts until 4.9, so one note is held at beat 4.5.
    EXPECT_EQ (held, 1);
    EXPECT_NEAR (phase, 0.5 / 4.0, 1e-9);
}

// The callback changes the state while tick is still running, so tick must go on with the new
// state's tree and position after the callback returns.
TEST (LiveCode, ALoopCallbackThatSwitchesStatesRestartsAtTheBoundary)
{
    // A Sequencer switches the state from the loop callback: the new state begins exactly at the
    // boundary and the old state's downbeat is never sent.
    LiveCode node;
    NoteRecorder recorder;
    recorder.attach (node);
    // The length has to be set before saveState, since the restore below brings back the saved
    // parameters.
    node.setParameterValue ("cycleLength", 1.0f);
    // Restored states hold their trees at once.
    ASSERT_EQ (node.addState(), 1);
    auto saved = node.saveState();
    saved.getChildWithName ("States").getChild (0).setProperty ("text", "c4 e4", nullptr);
    saved.getChildWithName ("States").getChild (1).setProperty ("text", "d4", nullptr);
    node.restoreState (saved);
    int loops = 0;
    node.onLoopCompleted = [&] { node.setActiveState (++loops % 2); };

    constexpr double clockStep = 0.03;   // steps that never land on a boundary
    // The node's own beat starts again at each switch, so the time of sending is taken from the
    // tick count instead.
    std::vector<double> sentAt;
    for (int ticks = 1; ticks <= 133; ++ticks)   // to beat 3.99
    {
        const auto before = recorder.ons().size();
        node.tick (clockStep);
        for (size_t i = before; i < recorder.ons().size(); ++i)
            sentAt.push_back (ticks * clockStep);
    }

    // The states alternate from one loop to the next: c4 e4, then d4, then c4 e4, then d4. A
    // downbeat leaking from the old state would add a 72 before a 74.
    ASSERT_EQ (pitchesOf (recorder.ons()), (std::vector<int> { 72, 76, 74, 72, 76, 74 }));
    EXPECT_EQ (loops, 3);
    // Every downbeat goes out in the step that crosses its boundary: the state's cycles stay in
    // time with the clock however many switches happen.
    const double downbeats[] { 0.0, 1.0, 2.0, 3.0 };
    // These are the places of the four downbeats among the six notes; 1 and 4 are the e4 in
    // mid-cycle. Boundary 1 falls in the tick from 0.99 to 1.02, and the 0.02 left over must count
    // for the new state, or each switch would make it later against the clock.
    const size_t downbeatNotes[] { 0, 2, 3, 5 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_GE (sentAt[downbeatNotes[i]], downbeats[i] - 1e-9) << "downbeat " << i;
        EXPECT_LE (sentAt[downbeatNotes[i]], downbeats[i] + clockStep + 1e-9) << "downbeat " << i;
    }
    node.reset();
    expectAllEnded (recorder);
}

//==============================================================================
TEST (LiveCode, AModulatedCycleLengthKeepsOneContinuousCyclePhase)
{
    // Four notes a cycle for 64 beats, the length swinging around 4 beats on a 16-beat sine of the
    // given depth. A note is due every quarter cycle, so 4 x the integral of 1 / L notes in all:
    // 4 x 64 / sqrt (16 - depth^2); each note follows the one before by a quarter of the length.
    const int pitches[] { 72, 76, 79, 83 };
    // Depth 0 is the plain case; 1 swings the length between 3 and 5 beats, 2 between 2 and 6. The
    // formula gives 64, about 66.1 and about 73.9 notes. It holds because 64 beats are four whole
    // periods of the sine.
    for (const double depth : { 0.0, 1.0, 2.0 })
    {
        SCOPED_TRACE (depth);
        LiveCode node;
        NoteRecorder recorder;
        recorder.attach (node);
        node.setText ("c4 e4 g4 b4");
        for (int i = 0; i < 64 * 64; ++i)
        {
            const auto beat = i * step;
            // The length is renewed before each tick, so the phase has to grow by step / length at
            // a time. Computing it as beat / length would make it jump with each change, and notes
            // would repeat or drop out.
            node.setParameterModulation ("cycleLength", (float) (depth * std::sin (juce::MathConstants<double>::twoPi * beat / 16.0)));
            node.tick (step);
        }

        const auto ons = recorder.ons();
        EXPECT_NEAR ((double) ons.size(), 4.0 * 64.0 / std::sqrt (16.0 - depth * depth), 1.5);
        for (size_t i = 0; i < ons.size(); ++i)
        {
            EXPECT_EQ (ons[i].pitch, pitches[i % 4]) << "note " << i;
            if (i > 0)
            {
                const auto gap = ons[i].time - ons[i - 1].time;
                // At depth 2 a quarter cycle lasts from 0.5 to 1.5 beats. One step of slack covers
                // a length that changes only between ticks.
                EXPECT_GE (gap, (4.0 - depth) / 4.0 - step) << "note " << i;
                EXPECT_LE (gap, (4.0 + depth) / 4.0 + step) << "note " << i;
            }
        }

        // An unmodulated length plays on the beat, exactly.
        if (depth == 0.0)
        {
            // Exact comparison works here because a step of 1/64 beat and a length of 4 have exact
            // binary values, so adding the steps gathers no rounding error.
            ASSERT_EQ (ons.size(), 64u);
            for (size_t i = 0; i < ons.size(); ++i)
                EXPECT_EQ (ons[i].time, (double) i);
        }
    }
}

// The library is built once and returned by reference, which the address comparison checks.
TEST (SnippetLibrary, HasItsEntriesInCategoryOrderAndEveryCodeParses)
{
    const auto& library = getSnippetLibrary();
    EXPECT_EQ (&library, &getSnippetLibrary());
    ASSERT_EQ (library.size(), 96u);
    EXPECT_EQ (library.back().title, "Masked Chord Cycle");

    // The counts add up to 96 in the order listed, so an entry added or moved must be matched
    // here. It also shifts the entry numbers used by the next test.
    const std::pair<const char*, int> categories[] {
        { "Melodies", 7 }, { "Rhythms", 6 }, { "Subdivisions", 6 }, { "Slow", 3 }, { "Repetition", 4 },
        { "Basslines", 5 }, { "Chords", 3 }, { "Experimental", 4 }, { "Alternation", 4 }, { "Stacks", 4 },
        { "Euclidean", 6 }, { "Probability", 4 }, { "Dynamics", 5 }, { "Elongation", 3 }, { "Transforms", 7 },
        { "Continuous", 5 }, { "Polymetric", 4 }, { "Conditionals", 5 }, { "Slices", 5 }, { "Combined", 6 } };
    size_t index = 0;
    for (const auto& [category, count] : categories)
        for (int i = 0; i < count; ++i, ++index)
            EXPECT_EQ (library[index].category, category) << "entry " << index + 1;
    EXPECT_EQ (index, library.size());

    for (const auto& snippet : library)
    {
        const auto result = mininotation::parsePattern (snippet.code);
        EXPECT_TRUE (result.succeeded()) << snippet.title << ": " << result.error;
        EXPECT_TRUE (snippet.title.isNotEmpty() && snippet.description.isNotEmpty());
    }
}

TEST (SnippetLibrary, TransformEntriesPlayWhatTheySay)
{
    const auto& library = getSnippetLibrary();
    // Entry numbers count from 1, hence the entry - 1 below. Entry 65 is the first of Transforms
    // and plays c4 e4 g4 b4 backwards; entry 84 belongs to Conditionals. Only cycle 0 is played,
    // so an entry that varies by cycle is checked in its first form.
    const std::pair<size_t, std::vector<int>> rows[] { { 65, { 83, 79, 76, 72 } }, { 84, { 72, 79, 83 } } };
    for (const auto& [entry, pitches] : rows)
    {
        LiveCode node;
        NoteRecorder recorder;
        recorder.attach (node);
        node.setText (library[entry - 1].code);
        tickFor (node, 4.0);
        EXPECT_EQ (pitchesOf (recorder.ons()), pitches) << library[entry - 1].title;
        // Each note goes out in the tick that covers its beat.
        for (const auto& on : recorder.ons())
        {
            // A note at the very start of a tick lies a full step before that tick's end, and the
            // 1e-9 lets the strict comparison accept it.
            EXPECT_GT (on.time, on.sourcePosition - step - 1e-9);
            EXPECT_LE (on.time, on.sourcePosition);
        }
    }
}

} // namespace orvel::test::liveCodeTest
