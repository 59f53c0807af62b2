/*
 * Draws a Slicer node's waveform with its slices and turns mouse input into marker moves,
 * auditions, scrubs and view changes. Zoom and scroll define the visible part of the audio, and
 * painting and hit testing both convert through xOfSample and fractionAt. The background, slice
 * shading and waveform sit in a cached layer that updateLayer invalidates as a whole or by
 * columns, while markers, note names and the scrub cursor are drawn over it on each paint. uiFrame
 * polls the node and repaints what changed. Changes to zoom or scroll must be followed by
 * clampView and then updateStrip.
 */
#include "ui/editors/samples/SlicerWaveformDisplay.h"

#include "composition/nodes/samples/Slicer.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>
#include <utility>

namespace orvel
{

namespace
{
constexpr int slicerDisplayNodeType = 8;
// Has to equal SlicerEditorPanel::firstSliceNote, or the labels would name other notes than an
// audition plays.
constexpr int slicerDisplayFirstNote = 48;
// The active-slice mask is a 64-bit word with one bit per slice, so slices from 64 on are drawn
// but never shaded as sounding.
constexpr int slicerDisplayMaskedSlices = 64;
constexpr float slicerDisplayMinLabelWidth = 16.0f;
} // namespace

SlicerWaveformDisplay::SlicerWaveformDisplay()
{
    setTitle ("Slicer Display");
    setDescription ("Audio slicer waveform with slice markers");

    zoomStrip.scrollBar.setTitle ("Slicer scroll");
    zoomStrip.onScroll = [this] (double start)
    {
        scroll = start;
        clampView();
        updateStrip();
        repaint();
    };
    zoomStrip.onZoom = [this] (float factor)
    {
        const auto a = getSliceArea();
        zoomAround (factor, a.getX() + a.getWidth() / 2.0f);
    };
    // A pinch takes over from whatever the first finger began. A running scrub gets its closing
    // call with active false and an audition gets its release, so no note or scrub is left
    // hanging.
    magnifyGestureStarted = [this]
    {
        zoomAtGestureStart = zoom;
        if (scrubbing)
        {
            scrubbing = false;
            if (onScrub)
            {
                const auto [position, height] = pointerValues (getMouseXYRelative().toFloat());
                onScrub (position, height, false);
            }
        }
        // A marker drag in progress is dropped without a snap or a report.
        draggedMarker = -1;
        endAudition();
    };
    magnifyGesture = [this] (float scale, juce::Point<float> centre)
    {
        // The scale counts from the start of the gesture, while zoomAround multiplies the current
        // zoom. Starting at zoom 2 with scale 1.5 and a current zoom of 2.5, the factor is 1.2 and
        // the result is 3, which is 1.5 times the start.
        zoomAround (scale * zoomAtGestureStart / zoom, centre.x);
    };
    addAndMakeVisible (zoomStrip);

    UiFrameClock::Pump::instance().subscribe (this, framesPerSecond);
}

SlicerWaveformDisplay::~SlicerWaveformDisplay()
{
    // The pump was given this pointer in the constructor and must not call uiFrame on a destroyed
    // display.
    UiFrameClock::Pump::instance().unsubscribe (this);
}

// Also called again for the same node after a load. Resetting the revision to 0 stops
// refreshSlices from comparing with a count taken from the previous node. Zoom and scroll carry
// over.
void SlicerWaveformDisplay::setNode (Slicer* node)
{
    slicer = node;
    shownSlicesRevision = 0;
    clampView();
    updateStrip();
    repaint();
}

// Slice 0 is note 48, giving 48 % 12 = 0 and 48 / 12 - 2 = 2, so "C2"; slice 13 is note 61, "C#3".
// Negative slices are named like slice 0.
juce::String SlicerWaveformDisplay::noteNameForSlice (int slice)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int note = slicerDisplayFirstNote + juce::jmax (0, slice);
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

juce::Rectangle<float> SlicerWaveformDisplay::frame() const
{
    return { 1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2) };
}

// The frame is stacked as waveform, label band and zoom strip from top to bottom. The strip takes
// its height first and the label band comes out of what is left, so in a very low display the
// waveform vanishes first.
juce::Rectangle<float> SlicerWaveformDisplay::getSliceArea() const
{
    auto f = frame();
    const float s = juce::jmin (f.getHeight(), (float) stripHeight);
    return f.withTrimmedBottom (s);
}

float SlicerWaveformDisplay::labelBand() const
{
    return juce::jmin (getSliceArea().getHeight(), (float) labelBandHeight);
}

juce::Rectangle<float> SlicerWaveformDisplay::waveRect() const
{
    return getSliceArea().withTrimmedBottom (labelBand());
}

std::int64_t SlicerWaveformDisplay::numSamples() const
{
    return slicer != nullptr ? (std::int64_t) slicer->getAudioBuffer()->getNumSamples() : 0;
}

// Maps a sample position to a pixel, which may lie outside the area. With 1000 samples, scroll
// 0.25, zoom 2 and a width of 400, sample 500 lands (0.5 - 0.25) * 2 * 400 = 200 px from the left
// edge. Without audio everything maps to the left edge.
double SlicerWaveformDisplay::xOfSample (double sample) const
{
    const auto a = getSliceArea();
    const auto n = (double) numSamples();
    if (n <= 0.0)
        return a.getX();
    return a.getX() + a.getWidth() * (sample / n - scroll) * zoom;
}

// The inverse of xOfSample, as a fraction of the whole audio. It is not clamped; a pointer outside
// the area gives a value outside the visible part.
double SlicerWaveformDisplay::fractionAt (float x) const
{
    const auto a = getSliceArea();
    if (a.getWidth() <= 0.0f)
        return 0.0;
    return scroll + (double) (x - a.getX()) / a.getWidth() / zoom;
}

// Position along the audio and height in the area, both 0 to 1, with height 0 at the top. The
// finite test catches a NaN, which jlimit lets through.
std::pair<double, double> SlicerWaveformDisplay::pointerValues (juce::Point<float> p) const
{
    const auto a = getSliceArea();
    const double position = juce::jlimit (0.0, 1.0, fractionAt (p.x));
    const double height = a.getHeight() > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((p.y - a.getY()) / a.getHeight())) : 0.0;
    return { std::isfinite (position) ? position : 0.0, height };
}

// Zoom goes first because the scroll limit depends on it: the view shows 1 / zoom of the audio, so
// at zoom 4 scroll may reach 0.75 and at zoom 1 it can only be 0.
void SlicerWaveformDisplay::clampView()
{
    zoom = juce::jlimit (minZoom, maxZoom, std::isfinite (zoom) ? zoom : minZoom);
    const double maxScroll = juce::jmax (0.0, 1.0 - 1.0 / (double) zoom);
    scroll = std::isfinite (scroll) ? juce::jlimit (0.0, maxScroll, scroll) : 0.0;
}

void SlicerWaveformDisplay::updateStrip()
{
    zoomStrip.scrollBar.setRangeLimits (0.0, 1.0, juce::dontSendNotification);
    zoomStrip.scrollBar.setCurrentRange (scroll, 1.0 / (double) zoom, juce::dontSendNotification);
}

// Zooms while the audio under anchorX stays under it. At zoom 1, scroll 0 and an anchor a quarter
// across, factor 2 gives scroll 0.25 - 0.25 / 2 = 0.125, and the anchor still shows 0.125 + 0.25 /
// 2 = 0.25. Near the ends clampView may shift it.
void SlicerWaveformDisplay::zoomAround (float factor, float anchorX)
{
    const auto a = getSliceArea();
    // Must be read before zoom changes, since fractionAt uses the current zoom.
    const double anchored = a.getWidth() > 0.0f ? fractionAt (anchorX) : 0.0;
    if (std::isfinite (factor))
        zoom = juce::jlimit (minZoom, maxZoom, zoom * factor);
    if (a.getWidth() > 0.0f)
        scroll = anchored - (double) (anchorX - a.getX()) / a.getWidth() / zoom;
    clampView();
    updateStrip();
    repaint();
}

// Slices are half-open: a shared edge belongs to the slice on its right, and one of zero width is
// never hit. A point before the first slice or past the end of the audio gives -1.
int SlicerWaveformDisplay::sliceIndexAt (float x) const
{
    if (slicer == nullptr)
        return -1;
    const auto n = numSamples();
    const auto slices = slicer->getSlices();
    if (n <= 0 || slices.empty())
        return -1;
    for (size_t k = 0; k < slices.size(); ++k)
    {
        const double start = xOfSample ((double) slices[k]);
        const double end = xOfSample ((double) (k + 1 < slices.size() ? slices[k + 1] : n));
        if (start <= x && end > x)
            return (int) k;
    }
    return -1;
}

void SlicerWaveformDisplay::resized()
{
    const auto f = frame();
    const float s = juce::jmin (f.getHeight(), (float) stripHeight);
    zoomStrip.setBounds (juce::Rectangle<float> (f.getX(), f.getBottom() - s, f.getWidth(), s).toNearestInt());
    clampView();
    updateStrip();
}

// Asks for the colour only if the component or its look and feel defines it, because looking up an
// unknown id in a JUCE look and feel asserts and returns black.
juce::Colour SlicerWaveformDisplay::colourOr (int colourId, juce::Colour fallback) const
{
    if (isColourSpecified (colourId) || getLookAndFeel().isColourSpecified (colourId))
        return findColour (colourId);
    return fallback;
}

juce::Colour SlicerWaveformDisplay::shadingColour (size_t k, std::uint64_t mask) const
{
    // The bound is tested before the shift, as shifting a 64-bit value by 64 or more is undefined.
    const bool sounding = k < (size_t) slicerDisplayMaskedSlices && (mask >> k) & 1u;
    return sounding ? ThemePalette::getNodeTypeColour (slicerDisplayNodeType).withAlpha (0.3f)
                    : ThemePalette::getTextColour().withAlpha (k % 2 == 0 ? 0.05f : 0.12f);
}

// Both edges are clamped to the visible area, so a slice scrolled out of view collapses to zero
// width; callers skip it by testing x1 > x0.
std::pair<float, float> SlicerWaveformDisplay::sliceSpan (const std::vector<std::int64_t>& slices, size_t k) const
{
    // Positions outside the audio (a damaged document) are drawn at its ends.
    const auto n = numSamples();
    const auto startOf = [&] (size_t i) { return (double) juce::jlimit<std::int64_t> (0, n, slices[i]); };
    const double start = startOf (k), end = k + 1 < slices.size() ? startOf (k + 1) : (double) n;
    const auto area = getSliceArea();
    const auto clampX = [&] (double x) { return (float) juce::jlimit ((double) area.getX(), (double) area.getRight(), x); };
    return { clampX (xOfSample (start)), clampX (xOfSample (end)) };
}

void SlicerWaveformDisplay::paintLayer (juce::Graphics& g)
{
    g.setColour (colourOr (OrvelLookAndFeel::fieldBackgroundColourId, findColour (juce::ResizableWindow::backgroundColourId)));
    g.fillRoundedRectangle (frame(), 4.0f);

    const auto wave = waveRect();
    if (numSamples() > 0)
        for (size_t k = 0; k < shownSlices.size(); ++k)
        {
            const auto [x0, x1] = sliceSpan (shownSlices, k);
            if (x1 <= x0)
                continue;
            g.setColour (shadingColour (k, layerMask));
            g.fillRect (juce::Rectangle<float> (x0, wave.getY(), x1 - x0, wave.getHeight()));
        }

    // Needs a node; paint returns before reaching the layer when there is none.
    auto& thumbnail = slicer->sample.thumbnail;
    const double seconds = thumbnail.getTotalLength();
    // The view in seconds: for 10 s of audio at scroll 0.25 and zoom 2 it runs from 2.5 to 7.5. An
    // empty range is not drawn.
    const double t0 = juce::jlimit (0.0, seconds, scroll * seconds);
    const double t1 = juce::jmin ((scroll + 1.0 / zoom) * seconds, seconds);
    if (t1 > t0 && ! wave.isEmpty())
        waveImage.draw (g, thumbnail, wave.toNearestInt(), t0, t1, ThemePalette::getWaveformColour());
}

// Copies the slices only when the node's revision differs from the shown one, so frames without an
// edit cost one comparison. Returns true only when a copy was made.
bool SlicerWaveformDisplay::refreshSlices()
{
    if (slicer == nullptr || slicer->getSlicesRevision() == shownSlicesRevision)
        return false;
    shownSlicesRevision = slicer->copySlices (shownSlices);
    ++sliceCopies;
    return true;
}

// Decides how much of the cached layer is stale. The key holds what the layer depends on besides
// the mask: node, size, view, audio, slices, thumbnail progress and colours. Anything new drawn in
// paintLayer needs its input in the key, or the old picture stays.
void SlicerWaveformDisplay::updateLayer (std::uint64_t mask)
{
    // Must come before the key is built, which includes the shown revision. If uiFrame has already
    // copied the slices, this does nothing, but the revision still differs from the one in
    // layerKey.
    refreshSlices();
    const auto& thumbnail = slicer->sample.thumbnail;
    const LayerKey key { slicer,
                         getWidth(),
                         getHeight(),
                         zoom,
                         scroll,
                         thumbnail.getTotalLength(),
                         numSamples(),
                         shownSlicesRevision,
                         thumbnail.getHashCode(),
                         thumbnail.getNumSamplesFinished(),
                         colourOr (OrvelLookAndFeel::fieldBackgroundColourId, findColour (juce::ResizableWindow::backgroundColourId)).getARGB(),
                         ThemePalette::getNodeTypeColour (slicerDisplayNodeType).getARGB(),
                         ThemePalette::getTextColour().getARGB(),
                         ThemePalette::getWaveformColour().getARGB() };
    if (! (key == layerKey))
    {
        layerKey = key;
        layerMask = mask;
        layer.invalidateAll();
        return;
    }
    if (mask == layerMask || numSamples() <= 0)
        return;
    // Only the slices whose sounding state changed: their columns, with a pixel on each side
    // for the antialiased edges they share with their neighbours.
    const auto changed = mask ^ layerMask;
    layerMask = mask;
    for (size_t k = 0; k < shownSlices.size() && k < (size_t) slicerDisplayMaskedSlices; ++k)
        if ((changed >> k) & 1u)
        {
            const auto [x0, x1] = sliceSpan (shownSlices, k);
            if (x1 > x0)
                layer.invalidate (juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (x0) - 1, 0, (int) std::ceil (x1) + 1, getHeight()));
        }
}

void SlicerWaveformDisplay::paint (juce::Graphics& g)
{
    if (slicer == nullptr || ! (slicer->sample.thumbnail.getTotalLength() > 0.0))
    {
        g.setColour (colourOr (OrvelLookAndFeel::fieldBackgroundColourId, findColour (juce::ResizableWindow::backgroundColourId)));
        g.fillRoundedRectangle (frame(), 4.0f);
        if (slicer == nullptr)
            return;
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        g.drawText ("No Audio Loaded", getSliceArea(), juce::Justification::centred, true);
        return;
    }

    // Brings shownSlices up to date as well, so the markers drawn below match the shading in the
    // layer.
    updateLayer (slicer->getActiveSliceMask());
    layer.draw (g, getWidth(), getHeight(), [this] (juce::Graphics& lg) { paintLayer (lg); });

    const auto area = getSliceArea();
    const auto wave = waveRect();
    const auto n = numSamples();
    const auto& slices = shownSlices;
    const float left = area.getX(), right = area.getRight();

    // The cursor reports a fraction of the audio; values at or beyond 0 and 1 are not drawn.
    if (scribbleMode && scrubCursor)
        if (const auto v = scrubCursor(); v.has_value() && *v > 0.0f && *v < 1.0f)
        {
            const double x = xOfSample ((double) *v * (double) n);
            if (x >= left && x <= right)
            {
                g.setColour (ThemePalette::getBeatMarkerColour());
                g.fillRect (juce::Rectangle<float> ((float) x - 1.0f, area.getY(), 2.0f, wave.getHeight()));
            }
        }

    if (slices.empty() || n <= 0)
        return;
    const auto accent = ThemePalette::getNodeTypeColour (slicerDisplayNodeType);
    const auto startOf = [&] (size_t k) { return (double) juce::jlimit<std::int64_t> (0, n, slices[k]); };
    const auto endOf = [&] (size_t k) { return k + 1 < slices.size() ? startOf (k + 1) : (double) n; };
    const float band = labelBand();
    const float bandTop = area.getBottom() - band;
    g.setFont (OrvelLookAndFeel::getFont (1, 9.0f));
    for (size_t k = 0; k < slices.size(); ++k)
    {
        const double x = xOfSample (startOf (k));
        // Slice 0 gets no line, matching mouseDown, where its start cannot be grabbed.
        if (k > 0 && x >= left && x <= right)
        {
            // A 1.5 px line as a rectangle: stroking 64 paths per frame costs more than the rest.
            g.setColour (accent.withAlpha (0.7f));
            g.fillRect (juce::Rectangle<float> ((float) x - 0.75f, area.getY(), 1.5f, bandTop - area.getY()));
        }
        const double width = xOfSample (endOf (k)) - x;
        // Labels need more than 16 px of slice width, measured before cutting at the view's edges,
        // so a wide slice that is partly scrolled out keeps its label.
        if (width > slicerDisplayMinLabelWidth && x < right && x + width > left)
        {
            g.setColour (ThemePalette::getSecondaryTextColour());
            g.drawText (noteNameForSlice ((int) k), juce::Rectangle<float> ((float) x + 2.0f, bandTop, (float) width - 4.0f, band),
                        juce::Justification::centredLeft, false);
        }
    }
}

// Releases the slice that was pressed, not the one now under the pointer, so the note-off matches
// its note-on. The index is cleared before the callback, so a second call sends no second release.
void SlicerWaveformDisplay::endAudition()
{
    if (auditionedSlice < 0)
        return;
    const int k = auditionedSlice;
    auditionedSlice = -1;
    if (onSliceAudition)
        onSliceAudition (k, false);
}

void SlicerWaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (slicer == nullptr || numSamples() <= 0)
        return;
    const auto p = e.position;
    if (scribbleMode)
    {
        scrubbing = true;
        if (onScrub)
        {
            const auto [position, height] = pointerValues (p);
            onScrub (position, height, true);
        }
        return;
    }

    const auto slices = slicer->getSlices();
    // Markers are tested before slices, so a press near an edge starts a drag instead of an
    // audition. Counting from 1 also guarantees markerBounds a left neighbour.
    for (size_t k = 1; k < slices.size(); ++k)
        if (std::abs (p.x - (float) xOfSample ((double) slices[k])) < markerGrabDistance)
        {
            draggedMarker = (int) k;
            dragStartPosition = slices[k];
            return;
        }

    const int k = sliceIndexAt (p.x);
    if (k >= 0)
    {
        auditionedSlice = k;
        if (onSliceAudition)
            onSliceAudition (k, true);
    }
}

// The range in which marker k may move, keeping minimumSliceSamples from each neighbour. Needs k
// of at least 1, as it reads slices[k - 1]. The last marker has no right neighbour and is limited
// by the end of the audio.
std::pair<std::int64_t, std::int64_t> SlicerWaveformDisplay::markerBounds (const std::vector<std::int64_t>& slices, size_t k) const
{
    // Neighbours outside the audio (a damaged document) count as its ends.
    const auto n = numSamples();
    const auto lower = juce::jlimit<std::int64_t> (0, n, slices[k - 1]) + minimumSliceSamples;
    const auto upper = k + 1 < slices.size() ? juce::jlimit<std::int64_t> (0, n, slices[k + 1]) - minimumSliceSamples : n;
    return { lower, upper };
}

void SlicerWaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (scrubbing)
    {
        if (onScrub)
        {
            const auto [position, height] = pointerValues (e.position);
            onScrub (position, height, true);
        }
        return;
    }
    if (draggedMarker < 0 || slicer == nullptr)
        return;

    // The slices are fetched anew for each move because they can change during a drag; an index
    // that no longer exists is ignored. The node is updated at once, while onSlicesEdited waits
    // for mouseUp.
    auto slices = slicer->getSlices();
    const auto k = (size_t) draggedMarker;
    if (k >= slices.size())
        return;
    const auto wanted = (std::int64_t) ((double) numSamples() * pointerValues (e.position).first);
    const auto [lower, upper] = markerBounds (slices, k);
    // The lower bound wins when the neighbours are too close for both.
    slices[k] = juce::jmax (lower, juce::jmin (upper, wanted));
    slicer->setSlices (std::move (slices));
    repaint();
}

void SlicerWaveformDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (scrubbing)
    {
        scrubbing = false;
        if (onScrub)
        {
            const auto [position, height] = pointerValues (e.position);
            onScrub (position, height, false);
        }
        return;
    }

    if (draggedMarker >= 0 && slicer != nullptr)
    {
        // A press on a marker without any movement also ends here, so it snaps and reports too.
        auto slices = slicer->getSlices();
        const auto k = (size_t) draggedMarker;
        if (k < slices.size())
        {
            const auto [lower, upper] = markerBounds (slices, k);
            // The snap looks up to 1024 samples away, but stays within the drag's bounds so the
            // marker never passes a neighbour.
            const auto snapped = slicer->snapToZeroCrossing (slices[k]);
            slices[k] = juce::jmax (lower, juce::jmin (upper, snapped));
            slicer->setSlices (std::move (slices));
            repaint();
            if (onSlicesEdited)
                onSlicesEdited();
        }
    }
    draggedMarker = -1;
    endAudition();
}

void SlicerWaveformDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        // A deltaY of 0.5 gives a factor of 1.15 around the pointer.
        zoomAround (1.0f + 0.3f * wheel.deltaY, e.position.x);
        return;
    }
    const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    // Dividing by zoom keeps a step the same share of the visible width: a delta of 0.5 moves
    // 0.01875 of the audio at zoom 4, which is 0.075 of the view.
    scroll -= 0.15 * (double) delta / (double) zoom;
    clampView();
    updateStrip();
    repaint();
}

// Chooses the smallest repaint for this frame. Scribble mode and a thumbnail still loading repaint
// everything; otherwise only new slices or a changed mask cause any drawing, so an idle display
// costs a few comparisons.
void SlicerWaveformDisplay::uiFrame()
{
    if (slicer == nullptr)
        return;
    if (scribbleMode)
        return repaint();
    const auto& thumbnail = slicer->sample.thumbnail;
    if (thumbnail.getTotalLength() > 0.0 && ! thumbnail.isFullyLoaded())
        return repaint();
    const auto mask = slicer->getActiveSliceMask();
    if (refreshSlices())
    {
        // The slices changed on another road (an undo, a new detection): all of them move.
        framedMask = mask;
        return repaint();
    }
    if (mask != framedMask)
        repaintChangedSlices (std::exchange (framedMask, mask), mask);
}

// Requests the same columns that updateLayer invalidates; the two must stay in step. For edges at
// 10.4 and 20.2 the region runs from 9 to 22. It ends above the zoom strip, which a sounding slice
// does not affect.
void SlicerWaveformDisplay::repaintChangedSlices (std::uint64_t before, std::uint64_t after)
{
    const auto changed = before ^ after;
    const auto& slices = shownSlices;
    const auto area = getSliceArea();
    for (size_t k = 0; k < slices.size() && k < (size_t) slicerDisplayMaskedSlices; ++k)
        if ((changed >> k) & 1u)
        {
            const auto [x0, x1] = sliceSpan (slices, k);
            if (x1 > x0)
                repaint (juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (x0) - 1, 0, (int) std::ceil (x1) + 1,
                                                                   (int) std::ceil (area.getBottom())));
        }
}

} // namespace orvel
