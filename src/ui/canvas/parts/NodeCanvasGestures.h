#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** The canvas background under the mouse: panning with the middle button or the hand tool,
    rubber-band selection, context menus on the background and on a box's margin, wheel and pinch
    zoom, and the end of a cable drag released over the canvas itself. Part of the canvas; message
    thread only. */
class NodeCanvas::Gestures
{
public:
    explicit Gestures (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    void setPanMode (bool shouldPan);
    bool isPanMode() const noexcept { return panMode; }
    bool isPanning() const noexcept { return panning; }
    bool isMarqueeActive() const noexcept { return marqueeActive; }
    juce::Rectangle<float> getMarqueeRectangle() const;

    void mouseDown (const juce::MouseEvent&);
    void mouseDrag (const juce::MouseEvent&);
    void mouseUp (const juce::MouseEvent&);
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&);
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor);

private:
    NodeCanvas& canvas;
    bool panMode = false;
    bool panning = false;
    juce::Point<float> panAnchor;
    bool marqueeActive = false;
    juce::Point<float> marqueeStart, marqueeEnd;

    JUCE_DECLARE_NON_COPYABLE (Gestures)
};

} // namespace orvel
