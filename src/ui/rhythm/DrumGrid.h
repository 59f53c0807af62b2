#pragma once

#include "composition/sources/RhythmState.h"
#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

namespace orvel
{

class Rhythm;

/** The step editor of the Rhythm editor (the panel knows it as RhythmEditorPanel::DrumGrid).

    Shows the eight lanes of one Rhythm's active state as rows of steps (lane 0 at the bottom),
    with a loop ruler above, a lane-label column on the left and a scroll strip below. A double
    click on an empty cell adds a hit, a double click or right click on a hit removes it, a click
    selects a hit (Shift toggles it), a press on an empty cell draws a lasso, a click on a lane's
    name selects the lane and its first 16 pixels open the lane's note menu. The ruler creates the
    loop and drags its markers; Ctrl+wheel and the "-"/"+" buttons zoom, the wheel scrolls.

    Hits are added and removed through the Rhythm's own locking operations; the loop is written
    under the node mutex. Painting and hit tests walk only the steps in view, so a state of any
    length costs the same. The playhead is polled 30 times a second.

    Message thread only; the clock thread ticks the same Rhythm meanwhile. */
class DrumGrid : public juce::Component,
                 public UiFrameClock::Listener,
                 public juce::ScrollBar::Listener
{
public:
    enum DragMode
    {
        dragNone = 0,
        dragLoopStart = 1,
        dragLoopEnd = 2,
        dragLasso = 3
    };

    /** A hit as the selection knows it: (lane, index in the lane's list). */
    using HitRef = std::pair<int, int>;

    static constexpr float labelColumnWidth = 60.0f;
    static constexpr float rulerHeight = 14.0f;
    static constexpr float stripHeight = 14.0f;
    static constexpr float markerReach = 6.0f;
    static constexpr int framesPerSecond = 30;

    /** Subscribes to the given frame clock (the shared one by default). */
    explicit DrumGrid (UiFrameClock::Pump& frameClock = UiFrameClock::Pump::instance());
    ~DrumGrid() override;

    //==============================================================================
    std::function<void()> onHitsChanged, onLoopChanged, onSelectionChanged, onViewChanged;

    /** The grid resolution in beats (0.25, 0.125 or 0.0625); view state, not saved. */
    double stepBeats = 0.25;
    /** The lane highlighted by a click on its label; -1 for none. */
    int selectedLane = -1;
    std::set<HitRef> selectedHits;
    /** 1..8: the grid shows length / zoom beats from viewStart. */
    float zoom = 1.0f;
    float viewStart = 0.0f;

    //==============================================================================
    /** Binds a Rhythm (or none): the hit selection is emptied and the view updated. */
    void setRhythm (Rhythm* newRhythm);
    Rhythm* getRhythm() const noexcept { return rhythm; }

    /** Clamps zoom and viewStart, updates the scroll bar, repaints, then onViewChanged. */
    void updateView();
    /** Multiplies the zoom (result 1..8) keeping the beat under anchorX in place. */
    void zoomAbout (float factor, float anchorX);

    double beatToX (double beat) const noexcept;
    double xToBeat (double x) const noexcept;

    /** The geometry of the current size and view. */
    struct Layout
    {
        float width = 0, height = 0;
        float gridLeft = 0, gridWidth = 0;
        float rulerH = 0, laneTop = 0, laneAreaH = 0, laneH = 0;
        double length = 4.0;    // the layout length: the state's, or 4 when that is not above 0
        double visible = 4.0;   // beats in view
        double viewStart = 0.0;
        float rowTop (int lane) const noexcept { return laneTop + (float) (7 - lane) * laneH; }
        double beatToX (double beat) const noexcept { return gridLeft + (beat - viewStart) / visible * gridWidth; }
        double xToBeat (double x) const noexcept { return gridWidth > 0.0f ? (x - gridLeft) / gridWidth * visible + viewStart : 0.0; }
    };
    Layout getLayout() const noexcept;
    /** max(1, int(length / stepBeats)) of the layout length. */
    std::int64_t getStepCount() const noexcept;
    /** The step a hit is shown in: int(start / stepBeats + 0.001). */
    std::int64_t stepOfHit (double start) const noexcept;
    /** The cell of a step in a lane, in component coordinates. */
    juce::Rectangle<float> getCellBounds (int lane, std::int64_t step) const noexcept;

    /** Removes the hit of the cell under a point and renumbers the selection; false when none. */
    bool removeHitAt (juce::Point<float> point);
    /** Rebuilds the selection from the lasso rectangle (onSelectionChanged when it changed). */
    void updateLassoSelection();
    /** The velocity of a hit added by this event: a valid pen pressure (0.1..1), else 0.8. */
    static float velocityForEvent (const juce::MouseEvent& e);

    /** The lane note menu: eleven octave submenus, an item per note (id note + 1). */
    juce::PopupMenu buildNotePickerMenu (int lane) const;
    void showNotePickerForLane (int lane);
    /** Applies a note menu result for a lane of the node with this id; ignored when the grid
        shows another node (or none) by then. */
    void chooseLaneNote (int lane, int result, const juce::Uuid& nodeId);

    /** "C1" for 36, "C-2" for 0, "G8" for 127. */
    static juce::String getNoteName (int note);
    /** The General MIDI percussion name of notes 35..81; empty for others. */
    static juce::String getPercussionName (int note);

    int getDragMode() const noexcept { return dragMode; }
    juce::Rectangle<float> getLasso() const noexcept { return lasso; }
    juce::ScrollBar& getScrollBar() noexcept { return scrollBar; }
    juce::TextButton& getZoomOutButton() noexcept { return zoomOutButton; }
    juce::TextButton& getZoomInButton() noexcept { return zoomInButton; }
    /** The playhead progress last seen by the frame callback. */
    double getShownProgress() const noexcept { return lastProgress; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void uiFrame() override;
    bool wantsFrame() override { return true; }

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

private:
    /** The active state's loop and length, read under the node mutex. */
    struct Loop
    {
        double start = 0.0, end = -1.0, length = 4.0;
        bool isSet() const noexcept { return start > 0.0 || end >= 0.0; }
        double effectiveEnd() const noexcept { return end < 0.0 ? length : end; }
    };
    Loop readLoop() const;
    RhythmState readState() const;
    void writeLoop (double start, double end);
    void updateScrollBar (const Layout&);
    juce::Rectangle<float> cellBoundsIn (const Layout&, int lane, std::int64_t step) const noexcept;
    /** The first hit of a lane within 0.01 beat of the beat, or -1. */
    static int findHit (const RhythmState&, int lane, double beat);
    double snapToQuarter (double x, const Layout&) const noexcept;
    void pressInRuler (juce::Point<float> p, const Layout&);

    UiFrameClock::Pump& clock;
    Rhythm* rhythm = nullptr;
    double lastProgress = 0.0;
    int lastPendingCount = 0;
    int dragMode = dragNone;
    juce::Point<float> lassoStart;
    juce::Rectangle<float> lasso;

    juce::ScrollBar scrollBar { false };
    juce::TextButton zoomOutButton { "-" }, zoomInButton { "+" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumGrid)
};

} // namespace orvel
