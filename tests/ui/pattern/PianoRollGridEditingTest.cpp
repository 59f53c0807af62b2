/*
 * Drives a piano-roll grid with synthetic mouse and key input and checks what the gestures do to
 * the notes, the selection and the loop of the Pattern behind it. Beats and pitches are turned
 * into points on the grid, and the outcome is read back from the Pattern. A note's id is its index
 * in start order, so adding, moving or deleting notes can renumber them, and a point has to be
 * worked out from the notes as they are at that moment. Pressing a note opens an edit gesture that
 * lasts until the release. The counters notesChanged and selectionChanged run on within a test, so
 * later expectations include earlier gestures.
 */
#include "ui/pattern/PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel::test::pianoRollGridEditingTest
{

using Mode = PianoRollGrid::DragMode;

/** Seven notes on a rising line: note i starts at i / 2 beats, lasts a quarter beat, pitch 60 + i. */
void showRisingLine (ShownPianoRoll& r)
{
    // Index, start and pitch rise together, so a pitch identifies its original note even after
    // renumbering: 63 was note 3. The quarter-beat gaps leave empty grid between the notes.
    r.show ({ pianoRollNote (0.0, 0.25, 60), pianoRollNote (0.5, 0.25, 61), pianoRollNote (1.0, 0.25, 62), pianoRollNote (1.5, 0.25, 63),
              pianoRollNote (2.0, 0.25, 64), pianoRollNote (2.5, 0.25, 65), pianoRollNote (3.0, 0.25, 66) });
}

// Keeps the list's order, so one comparison checks both which notes are left and how they are
// sorted.
std::vector<int> pitchesOf (const std::vector<PatternNote>& notes)
{
    std::vector<int> pitches;
    for (const auto& n : notes)
        pitches.push_back (n.pitch);
    return pitches;
}

TEST (PianoRollGridEditing, DoubleClickAddsANoteThatTheFirstDragSizes)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({});
    // Makes 55 the lowest pitch shown, which brings rows 60 and 62 into view for the points below.
    r.grid.setPitchView (12, 55);

    // Released without movement the new note keeps its beat, even past the state's end.
    const auto spot = r.at (3.9, 60);
    r.mouse.doubleClick (spot);
    r.mouse.release (spot);
    ASSERT_EQ (r.notes().size(), 1u);
    // The start snaps down to the quarter beat under the pointer: 3.9 gives 3.75, where rounding
    // to the nearest would give 4.0. With its length of 1.0 the note reaches 4.75.
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 3.75);
    EXPECT_DOUBLE_EQ (r.notes()[0].duration, 1.0);
    EXPECT_EQ (r.notes()[0].pitch, 60);
    EXPECT_FLOAT_EQ (r.notes()[0].velocity, 0.8f);
    EXPECT_EQ (r.notes()[0].channel, 1);
    // Both presses of the double click and the release add up to one report.
    EXPECT_EQ (r.notesChanged, 1);

    // The same press goes on to size the new note: the first drag event already counts.
    const auto other = r.at (1.3, 62);
    r.mouse.doubleClick (other);
    EXPECT_EQ (r.grid.getDragMode(), Mode::resizeNote);
    EXPECT_TRUE (r.pattern.isEditGestureOpen());
    // One pixel is enough here, unlike a move, which waits for 3. The pointer is barely past the
    // start at 1.25, so the length drops from 1.0 to the minimum of 0.25.
    r.mouse.dragTo (other + juce::Point<float> (1.0f, 0.0f));
    ASSERT_EQ (r.notes().size(), 2u);
    // The new note starts before the one at 3.75, so it is now index 0.
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 1.25);
    EXPECT_DOUBLE_EQ (r.notes()[0].duration, 0.25);
    r.mouse.dragTo (r.at (2.8, 62));
    // 2.8 - 1.25 = 1.55, which snaps to 1.5.
    EXPECT_DOUBLE_EQ (r.notes()[0].duration, 1.5);
    r.mouse.release (r.at (2.8, 62));
    EXPECT_FALSE (r.pattern.isEditGestureOpen());
    EXPECT_EQ (r.notesChanged, 2);

    // Near the end of a 4-beat state the first drag shortens the note to what is left: 0.25.
    r.show ({});
    r.mouse.doubleClick (spot);
    r.mouse.dragTo (spot + juce::Point<float> (2.0f, 0.0f));
    r.mouse.release (spot + juce::Point<float> (2.0f, 0.0f));
    ASSERT_EQ (r.notes().size(), 1u);
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 3.75);
    EXPECT_DOUBLE_EQ (r.notes()[0].duration, 0.25);
}

TEST (PianoRollGridEditing, ResizeSnapsAndStopsAtAQuarterBeatAndAtTheEnd)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (1.0, 1.0, 60) });
    // Where a resize grabs the note; the loop works it out again after each case, because the end
    // has moved by then.
    const auto end = r.onEnd (r.notes()[0]);

    struct Case
    {
        double toBeat, duration;
    };
    // The note starts at 1.0 in a state of 4 beats. Beat 2.3 gives 1.3, snapped to 1.25; 1.1 and
    // 0.0 give 0.1 and -1.0, both raised to 0.25; 9.0 is cut to the 3.0 that are left; 3.6 gives
    // 2.6, snapped to 2.5.
    const Case cases[] = { { 2.3, 1.25 }, { 1.1, 0.25 }, { 0.0, 0.25 }, { 9.0, 3.0 }, { 3.6, 2.5 } };
    auto from = end;
    for (const auto& c : cases)
    {
        // Moving without a button first lets the cursor be checked as the user sees it before
        // pressing.
        r.mouse.move (from);
        EXPECT_TRUE (r.grid.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
        r.mouse.press (from);
        EXPECT_EQ (r.grid.getDragMode(), Mode::resizeNote);
        r.mouse.dragTo (r.at (c.toBeat, 60));
        EXPECT_DOUBLE_EQ (r.notes()[0].duration, c.duration) << "to beat " << c.toBeat;
        r.mouse.release (r.at (c.toBeat, 60));
        EXPECT_DOUBLE_EQ (r.notes()[0].start, 1.0);
        from = r.onEnd (r.notes()[0]);
    }
}

TEST (PianoRollGridEditing, MoveSnapsThePressedNoteAndShiftsTheRestAlike)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (1.1, 0.5, 60), pianoRollNote (2.0, 0.5, 62) });
    r.grid.setPitchView (12, 55);
    // The two clicks select both notes and each reports its release, so the drag below brings
    // notesChanged to 3.
    r.mouse.click (r.inside (r.notes()[0]));
    r.mouse.click (r.inside (r.notes()[1]), juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (r.grid.selectedNotes, (std::set<int> { 0, 1 }));

    // The pressed note lands on the quarter-beat grid: 1.1 + 0.6 = 1.7 -> 1.75; the other moves by 0.65 too.
    const auto from = r.inside (r.notes()[0]);
    r.mouse.move (from);
    EXPECT_TRUE (r.grid.getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
    r.mouse.press (from);
    EXPECT_EQ (r.grid.getDragMode(), Mode::moveNotes);
    r.mouse.dragTo (from + juce::Point<float> (1.0f, 0.0f));   // under 3 px: nothing moves yet
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 1.1);
    const auto to = r.at (1.7, 61) + juce::Point<float> (3.0f, 0.0f);
    r.mouse.dragTo (to);
    // It is the landing place that snaps, not the distance: snapping 0.6 to 0.5 would leave the
    // note off the grid at 1.6.
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 1.75);
    EXPECT_EQ (r.notes()[0].pitch, 61);
    // 2.0 + 0.65 = 2.65 is off the grid, which keeps the two notes 0.9 apart. The tolerance is
    // there because 1.1 and 0.65 have no exact binary form.
    EXPECT_NEAR (r.notes()[1].start, 2.65, 1e-12);
    EXPECT_EQ (r.notes()[1].pitch, 63);
    r.mouse.release (to);
    // A release after a real move leaves the selection alone, whereas a click without movement
    // narrows it to the pressed note.
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 0, 1 })) << "the moved notes stay selected";
    EXPECT_EQ (r.notesChanged, 3);

    // Pushed below beat 0 both stop at 0, so their spacing changes.
    r.mouse.drag (r.inside (r.notes()[0]), { r.at (-6.0, 61) });
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 0.0);
    EXPECT_DOUBLE_EQ (r.notes()[1].start, 0.0);

    // Past the end a note stops at length minus its duration.
    r.mouse.drag (r.inside (r.notes()[0]), { r.at (9.0, 61) });
    // 4.0 - 0.5 = 3.5 for both notes, as they have the same length.
    for (const auto& n : r.notes())
        EXPECT_DOUBLE_EQ (n.start, 3.5);
}

TEST (PianoRollGridEditing, MovedPitchesStopAtZeroAndAtTheTop)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;

    struct Case
    {
        int lowest, pressedPitch, otherPitch, toPitch;
        int pressedAfter, otherAfter;
    };
    // In the first case 120 to 125 is +5, so the other note would reach 130 and stops at 127. In
    // the second 5 to 1 is -4, so the other would reach -3 and stops at 0. The pressed note gets
    // its full shift both times.
    const Case cases[] = { { 115, 120, 125, 125, 125, 127 }, { 0, 5, 1, 1, 1, 0 } };
    for (const auto& c : cases)
    {
        // The pressed note has the earlier start, which makes it index 0 whatever its pitch.
        r.show ({ pianoRollNote (1.0, 0.5, c.pressedPitch), pianoRollNote (2.0, 0.5, c.otherPitch) });
        r.grid.setPitchView (12, c.lowest);
        // With both notes already selected, pressing one of them keeps the selection, so the drag
        // carries both.
        r.grid.selectedNotes = { 0, 1 };
        const auto from = r.inside (r.notes()[0]);
        r.mouse.drag (from, { r.at (1.0, c.toPitch) + juce::Point<float> (3.0f, 0.0f) });
        EXPECT_EQ (r.notes()[0].pitch, c.pressedAfter);
        EXPECT_EQ (r.notes()[1].pitch, c.otherAfter);
    }
}

TEST (PianoRollGridEditing, AMoveNeverGivesANoteLongerThanTheStateANegativeStart)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (0.0, 6.0, 60) });
    r.mouse.drag (r.inside (r.notes()[0]), { r.at (1.5, 60) });
    // Length minus duration is 4 - 6 = -2 here, so the usual upper limit for a start is itself
    // negative; the lower limit of 0 has to win.
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 0.0);
    EXPECT_DOUBLE_EQ (r.notes()[0].duration, 6.0);
}

TEST (PianoRollGridEditing, AResizeOfANoteAtTheEndLeavesItAudible)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (3.5, 0.5, 60) }, 4.0);
    // Written straight into the state, so the note is not trimmed and now starts half a beat past
    // the end.
    r.pattern.states[0].length = 3.0;   // the state was shortened under the note
    r.grid.timeZoom = 0.5f;             // six beats wide, so the note is in view
    // Setting timeZoom directly skips the grid's own limits, so the view is brought back within
    // them before points are worked out.
    r.grid.constrainView();
    r.mouse.drag (r.onEnd (r.notes()[0]), { r.at (3.0, 60) });
    // The room left is 3.0 - 3.5 = -0.5. A floor of a sixteenth of a beat keeps the duration
    // positive.
    EXPECT_DOUBLE_EQ (r.notes()[0].duration, 1.0 / 16.0);
}

TEST (PianoRollGridEditing, ANewNoteInAStateShorterThanAQuarterBeatStartsAtZero)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({}, 0.125);
    // In a state of 0.125, length minus a quarter beat would be -0.125, so a start limited that
    // way must still not fall below 0.
    r.grid.addNoteAt (r.at (0.1, 60), -1.0f);
    ASSERT_EQ (r.notes().size(), 1u);
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 0.0);

    // A measured pen pressure is held to 0.1..1.
    r.show ({});
    r.grid.addNoteAt (r.at (1.0, 60), 0.02f);
    r.grid.addNoteAt (r.at (2.0, 60), 0.5f);
    ASSERT_EQ (r.notes().size(), 2u);
    EXPECT_FLOAT_EQ (r.notes()[0].velocity, 0.1f);
    EXPECT_FLOAT_EQ (r.notes()[1].velocity, 0.5f);
}

TEST (PianoRollGridEditing, ClicksSelectAndReportOnlyChanges)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    showRisingLine (r);
    // Assigning the set directly does not report, so selectionChanged counts only what the mouse
    // does from here on.
    r.grid.selectedNotes = { 1, 3, 5 };

    // Pressing one note of a selection keeps the selection for the drag; released without
    // movement only that note stays selected.
    r.mouse.press (r.inside (r.notes()[3]));
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 1, 3, 5 }));
    r.mouse.release (r.inside (r.notes()[3]));
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 3 }));
    // The one change comes at the release, when the three selected notes become one; the press
    // changed nothing.
    EXPECT_EQ (r.selectionChanged, 1);
    EXPECT_EQ (r.notesChanged, 1);
    EXPECT_EQ (r.notes()[3].start, 1.5) << "a plain click moves nothing";

    // Clicking the only selected note again changes no selection but still reports the release.
    r.mouse.click (r.inside (r.notes()[3]));
    EXPECT_EQ (r.selectionChanged, 1);
    EXPECT_EQ (r.notesChanged, 2);

    // Shift toggles, and the toggled selection stays after the release.
    r.mouse.click (r.inside (r.notes()[5]), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 3, 5 }));
    r.mouse.click (r.inside (r.notes()[3]), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 5 }));
    // One change from the first release and one for each of the two Shift clicks.
    EXPECT_EQ (r.selectionChanged, 3);

    // A press in the keyboard column that hits no note does nothing, not even deselecting.
    r.mouse.click ({ 10.0f, 200.0f });
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 5 }));
    EXPECT_EQ (r.selectionChanged, 3);
    // Three plain clicks and two Shift clicks make five releases.
    EXPECT_EQ (r.notesChanged, 5);   // the release still reports, as every release but a marquee's
}

TEST (PianoRollGridEditing, ShiftPressOnASelectedNoteDeselectsItAndTheDragMovesTheOthers)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (1.0, 0.5, 60), pianoRollNote (2.0, 0.5, 62) });
    r.grid.setPitchView (12, 55);
    r.grid.selectedNotes = { 0, 1 };
    // The Shift press takes note 0 out of the selection, yet that note still sets the distance:
    // 1.0 to 1.5 is +0.5, which moves note 1 from 2.0 to 2.5.
    r.mouse.drag (r.inside (r.notes()[0]), { r.at (1.5, 60) + juce::Point<float> (3.0f, 0.0f) }, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (r.notes()[0].start, 1.0);
    EXPECT_DOUBLE_EQ (r.notes()[1].start, 2.5);
}

TEST (PianoRollGridEditing, MarqueeReplacesTheSelectionAndReportsNoEdit)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    showRisingLine (r);
    r.grid.selectedNotes = { 0 };

    // Empty grid, since the note of pitch 66 only starts at beat 3.0; a press on a note would
    // start a move instead.
    const auto from = r.at (0.9, 66);
    r.mouse.move (from);
    EXPECT_TRUE (r.grid.getMouseCursor() == juce::MouseCursor::CrosshairCursor);
    // Shift does not add to the selection here: note 0 is dropped at the press just as without it.
    r.mouse.press (from, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (r.grid.getDragMode(), Mode::marquee);
    EXPECT_TRUE (r.grid.selectedNotes.empty());
    r.mouse.dragTo (r.at (1.6, 62));
    // The box spans beats 0.9 to 1.6 and pitches 62 to 66. Notes 2 (1.0, pitch 62) and 3 (1.5,
    // pitch 63) lie in it; note 1 ends at 0.75 and note 4 starts at 2.0.
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 2, 3 }));
    EXPECT_FALSE (r.grid.getMarquee().isEmpty());
    const int changesDuringDrag = r.selectionChanged;
    // The box still changes, but the set of notes in it does not, and only a different set is
    // reported.
    r.mouse.dragTo (r.at (1.6, 62) + juce::Point<float> (0.0f, 1.0f));   // the same notes: no report
    EXPECT_EQ (r.selectionChanged, changesDuringDrag);
    r.mouse.release (r.at (1.6, 62));
    EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 2, 3 }));
    EXPECT_EQ (r.selectionChanged, 2);   // cleared at the press, then {2, 3}
    EXPECT_EQ (r.notesChanged, 0);
    EXPECT_EQ (r.grid.getDragMode(), Mode::none);
    EXPECT_TRUE (r.grid.getMarquee().isEmpty());
}

TEST (PianoRollGridEditing, DeletingSelectedNotesRenumbersTheRest)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    for (const int key : { (int) juce::KeyPress::deleteKey, (int) juce::KeyPress::backspaceKey })
    {
        showRisingLine (r);
        r.mouse.click (r.inside (r.notes()[2]));
        r.mouse.click (r.inside (r.notes()[5]), juce::ModifierKeys::shiftModifier);
        ASSERT_EQ (r.grid.selectedNotes, (std::set<int> { 2, 5 }));
        // The counters carry on through both keys and already include the selecting clicks, so the
        // checks below are relative to this point.
        const int selectionBefore = r.selectionChanged, notesBefore = r.notesChanged;

        EXPECT_TRUE (pressKey (r.grid, juce::KeyPress (key)));
        // Both ids refer to the list before the deletion. Removing note 2 first moves the old note
        // 5 to index 4, so taking the ids one by one in rising order without adjusting them would
        // delete the wrong note.
        EXPECT_EQ (pitchesOf (r.notes()), (std::vector<int> { 60, 61, 63, 64, 66 })) << "3, 4 and 6 are now 2, 3 and 4";
        // The deleted ids would now point at other notes, so none may stay selected.
        EXPECT_TRUE (r.grid.selectedNotes.empty());
        EXPECT_EQ (r.selectionChanged, selectionBefore + 1);
        EXPECT_EQ (r.notesChanged, notesBefore + 1);
    }
}

TEST (PianoRollGridEditing, RightClickCtrlClickAndDoubleClickDeleteTheNoteUnderThePointer)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        bool doubleClick;
    };
    const Case cases[] = { { "right button", juce::ModifierKeys::rightButtonModifier, false },
                           { "ctrl", juce::ModifierKeys::ctrlModifier, false },
                           { "double click", {}, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        showRisingLine (r);
        r.grid.selectedNotes = { 1, 4 };
        const auto spot = r.inside (r.notes()[2]);
        if (c.doubleClick)
        {
            r.mouse.doubleClick (spot);   // the first click selects note 2, the second deletes it
            r.mouse.release (spot);
            EXPECT_TRUE (r.grid.selectedNotes.empty());
        }
        else
        {
            r.mouse.click (spot, c.mods);
            // The selection follows its notes: 1 lies before the deleted note 2 and keeps its id,
            // while 4 moves down to 3. Note 2 was not selected, and deleting it does not select
            // anything.
            EXPECT_EQ (r.grid.selectedNotes, (std::set<int> { 1, 3 }));
        }
        EXPECT_EQ (pitchesOf (r.notes()), (std::vector<int> { 60, 61, 63, 64, 65, 66 }));
        EXPECT_GE (r.notesChanged, 1);
    }
}

TEST (PianoRollGridEditing, KeysAreConsumedEvenWithNothingToDo)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({});
    const juce::KeyPress keys[] = { juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress (juce::KeyPress::backspaceKey),
                                    juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a') };
    for (const auto& key : keys)
        EXPECT_TRUE (pressKey (r.grid, key)) << key.getTextDescription();
    // A key the grid has no use for is refused; in JUCE an unconsumed key goes on to the parent
    // components.
    EXPECT_FALSE (pressKey (r.grid, juce::KeyPress ('b')));
    EXPECT_TRUE (r.notes().empty());
    // Counters only go up, so a sum of 0 means that neither moved.
    EXPECT_EQ (r.selectionChanged + r.notesChanged, 0);

    // Delete with notes but no selection changes nothing; Ctrl+A selects them all, once.
    showRisingLine (r);
    EXPECT_TRUE (pressKey (r.grid, keys[0]));
    EXPECT_EQ (r.notes().size(), 7u);
    EXPECT_TRUE (pressKey (r.grid, keys[2]));
    EXPECT_EQ (r.grid.selectedNotes.size(), 7u);
    // The second Ctrl+A finds every note selected already, so the count stays at 1.
    EXPECT_TRUE (pressKey (r.grid, keys[2]));
    EXPECT_EQ (r.selectionChanged, 1);
    EXPECT_EQ (r.notesChanged, 0);

    // Without a Pattern the keys are still consumed.
    r.grid.setPattern (nullptr);
    for (const auto& key : keys)
        EXPECT_TRUE (pressKey (r.grid, key));
}

TEST (PianoRollGridEditing, LoopBandCreatesAndDragsTheLoop)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (0, 1, 60) });
    auto& state = r.pattern.states[0];
    // A point at a height inside the loop band, with only the beat varying.
    auto band = [&] (double beat) { return juce::Point<float> ((float) r.grid.xForBeat (beat), 23.0f); };

    // A press on the band without a custom loop creates one a beat long and drags its end.
    r.mouse.press (band (1.1));
    // 1.1 snaps to 1.0, and the end goes one beat further on. The same press then holds the end
    // marker, so a single gesture both places and sizes the loop.
    EXPECT_DOUBLE_EQ (state.loopStart, 1.0);
    EXPECT_DOUBLE_EQ (state.loopEnd, 2.0);
    EXPECT_EQ (r.grid.getDragMode(), Mode::loopEnd);
    r.mouse.dragTo (band (2.9));
    // 2.9 snaps to the nearest quarter, 3.0.
    EXPECT_DOUBLE_EQ (state.loopEnd, 3.0);
    r.mouse.release (band (2.9));
    EXPECT_EQ (r.notesChanged, 1);

    // The start marker stops 0.25 before the end, the end marker 0.25 after the start.
    r.mouse.move (band (1.0));
    EXPECT_TRUE (r.grid.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
    // Each drag from here on starts where the one before left its marker, so their order matters.
    // This one aims for 3.9 and is held at 3.0 - 0.25 = 2.75.
    r.mouse.drag (band (1.0), { band (2.0), band (3.9) });
    EXPECT_DOUBLE_EQ (state.loopStart, 2.75);
    // Aimed at 0.0 but held at 2.75 + 0.25 = 3.0, so the end does not move.
    r.mouse.drag (band (3.0), { band (0.0) });
    EXPECT_DOUBLE_EQ (state.loopEnd, 3.0);
    r.mouse.drag (band (2.75), { band (-2.0) });
    EXPECT_DOUBLE_EQ (state.loopStart, 0.0);
    // The end marker cannot go past the state's length of 4.
    r.mouse.drag (band (3.0), { band (7.0) });
    EXPECT_DOUBLE_EQ (state.loopEnd, 4.0);
    // The gesture that created the loop and the four marker drags report once each; hovering over
    // the marker reports nothing.
    EXPECT_EQ (r.notesChanged, 5);
    EXPECT_EQ (r.notes()[0].start, 0.0) << "loop drags leave the notes alone";

    // A press after the state's end makes a loop from length to length + 1/16.
    state.loopStart = 0.0;
    // A negative end stands for no custom loop, so the next press creates one instead of grabbing
    // a marker.
    state.loopEnd = -1.0;
    r.mouse.press ({ 797.0f, 23.0f });
    EXPECT_DOUBLE_EQ (state.loopStart, 4.0);
    EXPECT_DOUBLE_EQ (state.loopEnd, 4.0625);
    r.mouse.dragTo ({ 799.0f, 23.0f });
    // Dragging on to the right leaves the short loop as it was created.
    EXPECT_DOUBLE_EQ (state.loopEnd, 4.0625);
    r.mouse.release ({ 799.0f, 23.0f });
}

TEST (PianoRollGridEditing, AGestureOutlivingItsStateStopsEditingAndSortsThatState)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (0.0, 0.5, 60), pianoRollNote (1.0, 0.5, 62) });
    r.grid.setPitchView (12, 55);
    ASSERT_EQ (r.pattern.addState(), 1);
    // Gives state 1 a note at index 0 too, so a drag still using the ids of state 0 would have
    // something to damage.
    r.pattern.states[1].notes = { pianoRollNote (3.0, 0.5, 70) };

    const auto from = r.inside (r.notes()[0]);
    r.mouse.press (from);
    r.mouse.dragTo (r.at (2.0, 60) + juce::Point<float> (3.0f, 0.0f));
    // The list is left unsorted while the gesture is open, so the dragged note keeps its index
    // until the release.
    ASSERT_DOUBLE_EQ (r.pattern.states[0].notes[0].start, 2.0);   // out of start order for now
    EXPECT_TRUE (r.pattern.isEditGestureOpen());

    r.pattern.setActiveState (1);   // as a Sequencer would, between two drag events
    // This point would change both start and pitch if it were applied; neither state may take it.
    r.mouse.dragTo (r.at (3.0, 64) + juce::Point<float> (3.0f, 0.0f));
    EXPECT_DOUBLE_EQ (r.pattern.states[1].notes[0].start, 3.0);
    EXPECT_EQ (r.pattern.states[1].notes[0].pitch, 70);
    // The release has to close the gesture on the state where it began, although another one is
    // active by now.
    r.mouse.release (r.at (3.0, 64));

    const auto& first = r.pattern.states[0].notes;
    EXPECT_EQ (pitchesOf (first), (std::vector<int> { 62, 60 })) << "the grabbed state is sorted again";
    // The note keeps the start from the last drag before the switch, at index 1 behind the note at
    // 1.0.
    EXPECT_DOUBLE_EQ (first[1].start, 2.0);
    // The selected ids belonged to state 0 and mean nothing in the state now shown.
    EXPECT_TRUE (r.grid.selectedNotes.empty());
    EXPECT_FALSE (r.pattern.isEditGestureOpen());
}

TEST (PianoRollGridEditing, WithoutAPatternPressesDoNothing)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    // The Pattern itself lives on in the fixture, so the last check can show that nothing was
    // still written to it.
    r.grid.setPattern (nullptr);
    r.mouse.doubleClick ({ 300.0f, 200.0f });
    r.mouse.release ({ 300.0f, 200.0f });
    r.mouse.drag ({ 300.0f, 200.0f }, { { 400.0f, 250.0f } });
    EXPECT_EQ (r.grid.getDragMode(), Mode::none);
    EXPECT_EQ (r.notesChanged + r.selectionChanged, 0);
    EXPECT_TRUE (r.pattern.states[0].notes.empty());
}

} // namespace orvel::test::pianoRollGridEditingTest
