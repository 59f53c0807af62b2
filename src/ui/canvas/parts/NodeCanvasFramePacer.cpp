#include "ui/canvas/parts/NodeCanvasFramePacer.h"

namespace orvel
{

NodeCanvas::FramePacer::FramePacer (NodeCanvas& canvasToUse, OrvelProject* projectToWatch)
    : canvas (canvasToUse), project (projectToWatch), clock (UiFrameClock::Pump::instance())
{
    clock.subscribe (this, UiFrameClock::ticksPerSecond);
    canvas.addComponentListener (this);
    if (project != nullptr)
        project->addActivityListener (this);
    followWindow();
}

NodeCanvas::FramePacer::~FramePacer()
{
    clock.unsubscribe (this);
    if (project != nullptr)
        project->removeActivityListener (this);
    canvas.removeComponentListener (this);
    if (auto* window = heardWindow.getComponent())
        window->removeMouseListener (this);
}

void NodeCanvas::FramePacer::wake()
{
    everyBoxDue = true;
    quietFrames = 0;
    if (following)
        return;
    following = true;
    clock.setRate (this, UiFrameClock::ticksPerSecond); // the next tick is due at once
}

bool NodeCanvas::FramePacer::ticksEveryBox (bool playing) noexcept
{
    if (everyBoxDue || ! playing || ++framesSinceEveryBox >= UiFrameClock::ticksPerSecond / restingRate)
    {
        everyBoxDue = false;
        framesSinceEveryBox = 0;
        return true;
    }
    return false;
}

void NodeCanvas::FramePacer::frameDone (bool moved)
{
    if (moved)
    {
        quietFrames = 0;
        return;
    }
    if (following && ++quietFrames >= quietFramesBeforeRest)
    {
        following = false;
        clock.setRate (this, restingRate);
    }
}

bool NodeCanvas::FramePacer::wantsFrame()
{
    // Frames are for a canvas on the screen, as a display's refresh would give them.
    return canvas.getPeer() != nullptr;
}

void NodeCanvas::FramePacer::uiFrame()
{
    canvas.advanceAnimations (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void NodeCanvas::FramePacer::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        wake();
}

void NodeCanvas::FramePacer::componentParentHierarchyChanged (juce::Component&)
{
    followWindow();
    wake();
}

void NodeCanvas::FramePacer::followWindow()
{
    auto* window = canvas.getTopLevelComponent();
    if (window == heardWindow.getComponent())
        return;
    if (auto* previous = heardWindow.getComponent())
        previous->removeMouseListener (this);
    heardWindow = window;
    window->addMouseListener (this, true);
}

} // namespace orvel
