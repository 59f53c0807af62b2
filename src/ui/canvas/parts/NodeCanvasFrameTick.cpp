// What one display frame does on the canvas.

#include "ui/canvas/parts/NodeCanvasFrameTick.h"

#include "core/project/OrvelProject.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/parts/NodeCanvasFramePacer.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"

namespace orvel
{

namespace
{
// The longest step, in seconds, that one frame may advance the animations by.
constexpr double canvasMaxFrameStep = 0.1;
} // namespace

int NodeCanvas::FrameTick::advanceAnimations (double timestampSeconds)
{
    int repaints = 0;
    // Hidden before the report to the pacer below, so an expired toast no longer keeps the frames
    // running.
    if (canvas.toast.isVisible() && canvas.millisecondClock() > canvas.toastHideTime)
        canvas.toast.setVisible (false);
    canvas.viewport->applyPendingResize();

    // The first frame has nothing to measure from and takes 1/60 s. After a rest of 4 s the
    // difference is 4.0 and is cut to 0.1, so animations do not jump to their end; a timestamp
    // that goes back gives 0.
    double dt = lastFrameTime > 0.0 ? timestampSeconds - lastFrameTime : (double) (1.0f / 60.0f);
    lastFrameTime = timestampSeconds;
    dt = juce::jlimit (0.0, canvasMaxFrameStep, dt);

    for (auto* list : { &canvas.cables, &canvas.groupCables })
        for (auto& c : *list)
            if (! c->isDragging() && c->advanceAnimation ((float) dt))
            {
                // The cable's dirty area is relative to the cable, so its position is added to get
                // canvas coordinates.
                canvas.repaint (c->getDirtyArea() + c->getPosition());
                ++repaints;
            }

    // While playing only the boxes that show it take part, and the rest now and then.
    const bool playing = canvas.project != nullptr && canvas.project->isPlaying();
    // Without a pacer there is nobody to spread the work, so every visible box is ticked.
    const bool everyBox = canvas.framePacer == nullptr || canvas.framePacer->ticksEveryBox (playing);
    bool animating = false;
    for (auto& box : canvas.boxes)
        if (box->isVisible() && (everyBox || box->followsPlayback()))
        {
            if (box->tick ((float) dt))
                ++repaints;
            // Kept apart from the repaint count: a box may be in mid-animation without asking for
            // a repaint in this frame, and must still hold off the rest.
            animating = animating || box->isAnimating();
        }

    if (canvas.minimap != nullptr)
        canvas.minimap->canvasFrame (timestampSeconds);

    // Comes last because it needs the result of the whole frame. Playback, a visible toast or a
    // held mouse button count as movement even when nothing was repainted.
    if (canvas.framePacer != nullptr)
        canvas.framePacer->frameDone (repaints > 0 || animating || playing || canvas.toast.isVisible()
                                      || (canvas.isVisible() && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()));
    return repaints;
}

void NodeCanvas::FrameTick::requestFrames()
{
    // Without a pacer the request has no effect, and isFollowingFrames below answers false.
    if (canvas.framePacer != nullptr)
        canvas.framePacer->wake();
}

bool NodeCanvas::FrameTick::isFollowingFrames() const noexcept
{
    return canvas.framePacer != nullptr && canvas.framePacer->isFollowingFrames();
}

} // namespace orvel
