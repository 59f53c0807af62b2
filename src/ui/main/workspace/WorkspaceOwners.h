#pragma once

#include "ui/main/workspace/CanvasModeRows.h"
#include "ui/main/workspace/EditorRequests.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/main/workspace/PanelDock.h"
#include "ui/main/workspace/PerformanceViewHost.h"
#include "ui/main/workspace/SongViewHost.h"
#include "ui/main/workspace/TitleRow.h"
#include "ui/main/workspace/ViewSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvel
{

class AudioRecordingSession;
class CompositionNode;
class KeyboardShortcutManager;
class LiveMidiInput;
class MainToolbar;
class MidiCCBindingManager;
class NodeActions;
class NodeCanvas;
class OrvelProject;
class PresetBrowserDock;
class QwertyKeyboardStrip;
class ScenePanel;
class TransportPanel;

/** The window's workspace: which panels are docked and where (editor, mixer, modulation), the
    title row, the view settings, the Song and performance views that stand in for the canvas
    and the requests of the docked editor. It wires these owners to one another; what lies
    outside them arrives through its context. */
class WorkspaceOwners
{
public:
    struct Context
    {
        juce::Component& window;   // the panels and views are its children
        OrvelProject* const& project;
        CompositionNode*& mixerNode;
        KeyboardShortcutManager& shortcuts;
        juce::Component& canvasArea;
        const std::unique_ptr<NodeCanvas>& canvas;
        const std::unique_ptr<TransportPanel>& transportPanel;
        const std::unique_ptr<MainToolbar>& toolbar;
        const std::unique_ptr<ScenePanel>& scenePanel;
        juce::Component& statusLine;
        const std::unique_ptr<QwertyKeyboardStrip>& qwertyStrip;
        const std::unique_ptr<PresetBrowserDock>& presetDock;
        const std::unique_ptr<NodeActions>& nodeActions;
        const std::unique_ptr<LiveMidiInput>& liveInput;
        const std::unique_ptr<AudioRecordingSession>& audioRecording;
        const std::unique_ptr<MidiCCBindingManager>& midiLearnManager;
        const std::function<void (CompositionNode&)>& savePresetForNode;
        const std::function<void (CompositionNode&)>& browsePresetsForNode;
        int titleRowHeight;

        /** Lays the window out again. */
        std::function<void()> layout;
        std::function<void()> savePreferences;
        std::function<void (const juce::String&)> setStatusText;
        /** An edit: a step of its own, one the next tick records, or a gesture's step. */
        std::function<void()> markProjectModified, markProjectChanged;
        std::function<void (bool finished)> recordEdit;
        /** Pending edits are recorded and the current undo state is taken from the project again. */
        std::function<void()> refreshCurrentUndoState;
        /** The session's and the commands' steps the views' keys and buttons run. */
        std::function<void()> generateSongStructure, togglePlayback, undo, redo, saveProject;
        std::function<void (bool)> showMenuBar;
        std::function<void (const juce::String& command)> runSceneKey;
    };

private:
    Context context;   // first: the owners below are built from it

public:
    explicit WorkspaceOwners (Context context);

    /** Makes the docked mixer and the modulation panel and wires their edits to the project. */
    void makeMixerPanel();
    void makeModulationPanel();
    /** Wires the scene strip: a recall shows in the editor, the canvas and the mixer. */
    void wireScenePanel (ScenePanel& scenes);

    /** The open Song or performance view's answer for a key, or none while the canvas shows. */
    std::optional<bool> keyPressed (const juce::KeyPress& key, const juce::String& command);
    /** The mixer and the performance view's meters let go of the edit's tracks, or find them again. */
    void detachMixerFromEdit();
    void refreshMixer();
    bool isDocked (PanelDock::Panel panel) const noexcept { return panelDock.getDocked() == panel; }

    TitleRow titleRow;
    ModulationDock modulationDock;
    ViewSettings viewSettings;
    PanelDock panelDock;
    CanvasModeRows canvasRows;
    SongViewHost songViewHost;
    PerformanceViewHost performanceViewHost;
    EditorRequests editorRequests;

private:
    SongViewHost::Context makeSongViewContext();
    PerformanceViewHost::Context makePerformanceViewContext();
    EditorRequests::Context makeEditorRequestsContext();

    JUCE_DECLARE_NON_COPYABLE (WorkspaceOwners)
};

} // namespace orvel
