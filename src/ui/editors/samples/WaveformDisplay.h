#pragma once

#include "ui/widgets/ZoomScrollStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace orvel
{

class Waveform;

/** The Waveform editor's timeline: the node's audio stretched over its length in beats, a ruler
    with the loop region and its handles, the trim region with shaded outsides, the four lanes'
    playheads and, in scribble mode, the scrubber's cursor. The user drags the loop markers
    (quarter-beat steps, a zero crossing on release) and the trim markers, makes a one-beat loop by
    clicking the empty ruler, zooms 1..32 times (Ctrl+wheel or the strip) and scrolls; in scribble
    mode the pointer becomes scrub positions and speeds.

    Message thread. It writes only the node's loop and trim markers, each a single atomic value
    that the clock reads while it ticks the node. */
class WaveformDisplay : public juce::Component,
                        private juce::Timer
{
public:
    enum class DragMode { none, loopStart, loopEnd, trimStart, trimEnd, scrub };

    static constexpr float minZoom = 1.0f;
    static constexpr float maxZoom = 32.0f;
    static constexpr int stripHeight = 14;
    static constexpr int rulerHeight = 14;

    /** Lane colours, shared with the lane strips. */
    static juce::Colour getLaneColour (int lane) noexcept;

    WaveformDisplay();
    ~WaveformDisplay() override;

    /** Binds a node (or none), re-clamps zoom and scroll, updates the strip and repaints. */
    void setWaveform (Waveform* node);
    Waveform* getWaveform() const noexcept { return waveform; }

    /** Multiplies the zoom (kept within 1..32) keeping the beat under the anchor in place. */
    void zoomAround (float factor, float anchorX);
    /** The beat at an x position of the current view; 0 for an empty frame. */
    double xToBeat (float x) const;

    float getZoom() const noexcept { return zoom; }
    double getScroll() const noexcept { return scroll; }
    DragMode getDragMode() const noexcept { return dragMode; }
    /** The beats the view spans (the node's length, or 4 without one). */
    double getTotalBeats() const;
    double getVisibleBeats() const { return getTotalBeats() / (double) zoom; }

    /** Where the pointer is in scrub terms: position 0..1 along the node, height 0..1 from the
        top of the ruler to the bottom of the wave area. */
    std::pair<double, double> scrubValuesAt (juce::Point<float> p) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::function<void()> onMarkersChanged;
    std::function<void()> onTrimChanged;
    /** Scrub position 0..1, height 0..1 and whether the scrub goes on. */
    std::function<void (double, double, bool)> onScrub;
    /** The scrubber's live play position 0..1, looked up anew on every frame (the scrubber can
        be removed between frames); none while there is no scrubber. */
    std::function<std::optional<float>()> scrubCursor;
    bool scribbleMode = false;

    /** Trackpad magnify: the gesture starts, then reports its total scale around a point. */
    std::function<void()> magnifyGestureStarted;
    std::function<void (float, juce::Point<float>)> magnifyGesture;

    ZoomScrollStrip zoomStrip;

private:
    juce::Rectangle<float> frame() const;
    juce::Rectangle<float> waveArea() const;
    float stripH() const;
    float rulerH() const;
    double beatToX (double beat) const;
    double nodeLength() const;
    void clampView();
    void updateStrip();
    void timerCallback() override;
    /** The audio of the view drawn into an image, drawn again only when the view, the size or
        the thumbnail changed (playheads repaint at 30 Hz over the same audio). */
    const juce::Image& getWaveImage (juce::Rectangle<int> area, double t0, double t1, float scale);

    struct WaveImageKey
    {
        juce::Rectangle<int> area;
        double t0 = 0.0, t1 = 0.0;
        float scale = 1.0f;
        juce::int64 hash = 0, samplesFinished = 0;
        const void* thumbnail = nullptr;
        bool operator== (const WaveImageKey& o) const
        {
            return area == o.area && t0 == o.t0 && t1 == o.t1 && scale == o.scale && hash == o.hash && samplesFinished == o.samplesFinished
                && thumbnail == o.thumbnail;
        }
    };
    juce::Image waveImage;
    WaveImageKey waveImageKey;

    Waveform* waveform = nullptr;
    std::array<double, 4> lanePositions {};
    float zoom = 1.0f;
    double scroll = 0.0;
    DragMode dragMode = DragMode::none;
    float zoomAtGestureStart = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};

} // namespace orvel
