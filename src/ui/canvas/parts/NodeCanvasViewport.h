#pragma once

#include "ui/canvas/NodeCanvas.h"

#include <cmath>
#include <optional>

namespace orvel
{

/** The canvas's view: zooming about a point, fitting the boxes, centring, reading canvas points
    from component points, telling the owner where the view went, and keeping the boxes in view
    across a change of the canvas's size. The zoom and pan themselves are the canvas's (every
    box and cable is placed by them); this part moves them. Part of the canvas; message thread
    only. */
class NodeCanvas::Viewport
{
public:
    explicit Viewport (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    /** Where the content is drawn for a pan: the pan kept exactly for the view's maths, drawn
        at whole pixels, so that a pan moves every box, cable and grid dot by the same step and
        the pixels drawn before can be reused. */
    static juce::Point<float> drawnPan (juce::Point<float> pan) noexcept { return { std::round (pan.x), std::round (pan.y) }; }

    void setZoom (float zoom, juce::Point<float> anchor);
    void fitNodes (bool selectedOnly);
    void resetView();
    bool setViewState (juce::Point<float> pan, float zoom);
    juce::Point<float> getViewCentre() const;
    bool centreOn (juce::Point<float> canvasPoint, float zoom);
    void setViewCentre (juce::Point<float> canvasPoint);
    juce::Point<float> viewToCanvas (juce::Point<float> componentPoint) const;
    /** The part of the canvas on screen, in canvas units; empty before the first layout. */
    juce::Rectangle<float> getVisibleCanvasArea() const;

    /** After the zoom or pan moved: the boxes and cables follow, the pill shows the zoom, and the
        canvas takes frames and repaints. */
    void afterViewChange();
    /** Tells the owner the view's centre and zoom when they changed since it last heard. */
    void reportViewIfChanged();
    /** After a change of size: the boxes the user's view showed whole, clear of the zoom pill,
        stay so (the view moves or zooms out for them), and the user's own view comes back once
        the canvas has its size again, unless the view was changed meanwhile. */
    void keepBoxesClearOnResize (juce::Point<int> oldSize, juce::Point<int> newSize);
    /** On each frame: a change of size made during a mouse gesture moves the view once the
        button is released. */
    void applyPendingResize();
    /** True while a change of size made during a mouse gesture still waits to move the view
        (on the first frame after the button's release). */
    bool isViewChangePending() const noexcept { return pendingResizeFrom.has_value(); }

private:
    NodeCanvas& canvas;
    juce::Point<float> lastReportedPan;
    float lastReportedZoom = 1.0f;
    /** The user's view and the canvas size it was made on, while the canvas shows another one
        to keep the boxes clear (`shown`). */
    struct KeptView
    {
        CanvasView user;
        juce::Point<int> userSize;
        CanvasView shown;
    };
    std::optional<KeptView> keptView;
    /** A change of size during a mouse gesture (a click that docks a panel): the view waits for
        the button's release, so that nothing moves under the pointer; the size before it. */
    std::optional<juce::Point<int>> pendingResizeFrom;

    JUCE_DECLARE_NON_COPYABLE (Viewport)
};

} // namespace orvel
