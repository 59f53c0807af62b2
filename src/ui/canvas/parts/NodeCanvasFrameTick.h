#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** What one display frame does on the canvas: hides an expired toast, lets a change of size made
    during a gesture move the view, advances the cables and ticks the visible boxes (while playing
    only those that follow playback, the rest now and then), and tells the frame pacer whether
    anything moved. It also hands a request for frames on to the pacer, which runs the frames.
    Part of the canvas; message thread only. */
class NodeCanvas::FrameTick
{
public:
    explicit FrameTick (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    /** One display frame. The timestamp is in seconds on any monotonic clock. Returns how many
        repaints the frame asked for (cables and boxes). */
    int advanceAnimations (double timestampSeconds);
    /** Something is about to move (a box asks, say): the canvas takes every display frame again
        until nothing has moved for half a second, and then leaves the frame clock. */
    void requestFrames();
    /** Whether the canvas takes the display frames now; false while it rests. */
    bool isFollowingFrames() const noexcept;

private:
    NodeCanvas& canvas;
    double lastFrameTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE (FrameTick)
};

} // namespace orvel
