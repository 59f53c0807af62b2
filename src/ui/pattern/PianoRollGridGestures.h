#pragma once

#include "ui/pattern/PianoRollGrid.h"

namespace orvel
{

/** The mouse and key editing of a PianoRollGrid: note adds, moves, resizes and deletions, the
    selection and its marquee, and the loop markers. Holds the state of the gesture in progress
    and the edit gesture it keeps open on the Pattern; reads the grid's geometry and writes the
    grid's selection and the Pattern under its node mutex. Message thread only. */
class PianoRollGridGestures
{
public:
    using DragMode = PianoRollGrid::DragMode;
    using DragEntry = PianoRollGrid::DragEntry;

    explicit PianoRollGridGestures (PianoRollGrid& owner) noexcept : grid (owner) {}

    void mouseMove (const juce::MouseEvent&);
    void mouseDown (const juce::MouseEvent&);
    void mouseDrag (const juce::MouseEvent&);
    void mouseUp (const juce::MouseEvent&);
    bool keyPressed (const juce::KeyPress&);

    void addNoteAt (juce::Point<float> point, float velocity);
    void deleteNote (int index);
    void updateMarqueeSelection();
    void updateCursorFor (juce::Point<float> point);

    /** Lets go of the Pattern's edit gesture, if this grid holds one. */
    void endGesture();
    /** Forgets the gesture in progress (a Pattern being replaced). */
    void reset() noexcept;

    DragMode getDragMode() const noexcept { return dragMode; }
    int getDragNote() const noexcept { return dragNote; }
    juce::Rectangle<float> getMarquee() const noexcept { return marquee; }

private:
    void beginNoteGesture();
    void dragNotes (const juce::MouseEvent&);
    void finishMove();
    void dragLoopMarker (double beat);
    bool pressInLoopBand (juce::Point<float> position);
    void selectOnly (int index);
    /** Removes a note of the active state and renumbers the selection (node mutex taken). */
    bool removeNoteAndRenumber (int index);
    void reportDeletion (const std::set<int>& selectionBefore);

    PianoRollGrid& grid;
    DragMode dragMode = DragMode::none;
    int dragNote = -1;
    PatternNote dragOrigin;
    juce::Point<float> pressPosition;
    bool dragStarted = false;
    std::vector<DragEntry> moveList;
    juce::Rectangle<float> marquee;
    int gestureState = -1;          // the active state a note gesture grabbed its indices from
    bool gestureHeld = false;       // this grid holds an edit gesture open on the Pattern

    JUCE_DECLARE_NON_COPYABLE (PianoRollGridGestures)
};

} // namespace orvel
