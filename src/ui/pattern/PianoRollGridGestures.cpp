/*
 * Turns mouse and key events on the piano roll into changes of the active state's notes, its loop
 * bounds and the grid's selection. A press picks a drag mode and records what it grabbed, drag
 * events work the edit out from that record and the pointer, and the release re-sorts moved notes
 * and reports the change. Notes are addressed by index, so gestureState keeps the state those
 * indices came from, and note and marker drags write nothing once another state is active. Notes
 * are edited under the node mutex, while the grid's callbacks are called outside it.
 */
#include "ui/pattern/PianoRollGridGestures.h"

#include "composition/sources/Pattern.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvel
{

namespace
{
constexpr double pianoRollSnapStep = 0.25;        // note starts and ends, moves, loop boundaries
constexpr double pianoRollShortestLoop = 0.25;    // what a marker drag leaves
constexpr double pianoRollLoopFloor = 1.0 / 16.0; // absolute floor of a loop's length
constexpr double pianoRollNewNoteLength = 1.0;
constexpr float pianoRollDefaultVelocity = 0.8f;
constexpr float pianoRollEndReach = 6.0f;         // loop markers and note ends
// Pixels the pointer must travel from the press before a note edit begins; anything less counts as
// a click.
constexpr float pianoRollDragThreshold = 3.0f;
// Beats by which a start or duration may differ when a note is looked up again by value after an
// add or a sort.
constexpr double pianoRollFindTolerance = 0.001;

/** A resize never leaves a note shorter than this, even one that starts in the state's last
    sliver or beyond its end (where "up to the end" would mean a length of 0 or less). */
constexpr double pianoRollShortestResize = 1.0 / 16.0;

using PianoRollLock = CompositionNode::GraphLock;

/** Round to the quarter beat, halves away from zero. */
double pianoRollSnap (double beat) noexcept
{
    // For example 1.3 / 0.25 = 5.2 rounds to 5 and gives 1.25, while 1.125 gives 4.5, which rounds
    // up to 5 and also lands on 1.25.
    return std::round (beat / pianoRollSnapStep) * pianoRollSnapStep;
}

/** Clamp where the lower bound wins when the range is empty (a state of length 0 or less). */
double pianoRollClampBeat (double value, double lo, double hi) noexcept
{
    // std::clamp is undefined when lo exceeds hi. Here lo 0 with hi -1 first gives at most -1, and
    // the outer max lifts that to 0.
    return std::max (lo, std::min (value, hi));
}
} // namespace

//==============================================================================
void PianoRollGridGestures::updateCursorFor (juce::Point<float> point)
{
    auto shape = juce::MouseCursor::CrosshairCursor;
    if (grid.pattern != nullptr)
    {
        const auto loop = grid.readLoop();
        const double xs = grid.xForBeat (loop.start), xe = grid.xForBeat (loop.end);
        const bool nearMarker = std::abs (point.x - xs) < pianoRollEndReach || std::abs (point.x - xe) < pianoRollEndReach;
        // The markers answer only inside the band, above y 30 and right of the keyboard. A point
        // in the band but off both markers still goes through the note test below.
        if (point.x >= 32.0f && point.y < 30.0f && nearMarker)
        {
            shape = juce::MouseCursor::LeftRightResizeCursor;
        }
        else
        {
            // The index and the note behind it are read under one lock, so the list cannot change
            // between the lookup and the access.
            const PianoRollLock lock (grid.pattern->nodeMutex);
            const int n = grid.noteIndexAt (point);
            if (n >= 0)
            {
                const auto& note = grid.activeStateOf (*grid.pattern).notes[(size_t) n];
                const bool nearEnd = std::abs (point.x - grid.xForBeat (note.start + note.duration)) < pianoRollEndReach;
                shape = nearEnd ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::DraggingHandCursor;
            }
        }
    }
    grid.setMouseCursor (shape);
}

void PianoRollGridGestures::mouseMove (const juce::MouseEvent& e)
{
    updateCursorFor (e.position);
}

//==============================================================================
void PianoRollGridGestures::beginNoteGesture()
{
    // The flag keeps begin and end calls paired: a second start while one is open does nothing.
    // Callers have already checked that the pattern is not null.
    if (! gestureHeld)
    {
        grid.pattern->beginEditGesture();
        gestureHeld = true;
    }
}

void PianoRollGridGestures::endGesture()
{
    // With no pattern there is nothing to close, so only the flag is cleared. Calling this with no
    // gesture open is harmless.
    if (gestureHeld && grid.pattern != nullptr)
        grid.pattern->endEditGesture();
    gestureHeld = false;
}

void PianoRollGridGestures::reset() noexcept
{
    // Must run while grid.pattern still points at the Pattern the gesture was opened on, because
    // endGesture closes it through that pointer. The press position, dragStarted and gestureState
    // stay as they are, since the next press sets them anew.
    endGesture();
    dragMode = DragMode::none;
    dragNote = -1;
    moveList.clear();
    marquee = {};
}

// Returns true when the press was used up by the loop band. It may write the loop bounds, so the
// caller must hold the node mutex, as mouseDown does.
bool PianoRollGridGestures::pressInLoopBand (juce::Point<float> position)
{
    if (! (position.y < 30.0f && position.x >= 32.0f))
        return false;

    const auto loop = grid.readLoop();
    // The start marker is tested first, so it wins where both markers are within reach of the
    // pointer.
    if (std::abs (position.x - grid.xForBeat (loop.start)) < pianoRollEndReach)
    {
        dragMode = DragMode::loopStart;
        return true;
    }
    if (std::abs (position.x - grid.xForBeat (loop.end)) < pianoRollEndReach)
    {
        dragMode = DragMode::loopEnd;
        return true;
    }
    // With a custom loop, a press between or beside the markers is handed back and mouseDown goes
    // on to look for a note.
    if (loop.custom)
        return false;

    // A press on the band without a custom loop creates one and goes on to drag its end.
    auto& record = grid.activeStateOf (*grid.pattern);
    const double t = pianoRollClampBeat (pianoRollSnap (grid.beatAtX (position.x)), 0.0, record.length);
    // In a state of length 4, a press at 2.1 snaps to 2.0 and makes the loop 2 to 3; a press at
    // 3.8 snaps to 3.75 and the end stops at 4. The floor keeps the end above the start.
    record.loopStart = t;
    record.loopEnd = std::max (t + pianoRollLoopFloor, std::min (record.length, t + 1.0));
    dragMode = DragMode::loopEnd;
    grid.repaint();
    return true;
}

void PianoRollGridGestures::mouseDown (const juce::MouseEvent& e)
{
    if (grid.pattern == nullptr)
        return;
    // Called before the lock is taken and before anything changes, for presses that end up editing
    // nothing as well.
    if (grid.onEditStarting)
        grid.onEditStarting();

    dragStarted = false;
    pressPosition = e.position;

    // The press finds its note and grabs (or deletes) it in one step under the node mutex, so a
    // mutation pass on the clock thread cannot slip in between.
    std::optional<PianoRollLock> lock;
    // Held in an optional so that each path below can let go at its own moment, before it calls
    // back into the grid.
    lock.emplace (grid.pattern->nodeMutex);
    // The indices found from here on belong to this state; the drag methods compare against it
    // before they write.
    gestureState = grid.pattern->getActiveState();

    if (pressInLoopBand (e.position))
        return;

    const int n = grid.noteIndexAt (e.position);
    if (n < 0)
    {
        // Released first because addNoteAt takes the lock itself and clearing the selection is the
        // grid's own work.
        lock.reset();
        if (e.position.x < grid.getGridArea().getX())
            return;   // the keyboard column
        if (e.getNumberOfClicks() >= 2)
        {
            // A pressure of -1 tells addNoteAt that there is none to use, and it then falls back
            // to the default velocity.
            const bool pen = e.source.isPen() && e.isPressureValid();
            addNoteAt (e.position, pen ? e.pressure : -1.0f);
            return;
        }
        grid.clearSelection();
        dragMode = DragMode::marquee;
        // Starts with no size, so the painter shows nothing until the pointer has moved both
        // across and down.
        marquee = { e.position.x, e.position.y, 0.0f, 0.0f };
        grid.repaint();
        return;
    }

    if (e.mods.isPopupMenu() || e.mods.isCtrlDown() || e.getNumberOfClicks() >= 2)
    {
        // Copied beforehand because the removal renumbers the selection, and reportDeletion needs
        // the old set to tell whether it changed.
        const auto before = grid.selectedNotes;
        const bool removed = removeNoteAndRenumber (n);
        lock.reset();
        if (removed)
            reportDeletion (before);
        return;
    }

    dragNote = n;
    // A copy, so the end test and the later move arithmetic still have the note as it was at the
    // press once the lock is gone.
    dragOrigin = grid.activeStateOf (*grid.pattern).notes[(size_t) n];
    beginNoteGesture();
    lock.reset();

    const auto before = grid.selectedNotes;
    // Shift toggles the note; a note it deselects is left out of moveList, so a drag then moves
    // just the rest. A plain press on a note already selected keeps the whole selection, so that
    // the group can be dragged.
    if (e.mods.isShiftDown())
    {
        if (grid.selectedNotes.erase (n) == 0)
            grid.selectedNotes.insert (n);
    }
    else if (grid.selectedNotes.count (n) == 0)
    {
        grid.selectedNotes = { n };
    }
    if (grid.selectedNotes != before)
    {
        grid.repaint();
        if (grid.onSelectionChanged)
            grid.onSelectionChanged();
    }

    // The end takes precedence over the body, so a note drawn narrower than the reach can only be
    // resized, not moved.
    const bool nearEnd = std::abs (e.position.x - grid.xForBeat (dragOrigin.start + dragOrigin.duration)) < pianoRollEndReach;
    if (nearEnd)
    {
        dragMode = DragMode::resizeNote;
        return;
    }

    dragMode = DragMode::moveNotes;
    moveList.clear();
    // The lock was released for the selection callback, so the list may have changed since; hence
    // the bounds check on each index. The copies stored here are what every drag event starts
    // from, which keeps rounding and clamping from adding up.
    const PianoRollLock moveLock (grid.pattern->nodeMutex);
    const auto& notes = grid.pattern->states[(size_t) gestureState].notes;
    for (const int index : grid.selectedNotes)
        if (index >= 0 && (size_t) index < notes.size())
            moveList.push_back ({ index, notes[(size_t) index] });
}

void PianoRollGridGestures::mouseDrag (const juce::MouseEvent& e)
{
    // No mode is set after a press that deleted a note or hit the keyboard column, so dragging on
    // from there does nothing.
    if (grid.pattern == nullptr || dragMode == DragMode::none)
        return;

    switch (dragMode)
    {
        case DragMode::loopStart:
        case DragMode::loopEnd:
            dragLoopMarker (grid.beatAtX (e.position.x));
            break;

        case DragMode::marquee:
            // Built from two opposite corners in either order, so dragging up or to the left works
            // too.
            marquee = juce::Rectangle<float> (pressPosition, e.position);
            updateMarqueeSelection();
            grid.repaint();
            break;

        case DragMode::resizeNote:
        case DragMode::moveNotes:
            dragNotes (e);
            break;

        case DragMode::none:
            break;
    }
}

void PianoRollGridGestures::dragLoopMarker (double beat)
{
    {
        const PianoRollLock lock (grid.pattern->nodeMutex);
        // The marker was grabbed in gestureState, and its bounds must not be written into another
        // state.
        if (grid.pattern->getActiveState() != gestureState)
            return;
        auto& record = grid.activeStateOf (*grid.pattern);
        const double length = record.length;
        const double b = pianoRollClampBeat (pianoRollSnap (beat), 0.0, length);
        if (dragMode == DragMode::loopStart)
        {
            // A negative loopEnd stands for a loop that runs to the end of the state.
            const double loopEnd = record.loopEnd < 0.0 ? length : record.loopEnd;
            // With length 4 and the loop ending at 4, a pointer at 3.9 snaps to 4.0 but is held at
            // 3.75, a quarter beat before the end.
            record.loopStart = pianoRollClampBeat (std::min (b, loopEnd - pianoRollShortestLoop), 0.0, length);
        }
        else
        {
            // With the start at 2, a pointer at 1.5 is raised to 2.25. The state's length then
            // limits the result, and the floor is applied last, so it wins over both.
            record.loopEnd = std::max (record.loopStart + pianoRollLoopFloor,
                                       std::min (length, std::max (b, record.loopStart + pianoRollShortestLoop)));
        }
    }
    grid.repaint();
}

void PianoRollGridGestures::dragNotes (const juce::MouseEvent& e)
{
    if (dragNote == -1)
        return;

    {
        const PianoRollLock lock (grid.pattern->nodeMutex);
        if (grid.pattern->getActiveState() != gestureState)
            return;   // a Sequencer switched states: these indices belong to a state no longer shown
        auto& record = grid.activeStateOf (*grid.pattern);
        auto& notes = record.notes;
        if (dragNote < 0 || (size_t) dragNote >= notes.size())
            return;

        if (! dragStarted)
        {
            // Leaving dragStarted false is what makes mouseUp treat the gesture as a click. Once
            // passed, the threshold is not tested again, so a note can be brought back to where it
            // began.
            if (e.position.getDistanceFrom (pressPosition) < pianoRollDragThreshold)
                return;
            dragStarted = true;
        }

        // A state without a positive length is limited as if it had 4 beats.
        const double L = record.length > 0.0 ? record.length : 4.0;
        // Written under the note lock too, for readers that copy the list without the node mutex.
        const juce::SpinLock::ScopedLockType noteListLock (grid.pattern->notesLock);

        if (dragMode == DragMode::resizeNote)
        {
            auto& note = notes[(size_t) dragNote];
            const double s = note.start;
            // It is the length that is snapped, not the end. For a note at 1 in a state of 4, a
            // pointer at 2.6 gives 1.6, snapped to 1.5, and a pointer at 9 is cut to 3.
            const double wanted = std::min (L - s, std::max (pianoRollSnapStep, pianoRollSnap (grid.beatAtX (e.position.x) - s)));
            note.duration = std::max (wanted, pianoRollShortestResize);
        }
        else
        {
            const auto from = grid.positionToGrid (pressPosition);
            const auto to = grid.positionToGrid (e.position);
            // Snaps the grabbed note's new start and gives the others the same offset, which keeps
            // their spacing. A start of 1.1 moved by 0.5 snaps from 1.6 to 1.5, so delta is 0.4
            // and a note at 2.0 goes to 2.4.
            const double delta = pianoRollSnap (to.beat - from.beat + dragOrigin.start) - dragOrigin.start;
            // The list is not sorted while dragging, so that the indices in moveList keep pointing
            // at the same notes until finishMove.
            for (const auto& entry : moveList)
            {
                if (entry.index < 0 || (size_t) entry.index >= notes.size())
                    continue;
                auto& note = notes[(size_t) entry.index];
                const double start = entry.original.start + delta;
                // A note longer than the state stays at 0 rather than taking a negative start.
                note.start = start < 0.0 ? 0.0 : std::max (0.0, std::min (start, L - note.duration));
                // Each note is limited by itself: pitches 120 and 125 moved up by 5 become 125 and
                // 127. Dragging back restores the interval, because the original pitches are used
                // each time.
                note.pitch = std::clamp (entry.original.pitch + to.pitch - from.pitch, 0, 127);
            }
        }
    }
    grid.repaint();
}

// Sorting makes the grabbed indices stale, so the moved notes are copied first, the state is
// sorted, and the selection is rebuilt by finding each copy by pitch, start and duration.
void PianoRollGridGestures::finishMove()
{
    const auto before = grid.selectedNotes;
    grid.selectedNotes.clear();
    {
        const PianoRollLock lock (grid.pattern->nodeMutex);
        std::vector<PatternNote> moved;
        moved.reserve (moveList.size());
        const auto& notes = grid.pattern->states[(size_t) gestureState].notes;
        for (const auto& entry : moveList)
            if (entry.index >= 0 && (size_t) entry.index < notes.size())
                moved.push_back (notes[(size_t) entry.index]);

        // The moved notes may be out of start order; the state they were grabbed from is sorted
        // even when a Sequencer has made another state active meanwhile.
        grid.pattern->sortNotes (gestureState);

        // If another state is active the selection stays empty, since indices into gestureState
        // would mark unrelated notes there.
        if (grid.pattern->getActiveState() == gestureState)
        {
            for (const auto& copy : moved)
            {
                for (size_t i = 0; i < notes.size(); ++i)
                {
                    const auto& n = notes[i];
                    if (n.pitch == copy.pitch && std::abs (n.start - copy.start) <= pianoRollFindTolerance
                        && std::abs (n.duration - copy.duration) <= pianoRollFindTolerance)
                    {
                        grid.selectedNotes.insert ((int) i);
                        break;
                    }
                }
            }
        }
    }
    if (grid.selectedNotes != before && grid.onSelectionChanged)
        grid.onSelectionChanged();
}

void PianoRollGridGestures::mouseUp (const juce::MouseEvent& e)
{
    if (grid.pattern == nullptr)
    {
        dragMode = DragMode::none;
        dragNote = -1;
        endGesture();
        return;
    }

    switch (dragMode)
    {
        case DragMode::loopStart:
        case DragMode::loopEnd:
            // Marker drags and the marquee open no edit gesture, so both return without reaching
            // endGesture below.
            dragMode = DragMode::none;
            if (grid.onNotesChanged)
                grid.onNotesChanged();
            return;

        case DragMode::marquee:
            marquee = {};
            dragMode = DragMode::none;
            grid.repaint();
            return;

        case DragMode::resizeNote:
        case DragMode::moveNotes:
            // A click without a drag narrows a group selection to the clicked note; with Shift the
            // toggle made at the press stands. A resize leaves the starts alone, so only a move
            // needs sorting.
            if (! dragStarted)
            {
                if (dragNote != -1 && ! e.mods.isShiftDown())
                    selectOnly (dragNote);
            }
            else if (dragMode == DragMode::moveNotes)
            {
                finishMove();
            }
            break;

        case DragMode::none:
            break;
    }

    dragMode = DragMode::none;
    dragNote = -1;
    moveList.clear();
    // Comes after finishMove, so the sort still falls inside the edit gesture.
    endGesture();
    grid.repaint();
    updateCursorFor (e.position);
    if (grid.onNotesChanged)
        grid.onNotesChanged();
}

void PianoRollGridGestures::selectOnly (int index)
{
    if (grid.selectedNotes.size() == 1 && grid.selectedNotes.count (index) == 1)
        return;
    grid.selectedNotes = { index };
    grid.repaint();
    if (grid.onSelectionChanged)
        grid.onSelectionChanged();
}

//==============================================================================
void PianoRollGridGestures::addNoteAt (juce::Point<float> point, float velocity)
{
    if (grid.pattern == nullptr)
        return;

    // Cleared before the insertion, which may shift the indices the selection holds.
    grid.clearSelection();

    const auto position = grid.positionToGrid (point);
    const double length = grid.activeStateOf (*grid.pattern).length;
    // Rounds down so that the note starts in the quarter beat under the pointer: 1.9 gives 1.75,
    // where snapping would give 2.0.
    double start = std::floor (position.beat * 4.0) / 4.0;
    // A state shorter than a quarter beat has no room after 0: the note starts at 0.
    start = start < 0.0 ? 0.0 : std::max (0.0, std::min (start, length - pianoRollSnapStep));

    PatternNote note;
    note.start = start;
    note.duration = pianoRollNewNoteLength;
    note.pitch = position.pitch;
    // The lower limit keeps a very light pen press from adding a note with almost no velocity.
    note.velocity = velocity >= 0.0f ? std::clamp (velocity, 0.1f, 1.0f) : pianoRollDefaultVelocity;
    note.channel = 1;

    {
        const PianoRollLock lock (grid.pattern->nodeMutex);
        // Taken again because mouseDown released the lock before calling here, and the active
        // state may have changed since.
        gestureState = grid.pattern->getActiveState();
        grid.pattern->addNote (note);
        dragNote = -1;
        const auto& notes = grid.activeStateOf (*grid.pattern).notes;
        // The new note's index is found by pitch and start. If nothing matches, dragNote stays -1
        // and dragNotes ignores the drag.
        for (size_t i = 0; i < notes.size(); ++i)
            if (notes[i].pitch == note.pitch && std::abs (notes[i].start - note.start) <= pianoRollFindTolerance)
            {
                dragNote = (int) i;
                break;
            }
        dragOrigin = note;
        beginNoteGesture();
    }

    // The press that added the note goes straight on to set its length: with dragStarted already
    // true there is no threshold to pass, and the release is not taken for a click.
    dragMode = DragMode::resizeNote;
    dragStarted = true;
    grid.repaint();
}

bool PianoRollGridGestures::removeNoteAndRenumber (int index)
{
    // mouseDown calls this with the same mutex already held, so the mutex must let one thread lock
    // it more than once.
    const PianoRollLock lock (grid.pattern->nodeMutex);
    const auto count = grid.activeStateOf (*grid.pattern).notes.size();
    if (index < 0 || (size_t) index >= count)
        return false;

    grid.pattern->removeNote ((size_t) index);
    std::set<int> renumbered;
    // Notes after the removed one move down by one: with 1, 3 and 5 selected, removing 3 leaves 1
    // and 4.
    for (const int s : grid.selectedNotes)
        if (s != index)
            renumbered.insert (s > index ? s - 1 : s);
    grid.selectedNotes.swap (renumbered);
    return true;
}

void PianoRollGridGestures::reportDeletion (const std::set<int>& selectionBefore)
{
    grid.repaint();
    // Deleting an unselected note behind the selected ones leaves the set as it was, and then just
    // the note change is reported.
    if (grid.selectedNotes != selectionBefore && grid.onSelectionChanged)
        grid.onSelectionChanged();
    if (grid.onNotesChanged)
        grid.onNotesChanged();
}

void PianoRollGridGestures::deleteNote (int index)
{
    if (grid.pattern == nullptr)
        return;
    const auto before = grid.selectedNotes;
    if (removeNoteAndRenumber (index))
        reportDeletion (before);
}

void PianoRollGridGestures::updateMarqueeSelection()
{
    if (grid.pattern == nullptr)
        return;

    std::set<int> hit;
    {
        const PianoRollLock lock (grid.pattern->nodeMutex);
        const auto& notes = grid.activeStateOf (*grid.pattern).notes;
        for (size_t i = 0; i < notes.size(); ++i)
            if (grid.getNoteBounds (notes[i]).intersects (marquee))
                hit.insert ((int) i);
    }
    // Replaces the selection outright. Drag events arrive in quick succession, so listeners are
    // told only when the set of notes really differs.
    if (hit != grid.selectedNotes)
    {
        grid.selectedNotes.swap (hit);
        if (grid.onSelectionChanged)
            grid.onSelectionChanged();
    }
}

//==============================================================================
bool PianoRollGridGestures::keyPressed (const juce::KeyPress& key)
{
    if (grid.pattern != nullptr && grid.onEditStarting)
        grid.onEditStarting();
    const int code = key.getKeyCode();
    // isCommandDown means Command on macOS and Ctrl elsewhere. The key counts as handled even when
    // there is nothing to select.
    if (key.getModifiers().isCommandDown() && (code == 'a' || code == 'A'))
    {
        if (grid.pattern == nullptr)
            return true;
        std::size_t count = 0;
        {
            const PianoRollLock lock (grid.pattern->nodeMutex);
            count = grid.activeStateOf (*grid.pattern).notes.size();
        }
        if (count == 0)
            return true;
        std::set<int> all;
        for (std::size_t i = 0; i < count; ++i)
            all.insert ((int) i);
        if (all != grid.selectedNotes)
        {
            grid.selectedNotes.swap (all);
            grid.repaint();
            if (grid.onSelectionChanged)
                grid.onSelectionChanged();
        }
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        // While notes are being dragged their indices are held; deleting now would move them.
        const bool noteGesture = dragMode == DragMode::moveNotes || dragMode == DragMode::resizeNote;
        if (grid.pattern == nullptr || grid.selectedNotes.empty() || noteGesture)
            return true;
        {
            const PianoRollLock lock (grid.pattern->nodeMutex);
            const auto count = grid.activeStateOf (*grid.pattern).notes.size();
            // Goes from the highest index to the lowest, so that a removal does not shift the ones
            // still to come: with 1 and 4 selected, 4 goes first and 1 still names the same note.
            for (auto it = grid.selectedNotes.rbegin(); it != grid.selectedNotes.rend(); ++it)
                if (*it >= 0 && (size_t) *it < count)
                    grid.pattern->removeNote ((size_t) *it);
        }
        grid.selectedNotes.clear();
        grid.repaint();
        if (grid.onSelectionChanged)
            grid.onSelectionChanged();
        if (grid.onNotesChanged)
            grid.onNotesChanged();
        return true;
    }
    // Lets keys not handled here travel on to other components.
    return false;
}

} // namespace orvel
