/*
 * Checks the data a Pattern holds: its states and their lanes, the editing of notes, and saving to
 * and restoring from a ValueTree. The lanes in pattern.lanes are the live ones of the active
 * state; switching, duplicating and saving must take edits made there along, and a switch or
 * restore loads them again from the state. The editing calls keep notes sorted by start, whereas
 * notes assigned directly stay as they are until sortNotes is called. Restoring accepts the layout
 * with states as well as the flat one, and replaces or clamps values it cannot use.
 */
#include "composition/sources/PatternTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace patternTest
{

using orvel::NodeRng;
using orvel::Pattern;
using orvel::PatternNote;
using orvel::test::makeNote;
using orvel::test::PatternRecorder;

namespace
{
// Returns the starts in stored order, so comparing the result checks both the set of notes and
// their sorting.
std::vector<double> startsOf (const std::vector<PatternNote>& notes)
{
    std::vector<double> out;
    for (const auto& n : notes)
        out.push_back (n.start);
    return out;
}

// After the detour through text the properties hold strings, as they do when read from a file, so
// restoring also has to convert them to numbers.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}
} // namespace

//==============================================================================
TEST (PatternStates, NewPatternHasOneEmptyStateAndOnlyLaneOnePlaying)
{
    Pattern pattern;
    EXPECT_EQ (pattern.getNodeType(), 0);
    EXPECT_EQ (pattern.name, "Pattern");
    EXPECT_EQ (pattern.getNumStates(), 1);
    EXPECT_EQ (pattern.getActiveState(), 0);
    EXPECT_TRUE (pattern.acceptsSequencer());
    EXPECT_TRUE (pattern.usesRandomness());

    const auto& s = pattern.states[0];
    EXPECT_TRUE (s.notes.empty());
    EXPECT_EQ (s.length, 4.0);
    EXPECT_EQ (s.loopStart, 0.0);
    // An end before the start means that no loop range is set, and the whole state plays.
    EXPECT_EQ (s.loopEnd, -1.0);
    EXPECT_EQ (s.outputRouting, 0);
    EXPECT_EQ (s.mutation.maxPitchDeviation, 7);

    for (size_t i = 0; i < pattern.lanes.size(); ++i)
    {
        const auto& lane = pattern.lanes[i];
        EXPECT_EQ (lane.enabled, i == 0) << i;
        EXPECT_TRUE (lane.looping);
        EXPECT_EQ (lane.direction, 0);
        EXPECT_EQ (lane.speedRatio, 1.0f);
        // Room reserved up front lets a lane hold up to 128 notes during playback without
        // allocating memory.
        EXPECT_GE (lane.heldNotes.capacity(), 128u);
    }

    ASSERT_EQ (pattern.getParameters().size(), 3u);
    const char* ids[] = { "transpose", "velocityScale", "swing" };
    // The columns are minimum, maximum and default, in the order of the ids above.
    const float ranges[][3] = { { -24, 24, 0 }, { 0, 2, 1 }, { 0, 1, 0 } };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& p = pattern.getParameters()[i];
        EXPECT_EQ (p.id, ids[i]);
        EXPECT_EQ (p.minimum, ranges[i][0]);
        EXPECT_EQ (p.maximum, ranges[i][1]);
        EXPECT_EQ (p.defaultValue, ranges[i][2]);
    }

    // Comparing the first draw shows that a new pattern seeds its mutation generator with 42. The
    // call takes a value out of the pattern's generator.
    NodeRng expected (42);
    EXPECT_EQ (pattern.mutationRng(), expected());
}

TEST (PatternStates, AddStateStopsAtSixteen)
{
    Pattern pattern;
    // The return value is the index of the new state, 1 to 15, and -1 once all 16 are in use.
    // Adding never changes which state is active.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ (pattern.addState(), i);
    EXPECT_EQ (pattern.addState(), -1);
    EXPECT_EQ (pattern.getNumStates(), 16);
    EXPECT_EQ (pattern.duplicateState (0), -1);
    EXPECT_EQ (pattern.getActiveState(), 0);
}

TEST (PatternStates, DuplicateCopiesEverythingIncludingTheLiveLanes)
{
    Pattern pattern;
    pattern.addNote (makeNote (1.0, 0.5, 64));
    pattern.states[0].length = 8.0;
    pattern.states[0].loopEnd = 6.0;
    pattern.states[0].mutation.noteDrop = 0.25f;
    // Captured before the copy, so the duplicate must own a baseline with this one note.
    pattern.captureBaseline();
    // Edited in the live lanes and not in states[0].lanes. A copy of the stored state alone would
    // lose both values.
    pattern.lanes[2].enabled = true;
    pattern.lanes[2].speedRatio = 0.5f;

    EXPECT_EQ (pattern.duplicateState (-1), -1);
    // Index 1 has a record, but it is not in use yet, so it cannot be a source.
    EXPECT_EQ (pattern.duplicateState (1), -1);

    const int copy = pattern.duplicateState (0);
    ASSERT_EQ (copy, 1);
    EXPECT_EQ (pattern.getActiveState(), 0);
    const auto& s = pattern.states[1];
    EXPECT_EQ (startsOf (s.notes), std::vector<double> { 1.0 });
    EXPECT_EQ (s.baseline.size(), 1u);
    EXPECT_EQ (s.length, 8.0);
    EXPECT_EQ (s.loopEnd, 6.0);
    EXPECT_EQ (s.mutation.noteDrop, 0.25f);
    EXPECT_TRUE (s.lanes[2].enabled);
    EXPECT_EQ (s.lanes[2].speedRatio, 0.5f);
}

TEST (PatternStates, LiveLaneSettingsSurviveASwitchAwayAndBackAndASave)
{
    Pattern pattern;
    pattern.addState();
    pattern.lanes[1].enabled = true;
    pattern.lanes[1].pitchOffset = -5;

    // The switch has to store the live lanes in state 0 before it loads those of state 1, or the
    // two edits above would be gone on the way back.
    pattern.setActiveState (1);
    EXPECT_FALSE (pattern.lanes[1].enabled);   // state B's own lanes
    pattern.lanes[3].enabled = true;

    pattern.setActiveState (0);
    EXPECT_TRUE (pattern.lanes[1].enabled);
    EXPECT_EQ (pattern.lanes[1].pitchOffset, -5);
    EXPECT_TRUE (pattern.states[1].lanes[3].enabled);

    // Edited without a switch afterwards: saving must take the value from the live lanes by
    // itself.
    pattern.lanes[0].velocityScale = 0.5f;
    const auto saved = pattern.saveState();
    Pattern restored;
    restored.restoreState (saved);
    EXPECT_EQ (restored.lanes[0].velocityScale, 0.5f);
    EXPECT_EQ (restored.lanes[1].pitchOffset, -5);
}

TEST (PatternStates, SetActiveStateWithTheSameOrAnInvalidIndexChangesNothing)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 8.0, 60));
    pattern.addState();
    PatternRecorder recorder (pattern);
    // Leaves the long note sounding and the playhead at 0.75. An event or a rewind caused by a
    // refused switch would therefore show up below.
    recorder.run (0.25, 3);
    ASSERT_EQ (recorder.events.size(), 1u);

    // 0 is the active state itself, 2 is the first index not in use, and the others are far
    // outside or negative.
    for (int index : { 0, -1, 2, 99 })
    {
        pattern.setActiveState (index);
        EXPECT_EQ (pattern.getActiveState(), 0);
        EXPECT_EQ (recorder.events.size(), 1u) << index;
        EXPECT_EQ (pattern.lanes[0].position, 0.75) << index;
    }
}

TEST (PatternStates, SwitchingToAMutatingStateCapturesItsBaseline)
{
    Pattern pattern;
    pattern.addState();
    // Assigned directly, with no call to captureBaseline, so the baseline checked below can only
    // come from the switch.
    pattern.states[1].notes = { makeNote (0.5, 1.0, 70) };
    pattern.states[1].mutation.enabled = true;

    pattern.setActiveState (1);
    EXPECT_EQ (pattern.states[1].baseline.size(), 1u);
    EXPECT_EQ (pattern.states[1].baseline[0].pitch, 70);
}

struct RemoveCase
{
    int states;
    int active;
    int removed;
    // Equal to the number of states where the removal is refused, which is how the loop below
    // tells the two kinds of row apart.
    int expectedStates;
    int expectedActive;
    double expectedActiveLength;   // lengths are 1, 2, 3 ... by original index
};

TEST (PatternStates, RemoveStateKeepsOneAndTheRightStateActive)
{
    // Removal closes the gap. In the row { 3, 2, 0 } the state of length 3 moves from index 2 to
    // index 1, and the active index has to follow it down to 1.
    const RemoveCase cases[] = {
        { 1, 0, 0, 1, 0, 1.0 },    // the only state stays
        { 3, 0, 3, 3, 0, 1.0 },    // out of range
        { 3, 0, -1, 3, 0, 1.0 },
        { 3, 2, 2, 2, 1, 2.0 },    // removing the active last state activates the one before it
        { 3, 1, 1, 2, 1, 3.0 },    // removing the active state activates its successor
        { 3, 2, 0, 2, 1, 3.0 },    // removing one before the active state keeps that state active
        { 3, 0, 2, 2, 0, 1.0 },
    };

    for (const auto& c : cases)
    {
        Pattern pattern;
        for (int i = 1; i < c.states; ++i)
            pattern.addState();
        // Different lengths act as labels that tell which of the original states ended up active.
        for (int i = 0; i < c.states; ++i)
            pattern.states[(size_t) i].length = i + 1.0;
        pattern.setActiveState (c.active);

        pattern.removeState (c.removed);
        EXPECT_EQ (pattern.getNumStates(), c.expectedStates) << "remove " << c.removed << " of " << c.states;
        EXPECT_EQ (pattern.getActiveState(), c.expectedActive) << "remove " << c.removed << " of " << c.states;
        EXPECT_EQ (pattern.states[(size_t) pattern.getActiveState()].length, c.expectedActiveLength);
        if (c.expectedStates < c.states)
        {
            // The first record behind those still in use. It held the last state before the
            // removal and must not keep that state's length.
            EXPECT_EQ (pattern.states[(size_t) c.expectedStates].length, 4.0);   // freed record back to defaults
        }
    }
}

TEST (PatternStates, RemovingAnotherStateKeepsTheActiveStatesLaneEdits)
{
    Pattern pattern;
    pattern.addState();
    pattern.lanes[2].enabled = true;
    // The edit above exists in the live lanes alone at this point. Reloading them from the stored
    // state 0 while removing state 1 would drop it.
    pattern.removeState (1);
    EXPECT_TRUE (pattern.lanes[2].enabled);
}

TEST (PatternStates, SetRandomSeedSeedsTheMutationGeneratorWithTheMask)
{
    Pattern pattern;
    pattern.setRandomSeed (0);
    // The seed is combined with the mask by XOR, so seed 0 leaves the mask itself. getRandomSeed
    // still returns the seed as it was given.
    NodeRng expected (0xA5A5A5A5A5A5A5A5ull);
    EXPECT_EQ (pattern.mutationRng(), expected());
    EXPECT_EQ (pattern.getRandomSeed(), 0u);

    pattern.setRandomSeed (7);
    NodeRng expected7 (7ull ^ 0xA5A5A5A5A5A5A5A5ull);
    EXPECT_EQ (pattern.mutationRng(), expected7());
}

//==============================================================================
TEST (PatternEditing, NotesStaySortedAndBadIndicesAreIgnored)
{
    Pattern pattern;
    pattern.addNote (makeNote (2.0, 1.0, 60));
    pattern.addNote (makeNote (0.5, 1.0, 62));
    pattern.addNote (makeNote (1.0, 1.0, 64));
    EXPECT_EQ (startsOf (pattern.states[0].notes), (std::vector<double> { 0.5, 1.0, 2.0 }));

    // The index equals the size, one past the last note, and must change nothing.
    pattern.removeNote (3);
    EXPECT_EQ (pattern.states[0].notes.size(), 3u);
    pattern.removeNote (1);
    EXPECT_EQ (startsOf (pattern.states[0].notes), (std::vector<double> { 0.5, 2.0 }));

    // a note whose start is not a number sorts last instead of breaking the order
    pattern.addNote (makeNote (std::numeric_limits<double>::quiet_NaN(), 1.0, 60));
    // Adding another note forces a sort with the NaN already in the list. A plain comparison by <
    // is not a valid ordering for std::sort once NaN is among the values.
    pattern.addNote (makeNote (0.25, 1.0, 60));
    const auto starts = startsOf (pattern.states[0].notes);
    ASSERT_EQ (starts.size(), 4u);
    EXPECT_EQ (starts[0], 0.25);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE (std::isnan (starts[3]));

    pattern.clearNotes();
    EXPECT_TRUE (pattern.states[0].notes.empty());
}

TEST (PatternEditing, SortingOneStateLeavesTheOthersAlone)
{
    Pattern pattern;
    ASSERT_EQ (pattern.addState(), 1);
    // Both lists are assigned out of order on purpose; nothing sorts them until sortNotes is
    // called for their state.
    pattern.states[0].notes = { makeNote (2.0, 1.0, 60), makeNote (1.0, 1.0, 62) };
    pattern.states[1].notes = { makeNote (3.0, 1.0, 60), makeNote (0.5, 1.0, 62) };

    pattern.sortNotes (1);
    EXPECT_EQ (startsOf (pattern.states[1].notes), (std::vector<double> { 0.5, 3.0 }));
    EXPECT_EQ (startsOf (pattern.states[0].notes), (std::vector<double> { 2.0, 1.0 })) << "the active state is not touched";

    pattern.sortNotes (2);    // not in use
    pattern.sortNotes (-1);
    EXPECT_EQ (startsOf (pattern.states[0].notes), (std::vector<double> { 2.0, 1.0 }));
    pattern.sortNotes (0);
    EXPECT_EQ (startsOf (pattern.states[0].notes), (std::vector<double> { 1.0, 2.0 }));
}

TEST (PatternEditing, RecordNoteWrapsIntoTheStateAndClampsItsValues)
{
    struct Case { int pitch; float velocity; double beat; double duration; double start; double expectedDuration; int expectedPitch; float expectedVelocity; };
    // Beats wrap by the state length of 4: 9.5 becomes 1.5 and -1 becomes 3. A negative duration
    // becomes 0, pitch is held to 0..127 and velocity to 0..1. In the last row -1e-20 + 4 rounds
    // to exactly 4, which would lie outside the state.
    const Case cases[] = {
        { 60, 0.5f, 9.5, 1.0, 1.5, 1.0, 60, 0.5f },
        { 60, 0.5f, -1.0, 1.0, 3.0, 1.0, 60, 0.5f },
        { 60, 0.5f, 1.0, -2.0, 1.0, 0.0, 60, 0.5f },
        { 130, 1.2f, 0.0, 1.0, 0.0, 1.0, 127, 1.0f },
        { -4, -0.5f, 0.0, 1.0, 0.0, 1.0, 0, 0.0f },
        { 60, 0.5f, -1.0e-20, 1.0, 0.0, 1.0, 60, 0.5f },   // rounds up to the length: stored at 0
    };

    for (const auto& c : cases)
    {
        Pattern pattern;
        pattern.recordNote (c.pitch, c.velocity, c.beat, c.duration);
        ASSERT_EQ (pattern.states[0].notes.size(), 1u);
        const auto& n = pattern.states[0].notes[0];
        EXPECT_EQ (n.start, c.start) << "beat " << c.beat;
        EXPECT_EQ (n.duration, c.expectedDuration);
        EXPECT_EQ (n.pitch, c.expectedPitch);
        EXPECT_EQ (n.velocity, c.expectedVelocity);
        EXPECT_EQ (n.channel, 1);
    }

    Pattern zeroLength;
    // Nothing can be wrapped by a length of 0, so the beat is stored unchanged.
    zeroLength.states[0].length = 0.0;
    zeroLength.recordNote (60, 0.5f, 2.5, 1.0);
    // at() throws on an empty list, which gtest reports as a failure, where [] would be undefined.
    EXPECT_EQ (zeroLength.states[0].notes.at (0).start, 2.5);
}

TEST (PatternEditing, BaselineCaptureAndReset)
{
    Pattern pattern;
    pattern.resetToBaseline();   // nothing captured: nothing changes
    EXPECT_TRUE (pattern.states[0].notes.empty());

    pattern.addNote (makeNote (1.0, 1.0, 60));
    pattern.addNote (makeNote (0.0, 1.0, 62));
    pattern.captureBaseline();
    // Clears the notes and leaves the baseline alone; the reset below depends on that.
    pattern.clearNotes();
    pattern.addNote (makeNote (3.0, 1.0, 70));

    // Replaces the notes and does not merge: the one on beat 3, added after the capture, has to
    // disappear.
    pattern.resetToBaseline();
    EXPECT_EQ (startsOf (pattern.states[0].notes), (std::vector<double> { 0.0, 1.0 }));
}

TEST (PatternEditing, AddStateFromNotesSortsAndKeepsTheActiveState)
{
    Pattern pattern;
    // The notes are given in the wrong order, so the sorted result shows that this call sorts them
    // itself, and state 0 stays active.
    const int index = pattern.addStateFromNotes ({ makeNote (3.0, 1.0, 60), makeNote (1.0, 1.0, 62) }, 16.0);
    ASSERT_EQ (index, 1);
    EXPECT_EQ (pattern.getActiveState(), 0);
    EXPECT_EQ (pattern.states[1].length, 16.0);
    EXPECT_EQ (startsOf (pattern.copyNotes (1)), (std::vector<double> { 1.0, 3.0 }));
    EXPECT_TRUE (pattern.copyNotes (2).empty());   // not in use

    // Fills indices 2 to 15, so the next call finds no free state and returns -1.
    for (int i = 2; i < 16; ++i)
        pattern.addState();
    EXPECT_EQ (pattern.addStateFromNotes ({ makeNote (0.0, 1.0, 60) }, 4.0), -1);
}

//==============================================================================
TEST (PatternSavedTree, SaveRestoreSaveThroughXmlIsIdentical)
{
    Pattern original;
    original.displayName = "Riff";
    original.setRandomSeed (99);
    original.setParameterValue ("transpose", 3.0f);

    // Values such as 0.3 and 0.65 have no exact binary form. The text must carry enough digits for
    // them to come back unchanged, or the two saved texts below would differ.
    PatternNote full = makeNote (0.75, 0.3, 67, 0.65f);
    full.channel = 4;
    full.timingOffset = 0.02;
    full.velocityVar = 0.15f;
    full.aftertouch = 0.4f;
    full.pressure = 0.3f;
    full.slide = 0.2f;
    full.pitchBend = -0.25f;
    original.addNote (full);
    original.addNote (makeNote (0.1, 1.0 / 3.0, 48, 0.9f));
    original.states[0].loopEnd = 3.5;
    original.states[0].outputRouting = 1;
    // Set while state 0 is active. The later switch to the second state moves these values into
    // states[0].lanes, so saving has to write stored lanes as well as live ones.
    original.lanes[3].enabled = true;
    original.lanes[3].direction = 2;
    original.lanes[3].speedRatio = 0.25f;
    original.lanes[3].inverted = true;
    original.lanes[3].looping = false;

    const int second = original.addState();
    original.states[(size_t) second].length = 7.25;
    original.states[(size_t) second].notes = { makeNote (6.5, 0.5, 30, 0.1f) };
    // The six float values differ from one another, so a swapped pair would not go unnoticed; the
    // fifth is noteAdd.
    original.states[(size_t) second].mutation = { true, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 3 };
    original.setActiveState (second);

    const auto first = original.saveState().toXmlString();
    Pattern restored;
    restored.restoreState (juce::ValueTree::fromXml (first));
    // Comparing the whole text covers each property that is saved, including those with no check
    // of their own below.
    EXPECT_EQ (restored.saveState().toXmlString(), first);

    EXPECT_EQ (restored.getNumStates(), 2);
    EXPECT_EQ (restored.getActiveState(), 1);
    EXPECT_EQ (restored.states[0].notes.size(), 2u);
    // The note with all fields set is the second one, because its start of 0.75 sorts behind 0.1.
    EXPECT_EQ (restored.states[0].notes[1].pitchBend, -0.25f);
    EXPECT_EQ (restored.states[0].lanes[3].direction, 2);
    EXPECT_EQ (restored.states[1].mutation.noteAdd, 0.5f);
}

TEST (PatternSavedTree, TreeLayoutAndOptionalNoteKeys)
{
    Pattern pattern;
    pattern.addNote (makeNote (0.0, 1.0, 60));
    auto expressive = makeNote (1.0, 1.0, 62);
    // Two of the four optional fields are set and the others stay 0, which shows that each is left
    // out on its own and not as a group.
    expressive.pitchBend = 0.5f;
    expressive.slide = 0.1f;
    pattern.addNote (expressive);

    const auto tree = pattern.saveState();
    EXPECT_EQ (tree.getType().toString(), "CompositionNode");
    EXPECT_EQ (tree["nodeType"].toString(), "Pattern");
    const auto statesTree = tree.getChildWithName ("States");
    EXPECT_EQ ((int) statesTree["activeState"], 0);
    EXPECT_EQ ((int) statesTree["numStates"], 1);
    // States that are not in use are not written, so a new pattern has a single State child.
    ASSERT_EQ (statesTree.getNumChildren(), 1);

    const auto state = statesTree.getChild (0);
    EXPECT_EQ (state.getType().toString(), "State");
    for (const char* key : { "index", "length", "loopStart", "loopEnd", "outputRouting" })
        EXPECT_TRUE (state.hasProperty (key)) << key;
    EXPECT_EQ (state.getChildWithName ("Lanes").getNumChildren(), 4);
    EXPECT_EQ ((int) state.getChildWithName ("Mutation")["maxPitchDeviation"], 7);

    const auto plain = state.getChildWithName ("Notes").getChild (0);
    for (const char* key : { "start", "duration", "pitch", "velocity", "channel", "timingOffset", "velocityVar" })
        EXPECT_TRUE (plain.hasProperty (key)) << key;
    // Expression values of 0 are not saved. Restoring has to read an absent key as 0, which is
    // checked at the end.
    for (const char* key : { "aftertouch", "pressure", "slide", "pitchBend" })
        EXPECT_FALSE (plain.hasProperty (key)) << key;

    const auto withExpression = state.getChildWithName ("Notes").getChild (1);
    EXPECT_TRUE (withExpression.hasProperty ("slide"));
    EXPECT_TRUE (withExpression.hasProperty ("pitchBend"));
    EXPECT_FALSE (withExpression.hasProperty ("aftertouch"));

    Pattern restored;
    restored.restoreState (throughXml (tree));
    EXPECT_EQ (restored.states[0].notes[0].aftertouch, 0.0f);
    EXPECT_EQ (restored.states[0].notes[1].pitchBend, 0.5f);
}

TEST (PatternSavedTree, StateCountAndActiveStateAreClamped)
{
    struct Case { int numStates; int activeState; int expectedStates; int expectedActive; };
    // The count is held to 1..16 and then the active index to the states that exist: 9 of 3 states
    // becomes 2, the last one, and -3 becomes 0.
    const Case cases[] = { { 0, 0, 1, 0 }, { 40, 0, 16, 0 }, { 3, -3, 3, 0 }, { 3, 9, 3, 2 } };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("CompositionNode");
        juce::ValueTree statesTree ("States");
        // The tree has no State children, so the counts are all that restoring gets to work with.
        statesTree.setProperty ("numStates", c.numStates, nullptr);
        statesTree.setProperty ("activeState", c.activeState, nullptr);
        tree.appendChild (statesTree, nullptr);

        Pattern pattern;
        pattern.restoreState (tree);
        EXPECT_EQ (pattern.getNumStates(), c.expectedStates) << c.numStates;
        EXPECT_EQ (pattern.getActiveState(), c.expectedActive) << c.activeState;
    }
}

TEST (PatternSavedTree, OlderSingleStateTreeLoadsIntoStateA)
{
    // Here length, notes, lanes and mutation sit directly under the root, with no States child.
    // Restoring has to put them into the first state.
    const auto tree = juce::ValueTree::fromXml (
        "<CompositionNode type=\"0\" name=\"Pattern\" length=\"8\" loopStart=\"2\" loopEnd=\"6\" outputRouting=\"1\">"
        "  <Notes><Note start=\"2.5\" duration=\"0.5\" pitch=\"65\" velocity=\"0.7\" channel=\"2\"/></Notes>"
        "  <Lanes><Lane enabled=\"1\" speedRatio=\"2\"/><Lane enabled=\"1\" direction=\"1\"/></Lanes>"
        "  <Mutation enabled=\"1\" noteDrop=\"0.5\"/>"
        "</CompositionNode>");

    Pattern pattern;
    // Starts with two states and the second one active, so that restoring has to bring both the
    // count and the active index back.
    pattern.addState();
    pattern.setActiveState (1);
    pattern.restoreState (tree);

    EXPECT_EQ (pattern.getNumStates(), 1);
    EXPECT_EQ (pattern.getActiveState(), 0);
    const auto& s = pattern.states[0];
    EXPECT_EQ (s.length, 8.0);
    EXPECT_EQ (s.loopStart, 2.0);
    EXPECT_EQ (s.loopEnd, 6.0);
    EXPECT_EQ (s.outputRouting, 1);
    ASSERT_EQ (s.notes.size(), 1u);
    EXPECT_EQ (s.notes[0].pitch, 65);
    EXPECT_EQ (s.notes[0].channel, 2);
    // The tree does not contain this key, nor maxPitchDeviation below, so both must come out with
    // their defaults.
    EXPECT_EQ (s.notes[0].timingOffset, 0.0);
    EXPECT_TRUE (s.mutation.enabled);
    EXPECT_EQ (s.mutation.noteDrop, 0.5f);
    EXPECT_EQ (s.mutation.maxPitchDeviation, 7);

    // Read from the live lanes, which restoring has to refresh along with the stored ones.
    EXPECT_EQ (pattern.lanes[0].speedRatio, 2.0f);
    EXPECT_TRUE (pattern.lanes[1].enabled);
    EXPECT_EQ (pattern.lanes[1].direction, 1);
    // The tree describes two lanes; the third keeps its default and stays off.
    EXPECT_FALSE (pattern.lanes[2].enabled);
}

TEST (PatternSavedTree, LanesWithoutAChildKeepTheirValues)
{
    Pattern pattern;
    pattern.lanes[2].enabled = true;
    pattern.lanes[3].pitchOffset = 12;
    auto tree = pattern.saveState();
    auto lanes = tree.getChildWithName ("States").getChild (0).getChildWithName ("Lanes");
    // The higher index goes first, because removing child 2 would move child 3 down to its place.
    lanes.removeChild (3, nullptr);
    lanes.removeChild (2, nullptr);
    lanes.getChild (1).setProperty ("enabled", true, nullptr);

    Pattern restored;
    // Written to the stored lanes and not to the live ones. Restoring must keep these values and
    // then load them into the live lanes; storing the live lanes first would overwrite them.
    restored.states[0].lanes[2].speedRatio = 0.5f;
    restored.states[0].lanes[3].pitchOffset = -3;
    restored.restoreState (tree);
    EXPECT_TRUE (restored.lanes[1].enabled);
    EXPECT_FALSE (restored.lanes[2].enabled);
    EXPECT_EQ (restored.lanes[2].speedRatio, 0.5f);
    EXPECT_EQ (restored.lanes[3].pitchOffset, -3);
}

TEST (PatternSavedTree, DamagedValuesAreReplacedOrClamped)
{
    // Two kinds of damage are mixed here. Values that are not finite are replaced by a default,
    // for example a length of nan by 4, while finite values outside their range move to the
    // nearest limit, for example a pitch of 300 to 127 and a channel of 0 to 1.
    const auto tree = juce::ValueTree::fromXml (
        "<CompositionNode type=\"0\"><States numStates=\"2\" activeState=\"0\">"
        "  <State index=\"0\" length=\"nan\" loopStart=\"inf\" loopEnd=\"-inf\">"
        "    <Notes>"
        "      <Note start=\"nan\" duration=\"inf\" pitch=\"300\" velocity=\"7\" channel=\"40\" timingOffset=\"nan\""
        "            aftertouch=\"3\" pressure=\"-1\" slide=\"nan\" pitchBend=\"-9\"/>"
        "      <Note start=\"1\" pitch=\"-20\" velocity=\"-1\" channel=\"0\"/>"
        "    </Notes>"
        "    <Lanes><Lane speedRatio=\"1e30\" pitchOffset=\"2000000000\" velocityScale=\"50\"/>"
        "           <Lane speedRatio=\"-3\" velocityScale=\"-1\" pitchOffset=\"-900\"/></Lanes>"
        "    <Mutation maxPitchDeviation=\"-5\" pitchDrift=\"nan\"/>"
        "  </State>"
        "  <State index=\"99\" length=\"1\"/>"
        "  <State index=\"-1\" length=\"1\"/>"
        "</States></CompositionNode>");

    Pattern pattern;
    pattern.restoreState (tree);

    const auto& s = pattern.states[0];
    // Still the default, so the two states with index 99 and -1 were skipped: their length of 1
    // has not ended up here.
    EXPECT_EQ (s.length, 4.0);
    EXPECT_EQ (s.loopStart, 0.0);
    EXPECT_EQ (s.loopEnd, -1.0);
    ASSERT_EQ (s.notes.size(), 2u);
    EXPECT_EQ (s.notes[0].start, 0.0);
    // An infinite duration would never run out, so it is replaced by one beat instead of being
    // clamped.
    EXPECT_EQ (s.notes[0].duration, 1.0);
    EXPECT_EQ (s.notes[0].pitch, 127);
    EXPECT_EQ (s.notes[0].velocity, 1.0f);
    EXPECT_EQ (s.notes[0].channel, 16);
    EXPECT_EQ (s.notes[0].timingOffset, 0.0);
    EXPECT_EQ (s.notes[0].aftertouch, 1.0f);
    EXPECT_EQ (s.notes[0].pressure, 0.0f);
    EXPECT_EQ (s.notes[0].slide, 0.0f);
    EXPECT_EQ (s.notes[0].pitchBend, -1.0f);
    EXPECT_EQ (s.notes[1].pitch, 0);
    EXPECT_EQ (s.notes[1].velocity, 0.0f);
    EXPECT_EQ (s.notes[1].channel, 1);

    // The speed ratio is held to 0.0625..4. The lower limit is above 0, so even -3 gives a lane
    // that moves forward.
    EXPECT_EQ (pattern.lanes[0].speedRatio, 4.0f);
    EXPECT_EQ (pattern.lanes[0].pitchOffset, 48);
    EXPECT_EQ (pattern.lanes[0].velocityScale, 2.0f);
    EXPECT_EQ (pattern.lanes[1].speedRatio, 0.0625f);
    EXPECT_EQ (pattern.lanes[1].pitchOffset, -48);
    EXPECT_EQ (pattern.lanes[1].velocityScale, 0.0f);
    EXPECT_EQ (s.mutation.maxPitchDeviation, 0);
    EXPECT_EQ (s.mutation.pitchDrift, 0.0f);

    // and it plays
    PatternRecorder recorder (pattern);
    // 32 ticks at ratio 4 move the first lane 32 beats, eight passes through the state. The reset
    // must then leave nothing sounding.
    recorder.run (0.25, 32);
    EXPECT_FALSE (recorder.events.empty());
    pattern.reset();
    EXPECT_EQ (pattern.getActivityCount(), 0);
}

TEST (PatternSavedTree, RestoreLeavesMutationGeneratorPlayheadsAndBaselinesAlone)
{
    Pattern source;
    source.addNote (makeNote (0.0, 1.0, 60));
    const auto tree = source.saveState();

    Pattern live;
    live.setRandomSeed (5);
    live.addNote (makeNote (2.0, 1.0, 72));
    live.captureBaseline();
    // Moves the playhead to 1.5 before the restore, so that a rewind would be visible.
    live.tick (1.5);
    // A copy, because drawing from the live generator would advance it. After the restore both
    // must give the same next value.
    NodeRng copyOfMutationRng = live.mutationRng;

    live.restoreState (tree);
    EXPECT_EQ (live.mutationRng(), copyOfMutationRng());
    EXPECT_EQ (live.lanes[0].position, 1.5);
    ASSERT_EQ (live.states[0].baseline.size(), 1u);
    // The notes now come from the tree, while the baseline still holds the note captured before
    // the restore.
    EXPECT_EQ (live.states[0].baseline[0].pitch, 72);
    EXPECT_EQ (live.states[0].notes.at (0).pitch, 60);
}

} // namespace patternTest
