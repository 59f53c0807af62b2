/*
 * Drives the canvas's frames from the display while something moves and lets go of them when
 * nothing does. wake() attaches to the display, each frame runs the canvas's advanceAnimations,
 * and that reports back through frameDone, which counts quiet frames. Two flags keep the states
 * apart: "following" says frames are wanted, "attached" says the display attachment exists, and
 * for a moment after the last quiet frame only the second is true. A message then drops the
 * attachment and, if a box needs it, starts the slow timer.
 */
#include "ui/canvas/parts/NodeCanvasFramePacer.h"

#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"

#include <algorithm>

namespace orvel
{

NodeCanvas::FramePacer::FramePacer (NodeCanvas& canvasToUse, OrvelProject* projectToWatch)
    : canvas (canvasToUse), project (projectToWatch)
{
    canvas.addComponentListener (this);
    if (project != nullptr)
        project->addActivityListener (this);
    if (auto* devices = audioDevices())
        devices->addChangeListener (this);
    // The window's mouse is heard before the first wake, which makes the first frame tick every
    // box.
    followWindow();
    wake();
}

NodeCanvas::FramePacer::~FramePacer()
{
    // The message, the timer and the display's frames are stopped first, so none of them can call
    // in while the listeners are being removed.
    cancelPendingUpdate();
    stopTimer();
    frames = juce::VBlankAttachment();
    if (auto* devices = audioDevices())
        devices->removeChangeListener (this);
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
    following = true;
    // A wake can come between the last quiet frame and the message that lets go of the display.
    // Cancelling the message keeps the attachment, and the check below avoids making a second one.
    cancelPendingUpdate();
    stopTimer();
    if (attached)
        return;
    attached = true;
    frames = juce::VBlankAttachment (&canvas, [this]
    {
        // Frames that still arrive after the canvas has gone to rest, but before the attachment is
        // dropped, do nothing.
        if (following)
            canvas.advanceAnimations (juce::Time::getMillisecondCounterHiRes() * 0.001);
    });
}

bool NodeCanvas::FramePacer::ticksEveryBox (bool playing) noexcept
{
    // The counter only advances while playing with no full tick due: 29 frames return false, the
    // 30th returns true and starts again from 0.
    if (everyBoxDue || ! playing || ++framesSinceEveryBox >= framesPerEveryBox)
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
        // A resting timer tick ends here as well, so a box that moved in it brings the display's
        // frames back.
        quietFrames = 0;
        if (! following)
            wake();
        return;
    }
    if (following && ++quietFrames >= quietFramesBeforeRest)
    {
        // The attachment is not let go inside its own callback: a message does it right after.
        following = false;
        triggerAsyncUpdate();
    }
}

void NodeCanvas::FramePacer::handleAsyncUpdate()
{
    if (following || ! attached)
        return;
    attached = false;
    frames = juce::VBlankAttachment();
    // Decided once per rest: the timer is started nowhere else, so after it stops only another
    // wake and rest can bring it back.
    if (holdsBoxChangingFromOutside())
        startTimer (restingTickMs);
}

void NodeCanvas::FramePacer::timerCallback()
{
    // Looked at again on every tick, because the last such box may have been hidden or removed
    // since the timer started.
    if (following || ! holdsBoxChangingFromOutside())
    {
        stopTimer();
        return;
    }
    canvas.advanceAnimations (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

juce::AudioDeviceManager* NodeCanvas::FramePacer::audioDevices() const
{
    return project != nullptr ? &project->getEngine().getDeviceManager().getAudioDeviceManager() : nullptr;
}

bool NodeCanvas::FramePacer::holdsBoxChangingFromOutside() const
{
    const auto& boxes = canvas.getNodeBoxes();
    return std::any_of (boxes.begin(), boxes.end(),
                        [] (const auto& box) { return box->isVisible() && box->changesFromOutside(); });
}

void NodeCanvas::FramePacer::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // A change of position alone shows nothing new on the canvas, so it does not wake it.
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
    // Same window, so the listener is already in place and is not added again.
    if (window == heardWindow.getComponent())
        return;
    if (auto* previous = heardWindow.getComponent())
        previous->removeMouseListener (this);
    // Held as a safe pointer, which turns null if the window is deleted first; the removals here
    // and in the destructor check for that.
    heardWindow = window;
    window->addMouseListener (this, true);
}

} // namespace orvel
