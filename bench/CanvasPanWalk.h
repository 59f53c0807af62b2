#pragma once

#include "ui/canvas/NodeCanvas.h"

#include <cmath>

namespace orvel::bench
{

/** Moves a canvas view the way a drag of the background does, a few pixels per frame, back and
    forth within 24 px of where it started (so that everything fitted stays in view). The steps
    are fractional, as a trackpad's are, so the boxes' rounded positions do not all move alike.
    A paint benchmark calls step() before each paint: it then measures a frame of a pan, not a
    repaint of a view that has not moved. */
class CanvasPanWalk
{
public:
    explicit CanvasPanWalk (NodeCanvas& canvasToPan) : canvas (canvasToPan), origin (canvasToPan.getPan()) {}

    void step()
    {
        ++frame;
        // A triangle wave of period 48 frames, about 1.1 px (x) and 0.6 px (y) per frame.
        const float t = (float) (frame % 48);
        const float u = t < 24.0f ? t : 48.0f - t;
        canvas.setViewState (origin + juce::Point<float> (u * 1.07f - 12.0f, u * 0.61f - 7.0f), canvas.getZoom());
    }

private:
    NodeCanvas& canvas;
    juce::Point<float> origin;
    int frame = 0;
};

} // namespace orvel::bench
