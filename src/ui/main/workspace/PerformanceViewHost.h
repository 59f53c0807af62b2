#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class CanvasModeRows;
class OrvelProject;
class PerformanceView;
class ScenePanel;

/** The performance view opened in place of everything below the title row: the Performance
    button, the View menu item and F11 open it; the Canvas button, its back button and Escape
    close it. Owns the view while it is open, hides the menu bar meanwhile, and lets go of the
    project's tracks before they are replaced, showing them again afterwards. Message thread
    only. */
class PerformanceViewHost
{
public:
    /** What the host reaches of the window. */
    struct Context
    {
        /** The component the view is a child of, and the height of its title row. */
        juce::Component& window;
        int titleRowHeight;
        OrvelProject* const& project;
        juce::TextButton& canvasButton;
        juce::TextButton& songButton;
        juce::TextButton& performanceButton;
        /** What the open view covers. */
        CanvasModeRows& canvasRows;
        /** The scene strip, through which a recall runs with the view's transition. */
        const std::unique_ptr<ScenePanel>& scenes;
        std::function<void (bool)> showMenuBar;
        std::function<void()> layout;
        /** An edit in the view: a finished gesture or capture is a step of its own. */
        std::function<void (bool finished)> recordEdit;
        std::function<void()> closeSongView, toggleSongView;
        /** What the keys run while the view is open; undo and redo step through the project's
            history, as they do on the canvas. */
        std::function<void()> togglePlayback, panic, undo, redo;
        std::function<void (const juce::String& command)> runSceneKey;
    };

    explicit PerformanceViewHost (Context context);
    ~PerformanceViewHost();

    /** The buttons' handlers and the View menu item's operation; closing the view is added to
        the Canvas button's handler of its own. */
    void setUp (std::function<void()>& menuItem);

    /** Opens the view (closing the Song view), or closes it. */
    void toggle();
    /** Closes the view when it is open. */
    void close();
    bool isOpen() const noexcept { return performanceView != nullptr; }
    PerformanceView* getView() const noexcept { return performanceView.get(); }
    /** At shut-down: the view goes (it listens to the scene manager and meters the edit's tracks). */
    void destroyView();

    /** The open view below the title row, with the rows it covers hidden; the workspace buttons
        show which workspace is open. */
    void layout();
    /** Before the project's tracks are replaced the view lets go of them, and shows them again
        once the replacement has finished (or the mixer is refreshed). */
    void detachFromTracks();
    void reattachToTracks();
    /** The keys while the view is open; false for a key it does not use. */
    bool keyPressed (const juce::KeyPress& key, const juce::String& command);

private:
    Context context;
    std::unique_ptr<PerformanceView> performanceView;

    JUCE_DECLARE_NON_COPYABLE (PerformanceViewHost)
};

} // namespace orvel
