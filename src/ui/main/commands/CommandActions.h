#pragma once

#include "ui/main/commands/CommandRouter.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{

class CompositionNode;
class KeyboardShortcutManager;
class MainToolbar;
class NodeActions;
class NodeCanvas;
class OrvelProject;
class QwertyKeyboardStrip;
class ScenePanel;
class TransportPanel;

/** What the window's keyboard commands do: the table of actions the command router runs, the
    scene keys, play and stop, deleting the selection, the keys held down on the computer
    keyboard's notes, and the toolbar buttons that run the same operations. Keys come here from whatever child has the focus (a focused canvas handles
    its own first) and from the window for keys no component used. Message thread only. */
class CommandActions
{
public:
    using Action = std::function<void()>;

    /** What the commands reach of the window: references to its own members (which change as
        projects load and the window closes) and the window's operations they run. */
    struct Context
    {
        KeyboardShortcutManager& shortcuts;
        OrvelProject* const& project;
        const std::unique_ptr<NodeCanvas>& canvas;
        const std::unique_ptr<ScenePanel>& scenePanel;
        const std::unique_ptr<TransportPanel>& transportPanel;
        const std::unique_ptr<QwertyKeyboardStrip>& qwertyStrip;
        const std::unique_ptr<MainToolbar>& toolbar;
        /** The node work: the palette, deleting, and the cable menus of the selected node. */
        const std::unique_ptr<NodeActions>& nodeActions;
        /** The open workspace's answer for a key (whether it used it), or none while the canvas
            shows. */
        std::function<std::optional<bool> (const juce::KeyPress&, const juce::String& command)> workspaceKey;

        Action undo, redo, newProject, openProject, saveProject, saveProjectAs, showAudioSettings, panic;
        Action zoomIn, zoomOut, zoomToFit, toggleModulationPanel, toggleMixerPanel, togglePresets, toggleTooltips;
        Action showDocumentation, markProjectModified;
        /** Lays the window out again (the computer keyboard's strip shows or goes). */
        Action layout;
    };

    explicit CommandActions (Context context);

    /** The commands the keys run, with those the menu's operations provide once they exist (the
        operations must outlive this). */
    void install (const OrvelMenuModel::LaterOperations& later);
    /** The toolbar's buttons run the operations their keys run; its master-key boxes record an
        edit. */
    void attachToolbar();

    /** Whether the key was used. */
    bool keyPressed (const juce::KeyPress& key) { return router.keyPressed (key); }
    /** The computer keyboard's held notes follow the keys down now. */
    bool keyStateChanged();
    /** Runs a command by its name; false for one that is unknown or not provided now. */
    bool run (const juce::String& command) { return router.run (command); }

    /** "recallScene<n>": recalls slot n-1 when it holds a scene; "saveScene<n>": stores it. */
    void runSceneKey (const juce::String& command);
    /** Stop when playing, else play at once (no count-in: that is the transport's Play). */
    void togglePlayback();
    /** Deletes the selected node, or each of several selected nodes, as the canvas's Delete does. */
    void deleteSelectedNodes();
    /** Switches the computer keyboard as a MIDI source on or off, with its strip and button. */
    void toggleQwertyKeyboard();

private:
    Context context;
    CommandRouter router;

    JUCE_DECLARE_NON_COPYABLE (CommandActions)
};

} // namespace orvel
