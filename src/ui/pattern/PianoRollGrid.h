#pragma once

#include "composition/sources/PatternNote.h"
#include "composition/sources/PatternLane.h"
#include "ui/framework/PaintTimed.h"
#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace orvel
{

class Pattern;
class PianoRollGridGestures;
class PianoRollGridPainter;
struct PatternState;

/** The note grid of the Pattern editor (the panel knows it as PatternEditorPanel::PianoRollGrid).

    Shows the active state of one Pattern: notes as bars on pitch rows over beats, the loop region
    in the header's loop band and shaded in the grid, and the four playhead lanes as coloured lines
    refreshed 30 times a second. The static content is drawn once into a cache image at the
    display's physical pixel scale; playhead frames repaint narrow columns served from that cache,
    and any wider repaint (an edit, a view change) draws the cache again.

    Editing: a double click adds a note and the same drag sets its length; a press on a note
    selects it and drags it (all selected notes move alike, snapped to the quarter beat) or, near
    its end, resizes it; right button, Ctrl-click or a double click on a note deletes it; a press
    on empty grid draws a marquee; the loop band creates the loop and drags its markers; Delete or
    Backspace removes the selection and Ctrl+A selects every note. Every edit writes straight into
    the Pattern under its node mutex.

    Threads: message thread only. The clock thread plays the same Pattern meanwhile; painting
    draws from Pattern::copyNotes, and a note gesture keeps the clock's mutation pass from
    replacing the note list it grabbed (Pattern::beginEditGesture).

    The grid holds the view (rows, zoom, scroll) and its geometry; PianoRollGridPainter draws it
    and PianoRollGridGestures edits through it. */
class PianoRollGrid : public PaintTimed<juce::Component>,
                      public UiFrameClock::Listener,
                      public juce::ScrollBar::Listener
{
public:
    /** The gesture in progress. */
    enum class DragMode
    {
        none,
        moveNotes,
        resizeNote,
        loopStart,
        loopEnd,
        marquee
    };

    /** A note being moved: its index and the note as it was at the press. */
    struct DragEntry
    {
        int index = -1;
        PatternNote original;
    };

    /** The keyboard column's width and the scroll bars' thickness, in pixels. */
    static constexpr float keysWidth = 32.0f;
    static constexpr float barSize = 14.0f;

    /** Subscribes to the given frame clock (the shared one by default) at 30 frames a second. */
    explicit PianoRollGrid (UiFrameClock::Pump& frameClock = UiFrameClock::Pump::instance());
    ~PianoRollGrid() override;

    //==============================================================================
    /** Called before a press or key press is handled, while the notes are still as they were:
        the owner can tell from what it sees at onNotesChanged whether the gesture changed them. */
    std::function<void()> onEditStarting;
    /** Called after note and loop edits (every release but a marquee's, and each deletion). */
    std::function<void()> onNotesChanged;
    /** Called after the set of selected notes changed. */
    std::function<void()> onSelectionChanged;
    /** Called at the end of every constrainView. */
    std::function<void()> onViewChanged;

    /** Indices into the active state's note list. */
    std::set<int> selectedNotes;
    /** Time zoom, 0.5..8: the grid shows length / timeZoom beats. */
    float timeZoom = 1.0f;
    /** The beat at the grid's left edge, 0..(1 - 1 / timeZoom) x length. */
    float timeScroll = 0.0f;

    //==============================================================================
    /** Shows a Pattern (or none): the selection is emptied without a callback, the lowest pitch
        is centred on the notes and the view constrained. */
    void setPattern (Pattern* newPattern);
    Pattern* getPattern() const noexcept { return pattern; }

    /** Empties the selection (repaint and onSelectionChanged only when it was not empty). */
    void clearSelection();
    /** Centres the rows on the notes' pitch range (48 without notes); no constraint or repaint. */
    void centreOnNotes();
    /** Fits rows, lowest pitch, zoom and scroll to the notes; then constrainView. */
    void fitToNotes();
    /** Clamps the view, marks the cache dirty, updates the scroll bars, repaints, onViewChanged. */
    void constrainView();

    int getVisibleRows() const noexcept { return visibleRows; }
    int getLowestPitch() const noexcept { return lowestPitch; }
    /** Sets the rows and the lowest pitch as given, then constrainView. */
    void setPitchView (int rows, int lowest);

    /** Multiplies the time zoom (result 0.5..8) keeping the beat under anchorX in place. */
    void zoomTimeAbout (float factor, float anchorX);
    /** Sets the visible rows, re-centred on the middle of the view. */
    void zoomPitchTo (int newRows);

    /** "C3" for 60, "C-2" for 0, "G8" for 127: pitch class name and octave pitch / 12 - 2. */
    static juce::String noteName (int pitch);
    /** The ruler text of a whole beat, four beats to a bar, both counted from 1: "2.1" for beat 4. */
    static juce::String beatLabel (juce::int64 beat);
    /** Beats between ruler labels (1, 2, 4 ...) and between grid lines (0.5, 1, 2 ...): the
        finest step that keeps labels 24 px and lines 3 px apart at the given zoom. */
    static double labelStepFor (double pixelsPerBeat) noexcept;
    static double lineStepFor (double pixelsPerBeat) noexcept;

    //==============================================================================
    // Geometry (component coordinates)
    /** The note area: right of the keyboard column, below the header, left of and above the bars. */
    juce::Rectangle<float> getGridArea() const noexcept;
    /** The active state's length in beats; 4 without a Pattern or for a length of 0 or less. */
    double getLayoutLength() const noexcept;
    double getPixelsPerBeat() const noexcept;
    float getRowHeight() const noexcept;
    double xForBeat (double beat) const noexcept;
    double beatAtX (double x) const noexcept;
    /** Top edge of the row of a pitch (higher pitches higher up). */
    float rowTop (int pitch) const noexcept;

    /** Pitch and beat under a point; points above or below the grid give its top or bottom row. */
    struct GridPosition
    {
        int pitch = 0;
        double beat = 0.0;
    };
    GridPosition positionToGrid (juce::Point<float> point) const noexcept;

    /** The topmost visible note whose cell holds the point (edges included), or -1. */
    int noteIndexAt (juce::Point<float> point) const;
    /** The cell of a note: x of its start, its row, width max(4, duration x pixels per beat). */
    juce::Rectangle<float> getNoteBounds (const PatternNote& note) const noexcept;

    //==============================================================================
    // Editing operations (also reached by the mouse and keys)
    /** Adds a one-beat note at the point (start floored to the quarter beat) and starts resizing it.
        A velocity below 0 means none was measured (0.8); others are held to 0.1..1. */
    void addNoteAt (juce::Point<float> point, float velocity);
    /** Deletes a note of the active state and renumbers the selection; an invalid index is ignored. */
    void deleteNote (int index);
    /** The notes whose cells meet the marquee become the selection. */
    void updateMarqueeSelection();
    /** Resize cursor near a loop marker or a note's end, hand on a note, crosshair elsewhere. */
    void updateCursorFor (juce::Point<float> point);

    DragMode getDragMode() const noexcept;
    juce::Rectangle<float> getMarquee() const noexcept;

    //==============================================================================
    /** How many times the static content was drawn into the cache (diagnostics and tests). */
    int getCacheRenderCount() const noexcept;
    /** The playhead records last drawn, lane by lane. */
    const std::array<LanePlayhead, 4>& getShownPlayheads() const noexcept;

    juce::ScrollBar& getTimeScrollBar() noexcept { return timeScrollBar; }
    juce::ScrollBar& getPitchScrollBar() noexcept { return pitchScrollBar; }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void uiFrame() override;
    bool wantsFrame() override { return true; }

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

protected:
    void timedPaint (juce::Graphics&) override;

private:
    friend class PianoRollGridGestures;
    friend class PianoRollGridPainter;

    /** The geometry of the current size and view. */
    struct Layout
    {
        float width = 0, height = 0;
        float keys = 0, header = 0;             // keyboard column width, header band height
        float gridWidth = 0, gridHeight = 0;
        double length = 4.0;                    // layout length in beats
        double visibleBeats = 4.0;
        double pixelsPerBeat = 0.0;
        float rowHeight = 0;

        double xOf (double beat, double scroll) const noexcept { return keys + (beat - scroll) * pixelsPerBeat; }
        float rowTopOf (int pitch, int lowest) const noexcept { return header + gridHeight - (float) (pitch - lowest + 1) * rowHeight; }
    };
    Layout computeLayout() const noexcept;
    static PatternState& activeStateOf (Pattern&) noexcept;

    /** The active state's loop, read under the node mutex. */
    struct LoopRegion
    {
        double start = 0.0, end = 4.0, length = 4.0;
        bool custom = false;
    };
    LoopRegion readLoop() const;

    void updateScrollBars();

    //==============================================================================
    UiFrameClock::Pump& clock;
    Pattern* pattern = nullptr;
    int visibleRows = 12;
    int lowestPitch = 48;

    juce::ScrollBar timeScrollBar { false };
    juce::ScrollBar pitchScrollBar { true };
    juce::TextButton timeZoomOutButton { "-" }, timeZoomInButton { "+" };
    juce::TextButton pitchZoomOutButton { "-" }, pitchZoomInButton { "+" };

    std::unique_ptr<PianoRollGridPainter> painter;
    std::unique_ptr<PianoRollGridGestures> gestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollGrid)
};

} // namespace orvel
