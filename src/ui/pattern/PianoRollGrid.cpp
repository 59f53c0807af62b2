/*
 * Holds the piano roll's view (time zoom and scroll, row count, lowest pitch) and converts between
 * pixels and beats or pitches, while the painter draws and the gestures object handles mouse and
 * key input. Zooming, wheel moves and scroll bar moves change the view fields loosely and then
 * call constrainView, which clamps them, refreshes the scroll bars, repaints and tells the
 * listener. Geometry comes from computeLayout, worked out afresh from the component size and the
 * active state's length, so drawing and hit testing agree. The selection is a set of note indices
 * and is valid just for the bound Pattern's current list.
 */
#include "ui/pattern/PianoRollGrid.h"

#include "composition/sources/Pattern.h"
#include "ui/pattern/PianoRollGridGestures.h"
#include "ui/pattern/PianoRollGridPainter.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
using PianoRollLock = CompositionNode::GraphLock;

constexpr int pianoRollFramesPerSecond = 30;
constexpr float pianoRollKeysWidth = PianoRollGrid::keysWidth;
constexpr float pianoRollHeaderHeight = 30.0f;  // ruler and loop band
constexpr float pianoRollBarSize = PianoRollGrid::barSize;   // scroll bars and zoom buttons

// Beat lines and labels are thinned (their step doubled) until they stand this far apart, so a
// very long state draws a few legible lines instead of millions.
constexpr double pianoRollMinLineSpacing = 3.0;
constexpr double pianoRollMinLabelSpacing = 24.0;
// Ends the doubling when pixels per beat is zero, where no step would ever be wide enough.
constexpr double pianoRollLargestStep = 1099511627776.0;   // 2^40 beats

// Doubles the first step until it spans minSpacing pixels. From 0.5 at 2 pixels per beat with a
// spacing of 3, it tries 1, 2 and 4 pixels and returns a step of 2 beats.
double pianoRollStepFor (double first, double pixelsPerBeat, double minSpacing) noexcept
{
    double step = first;
    while (step * pixelsPerBeat < minSpacing && step < pianoRollLargestStep)
        step *= 2.0;
    return step;
}

// Counts the right and bottom edges as inside, unlike juce::Rectangle::contains, so a point on the
// border of two touching notes hits both and the caller's search order decides.
bool pianoRollCellHolds (const juce::Rectangle<float>& cell, juce::Point<float> p) noexcept
{
    return p.x >= cell.getX() && p.x <= cell.getRight() && p.y >= cell.getY() && p.y <= cell.getBottom();
}
} // namespace

//==============================================================================
PianoRollGrid::PianoRollGrid (UiFrameClock::Pump& frameClock)
    : clock (frameClock),
      painter (std::make_unique<PianoRollGridPainter> (*this)),
      gestures (std::make_unique<PianoRollGridGestures> (*this))
{
    // Step sizes are in the bar's own units: beats for time, rows for pitch.
    auto setUpBar = [this] (juce::ScrollBar& bar, double step, const juce::String& title)
    {
        bar.setAutoHide (false);
        bar.setSingleStepSize (step);
        bar.setTitle (title);
        bar.addListener (this);
        addAndMakeVisible (bar);
    };
    setUpBar (timeScrollBar, 0.25, "Horizontal scroll");
    setUpBar (pitchScrollBar, 1.0, "Pitch scroll");

    auto setUpButton = [this] (juce::TextButton& button, const juce::String& title, const juce::String& tip,
                               std::function<void()> action)
    {
        button.setTitle (title);
        button.setTooltip (tip);
        button.onClick = std::move (action);
        addAndMakeVisible (button);
    };
    // The factors 0.8 and 1.25 are reciprocals, so one click out and one click in restore the zoom
    // unless a limit was hit between them.
    setUpButton (timeZoomOutButton, "Zoom Out Time", "Zoom out horizontally (Ctrl+wheel on the grid)",
                 [this] { zoomTimeAbout (0.8f, getGridArea().getCentreX()); });
    setUpButton (timeZoomInButton, "Zoom In Time", "Zoom in horizontally (Ctrl+wheel on the grid)",
                 [this] { zoomTimeAbout (1.25f, getGridArea().getCentreX()); });
    // Rows change in fours within 12..96: zooming out from 94 clamps to 92 and gives 96, zooming
    // in from 20 gives 16 and then 12.
    setUpButton (pitchZoomOutButton, "Zoom Out Pitch", "Show more notes (Alt+wheel on the grid)",
                 [this] { zoomPitchTo (std::min (std::max (visibleRows, 8), 92) + 4); });
    setUpButton (pitchZoomInButton, "Zoom In Pitch", "Show fewer notes (Alt+wheel on the grid)",
                 [this] { zoomPitchTo (visibleRows <= 16 ? 12 : std::min (visibleRows - 4, 96)); });

    setTitle ("Piano Roll");
    setDescription ("Note editor grid");
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setWantsKeyboardFocus (true);

    clock.subscribe (this, pianoRollFramesPerSecond);
}

// Leaves the clock first, as uiFrame uses the painter, then closes any gesture still open before
// the members go.
PianoRollGrid::~PianoRollGrid()
{
    clock.unsubscribe (this);
    gestures->endGesture();
    timeScrollBar.removeListener (this);
    pitchScrollBar.removeListener (this);
}

//==============================================================================
PatternState& PianoRollGrid::activeStateOf (Pattern& p) noexcept
{
    // Refers to the Pattern's own state, not a copy, and takes no lock; noteIndexAt locks the node
    // before it walks the notes through it.
    return p.states[(size_t) p.getActiveState()];
}

// Switches the grid to another Pattern, or to none with null. The gestures are reset while the old
// Pattern is still bound, and the selection is emptied because its indices mean nothing in the new
// list. The zoom settings carry over. onSelectionChanged is not called here, but constrainView
// does call onViewChanged.
void PianoRollGrid::setPattern (Pattern* newPattern)
{
    gestures->reset();
    painter->invalidate();
    pattern = newPattern;
    selectedNotes.clear();
    painter->reset();
    if (pattern != nullptr)
        centreOnNotes();
    constrainView();
}

// Returns early on an empty selection, so the callback fires just when something was really
// deselected.
void PianoRollGrid::clearSelection()
{
    if (selectedNotes.empty())
        return;
    selectedNotes.clear();
    repaint();
    if (onSelectionChanged)
        onSelectionChanged();
}

// Moves the rows so that the midpoint of the lowest and highest pitch sits in the middle, keeping
// the row count. Pitches 60 to 72 in 24 rows give a midpoint of 66 and a lowest row of 54. It sets
// the field alone; the caller follows with constrainView.
void PianoRollGrid::centreOnNotes()
{
    const auto notes = pattern != nullptr ? pattern->copyNotes (pattern->getActiveState()) : std::vector<PatternNote> {};
    if (notes.empty())
    {
        lowestPitch = 48;
        return;
    }

    const auto [lo, hi] = std::minmax_element (notes.begin(), notes.end(),
                                               [] (const PatternNote& a, const PatternNote& b) { return a.pitch < b.pitch; });
    const int mid = (lo->pitch + hi->pitch) / 2;
    const int half = visibleRows / 2;
    lowestPitch = mid < half ? 0 : std::min (127 - visibleRows, mid - half);
}

void PianoRollGrid::fitToNotes()
{
    const auto notes = pattern != nullptr ? pattern->copyNotes (pattern->getActiveState()) : std::vector<PatternNote> {};
    if (notes.empty())
    {
        visibleRows = 12;
        lowestPitch = 48;
    }
    else
    {
        const auto [loNote, hiNote] = std::minmax_element (notes.begin(), notes.end(),
                                                           [] (const PatternNote& a, const PatternNote& b) { return a.pitch < b.pitch; });
        const int lo = loNote->pitch, hi = hiNote->pitch;
        // The margin is a quarter of the pitch range, at least 2 on each side. Pitches 48 to 71
        // cover 24 rows, so the margin is 6, the span 35, and 36 rows are shown from 42 up to 77.
        // A single pitch still gets 12 rows.
        const int margin = std::max (2, (hi - lo + 1) / 4);
        const int span = hi - lo + 2 * margin;
        visibleRows = std::min (96, span >= 12 ? span + 1 : 12);
        lowestPitch = std::clamp (lo - margin, 0, 127 - visibleRows);
    }
    timeZoom = 1.0f;
    timeScroll = 0.0f;
    constrainView();
}

// Brings the view back into range after any field was set. The order matters: the limit for the
// lowest pitch needs the clamped row count, and the scroll limit needs the clamped zoom.
// onViewChanged is called even when nothing moved, so a handler that changes the view
// unconditionally would recurse.
void PianoRollGrid::constrainView()
{
    painter->invalidate();
    visibleRows = std::clamp (visibleRows, 12, 96);
    lowestPitch = std::clamp (lowestPitch, 0, 127 - visibleRows);
    timeZoom = std::isfinite (timeZoom) ? std::clamp (timeZoom, 0.5f, 8.0f) : 1.0f;

    if (pattern != nullptr && std::isfinite (timeScroll))
    {
        // Stops the view at the state's end: 16 beats at zoom 4 show 4 beats, so the scroll may
        // reach 12. At zoom 1 or below the limit is 0.
        const double maxScroll = std::max (0.0, (1.0 - 1.0 / (double) timeZoom) * getLayoutLength());
        timeScroll = (float) std::clamp ((double) timeScroll, 0.0, maxScroll);
    }
    else
    {
        timeScroll = 0.0f;
    }

    updateScrollBars();
    repaint();
    if (onViewChanged)
        onViewChanged();
}

void PianoRollGrid::setPitchView (int rows, int lowest)
{
    visibleRows = rows;
    lowestPitch = lowest;
    constrainView();
}

// Zooms while keeping the beat under anchorX in place, as far as the scroll limits allow.
void PianoRollGrid::zoomTimeAbout (float factor, float anchorX)
{
    const float oldZoom = timeZoom;
    const float newZoom = std::clamp (oldZoom * factor, 0.5f, 8.0f);
    timeZoom = std::isfinite (newZoom) ? newZoom : oldZoom;

    const auto layout = computeLayout();
    if (pattern != nullptr && layout.gridWidth > 0.0f)
    {
        const double L = layout.length;
        // The visible span shrinks from L / oldZoom to L / timeZoom, and the scroll takes the
        // anchor's share of the difference. With 16 beats, zoom 1 to 2 and the anchor mid-grid,
        // that is (16 - 8) * 0.5 = 4, so beats 4 to 12 show and beat 8 stays put.
        timeScroll += (float) ((L / oldZoom - L / timeZoom) * (anchorX - layout.keys) / layout.gridWidth);
    }
    constrainView();
}

void PianoRollGrid::zoomPitchTo (int newRows)
{
    const int oldRows = visibleRows;
    // Shifts by half the change in rows to hold the centre: going from 24 to 20 rows at lowest
    // pitch 48 gives 50, with 60 in the middle both times. The inner max keeps the clamp's bounds
    // in order for a very large row count.
    lowestPitch = std::clamp (lowestPitch, 0, std::max (0, 127 - newRows)) - (newRows - oldRows) / 2;
    visibleRows = newRows;
    constrainView();
}

juce::String PianoRollGrid::noteName (int pitch)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The second modulo keeps negative pitches inside the name table, since % keeps the sign in
    // C++. Pitch 60 becomes C3, and -1 becomes pitch class 11.
    const int pitchClass = ((pitch % 12) + 12) % 12;
    const int octave = (pitch - pitchClass) / 12 - 2;
    return juce::String (names[pitchClass]) + juce::String (octave);
}

// Bar and beat, both counted from 1, with four beats to the bar: beat 5 reads 2.2.
juce::String PianoRollGrid::beatLabel (juce::int64 beat)
{
    return juce::String (beat / 4 + 1) + "." + juce::String (beat % 4 + 1);
}

// Labels go on whole beats at the closest: 10 pixels per beat gives a step of 4, as 10 and 20 fall
// short of 24.
double PianoRollGrid::labelStepFor (double pixelsPerBeat) noexcept
{
    return pianoRollStepFor (1.0, pixelsPerBeat, pianoRollMinLabelSpacing);
}

double PianoRollGrid::lineStepFor (double pixelsPerBeat) noexcept
{
    return pianoRollStepFor (0.5, pixelsPerBeat, pianoRollMinLineSpacing);
}

//==============================================================================
PianoRollGrid::Layout PianoRollGrid::computeLayout() const noexcept
{
    Layout l;
    l.width = (float) getWidth();
    l.height = (float) getHeight();
    l.keys = std::min (l.width, pianoRollKeysWidth);
    l.header = std::min (l.height, pianoRollHeaderHeight);
    // The bars get what the keys and header leave over, so a tiny component ends with a grid of
    // zero size and not a negative one.
    const float right = std::min (l.width - l.keys, pianoRollBarSize);
    const float bottom = std::min (l.height - l.header, pianoRollBarSize);
    l.gridWidth = l.width - l.keys - right;
    l.gridHeight = l.height - l.header - bottom;
    l.length = getLayoutLength();
    // Zoom 1 fits the whole state into the grid; 0.5 leaves half of the width past its end.
    l.visibleBeats = l.length / (double) timeZoom;
    l.pixelsPerBeat = l.visibleBeats > 0.0 ? (double) l.gridWidth / l.visibleBeats : 0.0;
    l.rowHeight = l.gridHeight / (float) std::max (1, visibleRows);
    return l;
}

juce::Rectangle<float> PianoRollGrid::getGridArea() const noexcept
{
    const auto l = computeLayout();
    return { l.keys, l.header, l.gridWidth, l.gridHeight };
}

// Falls back to 4 beats without a Pattern or with a length that is not finite and positive, so
// callers can divide by the result.
double PianoRollGrid::getLayoutLength() const noexcept
{
    if (pattern == nullptr)
        return 4.0;
    const double length = activeStateOf (*pattern).length;
    return std::isfinite (length) && length > 0.0 ? length : 4.0;
}

double PianoRollGrid::getPixelsPerBeat() const noexcept { return computeLayout().pixelsPerBeat; }
float PianoRollGrid::getRowHeight() const noexcept { return computeLayout().rowHeight; }
double PianoRollGrid::xForBeat (double beat) const noexcept { return computeLayout().xOf (beat, timeScroll); }
float PianoRollGrid::rowTop (int pitch) const noexcept { return computeLayout().rowTopOf (pitch, lowestPitch); }

// The inverse of xForBeat. The result is not clamped: an x over the keys gives a beat before the
// scroll position, which can be negative.
double PianoRollGrid::beatAtX (double x) const noexcept
{
    const auto l = computeLayout();
    return l.pixelsPerBeat > 0.0 ? (double) timeScroll + (x - l.keys) / l.pixelsPerBeat : (double) timeScroll;
}

PianoRollGrid::GridPosition PianoRollGrid::positionToGrid (juce::Point<float> point) const noexcept
{
    const auto l = computeLayout();
    GridPosition result;
    result.beat = beatAtX (point.x);
    // Rows count upwards from the grid's bottom edge: 25 pixels above it with rows 10 high is 2.5,
    // so row 2. Points above or below the grid take the nearest shown row.
    const float rows = l.rowHeight > 0.0f ? (l.header + l.gridHeight - point.y) / l.rowHeight : 0.0f;
    const int row = std::isfinite (rows) ? (int) std::clamp (std::trunc (rows), 0.0f, (float) (visibleRows - 1)) : 0;
    result.pitch = lowestPitch + row;
    return result;
}

juce::Rectangle<float> PianoRollGrid::getNoteBounds (const PatternNote& note) const noexcept
{
    const auto l = computeLayout();
    return { (float) l.xOf (note.start, timeScroll), l.rowTopOf (note.pitch, lowestPitch),
             (float) std::max (4.0, note.duration * l.pixelsPerBeat), l.rowHeight };
}

// The index of the note under the point, or -1. It searches from the end of the list, so of
// overlapping notes the later one wins. The index holds until the list next changes, as the lock
// is released on return.
int PianoRollGrid::noteIndexAt (juce::Point<float> point) const
{
    if (pattern == nullptr)
        return -1;
    const PianoRollLock lock (pattern->nodeMutex);
    const auto& notes = activeStateOf (*pattern).notes;
    for (int i = (int) notes.size() - 1; i >= 0; --i)
    {
        const auto& note = notes[(size_t) i];
        // Notes outside the shown rows would have bounds beyond the grid, where a point over the
        // header could otherwise hit them.
        if (note.pitch < lowestPitch || note.pitch >= lowestPitch + visibleRows)
            continue;
        if (pianoRollCellHolds (getNoteBounds (note), point))
            return i;
    }
    return -1;
}

PianoRollGrid::LoopRegion PianoRollGrid::readLoop() const
{
    LoopRegion loop;
    if (pattern == nullptr)
        return loop;
    // Loop points and length are written on the message thread only; the clock thread reads them.
    const auto& record = activeStateOf (*pattern);
    loop.length = record.length;
    loop.start = record.loopStart;
    // A negative loopEnd means the loop runs to the state's end. An end that is set counts as
    // custom even when it equals the length.
    loop.end = record.loopEnd < 0.0 ? record.length : record.loopEnd;
    loop.custom = record.loopStart > 0.0 || record.loopEnd >= 0.0;
    return loop;
}

//==============================================================================
void PianoRollGrid::resized()
{
    painter->invalidate();
    const int w = getWidth(), h = getHeight();
    timeZoomOutButton.setBounds (w - 42, h - 14, 14, 14);
    timeZoomInButton.setBounds (w - 28, h - 14, 14, 14);
    // Leaves out the 32 of the keys column and three squares of 14 (two buttons and the corner),
    // 74 in total; the pitch bar below likewise loses 30 for the header and 42, making 72. These
    // numbers must stay in step with the sizes computeLayout uses.
    timeScrollBar.setBounds (32, h - 14, std::max (w, 74) - 74, 14);
    pitchZoomInButton.setBounds (w - 14, h - 42, 14, 14);
    pitchZoomOutButton.setBounds (w - 14, h - 28, 14, 14);
    pitchScrollBar.setBounds (w - 14, 30, 14, std::max (h, 72) - 72);
    updateScrollBars();
}

void PianoRollGrid::updateScrollBars()
{
    const double L = getLayoutLength();
    timeScrollBar.setRangeLimits (0.0, L, juce::dontSendNotification);
    timeScrollBar.setCurrentRange (timeScroll, L / timeZoom, juce::dontSendNotification);
    pitchScrollBar.setRangeLimits (0.0, 128.0, juce::dontSendNotification);
    // The bar runs downwards while pitch runs upwards, so its start is measured from 128: 12 rows
    // from pitch 48 start at 68. scrollBarMoved undoes this with 128 - 68 - 12 = 48. Notifications
    // are off, or setting the bars would call back into constrainView.
    pitchScrollBar.setCurrentRange (128.0 - (lowestPitch + visibleRows), visibleRows, juce::dontSendNotification);
}

void PianoRollGrid::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &timeScrollBar)
        timeScroll = (float) newRangeStart;
    else if (bar == &pitchScrollBar)
        lowestPitch = 128 - juce::roundToInt (newRangeStart) - visibleRows;
    constrainView();
}

// Ctrl or Command zooms time, Alt zooms pitch, Shift scrolls time, and a plain wheel scrolls
// pitch, tested in that order when several are held.
void PianoRollGrid::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const double L = getLayoutLength();
    if (e.mods.isCommandDown())
    {
        const float anchor = e.position.x < 0.0f ? getGridArea().getCentreX() : e.position.x;
        zoomTimeAbout (1.0f + 0.3f * wheel.deltaY, anchor);   // ends with constrainView
        return;
    }
    if (e.mods.isAltDown())
    {
        // Truncation makes small wheel moves do nothing: a delta of 0.5 changes 3 rows, one under
        // a sixth changes none.
        zoomPitchTo (std::clamp (visibleRows - (int) std::trunc (6.0f * wheel.deltaY), 12, 96));
        return;
    }
    if (e.mods.isShiftDown())
    {
        // A full unit of wheel moves 15 percent of the visible span: 16 beats at zoom 2 show 8, so
        // the step is 1.2 beats.
        if (pattern != nullptr)
            timeScroll += (float) (-0.15 * wheel.deltaY * L / timeZoom);
    }
    else
    {
        lowestPitch += (int) std::trunc (4.0f * wheel.deltaY);
        if (pattern != nullptr && wheel.deltaX != 0.0f)
            timeScroll += (float) (-0.15 * wheel.deltaX * L / timeZoom);
    }
    constrainView();
}

//==============================================================================
// What the painter and the gestures hold

void PianoRollGrid::timedPaint (juce::Graphics& g) { painter->paint (g); }
// Runs on the frame clock subscribed to in the constructor, and lets the painter move the
// playheads.
void PianoRollGrid::uiFrame() { painter->followPlayheads(); }
int PianoRollGrid::getCacheRenderCount() const noexcept { return painter->getCacheRenderCount(); }
const std::array<LanePlayhead, 4>& PianoRollGrid::getShownPlayheads() const noexcept { return painter->getShownPlayheads(); }

void PianoRollGrid::mouseMove (const juce::MouseEvent& e) { gestures->mouseMove (e); }
void PianoRollGrid::mouseDown (const juce::MouseEvent& e) { gestures->mouseDown (e); }
void PianoRollGrid::mouseDrag (const juce::MouseEvent& e) { gestures->mouseDrag (e); }
void PianoRollGrid::mouseUp (const juce::MouseEvent& e) { gestures->mouseUp (e); }
// The result tells JUCE whether the key was used; an unused one is passed on to the parent
// component.
bool PianoRollGrid::keyPressed (const juce::KeyPress& key) { return gestures->keyPressed (key); }
void PianoRollGrid::addNoteAt (juce::Point<float> point, float velocity) { gestures->addNoteAt (point, velocity); }
void PianoRollGrid::deleteNote (int index) { gestures->deleteNote (index); }
void PianoRollGrid::updateMarqueeSelection() { gestures->updateMarqueeSelection(); }
void PianoRollGrid::updateCursorFor (juce::Point<float> point) { gestures->updateCursorFor (point); }
PianoRollGrid::DragMode PianoRollGrid::getDragMode() const noexcept { return gestures->getDragMode(); }
juce::Rectangle<float> PianoRollGrid::getMarquee() const noexcept { return gestures->getMarquee(); }

} // namespace orvel
