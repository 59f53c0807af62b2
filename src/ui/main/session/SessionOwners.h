#pragma once

#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/PreferencesStore.h"
#include "ui/main/session/ProjectMessages.h"
#include "ui/main/session/ProjectReset.h"
#include "ui/main/session/ProjectSession.h"
#include "ui/main/session/RecentProjects.h"
#include "ui/main/session/RecoveryCopies.h"
#include "ui/main/session/StartupQuestions.h"
#include "ui/main/session/UnrestoredReport.h"
#include "ui/main/session/WelcomeOffer.h"
#include "ui/main/session/WindowTick.h"
#include "ui/main/session/WindowTitle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class CompositionNode;
class CrashReportOffer;
class KeyboardShortcutManager;
class LiveMidiInput;
class MainToolbar;
class MidiCCBindingManager;
class ModulationDock;
class NodeCanvas;
class NodeEditorPanel;
class OrvelEngine;
class OrvelProject;
class OscService;
class PluginNode;
class ScenePanel;
class StatusLine;
class TransportPanel;
class ViewSettings;

/** The project session of the window: change recording and the title, the project's files (new,
    open, save, recent, recovery copies), the steps that replace its content, the preferences,
    the questions at startup, the report of what a load left out, and the window's tick. It
    wires these owners to one another; the canvas, mixer and panels arrive through its context. */
class SessionOwners
{
public:
    struct Context
    {
        juce::Component& window;   // dialogs and boxes are shown over it; its title shows the project
        OrvelProject* const& project;
        juce::File& projectFile;   // none while the project is untitled
        CompositionNode*& mixerNode;
        const std::unique_ptr<NodeCanvas>& canvas;
        const std::unique_ptr<OrvelEngine>& engineHost;
        const std::unique_ptr<OscService>& oscService;
        const std::unique_ptr<MidiCCBindingManager>& midiLearnManager;
        const std::unique_ptr<LiveMidiInput>& liveInput;
        const std::unique_ptr<ScenePanel>& scenePanel;
        const std::unique_ptr<TransportPanel>& transportPanel;
        const std::unique_ptr<MainToolbar>& toolbar;
        StatusLine& status;
        KeyboardShortcutManager& shortcuts;
        ModulationDock& modulationDock;
        ViewSettings& viewSettings;
        CrashReportOffer& crashReports;
        /** The window's own questions (tests put their answers in); without one a box asks. */
        const ProjectSession::AskAboutUnsaved& askAboutUnsavedChanges;
        const RecoveryCopies::Ask& askToRestoreRecovery;
        const UnrestoredReport::AskToScan& askToScanForPlugins;

        /** The canvas, the mixer, the panels and the menus catching up with the project. */
        std::function<void (bool evenIfUnchanged)> refreshCanvas;
        std::function<void()> refreshMixerIfWiringChanged, menuItemsChanged, restoreCanvasViewport, detachCanvasFromNodes,
                              forgetKeptSelection, detachMixerFromEdit, refreshMixer, forgetDockedPanel, showProjectInSongView,
                              updateMasterKeyControls, layout;
        std::function<int()> canvasWidth;
        std::function<bool()> isEditorDocked;
        std::function<void (NodeEditorPanel*)> setEditorPanel;
        std::function<bool (PluginNode*)> connectNodeToMixer;
        std::function<juce::String (const juce::String& base)> makeNodeName;
        std::function<void (bool userSet, float scale)> setUiScale;
        std::function<void (const juce::String& formatToScan)> scanForPlugins;
        /** Writes a recovery copy of the modified project (at most once a minute). */
        std::function<void()> runRecoveryHook;
    };

private:
    Context context;   // first: the owners below are built from it

public:
    explicit SessionOwners (Context context);

    ChangeRecorder changes;
    WindowTitle windowTitle;
    RecentProjects recentProjects;
    RecoveryCopies recovery;
    ProjectMessages projectMessages;
    ProjectReset projectReset;
    ProjectSession projectSession;
    PreferencesStore preferences;
    WelcomeOffer welcome;
    StartupQuestions startupQuestions;
    UnrestoredReport unrestored;
    WindowTick tick;

private:
    ChangeRecorder::Context makeChangeRecorderContext();
    ProjectReset::Context makeProjectResetContext();
    ProjectSession::Context makeProjectSessionContext();
    PreferencesStore::Context makePreferencesContext();

    JUCE_DECLARE_NON_COPYABLE (SessionOwners)
};

} // namespace orvel
