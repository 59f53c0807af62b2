#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class ArrangementPanel;
class CanvasModeRows;
class KeyboardShortcutManager;
class ModulationDock;
class OrvelProject;
class SongView;
class TransportPanel;

/** The Song view opened in place of the canvas: its Song and Canvas buttons, its View menu item,
    the transport bar's Song strip and the song controller's request to show an automation lane
    open it; Escape and its toggle close it. Owns the view while it is open and shows the project
    in it again after a load, a new project or an undo step. Message thread only. */
class SongViewHost
{
public:
    /** What the host reaches of the window. */
    struct Context
    {
        /** The component the view is a child of. */
        juce::Component& window;
        OrvelProject* const& project;
        juce::TextButton& canvasButton;
        juce::TextButton& songButton;
        /** Keys the window's commands use, which the view leaves alone. */
        KeyboardShortcutManager& shortcuts;
        /** What the open view covers. */
        CanvasModeRows& canvasRows;
        /** The transport bar, whose Song strip opens the view and follows its edits. */
        const std::unique_ptr<TransportPanel>& transport;
        /** The modulation panel, which a key of the view shows on the canvas. */
        ModulationDock& modulation;
        std::function<void()> layout, focusCanvas;
        /** A song edit: a step of its own, or one the next tick records. */
        std::function<void()> markProjectModified, markProjectChanged;
        std::function<void()> generateSongStructure;
        std::function<void()> closePerformanceView, togglePerformanceView;
        /** What the keys run while the view is open. */
        std::function<void()> togglePlayback, panic, undo, redo, saveProject;
    };

    explicit SongViewHost (Context context);
    ~SongViewHost();

    /** The buttons' handlers, the View menu item's operation and the hooks that open the view. */
    void setUp (std::function<void()>& menuItem);
    /** The song controller's automation-lane request and the Song strip open the view. */
    void installHooks();

    /** Opens the view in place of the canvas (closing the performance view), or closes it. */
    void toggle();
    /** Closes the view when it is open. */
    void close();
    bool isOpen() const noexcept { return songView != nullptr; }
    SongView* getView() const noexcept { return songView.get(); }
    /** At shut-down: the view goes (it shows the project's song). */
    void destroyView();

    /** After a load, a new project or an undo step: the open view shows the project again. */
    void showProject();
    /** Places the open view below the title row and hides the canvas mode's rows; false in
        canvas mode, after showing them again. */
    bool layout (juce::Rectangle<int> belowTitleRow);
    /** The keys while the view is open: Escape and its toggle close it. */
    bool keyPressed (const juce::KeyPress& key, const juce::String& command);

private:
    ArrangementPanel* arrangementStrip() const;

    Context context;
    std::unique_ptr<SongView> songView;

    JUCE_DECLARE_NON_COPYABLE (SongViewHost)
};

} // namespace orvel
