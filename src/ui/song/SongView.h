#pragma once

#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class OrvelProject;

/** The Song workspace: toolbar, library of placeable states and scenes, the timeline (overview
    band, ruler, section strip, one row per part and per song automation lane), the inspector
    strip, the recipe editor band and a status line. It works on the song controller of the
    project it is given and keeps no song data of its own beyond view state. The main window
    makes it when the Song view opens and deletes it when it closes. While showing it is driven
    by the shared frame clock at 30 frames per second. Message thread only. */
class SongView : public juce::Component,
                 public juce::DragAndDropContainer,
                 public juce::DragAndDropTarget,
                 public juce::SettableTooltipClient,
                 public UiFrameClock::Listener
{
public:
    class Impl;

    static constexpr int framesPerSecond = 30;

    /** Builds every child and subscribes to the frame clock given (the shared one by default). */
    explicit SongView (UiFrameClock::Pump& clock = UiFrameClock::Pump::instance());
    ~SongView() override;

    /** The back button: the main window closes the view. */
    std::function<void()> onClose;
    /** After a document edit: true for an undoable project change, false for a change the main
        window only flags. */
    std::function<void (bool)> onModified;
    /** The Generate button: the main window opens the song structure dialog. */
    std::function<void()> onGenerate;
    /** Whether the main window's command table binds a key: such Command combinations are
        passed on rather than taken as the bare key. */
    std::function<bool (const juce::KeyPress&)> isKeyBoundElsewhere;

    /** Shows a project (or none); the selection and scroll start over, zoom and snap stay. */
    void setProject (OrvelProject* project);
    /** Rebuilds rows, library, previews and layout from the document. */
    void refresh();
    /** Selects a song automation lane, expanding every part, and scrolls it into view. */
    void selectAutomationLane (const juce::Uuid& laneId);

    Impl& getImpl() noexcept { return *impl; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void uiFrame() override;
    bool wantsFrame() override;

private:
    UiFrameClock::Pump& frameClock;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongView)
};

} // namespace orvel
