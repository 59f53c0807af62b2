#pragma once

#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** When the canvas runs its frames. While something on it moves (a playhead, a meter with a
    level, a fading activity dot, a cable or view animation, a drag, a toast) it takes every frame
    of its window's display (a VBlank listener); once nothing has moved for quietFramesBeforeRest
    frames it lets go of the display's frames, so that a still canvas costs nothing at all.

    It comes back at once when playback starts or live input arrives (the project says so), when
    the audio device changes, when a
    box asks, when the canvas's children or size change, and on any press, drag, release or wheel
    in the canvas's window (its own nested mouse listener: nothing polls the pointer), so that an
    edit made anywhere in the window is shown.

    While playing, a frame ticks only the boxes that follow playback; every box is ticked when not
    playing, on the frame after a wake, and twice a second. While it rests and holds a box whose
    node can change with nothing telling the canvas (NodeComponent::changesFromOutside: OSC
    arriving, a plug-in loading, a sample file going), every box is still ticked twice a second
    (a timer, not the display's frames), so that the change shows; a box that then moves wakes the
    canvas. A canvas without such a box rests without any timer. Part of the canvas; message thread. */
class NodeCanvas::FramePacer final : private juce::AsyncUpdater,
                                     private juce::Timer,
                                     private juce::MouseListener,
                                     private juce::ComponentListener,
                                     private juce::ChangeListener,
                                     private OrvelProject::ActivityListener
{
public:
    static constexpr int quietFramesBeforeRest = 30;
    /** While playing, every box is ticked every this many frames (twice a second at 60 Hz). */
    static constexpr int framesPerEveryBox = 30;
    /** How often the boxes are ticked while the canvas rests and one of them changes from outside. */
    static constexpr int restingTickMs = 500;

    FramePacer (NodeCanvas& canvasToUse, OrvelProject* projectToWatch);
    ~FramePacer() override;

    /** Every frame again from the next one, with every box ticked; the quiet count starts again. */
    void wake();
    /** Whether the canvas takes the display's frames now (false: it rests). */
    bool isFollowingFrames() const noexcept { return following; }
    /** Whether this frame ticks every box: always when not playing, else after a wake and
        every framesPerEveryBox frames. */
    bool ticksEveryBox (bool playing) noexcept;
    /** The end of a frame: whether anything on the canvas moved in it (a resting canvas wakes). */
    void frameDone (bool moved);

private:
    /** Lets go of the display's frames, after the frame that found the canvas still. */
    void handleAsyncUpdate() override;
    /** A resting tick of every box. */
    void timerCallback() override;
    /** Whether a shown box of the canvas can change with nothing telling the canvas. */
    bool holdsBoxChangingFromOutside() const;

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
    /** The audio device opened, closed or changed: whether a box is looked at while resting may too. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override { wake(); }
    juce::AudioDeviceManager* audioDevices() const;

    /** Listens to the mouse in the canvas's window (the canvas itself while it has none). */
    void followWindow();

    NodeCanvas& canvas;
    OrvelProject* const project;
    juce::VBlankAttachment frames;
    bool attached = false;
    juce::Component::SafePointer<juce::Component> heardWindow;
    bool following = false;
    bool everyBoxDue = true;
    int quietFrames = 0;
    int framesSinceEveryBox = 0;

    JUCE_DECLARE_NON_COPYABLE (FramePacer)
};

} // namespace orvel
