#pragma once

#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/framework/UiFrameClock.h"

namespace orvel
{

/** When the canvas runs its frames. While something on it moves (a playhead, a meter with a
    level, a fading activity dot, a cable or view animation, a drag, a toast) it takes every frame
    of the shared frame clock; once nothing has moved for quietFramesBeforeRest frames it rests at
    restingRate frames a second, which keeps the boxes' slow checks (a missing plug-in, an edit
    made by a key or by remote control) without working on every display frame.

    It wakes at once when playback starts or live input arrives (the project says so), when a box
    asks, when the canvas's children or size change, and on any press, drag, release or wheel in
    the canvas's window (its own nested mouse listener: nothing polls the pointer).

    While playing, a frame ticks only the boxes that follow playback; every box is ticked at rest,
    on the frame after a wake, and twice a second. Part of the canvas; message thread only. */
class NodeCanvas::FramePacer final : private UiFrameClock::Listener,
                                     private juce::MouseListener,
                                     private juce::ComponentListener,
                                     private OrvelProject::ActivityListener
{
public:
    static constexpr int restingRate = 2;
    static constexpr int quietFramesBeforeRest = 30;

    FramePacer (NodeCanvas& canvasToUse, OrvelProject* projectToWatch);
    ~FramePacer() override;

    /** Every frame again from the next one, with every box ticked; the quiet count starts again. */
    void wake();
    /** Whether the canvas takes every frame now (false: it rests). */
    bool isFollowingFrames() const noexcept { return following; }
    /** Whether this frame ticks every box: always when not playing, else after a wake and on
        every frame a resting canvas would have had. */
    bool ticksEveryBox (bool playing) noexcept;
    /** The end of a frame: whether anything on the canvas moved in it. */
    void frameDone (bool moved);

private:
    bool wantsFrame() override;
    void uiFrame() override;

    void mouseDown (const juce::MouseEvent&) override { wake(); }
    void mouseDrag (const juce::MouseEvent&) override { wake(); }
    void mouseUp (const juce::MouseEvent&) override { wake(); }
    void mouseDoubleClick (const juce::MouseEvent&) override { wake(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wake(); }
    void mouseMagnify (const juce::MouseEvent&, float) override { wake(); }

    void componentChildrenChanged (juce::Component&) override { wake(); }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override { wake(); }
    void componentParentHierarchyChanged (juce::Component&) override;

    void projectActivityStarted() override { wake(); }

    /** Listens to the mouse in the canvas's window (the canvas itself while it has none). */
    void followWindow();

    NodeCanvas& canvas;
    OrvelProject* const project;
    UiFrameClock::Pump& clock;
    juce::Component::SafePointer<juce::Component> heardWindow;
    bool following = true;
    bool everyBoxDue = true;
    int quietFrames = 0;
    int framesSinceEveryBox = 0;

    JUCE_DECLARE_NON_COPYABLE (FramePacer)
};

} // namespace orvel
