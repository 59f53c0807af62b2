/*
 * Draws the piano roll in two layers: an image holding the ruler, loop band, keyboard, grid and
 * notes, and an overlay with the playheads and the marquee, drawn on top at each paint.
 * followPlayheads asks for repaints of the narrow columns that playheads leave and enter and notes
 * them in pendingPlayheadColumns. paint then uses the stored image for such small areas, and
 * renders it again when the scale, the size, the dirty flag or a wider clip calls for it. The
 * pending columns are dropped after every paint.
 */
#include "ui/pattern/PianoRollGridPainter.h"

#include "composition/sources/Pattern.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/pattern/PatternLaneColours.h"
#include "ui/pattern/PianoRollGridGestures.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
using PianoRollLnF = OrvelLookAndFeel;

constexpr float pianoRollRulerHeight = 16.0f;
// Matches the width of a marker triangle, so a marker is skipped only when no part of it can reach
// the band.
constexpr float pianoRollMarkerReach = 6.0f;

// Shapes far outside the grid are cut to this distance before drawing: the clip hides them
// anyway, and the rasteriser keeps exact integer coordinates.
constexpr double pianoRollDrawReach = 100000.0;

bool pianoRollIsBlackKey (int pitch) noexcept
{
    // The second modulo brings negative pitches into range: -1 % 12 is -1 in C++, which becomes
    // 11.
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

bool PianoRollGridPainter::canServeFromCache (juce::Graphics& g, float scale) const
{
    if (! backgroundCache.isValid() || cacheDirty)
        return false;
    // A relative tolerance of about one float rounding step, 2.4e-7 at a scale of 2, so that
    // rounding noise does not force a new render.
    if (std::abs (cacheScale - scale) > 1.2e-7f * std::max (std::abs (cacheScale), std::abs (scale)))
        return false;
    // Must stay the same calculation as in renderBackgroundCache, or the sizes would differ and
    // the image would be rendered at every paint. The minimum of 1 covers a component without
    // size.
    const int w = std::max (1, juce::roundToInt ((float) owner.getWidth() * scale));
    const int h = std::max (1, juce::roundToInt ((float) owner.getHeight() * scale));
    if (backgroundCache.getWidth() != w || backgroundCache.getHeight() != h)
        return false;

    const auto clip = g.getClipBounds();
    // A wide clip is taken as a sign that content may have changed, so a full repaint picks up
    // edited notes without setting cacheDirty. In a grid 800 wide, a clip of 199 is served from
    // the image and one of 200 is not. A change repainted through a narrower area needs the dirty
    // flag.
    if (clip.getWidth() < std::max (8, owner.getWidth() / 4))
        return true;

    // Several playhead columns far apart arrive as one paint whose clip spans them: it is still
    // served from the cache when the clip holds nothing but those columns.
    if (pendingPlayheadColumns.isEmpty())
        return false;
    // The clip bounds are just a box around the real region. Whatever lies outside the columns is
    // therefore tested against the region itself, and any overlap means that more than playheads
    // must be drawn.
    juce::RectangleList<int> outside (clip);
    outside.subtract (pendingPlayheadColumns);
    for (const auto& r : outside)
        if (g.clipRegionIntersects (r))
            return false;
    return true;
}

void PianoRollGridPainter::paint (juce::Graphics& g)
{
    if (owner.pattern == nullptr)
    {
        g.fillAll (ThemePalette::getBackgroundColour());
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.drawText ("Double-click to add notes", owner.getGridArea(), juce::Justification::centred, false);
        pendingPlayheadColumns.clear();
        return;
    }

    // Rendering at the physical scale gives the image one pixel per screen pixel, which keeps text
    // and lines sharp on dense displays.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! canServeFromCache (g, scale))
        renderBackgroundCache (scale);

    // Undoes the render scale: at 2, an image 1600 wide covers 800 units of the component.
    g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / scale));
    paintOverlay (g);
    // Cleared last because canServeFromCache reads the columns above. Left in place, they could
    // make a later wide paint look like playhead movement.
    pendingPlayheadColumns.clear();
}

void PianoRollGridPainter::reset() noexcept
{
    // The image itself is kept, since its memory can be used again if the size still fits.
    cacheDirty = true;
    shownPlayheads = {};
    pendingPlayheadColumns.clear();
}

void PianoRollGridPainter::renderBackgroundCache (float scale)
{
    const int w = std::max (1, juce::roundToInt ((float) owner.getWidth() * scale));
    const int h = std::max (1, juce::roundToInt ((float) owner.getHeight() * scale));
    // An image of the right size is wiped and reused, which saves an allocation on each render.
    if (backgroundCache.isValid() && backgroundCache.getWidth() == w && backgroundCache.getHeight() == h)
        backgroundCache.clear (backgroundCache.getBounds());
    else
        backgroundCache = juce::Image (juce::Image::ARGB, w, h, true);

    {
        // The inner scope ends the drawing context before the image is marked as ready. The
        // transform lets paintContent work in component units at any scale.
        juce::Graphics cacheGraphics (backgroundCache);
        cacheGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintContent (cacheGraphics);
    }
    cacheScale = scale;
    cacheDirty = false;
    ++cacheRenderCount;
}

void PianoRollGridPainter::paintContent (juce::Graphics& g)
{
    const auto l = owner.computeLayout();
    const auto grid = juce::Rectangle<float> (l.keys, l.header, l.gridWidth, l.gridHeight);
    const double scroll = owner.timeScroll;
    const float ruler = std::min (l.height, pianoRollRulerHeight);
    const auto surface = ThemePalette::getSurfaceColour();
    const auto background = ThemePalette::getBackgroundColour();

    g.fillAll (background);

    // Ruler with bar.beat labels (thinned when beats stand closer than a label's width).
    g.setColour (surface.darker (0.2f));
    g.fillRect (0.0f, 0.0f, l.width, ruler);
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (PianoRollLnF::getFont (1, 9.0f));
    // Without a positive width per beat there are no positions to draw, and no step is asked for.
    if (l.pixelsPerBeat > 0.0)
    {
        const double step = owner.labelStepFor (l.pixelsPerBeat);
        // Starts at the last label at or before the left edge. With scroll 5.5, step 4 and 8
        // visible beats, k runs from 1 to 3, which gives beats 4, 8 and 12. Multiplying k by the
        // step avoids a growing rounding error.
        const auto first = (juce::int64) std::floor (scroll / step);
        const auto last = (juce::int64) std::floor ((scroll + l.visibleBeats) / step);
        for (auto k = first; k <= last; ++k)
        {
            const double beat = (double) k * step;
            const double x = l.xOf (beat, scroll);
            // The 20 pixels of slack let a label slide out under the left edge instead of
            // vanishing as soon as its beat does.
            if (x < l.keys - 20.0 || x > l.keys + l.gridWidth)
                continue;
            g.drawText (owner.beatLabel ((juce::int64) beat), juce::Rectangle<float> ((float) x + 2.0f, 0.0f, 40.0f, ruler), juce::Justification::centredLeft, false);
            g.drawVerticalLine ((int) x, ruler - 4.0f, ruler);
        }
    }

    // Loop band: the loop region, strong when custom, and its two markers.
    const auto loop = owner.readLoop();
    const auto band = juce::Rectangle<float> (PianoRollGrid::keysWidth, pianoRollRulerHeight, l.gridWidth, PianoRollGrid::barSize);
    g.setColour (surface.darker (0.3f));
    g.fillRect (band);
    const double xs = l.xOf (loop.start, scroll), xe = l.xOf (loop.end, scroll);
    {
        // Both edges are held inside the band, so a loop wholly out of view shrinks to no width
        // and is not drawn.
        const double left = std::clamp (xs, (double) band.getX(), (double) band.getRight());
        const double right = std::clamp (xe, (double) band.getX(), (double) band.getRight());
        if (right > left)
        {
            const auto region = juce::Rectangle<float> ((float) left, band.getY(), (float) (right - left), band.getHeight());
            const auto accent = ThemePalette::getAccentColour();
            g.setColour (accent.withAlpha (loop.custom ? 0.5f : 0.2f));
            g.fillRect (region);
            g.setColour (accent.withAlpha (loop.custom ? 0.8f : 0.3f));
            g.drawRect (region, 1.5f);
        }
    }
    // The upright side stands on the loop boundary and the tip points into the loop: to the right
    // for the start, to the left for the end.
    auto drawLoopMarker = [&] (double x, bool pointsRight)
    {
        if (x < band.getX() - pianoRollMarkerReach || x > band.getRight() + pianoRollMarkerReach)
            return;
        const float fx = (float) x;
        juce::Path triangle;
        triangle.addTriangle (fx, 16.0f, fx + (pointsRight ? 6.0f : -6.0f), 23.0f, fx, 30.0f);
        g.setColour (ThemePalette::getTextColour().withAlpha (0.7f));
        g.fillPath (triangle);
    };
    drawLoopMarker (xs, true);
    drawLoopMarker (xe, false);

    // Keyboard column.
    g.setColour (surface.darker (0.15f));
    g.fillRect (0.0f, l.header, PianoRollGrid::keysWidth, l.gridHeight);
    // From pitch 36, 24 rows reach up to 59; the limit stops the rows at the highest MIDI note.
    const int topPitch = std::min (127, owner.lowestPitch + owner.visibleRows - 1);
    for (int p = owner.lowestPitch; p <= topPitch; ++p)
    {
        const float y = l.rowTopOf (p, owner.lowestPitch);
        const bool isC = p % 12 == 0;
        if (pianoRollIsBlackKey (p))
        {
            g.setColour (ThemePalette::getShadowColour().withMultipliedAlpha (0.75f));
            g.fillRect (0.0f, y, 20.8f, l.rowHeight);
        }
        // Low rows have no room for every name, so only the Cs are labelled until a row is 14
        // pixels high.
        if (isC || l.rowHeight >= 14.0f)
        {
            g.setColour (isC ? ThemePalette::getTextColour().withAlpha (0.8f) : ThemePalette::getSecondaryTextColour());
            g.setFont (PianoRollLnF::getFont (1, 9.0f));
            g.drawText (owner.noteName (p), juce::Rectangle<float> (2.0f, y, 28.0f, l.rowHeight), juce::Justification::centredLeft, false);
        }
        if (isC)
        {
            g.setColour (surface.brighter (0.15f));
            g.drawHorizontalLine ((int) y, 0.0f, PianoRollGrid::keysWidth);
        }
    }
    g.setColour (surface.brighter (0.1f));
    g.drawVerticalLine (31, l.header, l.header + l.gridHeight);

    // The grid itself.
    g.saveState();
    g.reduceClipRegion (grid.toNearestInt());

    for (int p = owner.lowestPitch; p <= topPitch; ++p)
    {
        g.setColour (pianoRollIsBlackKey (p) ? background.darker (0.08f) : background.brighter (0.03f));
        g.fillRect (l.keys, l.rowTopOf (p, owner.lowestPitch), l.gridWidth, l.rowHeight);
    }

    const auto lineColour = surface.brighter (0.08f);
    // Runs one past the last row so that the top edge gets a line too. Line i is the lower edge of
    // row i, which puts the brighter one beneath each C.
    for (int i = owner.lowestPitch; i <= owner.lowestPitch + owner.visibleRows; ++i)
    {
        const float y = l.header + l.gridHeight - (float) (i - owner.lowestPitch) * l.rowHeight;
        g.setColour (i % 12 == 0 ? lineColour.brighter (0.1f) : lineColour.withAlpha (0.25f));
        g.drawHorizontalLine ((int) y, l.keys, l.keys + l.gridWidth);
    }

    if (l.pixelsPerBeat > 0.0)
    {
        const double step = owner.lineStepFor (l.pixelsPerBeat);
        const auto first = (juce::int64) std::floor (scroll / step);
        const auto last = (juce::int64) std::floor ((scroll + l.visibleBeats) / step);
        for (auto k = first; k <= last; ++k)
        {
            const double beat = (double) k * step;
            const double x = l.xOf (beat, scroll);
            if (x < l.keys || x > l.keys + l.gridWidth)
                continue;
            // The tolerance absorbs rounding in the step. With a step of 0.25, beat 2.0 gets the
            // strong line and 2.25 the faint one.
            const bool wholeBeat = std::abs (beat - std::round (beat)) < 0.01;
            g.setColour (wholeBeat ? lineColour : lineColour.withAlpha (0.2f));
            g.drawVerticalLine ((int) x, l.header, l.header + l.gridHeight);
        }
    }

    if (loop.custom)
    {
        const float left = pianoRollLimitX (xs, grid), right = pianoRollLimitX (xe, grid);
        g.setColour (ThemePalette::getShadowColour().withMultipliedAlpha (0.5f));
        // The tests use the unlimited positions, so a side is shaded only when part of it is in
        // view; the limited ones are just for drawing.
        if (xs > l.keys)
            g.fillRect (l.keys, l.header, left - l.keys, l.gridHeight);
        if (xe < l.keys + l.gridWidth)
            g.fillRect (right, l.header, l.keys + l.gridWidth - right, l.gridHeight);
        g.setColour (ThemePalette::getAccentColour().withAlpha (0.6f));
        g.drawLine (left, l.header, left, l.header + l.gridHeight, 1.5f);
        g.drawLine (right, l.header, right, l.header + l.gridHeight, 1.5f);
    }

    // Notes, from a copy taken under the Pattern's note lock.
    const auto notes = owner.pattern->copyNotes (owner.pattern->getActiveState());
    // Labels need a cell at least 10 high, which means a row of 11, so the smallest size that gets
    // drawn is 8.
    const auto labelFont = PianoRollLnF::getFont (1, std::min (l.rowHeight - 3.0f, 10.0f));
    const auto accent = ThemePalette::getAccentColour();
    // The copy is used in the list's own order, because i is compared with the dragged index and
    // the selected indices held elsewhere.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        if (note.pitch < owner.lowestPitch || note.pitch >= owner.lowestPitch + owner.visibleRows)
            continue;
        const double x = l.xOf (note.start, scroll);
        // Very short notes stay visible: 0.05 beats at 40 pixels per beat would be 2 pixels wide
        // and is drawn as 4.
        const double w = std::max (4.0, note.duration * l.pixelsPerBeat);
        if (! (x + w >= l.keys && x <= l.keys + l.gridWidth))   // also skips a start that is not a number
            continue;

        const float left = pianoRollLimitX (x, grid);
        const float right = pianoRollLimitX (x + w, grid);
        const float y = l.rowTopOf (note.pitch, owner.lowestPitch) + 1.0f;
        // One pixel less than the row leaves a gap, so that notes on neighbouring pitches do not
        // run together.
        const float h = l.rowHeight - 1.0f;
        const bool dragged = owner.gestures->getDragMode() != DragMode::none && (int) i == owner.gestures->getDragNote();
        const auto cell = juce::Rectangle<float> (left, y, right - left, h);

        g.setColour (dragged ? accent.brighter (0.3f) : accent);
        g.fillRect (cell);
        g.setColour (accent.brighter (dragged ? 0.5f : 0.2f));
        g.drawRect (cell, 1.0f);
        // The highlight goes one pixel outside the cell, which leaves the note's own border
        // visible.
        if (owner.selectedNotes.count ((int) i) != 0)
        {
            g.setColour (ThemePalette::getNoteHighlightColour().withAlpha (0.9f));
            g.drawRect (cell.getX() - 1.0f, y - 1.0f, cell.getWidth() + 2.0f, l.rowHeight + 1.0f, 1.0f);
        }
        // The name appears only where it has room. The box gives up 3 pixels on each side and is
        // kept from going negative when the cell was cut.
        if (h >= 10.0f && w > 20.0)
        {
            g.setColour (ThemePalette::getNoteLabelColour());
            g.setFont (labelFont);
            g.drawText (owner.noteName (note.pitch), juce::Rectangle<float> (left + 3.0f, y, std::max (0.0f, right - left - 6.0f), h),
                        juce::Justification::centredLeft, true);
        }
    }

    g.restoreState();

    if (notes.empty())
    {
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (PianoRollLnF::getFont (1, 9.0f));
        g.drawText ("Double-click to add notes", grid, juce::Justification::centred, false);
    }
}

double PianoRollGridPainter::playheadX (double position) const noexcept
{
    const auto l = owner.computeLayout();
    // The position is a fraction of the length. With keys 32, length 8, scroll 1 and 40 pixels per
    // beat, 0.5 gives 32 + (4 - 1) * 40 = 152. The result may lie outside the grid, so callers
    // check it.
    return l.keys + (position * l.length - owner.timeScroll) * l.pixelsPerBeat;
}

juce::Rectangle<int> PianoRollGridPainter::playheadColumn (double position) const noexcept
{
    const auto l = owner.computeLayout();
    const double x = playheadX (position);
    // The column must cover the whole 2 pixel line that paintOverlay draws, soft edges included,
    // or a moving playhead would leave traces. For x = 152 it runs from 149 to 155.
    const int left = (int) std::floor (x - 2.0) - 1;
    const int right = (int) std::ceil (x + 2.0) + 1;
    const int top = (int) std::floor (l.header);
    const int bottom = (int) std::ceil (l.header + l.gridHeight);
    return { left, top, right - left, bottom - top };
}

void PianoRollGridPainter::paintOverlay (juce::Graphics& g)
{
    const auto l = owner.computeLayout();
    g.saveState();
    g.reduceClipRegion (owner.getGridArea().toNearestInt());

    // A lane drawn with a position above 0 was enabled when it was read (disabled lanes read 0).
    for (size_t lane = 0; lane < shownPlayheads.size(); ++lane)
    {
        // Uses the positions stored by followPlayheads rather than fresh ones, so each line falls
        // inside the column that was marked for repainting.
        const double pos = shownPlayheads[lane].position;
        if (! (pos > 0.0))
            continue;
        const double x = playheadX (pos);
        if (x < l.keys || x > l.keys + l.gridWidth)
            continue;
        g.setColour (getPatternLaneColour ((int) lane).withAlpha (0.85f));
        g.drawLine ((float) x, l.header, (float) x, l.header + l.gridHeight, 2.0f);
    }

    const auto marquee = owner.gestures->getMarquee();
    // Also waits for a real area, because a fresh press has already set the mode while the
    // rectangle is still empty.
    if (owner.gestures->getDragMode() == DragMode::marquee && marquee.getWidth() > 0.0f && marquee.getHeight() > 0.0f)
    {
        const auto accent = ThemePalette::getAccentColour();
        g.setColour (accent.withAlpha (0.12f));
        g.fillRect (marquee);
        g.setColour (accent.withAlpha (0.7f));
        g.drawRect (marquee, 1.0f);
    }
    g.restoreState();
}

void PianoRollGridPainter::followPlayheads()
{
    if (owner.pattern == nullptr)
        return;

    const auto l = owner.computeLayout();
    const auto heads = owner.pattern->getLanePlayheads();
    for (size_t lane = 0; lane < heads.size(); ++lane)
    {
        // Has to be a copy: the stored entry is overwritten before the loop below uses the old
        // position.
        const auto shown = shownPlayheads[lane];
        const auto& now = heads[lane];
        // Skips lanes that stand still, so an idle pattern causes no repaints. A change in
        // activeNotes counts even when the position is the same.
        if (std::abs (now.position - shown.position) <= 1e-9 && now.activeNotes == shown.activeNotes)
            continue;

        shownPlayheads[lane] = now;
        // The old column must be repainted to remove the line and the new one to show it. A lane
        // going from 0.9 to 0 repaints just the old column, since a position of 0 has no line.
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
                // Noted along with the repaint request, so that canServeFromCache can recognise
                // the resulting clip. Several lanes may be joined into one wide paint, which would
                // otherwise render everything again.
                pendingPlayheadColumns.add (column);
                owner.repaint (column);
            }
        }
    }
}

} // namespace orvel
