#include "ui/pattern/PianoRollGrid.h"

#include "composition/sources/Pattern.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/pattern/PatternLaneColours.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
using PianoRollLnF = OrvelLookAndFeel;

constexpr int pianoRollFramesPerSecond = 30;
constexpr float pianoRollKeysWidth = 32.0f;     // keyboard column
constexpr float pianoRollHeaderHeight = 30.0f;  // ruler and loop band
constexpr float pianoRollRulerHeight = 16.0f;
constexpr float pianoRollBarSize = 14.0f;       // scroll bars and zoom buttons
constexpr float pianoRollMarkerReach = 6.0f;

// Beat lines and labels are thinned (their step doubled) until they stand this far apart, so a
// very long state draws a few legible lines instead of millions.
constexpr double pianoRollMinLineSpacing = 3.0;
constexpr double pianoRollMinLabelSpacing = 24.0;
constexpr double pianoRollLargestStep = 1099511627776.0;   // 2^40 beats

// Shapes far outside the grid are cut to this distance before drawing: the clip hides them
// anyway, and the rasteriser keeps exact integer coordinates.
constexpr double pianoRollDrawReach = 100000.0;

double pianoRollStepFor (double first, double pixelsPerBeat, double minSpacing) noexcept
{
    double step = first;
    while (step * pixelsPerBeat < minSpacing && step < pianoRollLargestStep)
        step *= 2.0;
    return step;
}

bool pianoRollIsBlackKey (int pitch) noexcept
{
    switch (((pitch % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

float pianoRollLimitX (double x, const juce::Rectangle<float>& grid) noexcept
{
    return (float) std::clamp (x, (double) grid.getX() - pianoRollDrawReach, (double) grid.getRight() + pianoRollDrawReach);
}
} // namespace

//==============================================================================
PianoRollGrid::PianoRollGrid (UiFrameClock::Pump& frameClock)
    : clock (frameClock)
{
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
    setUpButton (timeZoomOutButton, "Zoom Out Time", "Zoom out horizontally (Ctrl+wheel on the grid)",
                 [this] { zoomTimeAbout (0.8f, getGridArea().getCentreX()); });
    setUpButton (timeZoomInButton, "Zoom In Time", "Zoom in horizontally (Ctrl+wheel on the grid)",
                 [this] { zoomTimeAbout (1.25f, getGridArea().getCentreX()); });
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

PianoRollGrid::~PianoRollGrid()
{
    clock.unsubscribe (this);
    endGesture();
    timeScrollBar.removeListener (this);
    pitchScrollBar.removeListener (this);
}

//==============================================================================
PatternState& PianoRollGrid::activeStateOf (Pattern& p) noexcept
{
    return p.states[(size_t) p.getActiveState()];
}

void PianoRollGrid::setPattern (Pattern* newPattern)
{
    endGesture();
    dragMode = DragMode::none;
    dragNote = -1;
    moveList.clear();
    marquee = {};
    cacheDirty = true;
    pattern = newPattern;
    selectedNotes.clear();
    shownPlayheads = {};
    pendingPlayheadColumns.clear();
    if (pattern != nullptr)
        centreOnNotes();
    constrainView();
}

void PianoRollGrid::clearSelection()
{
    if (selectedNotes.empty())
        return;
    selectedNotes.clear();
    repaint();
    if (onSelectionChanged)
        onSelectionChanged();
}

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
        const int margin = std::max (2, (hi - lo + 1) / 4);
        const int span = hi - lo + 2 * margin;
        visibleRows = std::min (96, span >= 12 ? span + 1 : 12);
        lowestPitch = std::clamp (lo - margin, 0, 127 - visibleRows);
    }
    timeZoom = 1.0f;
    timeScroll = 0.0f;
    constrainView();
}

void PianoRollGrid::constrainView()
{
    cacheDirty = true;
    visibleRows = std::clamp (visibleRows, 12, 96);
    lowestPitch = std::clamp (lowestPitch, 0, 127 - visibleRows);
    timeZoom = std::isfinite (timeZoom) ? std::clamp (timeZoom, 0.5f, 8.0f) : 1.0f;

    if (pattern != nullptr && std::isfinite (timeScroll))
    {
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

void PianoRollGrid::zoomTimeAbout (float factor, float anchorX)
{
    const float oldZoom = timeZoom;
    const float newZoom = std::clamp (oldZoom * factor, 0.5f, 8.0f);
    timeZoom = std::isfinite (newZoom) ? newZoom : oldZoom;

    const auto layout = computeLayout();
    if (pattern != nullptr && layout.gridWidth > 0.0f)
    {
        const double L = layout.length;
        timeScroll += (float) ((L / oldZoom - L / timeZoom) * (anchorX - layout.keys) / layout.gridWidth);
    }
    constrainView();
}

void PianoRollGrid::zoomPitchTo (int newRows)
{
    const int oldRows = visibleRows;
    lowestPitch = std::clamp (lowestPitch, 0, std::max (0, 127 - newRows)) - (newRows - oldRows) / 2;
    visibleRows = newRows;
    constrainView();
}

juce::String PianoRollGrid::noteName (int pitch)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int pitchClass = ((pitch % 12) + 12) % 12;
    const int octave = (pitch - pitchClass) / 12 - 2;
    return juce::String (names[pitchClass]) + juce::String (octave);
}

juce::String PianoRollGrid::beatLabel (juce::int64 beat)
{
    return juce::String (beat / 4 + 1) + "." + juce::String (beat % 4 + 1);
}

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
    const float right = std::min (l.width - l.keys, pianoRollBarSize);
    const float bottom = std::min (l.height - l.header, pianoRollBarSize);
    l.gridWidth = l.width - l.keys - right;
    l.gridHeight = l.height - l.header - bottom;
    l.length = getLayoutLength();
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

PianoRollGrid::LoopRegion PianoRollGrid::readLoop() const
{
    LoopRegion loop;
    if (pattern == nullptr)
        return loop;
    // Loop points and length are written on the message thread only; the clock thread reads them.
    const auto& record = activeStateOf (*pattern);
    loop.length = record.length;
    loop.start = record.loopStart;
    loop.end = record.loopEnd < 0.0 ? record.length : record.loopEnd;
    loop.custom = record.loopStart > 0.0 || record.loopEnd >= 0.0;
    return loop;
}

//==============================================================================
void PianoRollGrid::resized()
{
    cacheDirty = true;
    const int w = getWidth(), h = getHeight();
    timeZoomOutButton.setBounds (w - 42, h - 14, 14, 14);
    timeZoomInButton.setBounds (w - 28, h - 14, 14, 14);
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
        zoomPitchTo (std::clamp (visibleRows - (int) std::trunc (6.0f * wheel.deltaY), 12, 96));
        return;
    }
    if (e.mods.isShiftDown())
    {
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
// Painting

bool PianoRollGrid::canServeFromCache (juce::Graphics& g, float scale) const
{
    if (! backgroundCache.isValid() || cacheDirty)
        return false;
    if (std::abs (cacheScale - scale) > 1.2e-7f * std::max (std::abs (cacheScale), std::abs (scale)))
        return false;
    const int w = std::max (1, juce::roundToInt ((float) getWidth() * scale));
    const int h = std::max (1, juce::roundToInt ((float) getHeight() * scale));
    if (backgroundCache.getWidth() != w || backgroundCache.getHeight() != h)
        return false;

    const auto clip = g.getClipBounds();
    if (clip.getWidth() < std::max (8, getWidth() / 4))
        return true;

    // Several playhead columns far apart arrive as one paint whose clip spans them: it is still
    // served from the cache when the clip holds nothing but those columns.
    if (pendingPlayheadColumns.isEmpty())
        return false;
    juce::RectangleList<int> outside (clip);
    outside.subtract (pendingPlayheadColumns);
    for (const auto& r : outside)
        if (g.clipRegionIntersects (r))
            return false;
    return true;
}

void PianoRollGrid::timedPaint (juce::Graphics& g)
{
    if (pattern == nullptr)
    {
        g.fillAll (PianoRollLnF::getBackgroundColour());
        g.setColour (PianoRollLnF::getSecondaryTextColour());
        g.drawText ("Double-click to add notes", getGridArea(), juce::Justification::centred, false);
        pendingPlayheadColumns.clear();
        return;
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! canServeFromCache (g, scale))
        renderBackgroundCache (scale);

    g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / scale));
    paintOverlay (g);
    pendingPlayheadColumns.clear();
}

void PianoRollGrid::renderBackgroundCache (float scale)
{
    const int w = std::max (1, juce::roundToInt ((float) getWidth() * scale));
    const int h = std::max (1, juce::roundToInt ((float) getHeight() * scale));
    if (backgroundCache.isValid() && backgroundCache.getWidth() == w && backgroundCache.getHeight() == h)
        backgroundCache.clear (backgroundCache.getBounds());
    else
        backgroundCache = juce::Image (juce::Image::ARGB, w, h, true);

    {
        juce::Graphics cacheGraphics (backgroundCache);
        cacheGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintContent (cacheGraphics);
    }
    cacheScale = scale;
    cacheDirty = false;
    ++cacheRenderCount;
}

void PianoRollGrid::paintContent (juce::Graphics& g)
{
    const auto l = computeLayout();
    const auto grid = juce::Rectangle<float> (l.keys, l.header, l.gridWidth, l.gridHeight);
    const double scroll = timeScroll;
    const float ruler = std::min (l.height, pianoRollRulerHeight);
    const auto surface = PianoRollLnF::getSurfaceColour();
    const auto background = PianoRollLnF::getBackgroundColour();

    g.fillAll (background);

    // Ruler with bar.beat labels (thinned when beats stand closer than a label's width).
    g.setColour (surface.darker (0.2f));
    g.fillRect (0.0f, 0.0f, l.width, ruler);
    g.setColour (PianoRollLnF::getSecondaryTextColour());
    g.setFont (PianoRollLnF::getFont (1, 9.0f));
    if (l.pixelsPerBeat > 0.0)
    {
        const double step = labelStepFor (l.pixelsPerBeat);
        const auto first = (juce::int64) std::floor (scroll / step);
        const auto last = (juce::int64) std::floor ((scroll + l.visibleBeats) / step);
        for (auto k = first; k <= last; ++k)
        {
            const double beat = (double) k * step;
            const double x = l.xOf (beat, scroll);
            if (x < l.keys - 20.0 || x > l.keys + l.gridWidth)
                continue;
            g.drawText (beatLabel ((juce::int64) beat), juce::Rectangle<float> ((float) x + 2.0f, 0.0f, 40.0f, ruler), juce::Justification::centredLeft, false);
            g.drawVerticalLine ((int) x, ruler - 4.0f, ruler);
        }
    }

    // Loop band: the loop region, strong when custom, and its two markers.
    const auto loop = readLoop();
    const auto band = juce::Rectangle<float> (pianoRollKeysWidth, pianoRollRulerHeight, l.gridWidth, pianoRollBarSize);
    g.setColour (surface.darker (0.3f));
    g.fillRect (band);
    const double xs = l.xOf (loop.start, scroll), xe = l.xOf (loop.end, scroll);
    {
        const double left = std::clamp (xs, (double) band.getX(), (double) band.getRight());
        const double right = std::clamp (xe, (double) band.getX(), (double) band.getRight());
        if (right > left)
        {
            const auto region = juce::Rectangle<float> ((float) left, band.getY(), (float) (right - left), band.getHeight());
            const auto accent = PianoRollLnF::getAccentColour();
            g.setColour (accent.withAlpha (loop.custom ? 0.5f : 0.2f));
            g.fillRect (region);
            g.setColour (accent.withAlpha (loop.custom ? 0.8f : 0.3f));
            g.drawRect (region, 1.5f);
        }
    }
    auto drawLoopMarker = [&] (double x, bool pointsRight)
    {
        if (x < band.getX() - pianoRollMarkerReach || x > band.getRight() + pianoRollMarkerReach)
            return;
        const float fx = (float) x;
        juce::Path triangle;
        triangle.addTriangle (fx, 16.0f, fx + (pointsRight ? 6.0f : -6.0f), 23.0f, fx, 30.0f);
        g.setColour (PianoRollLnF::getTextColour().withAlpha (0.7f));
        g.fillPath (triangle);
    };
    drawLoopMarker (xs, true);
    drawLoopMarker (xe, false);

    // Keyboard column.
    g.setColour (surface.darker (0.15f));
    g.fillRect (0.0f, l.header, pianoRollKeysWidth, l.gridHeight);
    const int topPitch = std::min (127, lowestPitch + visibleRows - 1);
    for (int p = lowestPitch; p <= topPitch; ++p)
    {
        const float y = l.rowTopOf (p, lowestPitch);
        const bool isC = p % 12 == 0;
        if (pianoRollIsBlackKey (p))
        {
            g.setColour (PianoRollLnF::getShadowColour().withMultipliedAlpha (0.75f));
            g.fillRect (0.0f, y, 20.8f, l.rowHeight);
        }
        if (isC || l.rowHeight >= 14.0f)
        {
            g.setColour (isC ? PianoRollLnF::getTextColour().withAlpha (0.8f) : PianoRollLnF::getSecondaryTextColour());
            g.setFont (PianoRollLnF::getFont (1, 9.0f));
            g.drawText (noteName (p), juce::Rectangle<float> (2.0f, y, 28.0f, l.rowHeight), juce::Justification::centredLeft, false);
        }
        if (isC)
        {
            g.setColour (surface.brighter (0.15f));
            g.drawHorizontalLine ((int) y, 0.0f, pianoRollKeysWidth);
        }
    }
    g.setColour (surface.brighter (0.1f));
    g.drawVerticalLine (31, l.header, l.header + l.gridHeight);

    // The grid itself.
    g.saveState();
    g.reduceClipRegion (grid.toNearestInt());

    for (int p = lowestPitch; p <= topPitch; ++p)
    {
        g.setColour (pianoRollIsBlackKey (p) ? background.darker (0.08f) : background.brighter (0.03f));
        g.fillRect (l.keys, l.rowTopOf (p, lowestPitch), l.gridWidth, l.rowHeight);
    }

    const auto lineColour = surface.brighter (0.08f);
    for (int i = lowestPitch; i <= lowestPitch + visibleRows; ++i)
    {
        const float y = l.header + l.gridHeight - (float) (i - lowestPitch) * l.rowHeight;
        g.setColour (i % 12 == 0 ? lineColour.brighter (0.1f) : lineColour.withAlpha (0.25f));
        g.drawHorizontalLine ((int) y, l.keys, l.keys + l.gridWidth);
    }

    if (l.pixelsPerBeat > 0.0)
    {
        const double step = lineStepFor (l.pixelsPerBeat);
        const auto first = (juce::int64) std::floor (scroll / step);
        const auto last = (juce::int64) std::floor ((scroll + l.visibleBeats) / step);
        for (auto k = first; k <= last; ++k)
        {
            const double beat = (double) k * step;
            const double x = l.xOf (beat, scroll);
            if (x < l.keys || x > l.keys + l.gridWidth)
                continue;
            const bool wholeBeat = std::abs (beat - std::round (beat)) < 0.01;
            g.setColour (wholeBeat ? lineColour : lineColour.withAlpha (0.2f));
            g.drawVerticalLine ((int) x, l.header, l.header + l.gridHeight);
        }
    }

    if (loop.custom)
    {
        const float left = pianoRollLimitX (xs, grid), right = pianoRollLimitX (xe, grid);
        g.setColour (PianoRollLnF::getShadowColour().withMultipliedAlpha (0.5f));
        if (xs > l.keys)
            g.fillRect (l.keys, l.header, left - l.keys, l.gridHeight);
        if (xe < l.keys + l.gridWidth)
            g.fillRect (right, l.header, l.keys + l.gridWidth - right, l.gridHeight);
        g.setColour (PianoRollLnF::getAccentColour().withAlpha (0.6f));
        g.drawLine (left, l.header, left, l.header + l.gridHeight, 1.5f);
        g.drawLine (right, l.header, right, l.header + l.gridHeight, 1.5f);
    }

    // Notes, from a copy taken under the Pattern's note lock.
    const auto notes = pattern->copyNotes (pattern->getActiveState());
    const auto labelFont = PianoRollLnF::getFont (1, std::min (l.rowHeight - 3.0f, 10.0f));
    const auto accent = PianoRollLnF::getAccentColour();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        if (note.pitch < lowestPitch || note.pitch >= lowestPitch + visibleRows)
            continue;
        const double x = l.xOf (note.start, scroll);
        const double w = std::max (4.0, note.duration * l.pixelsPerBeat);
        if (! (x + w >= l.keys && x <= l.keys + l.gridWidth))   // also skips a start that is not a number
            continue;

        const float left = pianoRollLimitX (x, grid);
        const float right = pianoRollLimitX (x + w, grid);
        const float y = l.rowTopOf (note.pitch, lowestPitch) + 1.0f;
        const float h = l.rowHeight - 1.0f;
        const bool dragged = dragMode != DragMode::none && (int) i == dragNote;
        const auto cell = juce::Rectangle<float> (left, y, right - left, h);

        g.setColour (dragged ? accent.brighter (0.3f) : accent);
        g.fillRect (cell);
        g.setColour (accent.brighter (dragged ? 0.5f : 0.2f));
        g.drawRect (cell, 1.0f);
        if (selectedNotes.count ((int) i) != 0)
        {
            g.setColour (PianoRollLnF::getNoteHighlightColour().withAlpha (0.9f));
            g.drawRect (cell.getX() - 1.0f, y - 1.0f, cell.getWidth() + 2.0f, l.rowHeight + 1.0f, 1.0f);
        }
        if (h >= 10.0f && w > 20.0)
        {
            g.setColour (PianoRollLnF::getNoteLabelColour());
            g.setFont (labelFont);
            g.drawText (noteName (note.pitch), juce::Rectangle<float> (left + 3.0f, y, std::max (0.0f, right - left - 6.0f), h),
                        juce::Justification::centredLeft, true);
        }
    }

    g.restoreState();

    if (notes.empty())
    {
        g.setColour (PianoRollLnF::getSecondaryTextColour());
        g.setFont (PianoRollLnF::getFont (1, 9.0f));
        g.drawText ("Double-click to add notes", grid, juce::Justification::centred, false);
    }
}

double PianoRollGrid::playheadX (double position) const noexcept
{
    const auto l = computeLayout();
    return l.keys + (position * l.length - timeScroll) * l.pixelsPerBeat;
}

juce::Rectangle<int> PianoRollGrid::playheadColumn (double position) const noexcept
{
    const auto l = computeLayout();
    const double x = playheadX (position);
    const int left = (int) std::floor (x - 2.0) - 1;
    const int right = (int) std::ceil (x + 2.0) + 1;
    const int top = (int) std::floor (l.header);
    const int bottom = (int) std::ceil (l.header + l.gridHeight);
    return { left, top, right - left, bottom - top };
}

void PianoRollGrid::paintOverlay (juce::Graphics& g)
{
    const auto l = computeLayout();
    g.saveState();
    g.reduceClipRegion (getGridArea().toNearestInt());

    // A lane drawn with a position above 0 was enabled when it was read (disabled lanes read 0).
    for (size_t lane = 0; lane < shownPlayheads.size(); ++lane)
    {
        const double pos = shownPlayheads[lane].position;
        if (! (pos > 0.0))
            continue;
        const double x = playheadX (pos);
        if (x < l.keys || x > l.keys + l.gridWidth)
            continue;
        g.setColour (getPatternLaneColour ((int) lane).withAlpha (0.85f));
        g.drawLine ((float) x, l.header, (float) x, l.header + l.gridHeight, 2.0f);
    }

    if (dragMode == DragMode::marquee && marquee.getWidth() > 0.0f && marquee.getHeight() > 0.0f)
    {
        const auto accent = PianoRollLnF::getAccentColour();
        g.setColour (accent.withAlpha (0.12f));
        g.fillRect (marquee);
        g.setColour (accent.withAlpha (0.7f));
        g.drawRect (marquee, 1.0f);
    }
    g.restoreState();
}

void PianoRollGrid::uiFrame()
{
    if (pattern == nullptr)
        return;

    const auto l = computeLayout();
    const auto heads = pattern->getLanePlayheads();
    for (size_t lane = 0; lane < heads.size(); ++lane)
    {
        const auto shown = shownPlayheads[lane];
        const auto& now = heads[lane];
        if (std::abs (now.position - shown.position) <= 1e-9 && now.activeNotes == shown.activeNotes)
            continue;

        shownPlayheads[lane] = now;
        for (const double pos : { shown.position, now.position })
        {
            if (! (pos > 0.0))
                continue;
            const double x = playheadX (pos);
            if (x < l.keys || x > l.keys + l.gridWidth)
                continue;
            const auto column = playheadColumn (pos);
            if (column.getWidth() > 0 && column.getHeight() > 0)
            {
                pendingPlayheadColumns.add (column);
                repaint (column);
            }
        }
    }
}

} // namespace orvel
