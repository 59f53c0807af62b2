// Mouse and key editing of the piano-roll grid: notes, selection, marquee and loop region.

#include "ui/pattern/PianoRollGrid.h"

#include "composition/sources/Pattern.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvel
{

namespace
{
constexpr double pianoRollSnapStep = 0.25;        // note starts and ends, moves, loop boundaries
// When a marker drag nears the other marker, the loop stops shrinking here, unless the state's
// length leaves less room.
constexpr double pianoRollShortestLoop = 0.25;    // what a marker drag leaves
// Applied last when an end is computed, so the end stays after the start even where the start sits
// at the state's length.
constexpr double pianoRollLoopFloor = 1.0 / 16.0; // absolute floor of a loop's length
constexpr double pianoRollNewNoteLength = 1.0;
constexpr float pianoRollDefaultVelocity = 0.8f;
constexpr float pianoRollEndReach = 6.0f;         // loop markers and note ends
constexpr float pianoRollDragThreshold = 3.0f;
// Beats of slack when a note is looked up again by value, because adding or sorting may put it at
// another index.
constexpr double pianoRollFindTolerance = 0.001;

/** A resize never leaves a note shorter than this, even one that starts in the state's last
    sliver or beyond its end (where "up to the end" would mean a length of 0 or less). */
constexpr double pianoRollShortestResize = 1.0 / 16.0;

using PianoRollLock = CompositionNode::GraphLock;

/** Round to the quarter beat, halves away from zero. */
double pianoRollSnap (double beat) noexcept
{
    // For example 1.1 gives 4.4, rounds to 4 and returns 1.0, while 1.125 gives 4.5, rounds to 5
    // and returns 1.25.
    return std::round (beat / pianoRollSnapStep) * pianoRollSnapStep;
}

/** Clamp where the lower bound wins when the range is empty (a state of length 0 or less). */
double pianoRollClampBeat (double value, double lo, double hi) noexcept
{
    // With lo 0 and hi -1 this returns 0, a case in which std::clamp would be undefined.
    return std::max (lo, std::min (value, hi));
}

// Unlike Rectangle::contains, the right and bottom edges count as inside, so a point on the edge
// between two touching cells belongs to both and the search order decides.
bool pianoRollCellHolds (const juce::Rectangle<float>& cell, juce::Point<float> p) noexcept
{
    return p.x >= cell.getX() && p.x <= cell.getRight() && p.y >= cell.getY() && p.y <= cell.getBottom();
}
} // namespace

//==============================================================================
int PianoRollGrid::noteIndexAt (juce::Point<float> point) const
{
    if (pattern == nullptr)
        return -1;
    // mouseDown and updateCursorFor call this with the node mutex already held by the same thread,
    // so the code relies on that mutex being re-entrant.
    const PianoRollLock lock (pattern->nodeMutex);
    const auto& notes = activeStateOf (*pattern).notes;
    // Runs from the back so that, where cells overlap, the note later in the list wins.
    for (int i = (int) notes.size() - 1; i >= 0; --i)
    {
        const auto& note = notes[(size_t) i];
        // Notes scrolled out of view still have computable cells above or below the grid; skipping
        // them keeps a point outside the rows from hitting one.
        if (note.pitch < lowestPitch || note.pitch >= lowestPitch + visibleRows)
            continue;
        if (pianoRollCellHolds (getNoteBounds (note), point))
            return i;
    }
    return -1;
}

// Uses the same regions and reach as mouseDown, so the cursor shows which gesture a plain press
// would start. Change the tests in both places together.
void PianoRollGrid::updateCursorFor (juce::Point<float> point)
{
    auto shape = juce::MouseCursor::CrosshairCursor;
    if (pattern != nullptr)
    {
        const auto loop = readLoop();
        const double xs = xForBeat (loop.start), xe = xForBeat (loop.end);
        const bool nearMarker = std::abs (point.x - xs) < pianoRollEndReach || std::abs (point.x - xe) < pianoRollEndReach;
        if (point.x >= 32.0f && point.y < 30.0f && nearMarker)
        {
            shape = juce::MouseCursor::LeftRightResizeCursor;
        }
        else
        {
            // Held across the lookup and the read below, so that the index still names the same
            // note when its end is computed.
            const PianoRollLock lock (pattern->nodeMutex);
            const int n = noteIndexAt (point);
            if (n >= 0)
            {
                const auto& note = activeStateOf (*pattern).notes[(size_t) n];
                const bool nearEnd = std::abs (point.x - xForBeat (note.start + note.duration)) < pianoRollEndReach;
                shape = nearEnd ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::DraggingHandCursor;
            }
        }
    }
    setMouseCursor (shape);
}

void PianoRollGrid::mouseMove (const juce::MouseEvent& e)
{
    updateCursorFor (e.position);
}

//==============================================================================
void PianoRollGrid::beginNoteGesture()
{
    // The flag keeps begin and end calls on the Pattern paired: a second begin during a held
    // gesture does nothing, and endGesture releases only what was taken here.
    if (! gestureHeld)
    {
        pattern->beginEditGesture();
        gestureHeld = true;
    }
}

void PianoRollGrid::endGesture()
{
    // Once the Pattern is gone there is nothing to release, so just the flag is dropped.
    if (gestureHeld && pattern != nullptr)
        pattern->endEditGesture();
    gestureHeld = false;
}

// Returns true when the press became a loop gesture; on false mouseDown goes on to look for a
// note. The caller must have checked the Pattern and hold the node mutex, since the loop is
// written here without taking it. The start marker is tested first and wins when both are within
// reach.
bool PianoRollGrid::pressInLoopBand (juce::Point<float> position)
{
    if (! (position.y < 30.0f && position.x >= 32.0f))
        return false;

    const auto loop = readLoop();
    if (std::abs (position.x - xForBeat (loop.start)) < pianoRollEndReach)
    {
        dragMode = DragMode::loopStart;
        return true;
    }
    if (std::abs (position.x - xForBeat (loop.end)) < pianoRollEndReach)
    {
        dragMode = DragMode::loopEnd;
        return true;
    }
    // An existing custom loop is not replaced by a press between or beside its markers.
    if (loop.custom)
        return false;

    // A press on the band without a custom loop creates one and goes on to drag its end.
    auto& record = activeStateOf (*pattern);
    // In a state of 4 beats a press at 2.1 snaps to 2.0 and makes the loop 2 to 3; a press at 3.6
    // snaps to 3.5 and its end is cut to 4.
    const double t = pianoRollClampBeat (pianoRollSnap (beatAtX (position.x)), 0.0, record.length);
    record.loopStart = t;
    record.loopEnd = std::max (t + pianoRollLoopFloor, std::min (record.length, t + 1.0));
    dragMode = DragMode::loopEnd;
    repaint();
    return true;
}

// Decides the gesture for the whole press: loop band first, then empty grid, then deletion, then
// resize or move. mouseDrag and mouseUp just follow the dragMode set here. The node mutex is
// released before selection and deletion callbacks run, so owners are not called with it held.
void PianoRollGrid::mouseDown (const juce::MouseEvent& e)
{
    if (pattern == nullptr)
        return;
    if (onEditStarting)
        onEditStarting();

    dragStarted = false;
    pressPosition = e.position;

    // The press finds its note and grabs (or deletes) it in one step under the node mutex, so a
    // mutation pass on the clock thread cannot slip in between.
    std::optional<PianoRollLock> lock;
    lock.emplace (pattern->nodeMutex);
    // Remembers the state the press belongs to; later steps compare it with the active one,
    // because note indices mean nothing in another state.
    gestureState = pattern->getActiveState();

    if (pressInLoopBand (e.position))
        return;

    const int n = noteIndexAt (e.position);
    if (n < 0)
    {
        lock.reset();
        if (e.position.x < getGridArea().getX())
            return;   // the keyboard column
        if (e.getNumberOfClicks() >= 2)
        {
            // Pen pressure becomes the velocity; -1 tells addNoteAt that none was measured.
            const bool pen = e.source.isPen() && e.isPressureValid();
            addNoteAt (e.position, pen ? e.pressure : -1.0f);
            return;
        }
        // A plain click on empty grid therefore deselects, even if no marquee is drawn afterwards.
        clearSelection();
        dragMode = DragMode::marquee;
        marquee = { e.position.x, e.position.y, 0.0f, 0.0f };
        repaint();
        return;
    }

    if (e.mods.isPopupMenu() || e.mods.isCtrlDown() || e.getNumberOfClicks() >= 2)
    {
        // Copied first because the removal renumbers the selection, and reportDeletion compares
        // the two sets.
        const auto before = selectedNotes;
        const bool removed = removeNoteAndRenumber (n);
        lock.reset();
        if (removed)
            reportDeletion (before);
        return;
    }

    dragNote = n;
    dragOrigin = activeStateOf (*pattern).notes[(size_t) n];
    // Must come before the mutex is released: from here on the held gesture, not the lock, keeps
    // the grabbed index valid.
    beginNoteGesture();
    lock.reset();

    const auto before = selectedNotes;
    if (e.mods.isShiftDown())
    {
        // Shift toggles the pressed note. If that deselects it, a following drag moves the
        // remaining selection without it, still snapping by its start.
        if (selectedNotes.erase (n) == 0)
            selectedNotes.insert (n);
    }
    else if (selectedNotes.count (n) == 0)
    {
        // A press on a note already in a larger selection leaves the group intact so that it can
        // be dragged; mouseUp narrows it if no drag followed.
        selectedNotes = { n };
    }
    if (selectedNotes != before)
    {
        repaint();
        if (onSelectionChanged)
            onSelectionChanged();
    }

    // The reach is in pixels, so a short bar can lie wholly inside it: at 20 pixels per beat a
    // quarter-beat note is 5 pixels wide and any press on it resizes.
    const bool nearEnd = std::abs (e.position.x - xForBeat (dragOrigin.start + dragOrigin.duration)) < pianoRollEndReach;
    if (nearEnd)
    {
        dragMode = DragMode::resizeNote;
        return;
    }

    dragMode = DragMode::moveNotes;
    moveList.clear();
    const PianoRollLock moveLock (pattern->nodeMutex);
    // Reads the grabbed state by index rather than the active one, which may have changed since
    // the mutex was released above.
    const auto& notes = pattern->states[(size_t) gestureState].notes;
    for (const int index : selectedNotes)
        if (index >= 0 && (size_t) index < notes.size())
            moveList.push_back ({ index, notes[(size_t) index] });
}

void PianoRollGrid::mouseDrag (const juce::MouseEvent& e)
{
    if (pattern == nullptr || dragMode == DragMode::none)
        return;

    switch (dragMode)
    {
        case DragMode::loopStart:
        case DragMode::loopEnd:
            dragLoopMarker (beatAtX (e.position.x));
            break;

        case DragMode::marquee:
            // Built from two opposite corners, so the drag may run in any direction from the
            // press.
            marquee = juce::Rectangle<float> (pressPosition, e.position);
            updateMarqueeSelection();
            repaint();
            break;

        case DragMode::resizeNote:
        case DragMode::moveNotes:
            dragNotes (e);
            break;

        case DragMode::none:
            break;
    }
}

// Moves the marker named by dragMode to the snapped beat while the other stays put. Nothing is
// written once another state has become active.
void PianoRollGrid::dragLoopMarker (double beat)
{
    {
        const PianoRollLock lock (pattern->nodeMutex);
        if (pattern->getActiveState() != gestureState)
            return;
        auto& record = activeStateOf (*pattern);
        const double length = record.length;
        const double b = pianoRollClampBeat (pianoRollSnap (beat), 0.0, length);
        if (dragMode == DragMode::loopStart)
        {
            // A negative stored end means the loop runs to the state's length.
            const double loopEnd = record.loopEnd < 0.0 ? length : record.loopEnd;
            // With the end at 4, a pointer at 3.9 snaps to 4.0 and is held to 3.75. If the end
            // lies below 0.25 the clamp puts the start at 0.
            record.loopStart = pianoRollClampBeat (std::min (b, loopEnd - pianoRollShortestLoop), 0.0, length);
        }
        else
        {
            // With the start at 2, a pointer at 1 gives 2.25. The inner maximum keeps the quarter
            // beat, the minimum then limits to the length, and the outer maximum has the last
            // word.
            record.loopEnd = std::max (record.loopStart + pianoRollLoopFloor,
                                       std::min (length, std::max (b, record.loopStart + pianoRollShortestLoop)));
        }
    }
    repaint();
}

// Applies the pointer position to the grabbed notes at each drag event. Moves are computed from
// the copies in moveList, not from the previous step, so rounding does not build up and dragging
// back restores the notes.
void PianoRollGrid::dragNotes (const juce::MouseEvent& e)
{
    if (dragNote == -1)
        return;

    {
        const PianoRollLock lock (pattern->nodeMutex);
        if (pattern->getActiveState() != gestureState)
            return;   // a Sequencer switched states: these indices belong to a state no longer shown
        auto& record = activeStateOf (*pattern);
        auto& notes = record.notes;
        if (dragNote < 0 || (size_t) dragNote >= notes.size())
            return;

        if (! dragStarted)
        {
            // Small jitter during a click must not change a note. Once the threshold is passed
            // dragStarted stays set, so returning near the press still edits.
            if (e.position.getDistanceFrom (pressPosition) < pianoRollDragThreshold)
                return;
            dragStarted = true;
        }

        const double L = record.length > 0.0 ? record.length : 4.0;
        // Written under the note lock too, for readers that copy the list without the node mutex.
        const juce::SpinLock::ScopedLockType noteListLock (pattern->notesLock);

        if (dragMode == DragMode::resizeNote)
        {
            auto& note = notes[(size_t) dragNote];
            const double s = note.start;
            // The length is snapped, not the end: a note starting at 1.1 with the pointer at 2.0
            // has 0.9 rounded to 1.0 and ends at 2.1. The room left in the state then limits it.
            const double wanted = std::min (L - s, std::max (pianoRollSnapStep, pianoRollSnap (beatAtX (e.position.x) - s)));
            note.duration = std::max (wanted, pianoRollShortestResize);
        }
        else
        {
            const auto from = positionToGrid (pressPosition);
            const auto to = positionToGrid (e.position);
            // The grabbed note lands on the quarter beat and the others take the same shift.
            // Starting at 1.1 and dragged 0.5 beats, it goes to 1.5, so delta is 0.4 and a note at
            // 2.0 goes to 2.4.
            const double delta = pianoRollSnap (to.beat - from.beat + dragOrigin.start) - dragOrigin.start;
            for (const auto& entry : moveList)
            {
                if (entry.index < 0 || (size_t) entry.index >= notes.size())
                    continue;
                auto& note = notes[(size_t) entry.index];
                const double start = entry.original.start + delta;
                // A note longer than the state stays at 0 rather than taking a negative start.
                note.start = start < 0.0 ? 0.0 : std::max (0.0, std::min (start, L - note.duration));
                // Start and pitch are limited note by note, so a group pushed against an edge is
                // squeezed there instead of stopping as a whole.
                note.pitch = std::clamp (entry.original.pitch + to.pitch - from.pitch, 0, 127);
            }
        }
    }
    repaint();
}

// Sorting changes indices, so the moved notes are copied first, then searched for by pitch, start
// and duration to rebuild the selection. The callback waits until the mutex is released.
void PianoRollGrid::finishMove()
{
    const auto before = selectedNotes;
    selectedNotes.clear();
    {
        const PianoRollLock lock (pattern->nodeMutex);
        std::vector<PatternNote> moved;
        moved.reserve (moveList.size());
        const auto& notes = pattern->states[(size_t) gestureState].notes;
        for (const auto& entry : moveList)
            if (entry.index >= 0 && (size_t) entry.index < notes.size())
                moved.push_back (notes[(size_t) entry.index]);

        // The moved notes may be out of start order; the state they were grabbed from is sorted
        // even when a Sequencer has made another state active meanwhile.
        pattern->sortNotes (gestureState);

        // The selection holds indices into the active state; after a switch it is left empty.
        if (pattern->getActiveState() == gestureState)
        {
            for (const auto& copy : moved)
            {
                for (size_t i = 0; i < notes.size(); ++i)
                {
                    const auto& n = notes[i];
                    if (n.pitch == copy.pitch && std::abs (n.start - copy.start) <= pianoRollFindTolerance
                        && std::abs (n.duration - copy.duration) <= pianoRollFindTolerance)
                    {
                        selectedNotes.insert ((int) i);
                        break;
                    }
                }
            }
        }
    }
    if (selectedNotes != before && onSelectionChanged)
        onSelectionChanged();
}

void PianoRollGrid::mouseUp (const juce::MouseEvent& e)
{
    // The Pattern can be taken away during a drag; the gesture fields must still be reset or the
    // next drag would resume it.
    if (pattern == nullptr)
    {
        dragMode = DragMode::none;
        dragNote = -1;
        endGesture();
        return;
    }

    switch (dragMode)
    {
        // Loop drags never begin an edit gesture on the Pattern, so there is none to end before
        // returning.
        case DragMode::loopStart:
        case DragMode::loopEnd:
            dragMode = DragMode::none;
            if (onNotesChanged)
                onNotesChanged();
            return;

        case DragMode::marquee:
            marquee = {};
            dragMode = DragMode::none;
            repaint();
            return;

        case DragMode::resizeNote:
        case DragMode::moveNotes:
            // A click without movement narrows a group to the pressed note. This waits for the
            // release because at the press a group drag was still possible.
            if (! dragStarted)
            {
                if (dragNote != -1 && ! e.mods.isShiftDown())
                    selectOnly (dragNote);
            }
            else if (dragMode == DragMode::moveNotes)
            {
                // Just moves need this: a resize changes no start, so the order and the indices
                // stand.
                finishMove();
            }
            break;

        case DragMode::none:
            break;
    }

    dragMode = DragMode::none;
    dragNote = -1;
    moveList.clear();
    // Ends the hold before onNotesChanged, so the owner sees the Pattern with the gesture
    // finished.
    endGesture();
    repaint();
    updateCursorFor (e.position);
    if (onNotesChanged)
        onNotesChanged();
}

void PianoRollGrid::selectOnly (int index)
{
    if (selectedNotes.size() == 1 && selectedNotes.count (index) == 1)
        return;
    selectedNotes = { index };
    repaint();
    if (onSelectionChanged)
        onSelectionChanged();
}

//==============================================================================
void PianoRollGrid::addNoteAt (juce::Point<float> point, float velocity)
{
    if (pattern == nullptr)
        return;

    // Done before the insertion, which may shift the indices the selection holds.
    clearSelection();

    const auto position = positionToGrid (point);
    const double length = activeStateOf (*pattern).length;
    // Rounds down, so the note starts in the quarter under the pointer: 1.9 gives 1.75, where
    // snapping would give 2.0.
    double start = std::floor (position.beat * 4.0) / 4.0;
    // A state shorter than a quarter beat has no room after 0: the note starts at 0.
    start = start < 0.0 ? 0.0 : std::max (0.0, std::min (start, length - pianoRollSnapStep));

    PatternNote note;
    note.start = start;
    note.duration = pianoRollNewNoteLength;
    note.pitch = position.pitch;
    note.velocity = velocity >= 0.0f ? std::clamp (velocity, 0.1f, 1.0f) : pianoRollDefaultVelocity;
    note.channel = 1;

    {
        const PianoRollLock lock (pattern->nodeMutex);
        gestureState = pattern->getActiveState();
        pattern->addNote (note);
        // Stays -1 if the new note is not found, and dragNotes then does nothing.
        dragNote = -1;
        const auto& notes = activeStateOf (*pattern).notes;
        for (size_t i = 0; i < notes.size(); ++i)
            if (notes[i].pitch == note.pitch && std::abs (notes[i].start - note.start) <= pianoRollFindTolerance)
            {
                dragNote = (int) i;
                break;
            }
        dragOrigin = note;
        beginNoteGesture();
    }

    dragMode = DragMode::resizeNote;
    // Skips the drag threshold, and keeps mouseUp from treating the release as a click that
    // selects the note.
    dragStarted = true;
    repaint();
}

// Fires no callback, because mouseDown calls it with the node mutex held; callers report
// afterwards through reportDeletion. Returns false and changes nothing for an invalid index.
bool PianoRollGrid::removeNoteAndRenumber (int index)
{
    const PianoRollLock lock (pattern->nodeMutex);
    const auto count = activeStateOf (*pattern).notes.size();
    if (index < 0 || (size_t) index >= count)
        return false;

    pattern->removeNote ((size_t) index);
    std::set<int> renumbered;
    // Indices above the removed one drop by one: with 2, 5 and 7 selected, deleting 5 leaves 2 and
    // 6.
    for (const int s : selectedNotes)
        if (s != index)
            renumbered.insert (s > index ? s - 1 : s);
    selectedNotes.swap (renumbered);
    return true;
}

void PianoRollGrid::reportDeletion (const std::set<int>& selectionBefore)
{
    repaint();
    if (selectedNotes != selectionBefore && onSelectionChanged)
        onSelectionChanged();
    if (onNotesChanged)
        onNotesChanged();
}

void PianoRollGrid::deleteNote (int index)
{
    if (pattern == nullptr)
        return;
    const auto before = selectedNotes;
    if (removeNoteAndRenumber (index))
        reportDeletion (before);
}

// Replaces the selection at each drag step, so notes the marquee no longer meets drop out again.
void PianoRollGrid::updateMarqueeSelection()
{
    if (pattern == nullptr)
        return;

    std::set<int> hit;
    {
        const PianoRollLock lock (pattern->nodeMutex);
        const auto& notes = activeStateOf (*pattern).notes;
        for (size_t i = 0; i < notes.size(); ++i)
            if (getNoteBounds (notes[i]).intersects (marquee))
                hit.insert ((int) i);
    }
    // Compared first so that onSelectionChanged does not fire on every mouse move.
    if (hit != selectedNotes)
    {
        selectedNotes.swap (hit);
        if (onSelectionChanged)
            onSelectionChanged();
    }
}

//==============================================================================
bool PianoRollGrid::keyPressed (const juce::KeyPress& key)
{
    // Fires for any key, before it is known whether the key edits something.
    if (pattern != nullptr && onEditStarting)
        onEditStarting();
    const int code = key.getKeyCode();
    if (key.getModifiers().isCommandDown() && (code == 'a' || code == 'A'))
    {
        if (pattern == nullptr)
            return true;
        std::size_t count = 0;
        {
            const PianoRollLock lock (pattern->nodeMutex);
            count = activeStateOf (*pattern).notes.size();
        }
        if (count == 0)
            return true;
        std::set<int> all;
        for (std::size_t i = 0; i < count; ++i)
            all.insert ((int) i);
        if (all != selectedNotes)
        {
            selectedNotes.swap (all);
            repaint();
            if (onSelectionChanged)
                onSelectionChanged();
        }
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        // While notes are being dragged their indices are held; deleting now would move them.
        const bool noteGesture = dragMode == DragMode::moveNotes || dragMode == DragMode::resizeNote;
        // The key counts as handled even with nothing to delete, so it is not passed on.
        if (pattern == nullptr || selectedNotes.empty() || noteGesture)
            return true;
        {
            const PianoRollLock lock (pattern->nodeMutex);
            const auto count = activeStateOf (*pattern).notes.size();
            // Goes from the highest index down, since each removal shifts just the notes behind
            // it. With 1 and 3 selected, removing 1 first would leave the other note at 2.
            for (auto it = selectedNotes.rbegin(); it != selectedNotes.rend(); ++it)
                if (*it >= 0 && (size_t) *it < count)
                    pattern->removeNote ((size_t) *it);
        }
        selectedNotes.clear();
        repaint();
        if (onSelectionChanged)
            onSelectionChanged();
        if (onNotesChanged)
            onNotesChanged();
        return true;
    }
    return false;
}

} // namespace orvel
