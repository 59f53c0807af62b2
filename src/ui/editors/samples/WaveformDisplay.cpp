/*
 * Shows one node's audio on a beat axis and turns mouse gestures into marker, zoom and scrub
 * changes. Two numbers, zoom and scroll, define the view; beatToX and xToBeat are inverse mappings
 * built on them, the first for painting and hit tests, the second for pointer positions. Code that
 * changes either number must then call clampView before updateStrip, so the strip receives values
 * already in range. A press picks a dragMode, drag steps write the node's markers directly, and
 * the release snaps them to the audio and fires the callbacks. A timer copies the lane positions
 * that paint draws as playheads.
 */
#include "ui/editors/samples/WaveformDisplay.h"
#include "ui/editors/samples/ThumbnailImageCache.h"

#include "composition/nodes/samples/Waveform.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{

constexpr double quarterBeat = 0.25;
constexpr double endSnapDistance = 0.01;   // an end this close to the length means "to the end"
// Grab distances are pixels to either side of a marker and are compared strictly, so a press
// exactly 6 pixels from a loop handle misses it.
constexpr float loopGrabDistance = 6.0f;
constexpr float trimGrabDistance = 8.0f;
constexpr float handleSize = 6.0f;

// Rounds to the nearest quarter beat: 2.4 / 0.25 is 9.6, which rounds to 10 and gives 2.5.
double roundToQuarter (double beat)
{
    return std::round (beat / quarterBeat) * quarterBeat;
}

bool finite (double v)
{
    return std::isfinite (v);
}
} // namespace

// A lane outside 0..3 takes the nearest end's colour instead of reading past the table.
juce::Colour WaveformDisplay::getLaneColour (int lane) noexcept
{
    static const juce::uint32 colours[] = { 0xFFFFFFFF, 0xFFFF7F7F, 0xFF7FFFFF, 0xFFFFFF7F };
    return juce::Colour (colours[juce::jlimit (0, 3, lane)]);
}

WaveformDisplay::WaveformDisplay()
{
    setTitle ("Waveform Display");
    setDescription ("Audio waveform viewer");

    zoomStrip.scrollBar.setTitle ("Waveform scroll");
    zoomStrip.onScroll = [this] (double start)
    {
        scroll = start;
        clampView();
        updateStrip();
        repaint();
    };
    // The strip has no pointer position to zoom around, so the middle of the frame is the anchor.
    zoomStrip.onZoom = [this] (float factor)
    {
        const auto f = frame();
        zoomAround (factor, f.getX() + f.getWidth() / 2.0f);
    };
    // Remembers the zoom the gesture began with, because the scale reported later is a total and
    // not a step. An active scrub is closed with a final report, since the mouseUp that follows
    // will find no drag to end.
    magnifyGestureStarted = [this]
    {
        zoomAtGestureStart = zoom;
        if (dragMode == DragMode::scrub && onScrub)
        {
            const auto [position, height] = scrubValuesAt (getMouseXYRelative().toFloat());
            onScrub (position, height, false);
        }
        // A marker drag in progress is dropped without a snap or a report.
        dragMode = DragMode::none;
    };
    magnifyGesture = [this] (float scale, juce::Point<float> centre)
    {
        // Turns the gesture's total scale into a step from the current zoom. Started at zoom 2 and
        // now at 3, a total scale of 2 gives a factor of 4/3, which lands on 4.
        zoomAround (scale * zoomAtGestureStart / zoom, centre.x);
    };
    addAndMakeVisible (zoomStrip);

    startTimerHz (30);
}

WaveformDisplay::~WaveformDisplay()
{
    stopTimer();
}

// Stores the pointer without owning it, so the node must outlive the binding or be replaced here
// first. Clearing the lane positions keeps the previous node's playheads from being drawn on the
// new one. Zoom and scroll survive as far as the new length allows, which also makes this the call
// to repeat after the same node's length changed.
void WaveformDisplay::setWaveform (Waveform* node)
{
    waveform = node;
    lanePositions = {};
    clampView();
    updateStrip();
    repaint();
}

double WaveformDisplay::nodeLength() const
{
    return waveform != nullptr ? waveform->sample.length.load (std::memory_order_relaxed) : 0.0;
}

// Falls back to 4 beats for a missing, zero, negative or non-finite length, so the divisions by
// the visible beats in beatToX and paint never meet a zero. Use nodeLength where the real length
// matters.
double WaveformDisplay::getTotalBeats() const
{
    const double length = nodeLength();
    return waveform != nullptr && length > 0.0 && finite (length) ? length : 4.0;
}

// The drawing area, one pixel in from the component's edges. Its size stops at zero for tiny
// components, which is why the mappings check the width before dividing by it.
juce::Rectangle<float> WaveformDisplay::frame() const
{
    return { 1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2) };
}

// Height is handed out in a fixed order: the strip first, the ruler from what is left, the wave
// area last. A component 22 pixels high has a frame of 20, so the strip gets 14, the ruler 6 and
// the wave nothing.
float WaveformDisplay::stripH() const
{
    return juce::jmin (frame().getHeight(), (float) stripHeight);
}

float WaveformDisplay::rulerH() const
{
    return juce::jmin (frame().getHeight() - stripH(), (float) rulerHeight);
}

juce::Rectangle<float> WaveformDisplay::waveArea() const
{
    const auto f = frame();
    const float r = rulerH();
    return { f.getX(), f.getY() + r, f.getWidth(), juce::jmax (0.0f, f.getHeight() - stripH() - r) };
}

// Maps a beat to a pixel without clamping, so a beat outside the view gives an x outside the
// frame. With 4 visible beats from scroll 8 in a frame 400 wide starting at 1, beat 9 lies at 1 +
// 1/4 * 400 = 101.
double WaveformDisplay::beatToX (double beat) const
{
    const auto f = frame();
    return f.getX() + (beat - scroll) / getVisibleBeats() * f.getWidth();
}

// The inverse of beatToX. The result is not limited to the node, so a pointer dragged past the
// frame can give a negative beat or one beyond the length; callers clamp it themselves.
double WaveformDisplay::xToBeat (float x) const
{
    const auto f = frame();
    if (f.getWidth() <= 0.0f)
        return 0.0;
    return scroll + (double) (x - f.getX()) / f.getWidth() * getVisibleBeats();
}

std::pair<double, double> WaveformDisplay::scrubValuesAt (juce::Point<float> p) const
{
    const auto f = frame();
    // The 0.001 floor avoids a division by zero for a node without length. A NaN passes through
    // jlimit unchanged, so the return below turns it into 0.
    const double position = juce::jlimit (0.0, 1.0, xToBeat (p.x) / juce::jmax (nodeLength(), 0.001));
    const float span = f.getHeight() - stripH();
    const double height = span > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((p.y - f.getY()) / span)) : 0.0;
    return { finite (position) ? position : 0.0, height };
}

// Brings zoom into range first, because the furthest scroll depends on it. With 16 beats at zoom 4
// the view spans 4, so scroll may reach 12; at zoom 1 everything is visible and scroll is forced
// to 0. Non-finite values fall back to the whole view from the start.
void WaveformDisplay::clampView()
{
    zoom = juce::jlimit (minZoom, maxZoom, std::isfinite (zoom) ? zoom : minZoom);
    const double maxScroll = juce::jmax (0.0, getTotalBeats() - getVisibleBeats());
    scroll = finite (scroll) ? juce::jlimit (0.0, maxScroll, scroll) : 0.0;
}

void WaveformDisplay::updateStrip()
{
    // The limits go in before the range, as the scroll bar constrains its range to the limits it
    // holds at that moment. Without notification its listeners are not called for a change that
    // came from this side.
    zoomStrip.scrollBar.setRangeLimits (0.0, getTotalBeats(), juce::dontSendNotification);
    zoomStrip.scrollBar.setCurrentRange (scroll, getVisibleBeats(), juce::dontSendNotification);
}

void WaveformDisplay::zoomAround (float factor, float anchorX)
{
    const auto f = frame();
    // The beat under the anchor has to be read before zoom changes, since xToBeat depends on it.
    const double beat = f.getWidth() > 0.0f ? xToBeat (anchorX) : 0.0;
    if (std::isfinite (factor))
        zoom = juce::jlimit (minZoom, maxZoom, zoom * factor);
    // Solves xToBeat for the scroll that puts the same beat back under the anchor. With 16 beats
    // at zoom 1 and the anchor a quarter across, the beat is 4; doubling the zoom shows 8 beats,
    // so scroll becomes 4 - 0.25 * 8 = 2. Near either end of the node clampView wins and the beat
    // moves away from the anchor.
    if (f.getWidth() > 0.0f)
        scroll = beat - (double) (anchorX - f.getX()) / f.getWidth() * getVisibleBeats();
    clampView();
    updateStrip();
    repaint();
}

void WaveformDisplay::resized()
{
    const auto f = frame();
    const float s = stripH();
    zoomStrip.setBounds (juce::Rectangle<float> (f.getX(), f.getBottom() - s, f.getWidth(), s).toNearestInt());
    clampView();
    updateStrip();
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    const auto f = frame();
    g.setColour (ThemePalette::getBackgroundColour().darker (0.2f));
    g.fillRoundedRectangle (f, 4.0f);

    if (waveform == nullptr)
        return;

    const auto wave = waveArea();
    auto& thumbnail = waveform->sample.thumbnail;
    const double seconds = thumbnail.getTotalLength();
    // Written as a negated comparison so that a NaN duration also counts as no audio.
    if (! (seconds > 0.0))
    {
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (12.0f);
        g.drawText ("No Audio Loaded", wave, juce::Justification::centred, true);
        return;
    }

    const double total = getTotalBeats(), visible = getVisibleBeats();
    // Beats become seconds in proportion, as the whole audio is stretched over the node's length.
    // For 8 seconds over 16 beats, a view of 4 beats from scroll 4 covers seconds 2 to 4. The
    // outer jmax keeps t1 from falling before t0.
    const double t0 = juce::jlimit (0.0, seconds, scroll / total * seconds);
    const double t1 = juce::jmax (t0, juce::jmin (seconds, (scroll + visible) / total * seconds));
    const auto waveBounds = wave.toNearestInt();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& image = getWaveImage (waveBounds, t0, t1, scale);
    // At a pixel scale of 1 the image fits the area and is copied directly; otherwise it has more
    // or fewer pixels than the area and is scaled into it.
    if (image.getWidth() == waveBounds.getWidth())
        g.drawImageAt (image, waveBounds.getX(), waveBounds.getY());
    else
        g.drawImage (image, waveBounds.toFloat());

    const double length = nodeLength();
    const double sampleStart = waveform->sampleStart.load (std::memory_order_relaxed);
    const double loopStart = waveform->loopStart.load (std::memory_order_relaxed);
    const double trimEnd = waveform->getEffectiveSampleEnd();
    // The loop is cut off at the trim end, the same limit mouseDown uses to find the loop end
    // handle.
    const double loopEnd = juce::jmin (trimEnd, waveform->getEffectiveLoopEnd());
    // Markers that are not finite numbers (a damaged document) draw nothing.
    if (length > 0.0 && finite (length) && finite (sampleStart) && finite (loopStart)
        && finite (waveform->sampleEnd.load (std::memory_order_relaxed)) && finite (waveform->loopEnd.load (std::memory_order_relaxed)))
    {
        const float left = f.getX(), right = f.getRight();
        // Markers scrolled out of view collapse onto the nearest frame edge, so the shading
        // rectangles below keep the right extent without separate cases for them.
        const auto clampX = [&] (double x) { return (float) juce::jlimit ((double) left, (double) right, x); };
        const float xs = clampX (beatToX (sampleStart));
        const float xe = clampX (beatToX (trimEnd));
        const float top = wave.getY(), bottom = wave.getBottom();

        const auto shadow = ThemePalette::getShadowColour();
        g.setColour (shadow.withAlpha (juce::jmin (1.0f, shadow.getFloatAlpha() * 1.4f)));
        if (xs > left)
            g.fillRect (juce::Rectangle<float> (left, top, xs - left, wave.getHeight()));
        if (right > xe)
            g.fillRect (juce::Rectangle<float> (xe, top, right - xe, wave.getHeight()));

        g.setColour (ThemePalette::getLoopMarkerColour().withAlpha (0.7f));
        // A trim marker at its default place, 0 or the full length, gets no line or handle.
        // mouseDown applies the same two conditions before it lets one be grabbed, so change them
        // together.
        const bool showTrimStart = sampleStart > 0.0, showTrimEnd = trimEnd < length;
        if (showTrimStart)
            g.drawLine (xs, top, xs, bottom, 1.5f);
        if (showTrimEnd)
            g.drawLine (xe, top, xe, bottom, 1.5f);
        if (showTrimStart)
            g.fillRect (xs, bottom - handleSize, handleSize, handleSize);
        if (showTrimEnd)
            g.fillRect (xe - handleSize, bottom - handleSize, handleSize, handleSize);

        const float r = rulerH();
        g.setColour (ThemePalette::getSurfaceColour().darker (0.3f));
        g.fillRect (juce::Rectangle<float> (left, f.getY(), f.getWidth(), r));

        // A loop that starts at or after its end (a damaged document) is not drawn.
        if (loopStart < loopEnd)
        {
            const double x0 = beatToX (loopStart), x1 = beatToX (loopEnd);
            // A loop counts as set once either marker has left its default; a negative loopEnd
            // stands for "to the end". An unset loop still shows as a faint band. mouseDown uses
            // the same test to decide whether a click may make a new loop.
            const bool loopSet = loopStart > 0.0 || waveform->loopEnd.load (std::memory_order_relaxed) >= 0.0;
            const float a0 = (float) juce::jmax (x0, (double) left), a1 = (float) juce::jmin (x1, (double) right);
            const auto accent = ThemePalette::getAccentColour();
            if (a1 > a0)
            {
                const juce::Rectangle<float> band (a0, f.getY(), a1 - a0, r);
                g.setColour (accent.withAlpha (loopSet ? 0.5f : 0.2f));
                g.fillRect (band);
                if (loopSet)
                {
                    g.setColour (accent.withAlpha (0.8f));
                    g.drawRect (band, 1.5f);
                }
            }

            // Takes the unclamped x, so a handle whose marker has scrolled away disappears instead
            // of sticking to the frame edge as the trim lines do.
            const auto drawLoopHandle = [&] (double x, bool pointsRight)
            {
                if (x < left - handleSize || x > right + handleSize)
                    return;
                juce::Path p;
                const auto fx = (float) x;
                p.addTriangle (fx, f.getY(), fx + (pointsRight ? handleSize : -handleSize), f.getY() + r / 2.0f, fx, f.getY() + r);
                g.setColour (ThemePalette::getTextColour().withAlpha (0.7f));
                g.fillPath (p);
            };
            drawLoopHandle (x0, true);
            drawLoopHandle (x1, false);

            const float c0 = clampX (x0), c1 = clampX (x1);
            // A lighter shade over the parts inside the trim region but outside the loop; starting
            // at xs and stopping at xe keeps it from adding to the trim shading.
            g.setColour (shadow.withAlpha (shadow.getFloatAlpha() * 0.75f));
            if (c0 > xs)
                g.fillRect (juce::Rectangle<float> (xs, top, c0 - xs, wave.getHeight()));
            if (xe > c1)
                g.fillRect (juce::Rectangle<float> (c1, top, xe - c1, wave.getHeight()));

            g.setColour (accent.withAlpha (0.6f));
            g.drawLine (c0, top, c0, bottom, 1.5f);
            g.drawLine (c1, top, c1, bottom, 1.5f);
        }
    }

    // Takes a fraction of the node's length, not a beat. The finite test is needed because this
    // also runs for a length the marker block above refused.
    const auto drawPlayhead = [&] (double fraction, juce::Colour colour)
    {
        const double x = beatToX (fraction * length);
        if (! finite (x) || x < f.getX() || x > f.getRight())
            return;
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> ((float) x - 1.0f, wave.getY(), 2.0f, wave.getHeight()));
    };

    // The cursor is asked for during painting, and a value of exactly 0 or 1 draws nothing.
    if (scribbleMode && scrubCursor)
        if (const auto v = scrubCursor(); v.has_value() && *v > 0.0f && *v < 1.0f)
            drawPlayhead ((double) *v, ThemePalette::getBeatMarkerColour());

    for (int lane = 0; lane < Waveform::numLanes; ++lane)
        if (waveform->getLane (lane).enabled.load (std::memory_order_relaxed) && lanePositions[(size_t) lane] > 0.0)
            drawPlayhead (lanePositions[(size_t) lane], getLaneColour (lane).withAlpha (0.8f));
}

// Returns a reference to the cached member, so it holds only until the next call replaces the
// image. The caller must have checked that a node is bound.
const juce::Image& WaveformDisplay::getWaveImage (juce::Rectangle<int> area, double t0, double t1, float scale)
{
    auto& thumbnail = waveform->sample.thumbnail;
    scale = std::isfinite (scale) ? juce::jlimit (0.25f, 8.0f, scale) : 1.0f;
    // Everything tested here decides whether the cached image can be reused. The finished sample
    // count is part of it so that a thumbnail still being filled is drawn again as more audio
    // arrives.
    const WaveImageKey key { area, t0, t1, scale, thumbnail.getHashCode(), thumbnail.getNumSamplesFinished(), &thumbnail };
    if (key == waveImageKey && waveImage.isValid())
        return waveImage;

    waveImageKey = key;
    waveImage = {};
    // An empty area leaves the image invalid, so the reuse test above fails and the next call
    // looks again.
    if (area.isEmpty())
        return waveImage;
    // Drawn at the screen's pixel scale, so a scaled display shows it sharp: one bar per pixel
    // column and channel from the thumbnail's minimum and maximum over the column's time.
    const int w = juce::roundToInt ((float) area.getWidth() * scale), h = juce::roundToInt ((float) area.getHeight() * scale);
    // An area of 300 by 80 at scale 2 gives 600 by 160 pixels. Rounding a tiny area can give 0,
    // hence the minimum of 1 here and the separate check of w and h before drawing.
    waveImage = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (waveImage);
    g.setColour (ThemePalette::getAccentColour().withAlpha (0.5f));
    const int channels = thumbnail.getNumChannels();
    if (channels <= 0 || w <= 0 || h <= 0)
        return waveImage;
    ThumbnailImageCache::drawColumns (g, thumbnail, w, h, t0, t1);
    return waveImage;
}

void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    const double length = nodeLength();
    if (waveform == nullptr || ! (length > 0.0) || ! finite (length))
        return;

    const auto p = e.position;
    if (scribbleMode)
    {
        if (onScrub)
        {
            const auto [position, height] = scrubValuesAt (p);
            onScrub (position, height, true);
        }
        dragMode = DragMode::scrub;
        return;
    }

    const auto f = frame();
    // The ruler is tested before the trim markers, and a press in it returns whatever it hit, so
    // it cannot also grab a trim marker below.
    if (p.y < f.getY() + (float) rulerHeight)
    {
        const double x0 = beatToX (waveform->loopStart.load());
        const double x1 = beatToX (juce::jmin (waveform->getEffectiveSampleEnd(), waveform->getEffectiveLoopEnd()));
        // The start handle is tested first, so it wins where the two grab ranges overlap.
        if (std::abs (p.x - x0) < loopGrabDistance)
            dragMode = DragMode::loopStart;
        else if (std::abs (p.x - x1) < loopGrabDistance)
            dragMode = DragMode::loopEnd;
        else if (waveform->loopStart.load() > 0.0 || waveform->loopEnd.load() >= 0.0)
            return;
        else
        {
            // A click at beat 2.9 rounds to 3 and makes the loop 3..4, cut short at the node's
            // end. The press then carries on as a loop end drag, so moving before the release
            // resizes the new loop.
            const double beat = juce::jlimit (0.0, length, roundToQuarter (xToBeat (p.x)));
            waveform->loopStart = beat;
            waveform->loopEnd = juce::jmin (length, beat + 1.0);
            dragMode = DragMode::loopEnd;
            repaint();
        }
        return;
    }

    const double sampleStart = waveform->sampleStart.load(), trimEnd = waveform->getEffectiveSampleEnd();
    // Clamped as in paint, so a trim marker scrolled out of view can be grabbed at the frame edge.
    const auto clampX = [&] (double x) { return juce::jlimit ((double) f.getX(), (double) f.getRight(), x); };
    if (sampleStart > 0.0 && std::abs (p.x - clampX (beatToX (sampleStart))) < trimGrabDistance)
        dragMode = DragMode::trimStart;
    else if (trimEnd < length && std::abs (p.x - clampX (beatToX (trimEnd))) < trimGrabDistance)
        dragMode = DragMode::trimEnd;
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (waveform == nullptr || dragMode == DragMode::none)
        return;

    auto& w = *waveform;
    const double length = nodeLength();
    const double b = juce::jlimit (0.0, juce::jmax (0.0, length), xToBeat (e.position.x));
    // Loop markers follow q, the quarter-beat position; trim markers follow b, the free one.
    const double q = juce::jlimit (0.0, juce::jmax (0.0, length), roundToQuarter (b));
    // Stores -1 for an end that reaches the node's length, so it stays at the end if the length
    // changes later. With 8 beats, 7.995 becomes -1 while 7.98 is kept.
    const auto toEnd = [length] (double v) { return v >= length - endSnapDistance ? -1.0 : v; };

    switch (dragMode)
    {
        case DragMode::scrub:
            if (onScrub)
            {
                const auto [position, height] = scrubValuesAt (e.position);
                onScrub (position, height, true);
            }
            return;
        case DragMode::loopStart:
        {
            const double loopEnd = juce::jmin (w.getEffectiveSampleEnd(), w.getEffectiveLoopEnd());
            // The start stays a quarter beat before the loop end: with the end at 4, a pointer at
            // 4 gives 3.75. The trim start is applied last and so wins if the two limits conflict.
            w.loopStart = juce::jmax (w.sampleStart.load(), juce::jmin (loopEnd - quarterBeat, q));
            break;
        }
        case DragMode::loopEnd:
            // Dragging to beat 1 with the loop start at 2 stops at 2.25. The trim end is the outer
            // limit and wins over that minimum.
            w.loopEnd = toEnd (juce::jmin (w.getEffectiveSampleEnd(), juce::jmax (w.loopStart.load() + quarterBeat, q)));
            break;
        case DragMode::trimStart:
            w.sampleStart = juce::jmax (0.0, juce::jmin (w.getEffectiveSampleEnd() - quarterBeat, b));
            // The loop must stay inside the trim region, so a trim start that passes the loop
            // start pushes it along. The trim end below pulls the loop end in the same way.
            if (w.loopStart.load() < w.sampleStart.load())
                w.loopStart = w.sampleStart.load();
            break;
        case DragMode::trimEnd:
            w.sampleEnd = toEnd (juce::jmax (w.sampleStart.load() + quarterBeat, b));
            if (w.getEffectiveLoopEnd() > w.getEffectiveSampleEnd())
                w.loopEnd = toEnd (w.getEffectiveSampleEnd());
            break;
        case DragMode::none:
            return;
    }
    repaint();
}

void WaveformDisplay::mouseUp (const juce::MouseEvent& e)
{
    // Resets the mode before any callback runs, so code called from here already sees the drag as
    // finished.
    const auto mode = std::exchange (dragMode, DragMode::none);
    if (mode == DragMode::scrub)
    {
        if (onScrub)
        {
            const auto [position, height] = scrubValuesAt (e.position);
            onScrub (position, height, false);
        }
        return;
    }
    if (mode == DragMode::none || waveform == nullptr)
        return;

    auto& w = *waveform;
    const double length = nodeLength();
    const auto toEnd = [length] (double v) { return v >= length - endSnapDistance ? -1.0 : v; };
    // A snap that would leave the trim region keeps the marker where the drag put it.
    const auto snapWithin = [&w] (double beat, double low, double high)
    {
        const double snapped = w.snapToZeroCrossing (beat);
        return snapped >= low && snapped <= high ? snapped : beat;
    };
    switch (mode)
    {
        case DragMode::loopStart:
            w.loopStart = snapWithin (w.loopStart.load(), w.sampleStart.load(), w.getEffectiveSampleEnd());
            break;
        case DragMode::loopEnd:
            // A loop end stored as -1 follows the node's end and has no position of its own to
            // snap; snapping would turn it into a fixed beat.
            if (w.loopEnd.load() >= 0.0)
                w.loopEnd = snapWithin (w.loopEnd.load(), w.sampleStart.load(), w.getEffectiveSampleEnd());
            break;
        case DragMode::trimStart:
            w.sampleStart = snapWithin (w.sampleStart.load(), 0.0, w.getEffectiveSampleEnd());
            // Repeated after the snap, which may have moved the trim start past the loop start
            // once more.
            if (w.loopStart.load() < w.sampleStart.load())
                w.loopStart = w.sampleStart.load();
            break;
        case DragMode::trimEnd:
            if (w.sampleEnd.load() >= 0.0)
                w.sampleEnd = snapWithin (w.sampleEnd.load(), w.sampleStart.load(), length);
            if (w.getEffectiveLoopEnd() > w.getEffectiveSampleEnd())
                w.loopEnd = toEnd (w.getEffectiveSampleEnd());
            break;
        case DragMode::scrub:
        case DragMode::none:
            break;
    }
    repaint();
    // A trim release fires both callbacks, the trim one first. A press and release on a marker
    // without movement also snaps and reports.
    if ((mode == DragMode::trimStart || mode == DragMode::trimEnd) && onTrimChanged)
        onTrimChanged();
    if (onMarkersChanged)
        onMarkersChanged();
}

void WaveformDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        // A wheel step of 0.5 multiplies the zoom by 1.15, around the beat under the pointer.
        zoomAround (1.0f + 0.3f * wheel.deltaY, e.position.x);
        return;
    }
    // Horizontal movement takes precedence when there is some. A delta of 1 moves the view by 15%
    // of its visible beats, so the step shrinks as the zoom grows; positive deltas move towards
    // the start.
    const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    scroll += getVisibleBeats() * (double) delta * -0.15;
    clampView();
    updateStrip();
    repaint();
}

void WaveformDisplay::timerCallback()
{
    if (waveform == nullptr)
        return;
    // The scrub cursor is looked up in paint, so there is no stored position to compare and each
    // tick repaints.
    if (scribbleMode)
    {
        repaint();
        return;
    }
    const auto positions = waveform->getLanePositions();
    for (size_t i = 0; i < positions.size(); ++i)
        if (std::abs (positions[i] - lanePositions[i]) > 1.0e-9)
        {
            // The first difference copies the whole set and repaints once, so lanes that moved
            // together are drawn from the same reading.
            for (size_t k = 0; k < positions.size(); ++k)
                lanePositions[k] = positions[k];
            repaint();
            return;
        }
}

} // namespace orvel
