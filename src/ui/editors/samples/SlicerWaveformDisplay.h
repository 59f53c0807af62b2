#pragma once

#include "ui/editors/samples/ThumbnailImageCache.h"
#include "ui/framework/LayerImage.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/widgets/ZoomScrollStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvel
{

class Slicer;

/** The Slicer editor's waveform: the node's audio with its slices as alternating shaded
    regions (a sounding slice in the Slicer's colour), marker lines and note labels, zoomed 1..32
    times and scrolled through the strip along its bottom edge. A press on a slice auditions it
    while held; a press within 6 px of a marker drags it, never closer than 64 samples to its
    neighbours, and the release snaps it to a zero crossing inside the same bounds. In scribble
    mode the pointer becomes scrub positions and heights.

    The background, the shading and the waveform are kept as an image, drawn again whole when the
    size, the view, the slices, the audio or a colour change, and only over the slices whose
    sounding state changed otherwise; markers, labels and the scrub cursor are drawn on it. The
    display keeps its own copy of the slices and copies them again only when the node's revision
    of them moves; a frame that finds it moved (an undo, an edit elsewhere) repaints it whole.

    Message thread. It changes the node only by moving markers; the sounding-slice mask is read
    as one atomic word. */
class SlicerWaveformDisplay : public juce::Component,
                              private UiFrameClock::Listener
{
public:
    static constexpr float minZoom = 1.0f;
    static constexpr float maxZoom = 32.0f;
    static constexpr int stripHeight = 14;
    static constexpr int labelBandHeight = 16;
    static constexpr float markerGrabDistance = 6.0f;
    /** Markers stay this many samples away from their neighbours while dragged. */
    static constexpr std::int64_t minimumSliceSamples = 64;
    static constexpr int framesPerSecond = 30;

    SlicerWaveformDisplay();
    ~SlicerWaveformDisplay() override;

    /** Binds a node (or none) and repaints; zoom and scroll are kept. */
    void setNode (Slicer* node);
    Slicer* getNode() const noexcept { return slicer; }

    /** Multiplies the zoom (kept within 1..32) keeping the audio under the anchor in place. */
    void zoomAround (float factor, float anchorX);
    /** The slice drawn under an x position, or -1. */
    int sliceIndexAt (float x) const;
    /** The fraction of the audio (0..1 over the whole) at an x position of the current view. */
    double fractionAt (float x) const;
    /** The x position of a sample offset in the current view. */
    double xOfSample (double sample) const;
    /** The area above the strip: wave and label band. */
    juce::Rectangle<float> getSliceArea() const;

    float getZoom() const noexcept { return zoom; }
    double getScroll() const noexcept { return scroll; }
    int getDraggedMarker() const noexcept { return draggedMarker; }
    int getAuditionedSlice() const noexcept { return auditionedSlice; }
    /** How many times the display copied the node's slices (a count for tests). */
    int getSliceCopyCount() const noexcept { return sliceCopies; }

    /** The note name a slice's label shows ("C2" for slice 0). */
    static juce::String noteNameForSlice (int slice);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::function<void()> onSlicesEdited;
    std::function<void (int slice, bool pressed)> onSliceAudition;
    /** Scrub position 0..1, height 0..1 and whether the scrub goes on. */
    std::function<void (double, double, bool)> onScrub;
    /** The scrubber's live play position 0..1, looked up anew on every frame; none while there
        is no scrubber. */
    std::function<std::optional<float>()> scrubCursor;
    bool scribbleMode = false;

    /** Trackpad magnify: the gesture starts, then reports its total scale around a point. */
    std::function<void()> magnifyGestureStarted;
    std::function<void (float, juce::Point<float>)> magnifyGesture;

    ZoomScrollStrip zoomStrip;

private:
    void uiFrame() override;
    bool wantsFrame() override { return isShowing(); }

    juce::Rectangle<float> frame() const;
    juce::Rectangle<float> waveRect() const;
    float labelBand() const;
    std::int64_t numSamples() const;
    std::pair<double, double> pointerValues (juce::Point<float> p) const;
    /** Where marker k may go: 64 samples from its neighbours (the audio's end for the last). */
    std::pair<std::int64_t, std::int64_t> markerBounds (const std::vector<std::int64_t>& slices, size_t k) const;
    void clampView();
    void updateStrip();
    void endAudition();
    juce::Colour colourOr (int colourId, juce::Colour fallback) const;
    /** The colour of slice k's shading for a mask of sounding slices. */
    juce::Colour shadingColour (size_t k, std::uint64_t mask) const;
    /** The x range slice k covers in the current view, clamped to the slice area. */
    std::pair<float, float> sliceSpan (const std::vector<std::int64_t>& slices, size_t k) const;
    /** Draws the background, the shading of shownSlices under layerMask and the waveform. */
    void paintLayer (juce::Graphics& g);
    /** Takes the mask to draw and marks what of the layer image it, the view or the slices change. */
    void updateLayer (std::uint64_t mask);
    /** Copies the node's slices into shownSlices when they changed since the last copy;
        true when it did. */
    bool refreshSlices();
    /** Repaints the columns of the slices whose sounding state differs between two masks. */
    void repaintChangedSlices (std::uint64_t before, std::uint64_t after);

    /** What the layer image was drawn from, except the mask. */
    struct LayerKey
    {
        const Slicer* node = nullptr;
        int width = 0, height = 0;
        float zoom = 0.0f;
        double scroll = 0.0, seconds = 0.0;
        std::int64_t samples = 0;
        std::uint64_t slicesRevision = 0;
        juce::int64 thumbnailHash = 0, thumbnailFinished = 0;
        juce::uint32 background = 0, accent = 0, text = 0, wave = 0;
        bool operator== (const LayerKey& o) const
        {
            return node == o.node && width == o.width && height == o.height && zoom == o.zoom && scroll == o.scroll && seconds == o.seconds
                && samples == o.samples && slicesRevision == o.slicesRevision && thumbnailHash == o.thumbnailHash && thumbnailFinished == o.thumbnailFinished
                && background == o.background && accent == o.accent && text == o.text && wave == o.wave;
        }
    };

    Slicer* slicer = nullptr;
    ThumbnailImageCache waveImage;
    LayerImage layer;
    LayerKey layerKey;
    /** The node's slices as last copied, at their revision (0: none copied yet); a frame uses
        them as long as the node's revision stays. */
    std::vector<std::int64_t> shownSlices;
    std::uint64_t shownSlicesRevision = 0;
    int sliceCopies = 0;
    std::uint64_t layerMask = 0;
    /** The mask the last frame saw, so that a frame repaints only the slices that changed. */
    std::uint64_t framedMask = 0;
    float zoom = 1.0f;
    float zoomAtGestureStart = 1.0f;
    double scroll = 0.0;
    int draggedMarker = -1;
    std::int64_t dragStartPosition = 0;
    int auditionedSlice = -1;
    bool scrubbing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerWaveformDisplay)
};

} // namespace orvel
