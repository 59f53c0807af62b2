/*
 * Draws a Rhythm's active state as eight rows of steps under a loop ruler and turns mouse input
 * into edits of it. The clock thread uses the same state, so small helpers copy it out under the
 * node mutex, and drawing and hit tests then work on the copy. getLayout derives one geometry from
 * size, zoom and viewStart, shared by painting and mouse code, so a press finds the cell drawn
 * there. mouseDown picks a drag mode, mouseDrag acts on it and mouseUp ends it. Code that changes
 * zoom or viewStart must finish with updateView, which clamps both.
 */
#include "ui/rhythm/DrumGrid.h"

#include "composition/nodes/NodeKinds.h"
#include "composition/sources/Rhythm.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel
{

namespace
{
using DrumGridLnF = OrvelLookAndFeel;

// Two beats closer than this are the same step for finding a hit under the mouse.
constexpr double drumGridSameStep = 0.01;
// Shapes far outside the grid are cut to this distance before drawing.
constexpr double drumGridDrawReach = 100000.0;

// Positions are computed as doubles and can be huge at high zoom or with distant hits; cutting
// them before the cast to float keeps the shape off the same side of the grid.
float drumGridLimitX (double x, float left, float right) noexcept
{
    return (float) std::clamp (x, (double) left - drumGridDrawReach, (double) right + drumGridDrawReach);
}

// Returns a reference into the Rhythm itself, so the caller must hold the node mutex for as long
// as it uses the result.
RhythmState& drumGridActiveState (Rhythm& r) noexcept
{
    return r.states[(size_t) r.getActiveState()];
}

// The position in the table is the note: entry 0 is note 35 and entry 3, "Acoustic Snare", is note
// 38. Inserting or reordering a name shifts the ones after it.
const std::array<const char*, 47> generalMidiPercussion {
    "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap", "Electric Snare", "Low Floor Tom",
    "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat", "Low Tom", "Open Hi-Hat", "Low-Mid Tom", "Hi-Mid Tom",
    "Crash Cymbal 1", "High Tom", "Ride Cymbal 1", "Chinese Cymbal", "Ride Bell", "Tambourine", "Splash Cymbal",
    "Cowbell", "Crash Cymbal 2", "Vibraslap", "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga",
    "Open Hi Conga", "Low Conga", "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas",
    "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block", "Low Wood Block",
    "Mute Cuica", "Open Cuica", "Mute Triangle", "Open Triangle"
};
constexpr int firstPercussionNote = 35;
} // namespace

//==============================================================================
DrumGrid::DrumGrid (UiFrameClock::Pump& frameClock)
    : clock (frameClock)
{
    setTitle ("Drum Grid");
    setDescription ("Drum pattern step editor");

    scrollBar.setAutoHide (false);
    scrollBar.setSingleStepSize (0.25);
    scrollBar.setTitle ("Horizontal scroll");
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);

    zoomOutButton.setTitle ("Zoom Out Time");
    zoomOutButton.setTooltip ("Zoom out horizontally (Ctrl+wheel on the grid)");
    // 0.8 and 1.25 are reciprocals, so one click on each button returns to the same zoom (2 to 2.5
    // to 2) unless a limit of 1 or 8 was reached. The layout is read at the click, so the anchor
    // is the middle of the grid at its current size.
    zoomOutButton.onClick = [this] { zoomAbout (0.8f, getLayout().gridLeft + getLayout().gridWidth * 0.5f); };
    addAndMakeVisible (zoomOutButton);

    zoomInButton.setTitle ("Zoom In Time");
    zoomInButton.setTooltip ("Zoom in horizontally (Ctrl+wheel on the grid)");
    zoomInButton.onClick = [this] { zoomAbout (1.25f, getLayout().gridLeft + getLayout().gridWidth * 0.5f); };
    addAndMakeVisible (zoomInButton);

    clock.subscribe (this, framesPerSecond);
}

DrumGrid::~DrumGrid()
{
    // The clock and the scroll bar hold plain pointers to this object, so both must let go before
    // it is destroyed.
    clock.unsubscribe (this);
    scrollBar.removeListener (this);
}

//==============================================================================
DrumGrid::Loop DrumGrid::readLoop() const
{
    // Without a Rhythm the defaults of Loop are returned: no loop set and a length of 4 beats.
    Loop loop;
    if (rhythm == nullptr)
        return loop;
    const CompositionNode::GraphLock lock (rhythm->nodeMutex);
    const auto& s = drumGridActiveState (*rhythm);
    loop.start = s.loopStart;
    loop.end = s.loopEnd;
    loop.length = s.length > 0.0 ? s.length : 4.0;   // also for a length that is not a number
    return loop;
}

RhythmState DrumGrid::readState() const
{
    if (rhythm == nullptr)
        return {};
    const CompositionNode::GraphLock lock (rhythm->nodeMutex);
    // Copies the whole state, including the hit lists, before the lock is released. Indices found
    // in the copy describe that moment only.
    return drumGridActiveState (*rhythm);
}

void DrumGrid::writeLoop (double start, double end)
{
    if (rhythm == nullptr)
        return;
    const CompositionNode::GraphLock lock (rhythm->nodeMutex);
    auto& s = drumGridActiveState (*rhythm);
    s.loopStart = start;
    s.loopEnd = end;
}

// Locks the node mutex itself to read the length, so take one Layout and pass it on rather than
// calling this inside a loop or while holding the lock. At 860 x 188 the grid is 800 wide and the
// lanes 160 high, 20 per lane, with lane 7 starting at y 14 and lane 0 at y 154.
DrumGrid::Layout DrumGrid::getLayout() const noexcept
{
    Layout l;
    l.width = (float) getWidth();
    l.height = (float) getHeight();
    // The label column takes the width first, and below that the ruler takes the height before the
    // strip. In a very small component the grid shrinks to 0 but never becomes negative.
    l.gridLeft = std::min (l.width, labelColumnWidth);
    l.gridWidth = l.width - l.gridLeft;
    l.rulerH = std::min (l.height, rulerHeight);
    const float strip = std::min (l.height - l.rulerH, stripHeight);
    l.laneTop = l.rulerH;
    l.laneAreaH = l.height - l.rulerH - strip;
    l.laneH = l.laneAreaH / 8.0f;
    if (rhythm != nullptr)
    {
        const CompositionNode::GraphLock lock (rhythm->nodeMutex);
        const double length = drumGridActiveState (*rhythm).length;
        l.length = length > 0.0 ? length : 4.0;
    }
    // Divides by zoom, which updateView keeps within 1..8. A length of 16 at zoom 4 leaves 4 beats
    // in view.
    l.visible = l.length / (double) zoom;
    l.viewStart = (double) viewStart;
    return l;
}

double DrumGrid::beatToX (double beat) const noexcept
{
    return getLayout().beatToX (beat);
}

double DrumGrid::xToBeat (double x) const noexcept
{
    return getLayout().xToBeat (x);
}

std::int64_t DrumGrid::getStepCount() const noexcept
{
    const double steps = getLayout().length / stepBeats;
    // Capped before the cast, because converting a double beyond the range of int64 is undefined.
    // A length of 4.1 with steps of 0.25 gives 16.4, so 16 steps; the remainder is not a step.
    return std::max<std::int64_t> (1, steps < 9.0e18 ? (std::int64_t) steps : (std::int64_t) 9.0e18);
}

std::int64_t DrumGrid::stepOfHit (double start) const noexcept
{
    // The 0.001 absorbs rounding: a start of 0.7499999 with steps of 0.25 is 2.9999996 steps,
    // which would be cut to 2 but becomes 3 with the addition.
    const double s = start / stepBeats + 0.001;
    return std::isfinite (s) ? (std::int64_t) std::clamp (s, -9.0e18, 9.0e18) : 0;
}

juce::Rectangle<float> DrumGrid::getCellBounds (int lane, std::int64_t step) const noexcept
{
    return cellBoundsIn (getLayout(), lane, step);
}

juce::Rectangle<float> DrumGrid::cellBoundsIn (const Layout& l, int lane, std::int64_t step) const noexcept
{
    const double x = l.beatToX ((double) step * stepBeats);
    // Taken as a difference of two positions, so viewStart cancels out. With 4 beats across 800
    // pixels a step of 0.25 is 50 wide.
    const double w = l.beatToX (stepBeats) - l.beatToX (0.0);
    return { (float) x, l.rowTop (lane), (float) w, l.laneH };
}

//==============================================================================
void DrumGrid::setRhythm (Rhythm* newRhythm)
{
    rhythm = newRhythm;
    selectedHits.clear();
    // A drag begun on the previous Rhythm must not go on writing its loop into the new one. The
    // selection goes for a similar reason: its indices belong to the old hit lists. selectedLane
    // is kept.
    dragMode = dragNone;
    lasso = {};
    lastProgress = 0.0;
    lastPendingCount = 0;
    updateView();
}

void DrumGrid::updateScrollBar (const Layout& l)
{
    // Sent without notification, since scrollBarMoved calls updateView, which comes back here.
    scrollBar.setRangeLimits (0.0, l.length, juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) viewStart, l.visible, juce::dontSendNotification);
}

void DrumGrid::updateView()
{
    // A zoom that is not a number would pass through jlimit, whose comparisons are then false, and
    // spoil the whole layout.
    if (! std::isfinite (zoom))
        zoom = 1.0f;
    zoom = juce::jlimit (1.0f, 8.0f, zoom);
    if (rhythm == nullptr)
        viewStart = 0.0f;
    else
    {
        const double length = getLayout().length;
        // The last start at which the view is still filled: with a length of 16 at zoom 4 that is
        // 12, showing beats 12 to 16. At zoom 1 it is 0, so the view cannot scroll.
        const double highest = std::max (0.0, (1.0 - 1.0 / (double) zoom) * length);
        viewStart = std::isfinite (viewStart) ? (float) std::clamp ((double) viewStart, 0.0, highest) : 0.0f;
    }
    updateScrollBar (getLayout());
    repaint();
    if (onViewChanged)
        onViewChanged();
}

void DrumGrid::zoomAbout (float factor, float anchorX)
{
    const float oldZoom = zoom;
    const float newZoom = juce::jlimit (1.0f, 8.0f, oldZoom * factor);
    const auto l = getLayout();
    // The beat under the anchor is viewStart plus the anchor's share of the visible beats, so
    // viewStart moves by that share of the change. With a length of 16, going from zoom 1 to 2
    // about the middle adds (16 - 8) * 0.5 = 4, and beat 8 stays in place. Near the ends the clamp
    // in updateView wins and the anchor shifts.
    if (rhythm != nullptr && l.gridWidth > 0.0f && std::isfinite (newZoom))
        viewStart += (float) ((l.length / oldZoom - l.length / newZoom) * (anchorX - l.gridLeft) / l.gridWidth);
    zoom = newZoom;
    updateView();
}

void DrumGrid::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    viewStart = (float) newRangeStart;
    updateView();
}

void DrumGrid::resized()
{
    const int w = getWidth(), h = getHeight();
    zoomInButton.setBounds (w - 14, h - 14, 14, 14);
    zoomOutButton.setBounds (w - 28, h - 14, 14, 14);
    // Starts after the 60 pixel label column and stops before the two 14 pixel buttons, 88 in all.
    // Narrower components get a width of 0 instead of a negative one.
    scrollBar.setBounds (60, h - 14, w < 89 ? 0 : w - 88, 14);
    updateScrollBar (getLayout());
}

void DrumGrid::uiFrame()
{
    if (rhythm == nullptr)
        return;
    const auto [pending, progress] = rhythm->getPlayheadProgress();
    // Repaints only when something shown has changed, so a stopped playhead costs a comparison per
    // frame and no drawing.
    if (std::abs (progress - lastProgress) > 1.0e-9 || pending != lastPendingCount)
    {
        lastProgress = progress;
        lastPendingCount = pending;
        repaint();
    }
}

//==============================================================================
int DrumGrid::findHit (const RhythmState& state, int lane, double beat)
{
    // Returns an index into the list of the given state. The finest step is 0.0625 beat, so the
    // tolerance of 0.01 cannot reach a hit on a neighbouring step.
    if (lane < 0 || lane >= RhythmState::numLanes)
        return -1;
    const auto& hits = state.lanes[(size_t) lane].hits;
    for (size_t i = 0; i < hits.size(); ++i)
        if (std::abs (hits[i].start - beat) < drumGridSameStep)
            return (int) i;
    return -1;
}

// Snaps to quarter beats whatever stepBeats is: beat 1.13 becomes 4.52 quarters, rounds to 5 and
// gives 1.25. The clamp comes after the rounding, so with a length of 3.9 a press at the far end
// gives 3.9 and not 4. A grid without width gives 0.
double DrumGrid::snapToQuarter (double x, const Layout& l) const noexcept
{
    const double b = l.gridWidth > 0.0f ? std::round (l.xToBeat (x) * 4.0) / 4.0 : 0.0;   // halves away from zero
    return std::clamp (std::isfinite (b) ? b : 0.0, 0.0, l.length);
}

// The start marker is tested first and wins where the two overlap. Both can be grabbed before a
// loop is set, at beat 0 and at the end of the length. With a loop set, a press away from the
// markers does nothing.
void DrumGrid::pressInRuler (juce::Point<float> p, const Layout& l)
{
    const auto loop = readLoop();
    const double xs = l.beatToX (loop.start), xe = l.beatToX (loop.effectiveEnd());
    if (std::abs (p.x - xs) <= markerReach)
        dragMode = dragLoopStart;
    else if (std::abs (p.x - xe) <= markerReach)
        dragMode = dragLoopEnd;
    else if (! loop.isSet())
    {
        // A new loop of one beat from the press; the same press drags its end.
        const double b = snapToQuarter (p.x, l);
        const double e = std::min (l.length, b + 1.0);
        // The end is kept at least 0.0625 beat after the start, so the new loop is never empty,
        // even for a press at the far end of the ruler.
        writeLoop (b, e < 0.0 ? -1.0 : std::max (e, b + 0.0625));
        dragMode = dragLoopEnd;
        repaint();
    }
}

void DrumGrid::mouseDown (const juce::MouseEvent& e)
{
    dragMode = dragNone;
    if (rhythm == nullptr)
        return;

    const auto l = getLayout();
    const auto p = e.position;

    if (p.y < rulerHeight && p.x >= l.gridLeft)
    {
        pressInRuler (p, l);
        return;
    }

    const bool inLanes = p.x >= l.gridLeft && p.y >= l.laneTop && p.x < l.gridLeft + l.gridWidth && p.y < l.laneTop + l.laneAreaH;
    // Rows count from the top and lanes from the bottom, hence lane = 7 - row throughout. Lanes
    // without height give row 8, which the checks below reject.
    const int row = l.laneH > 0.0f ? (int) std::floor ((p.y - l.laneTop) / l.laneH) : 8;

    if (! inLanes)
    {
        if (p.y < l.laneTop || row > 7 || row < 0)
            return;
        if (p.x < 16.0f)
            showNotePickerForLane (7 - row);
        else if (p.x < l.gridLeft)
        {
            // A second click on the same label switches the highlight off again.
            selectedLane = selectedLane == 7 - row ? -1 : 7 - row;
            selectedHits.clear();
            repaint();
            if (onSelectionChanged)
                onSelectionChanged();
        }
        return;
    }

    if (row > 7)
        return;
    const double stepValue = std::floor (l.xToBeat (p.x) / stepBeats);
    // Written as a negation so that a value that is not a number is rejected too; this has to
    // happen before the cast to an integer. With a length of 4.1 and steps of 0.25, a press at
    // beat 4.05 falls in step 16 of 16 (0 to 15) and is ignored.
    if (! (stepValue >= 0.0) || stepValue >= (double) getStepCount())
        return;
    const auto step = (std::int64_t) stepValue;
    const int lane = 7 - row;
    const double cellBeat = (double) step * stepBeats;
    const int hit = findHit (readState(), lane, cellBeat);

    // Tested before the click count, so a fast second right click does not add a hit to the cell
    // just emptied.
    if (e.mods.isPopupMenu())
    {
        removeHitAt (p);
        return;
    }

    // The first press of a double click has already gone through the single click code below: on
    // an empty cell it cleared the selection and began a lasso, on a hit it changed the selection.
    if (e.getNumberOfClicks() >= 2)
    {
        if (hit >= 0)
            removeHitAt (p);
        else
        {
            rhythm->setHit (lane, cellBeat, velocityForEvent (e));
            // The selection stores list indices, so it is dropped here rather than carried over a
            // change to the list.
            selectedHits.clear();
            repaint();
            if (onHitsChanged)
                onHitsChanged();
        }
        return;
    }

    if (hit >= 0)
    {
        const HitRef ref { lane, hit };
        if (e.mods.isShiftDown())
        {
            // erase returns 0 when the hit was not selected, which makes this a toggle with a
            // single lookup for the removal.
            if (selectedHits.erase (ref) == 0)
                selectedHits.insert (ref);
        }
        else
            selectedHits = { ref };
        repaint();
        if (onSelectionChanged)
            onSelectionChanged();
        return;
    }

    if (! selectedHits.empty())
    {
        selectedHits.clear();
        if (onSelectionChanged)
            onSelectionChanged();
    }
    dragMode = dragLasso;
    lassoStart = p;
    // Still without size, so nothing is drawn and nothing gets selected until the mouse moves.
    lasso = { p.x, p.y, 0.0f, 0.0f };
    repaint();
}

void DrumGrid::mouseDrag (const juce::MouseEvent& e)
{
    if (rhythm == nullptr || dragMode == dragNone)
        return;

    const auto p = e.position;
    if (dragMode == dragLasso)
    {
        // Built from two corners, which puts them in order, so dragging up or to the left gives a
        // valid rectangle too.
        lasso = juce::Rectangle<float> (lassoStart, p);
        updateLassoSelection();
        repaint();
        return;
    }

    const auto l = getLayout();
    const double b = snapToQuarter (p.x, l);
    // Read again for each drag event, so the marker not being dragged keeps the value it has now
    // and not the one from the press.
    const auto loop = readLoop();
    // The start stays a quarter beat before the end: with the end at 2, dragging to 3 gives 1.75.
    // loop.end is written back as it is, so a negative end goes on meaning the end of the length.
    if (dragMode == dragLoopStart)
        writeLoop (std::clamp (std::min (loop.effectiveEnd() - 0.25, b), 0.0, l.length), loop.end);
    else
    {
        // The end stays a quarter beat after the start: with the start at 1, dragging to 0.5 gives
        // 1.25. The length caps that, and the smaller gap of 0.0625 is then enforced over the cap.
        const double v = std::min (l.length, std::max (loop.start + 0.25, b));
        writeLoop (loop.start, v < 0.0 ? -1.0 : std::max (v, loop.start + 0.0625));
    }
    repaint();
}

void DrumGrid::mouseUp (const juce::MouseEvent&)
{
    if (dragMode == dragNone)
        return;
    if (dragMode == dragLasso)
    {
        lasso = {};
        dragMode = dragNone;
        repaint();
        return;
    }
    dragMode = dragNone;
    // Called once when the drag ends, not for the writes during it, and also when a marker was
    // pressed but not moved.
    if (onLoopChanged)
        onLoopChanged();
}

void DrumGrid::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto l = getLayout();
    if (e.mods.isCommandDown())
    {
        const float anchor = e.position.x < 0.0f ? l.gridLeft + l.gridWidth * 0.5f : e.position.x;
        zoomAbout (1.0f + 0.3f * wheel.deltaY, anchor);
        return;
    }
    if (rhythm != nullptr)
    {
        // A horizontal wheel movement takes precedence over a vertical one. A delta of 1 moves the
        // view by 15% of the visible beats: with 4 in view, 0.6 beat towards the start. The result
        // may be out of range until updateView clamps it.
        const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
        viewStart += (float) (-0.15 * l.length / (double) zoom * (double) delta);
    }
    updateView();
}

//==============================================================================
bool DrumGrid::removeHitAt (juce::Point<float> point)
{
    if (rhythm == nullptr)
        return false;
    const auto l = getLayout();
    if (point.y < l.laneTop || point.x < l.gridLeft || l.laneH <= 0.0f)
        return false;
    const int row = (int) std::floor ((point.y - l.laneTop) / l.laneH);
    if (row > 7)
        return false;

    const int lane = 7 - row;
    // Uses the start of the step under the point, the same beat that a double click adds a hit at.
    const double target = std::floor (l.xToBeat (point.x) / stepBeats) * stepBeats;
    const int index = findHit (readState(), lane, target);
    if (index < 0)
        return false;

    // Removed by beat, since the index comes from a copy of the state; the index serves only to
    // renumber the selection.
    rhythm->removeHit (lane, target);

    // Hits behind the removed one move down by one place. With 1, 3 and 5 selected in the lane,
    // removing 3 leaves 1 and 4; other lanes are untouched.
    std::set<HitRef> renumbered;
    for (const auto& [hitLane, hitIndex] : selectedHits)
    {
        if (hitLane != lane || hitIndex < index)
            renumbered.insert ({ hitLane, hitIndex });
        else if (hitIndex > index)
            renumbered.insert ({ hitLane, hitIndex - 1 });
    }
    selectedHits = std::move (renumbered);

    repaint();
    if (onHitsChanged)
        onHitsChanged();
    return true;
}

void DrumGrid::updateLassoSelection()
{
    std::set<HitRef> found;
    if (rhythm != nullptr && lasso.getWidth() > 0.0f && lasso.getHeight() > 0.0f)
    {
        const auto state = readState();
        // One layout for the whole pass; getCellBounds would build a new one, and take the lock,
        // for each hit.
        const auto l = getLayout();
        for (int lane = 0; lane < RhythmState::numLanes; ++lane)
        {
            const auto& hits = state.lanes[(size_t) lane].hits;
            for (size_t i = 0; i < hits.size(); ++i)
            {
                // Tests the cell the hit is drawn in, so touching part of that cell is enough to
                // select it.
                const auto cell = cellBoundsIn (l, lane, stepOfHit (hits[i].start));
                if (cell.getWidth() > 0.0f && cell.getHeight() > 0.0f && cell.intersects (lasso))
                    found.insert ({ lane, (int) i });
            }
        }
    }
    // Runs on each lasso movement, so listeners are told only when the set of hits differs.
    if (found == selectedHits)
        return;
    selectedHits = std::move (found);
    if (onSelectionChanged)
        onSelectionChanged();
}

float DrumGrid::velocityForEvent (const juce::MouseEvent& e)
{
    // Pen pressure never arrives on X11; the fallback is what a mouse gives.
    if (e.source.isPen() && e.isPressureValid())
        return juce::jlimit (0.1f, 1.0f, e.pressure);
    return 0.8f;
}

//==============================================================================
juce::String DrumGrid::getNoteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The double remainder keeps the index within 0..11 for negative notes too. Note 69 has
    // remainder 9 and 69 / 12 - 2 = 3, giving "A3".
    return juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 2);
}

juce::String DrumGrid::getPercussionName (int note)
{
    const int i = note - firstPercussionNote;
    return i >= 0 && i < (int) generalMidiPercussion.size() ? juce::String (generalMidiPercussion[(size_t) i]) : juce::String();
}

juce::PopupMenu DrumGrid::buildNotePickerMenu (int lane) const
{
    juce::PopupMenu menu;
    if (rhythm == nullptr)
        return menu;
    const int current = rhythm->getLaneNote (lane);
    for (int j = -1; j <= 9; ++j)
    {
        // Twelve notes per submenu, except the last, which starts at 120 and stops at 127.
        const int first = 12 * (j + 1), last = std::min (127, first + 11);
        juce::PopupMenu sub;
        for (int note = first; note <= last; ++note)
        {
            auto text = getNoteName (note);
            if (const auto percussion = getPercussionName (note); percussion.isNotEmpty())
                text << " - " << percussion;
            // The id is the note plus 1 because JUCE reports 0 for a menu closed without a choice,
            // and note 0 must stay selectable.
            sub.addItem (note + 1, text, true, note == current);
        }
        juce::String name = j < 0 ? juce::String ("Octave -1 (0-11)") : "Octave " + juce::String (j);
        if (current >= first && current <= last)
            name << " *";
        menu.addSubMenu (name, sub);
    }
    return menu;
}

void DrumGrid::showNotePickerForLane (int lane)
{
    if (rhythm == nullptr)
        return;
    // The menu answers later, when the grid may be gone or bound to another Rhythm. The safe
    // pointer covers the first case, and the id captured here lets chooseLaneNote detect the
    // second.
    juce::Component::SafePointer<DrumGrid> self (this);
    const auto nodeId = rhythm->getId();
    buildNotePickerMenu (lane).showMenuAsync (menuOptionsFor (*this).withMousePosition(), [self, lane, nodeId] (int result)
    {
        if (self != nullptr)
            self->chooseLaneNote (lane, result, nodeId);
    });
}

void DrumGrid::chooseLaneNote (int lane, int result, const juce::Uuid& nodeId)
{
    if (result <= 0 || rhythm == nullptr || rhythm->getId() != nodeId)
        return;
    rhythm->setLaneNote (lane, result - 1);
    repaint();
    if (onHitsChanged)
        onHitsChanged();
}

//==============================================================================
void DrumGrid::paint (juce::Graphics& g)
{
    if (rhythm == nullptr)
    {
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (DrumGridLnF::getFont (1, 12.0f));
        g.drawText ("No Rhythm selected", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto l = getLayout();
    // Copied once, so the node mutex is not held while the lanes and hits are drawn.
    const auto state = readState();
    const double loopStart = state.loopStart;
    // Same rules as in Loop: a negative end means the end of the length, and a start of 0 with a
    // negative end means no loop.
    const double loopEnd = state.loopEnd < 0.0 ? l.length : state.loopEnd;
    const bool loopSet = state.loopStart > 0.0 || state.loopEnd >= 0.0;
    const float gridRight = l.gridLeft + l.gridWidth;
    const auto nodeColour = ThemePalette::getNodeTypeColour (toInt (NodeType::rhythm));
    const auto accent = ThemePalette::getAccentColour();
    const auto limit = [&] (double x) { return drumGridLimitX (x, l.gridLeft, gridRight); };

    // 1-3. Ruler, loop band and markers
    g.setColour (ThemePalette::getSurfaceColour().darker (0.3f));
    g.fillRect (0.0f, 0.0f, l.width, l.rulerH);
    const double xs = l.beatToX (loopStart), xe = l.beatToX (loopEnd);
    // Cut to the grid so that a loop scrolled partly out of view does not cover the ruler above
    // the labels. A loop fully out of view leaves right at or before left, and no band is drawn.
    const float bandLeft = limit (std::max (xs, (double) l.gridLeft)), bandRight = limit (std::min (xe, (double) gridRight));
    if (bandRight > bandLeft)
    {
        const juce::Rectangle<float> band (bandLeft, 0.0f, bandRight - bandLeft, l.rulerH);
        g.setColour (accent.withAlpha (loopSet ? 0.5f : 0.2f));
        g.fillRect (band);
        if (loopSet)
        {
            g.setColour (accent.withAlpha (0.8f));
            g.drawRect (band, 1.5f);
        }
    }
    const auto drawLoopMarker = [&] (double x, bool pointsRight)
    {
        // Markers just outside the grid are still drawn, within the reach in which a press can
        // grab them. The negated test also skips a position that is not a number.
        if (! (x >= l.gridLeft - markerReach && x <= gridRight + markerReach))
            return;
        juce::Path triangle;
        const float fx = (float) x;
        triangle.addTriangle (fx, 0.0f, pointsRight ? fx + markerReach : fx - markerReach, l.rulerH * 0.5f, fx, l.rulerH);
        g.setColour (ThemePalette::getTextColour().withAlpha (0.7f));
        g.fillPath (triangle);
    };
    drawLoopMarker (xs, true);
    drawLoopMarker (xe, false);

    // 4. Lane rows and labels
    for (int i = 0; i < RhythmState::numLanes; ++i)
    {
        const float rowTop = l.rowTop (i);
        if (i == selectedLane)
        {
            g.setColour (nodeColour.withAlpha (0.12f));
            g.fillRect (l.gridLeft, rowTop, l.gridWidth, l.laneH);
            g.setColour (nodeColour.withAlpha (0.15f));
            g.fillRect (0.0f, rowTop, labelColumnWidth, l.laneH);
        }
        else if (i % 2 == 0)
        {
            g.setColour (ThemePalette::getSurfaceColour().darker (0.05f));
            g.fillRect (l.gridLeft, rowTop, l.gridWidth, l.laneH);
        }
        g.setColour (ThemePalette::getSecondaryTextColour().withAlpha (0.5f));
        g.setFont (DrumGridLnF::getIconFont (11.0f));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0xE429), juce::Rectangle<float> (1.0f, rowTop, 14.0f, l.laneH),
                    juce::Justification::centred, false);
        g.setColour (ThemePalette::getTextColour().withAlpha (i == selectedLane ? 1.0f : 0.7f));
        g.setFont (DrumGridLnF::getFont (1, 10.0f));
        g.drawText (getNoteName (state.lanes[(size_t) i].midiNote), juce::Rectangle<float> (16.0f, rowTop, 42.0f, l.laneH),
                    juce::Justification::centredRight, true);
    }

    // 5. Step lines: only the steps in view, and at most about one line per pixel
    const auto stepCount = getStepCount();
    const double firstVisible = std::floor ((double) viewStart / stepBeats);
    const double lastVisible = std::ceil (((double) viewStart + l.visible) / stepBeats);
    // Clamped to the existing steps while still a double, so the cast stays in range.
    const auto sFrom = (std::int64_t) std::clamp (firstVisible, 0.0, (double) stepCount);
    const auto sTo = (std::int64_t) std::clamp (lastVisible, 0.0, (double) stepCount);
    // With 16000 steps in view on 800 pixels only one step in 20 gets a line. The inner max avoids
    // a division by zero when the grid has no width.
    const auto stride = std::max<std::int64_t> (1, (sTo - sFrom) / std::max<std::int64_t> (1, (std::int64_t) l.gridWidth));
    g.setColour (ThemePalette::getSecondaryTextColour().withAlpha (0.15f));
    for (auto s = sFrom; s <= sTo; s += stride)
    {
        const double beat = (double) s * stepBeats;
        const double x = l.beatToX (beat);
        if (x < l.gridLeft - 1.0 || x > gridRight + 1.0)
            continue;
        const bool strong = std::fmod (std::floor (beat * 4.0), 4.0) == 0.0;
        g.fillRect (juce::Rectangle<float> ((float) x - (strong ? 0.5f : 0.25f), l.laneTop, strong ? 1.0f : 0.5f, l.laneAreaH));
    }

    // 6. Lane separators
    for (int k = 0; k <= 8; ++k)
        g.fillRect (juce::Rectangle<float> (l.gridLeft, l.laneTop + (float) k * l.laneH - 0.25f, l.gridWidth, 0.5f));

    // 7. Outside the loop
    if (loopSet)
    {
        // Clamped to the grid edges, so a loop scrolled off to the left puts both edges at
        // gridLeft and the right-hand shade covers the whole grid.
        const float a = std::clamp ((float) limit (xs), l.gridLeft, gridRight);
        const float b = std::clamp ((float) limit (xe), l.gridLeft, gridRight);
        const auto shadow = ThemePalette::getShadowColour();
        g.setColour (shadow.withAlpha (shadow.getFloatAlpha() * 0.5f));
        g.fillRect (l.gridLeft, l.laneTop, a - l.gridLeft, l.laneAreaH);
        g.fillRect (b, l.laneTop, gridRight - b, l.laneAreaH);
        g.setColour (accent.withAlpha (0.6f));
        g.fillRect (juce::Rectangle<float> (a - 0.75f, l.laneTop, 1.5f, l.laneAreaH));
        g.fillRect (juce::Rectangle<float> (b - 0.75f, l.laneTop, 1.5f, l.laneAreaH));
    }

    // 8. Hits
    const double cellWidth = l.beatToX (stepBeats) - l.beatToX (0.0);
    for (int lane = 0; lane < RhythmState::numLanes; ++lane)
    {
        const float rowTop = l.rowTop (lane);
        const auto& hits = state.lanes[(size_t) lane].hits;
        for (size_t i = 0; i < hits.size(); ++i)
        {
            // Drawn at the start of its step, not at its own start. With steps of 0.25, hits at
            // 1.0 and 1.125 both fall in step 4 and overlap.
            const double x = l.beatToX ((double) stepOfHit (hits[i].start) * stepBeats);
            if (x > gridRight || x + cellWidth < l.gridLeft)
                continue;
            const float fx = limit (x), cw = (float) cellWidth;
            // Even velocity 0 keeps an opacity of 0.4, so the hit remains visible; 0.8 gives 0.88.
            g.setColour (nodeColour.withAlpha (0.4f + 0.6f * juce::jlimit (0.0f, 1.0f, hits[i].velocity)));
            g.fillRoundedRectangle (fx + 1.0f, rowTop + 1.0f, cw - 2.0f, l.laneH - 2.0f, 2.0f);
            if (selectedHits.count ({ lane, (int) i }) > 0)
            {
                g.setColour (ThemePalette::getNoteHighlightColour().withAlpha (0.85f));
                g.drawRoundedRectangle (fx + 0.5f, rowTop + 0.5f, std::max (cw - 1.0f, 0.0f), std::max (l.laneH - 1.0f, 0.0f), 2.0f, 1.0f);
            }
        }
    }

    // 9. Playhead
    const auto [pending, progress] = rhythm->getPlayheadProgress();
    juce::ignoreUnused (pending);
    if (progress > 0.0)
    {
        // Progress is a fraction of the whole length, not of the loop: 0.25 of 16 beats is beat 4.
        // At 0 no playhead is drawn.
        const double x = l.beatToX (l.length * progress);
        if (x >= l.gridLeft && x <= gridRight)
        {
            g.setColour (ThemePalette::getPlayheadColour().withAlpha (0.7f));
            g.fillRect (juce::Rectangle<float> ((float) x - 1.0f, l.laneTop, 2.0f, l.laneAreaH));
        }
    }

    // 10. Lasso
    if (dragMode == dragLasso && lasso.getWidth() > 0.0f && lasso.getHeight() > 0.0f)
    {
        g.setColour (accent.withAlpha (0.12f));
        g.fillRect (lasso);
        g.setColour (accent.withAlpha (0.7f));
        g.drawRect (lasso, 1.0f);
    }
}

} // namespace orvel
