/*
 * Puts the parts of the window behind one class, so that menus, panels and tests have a single
 * object to call. Many methods are one-line forwards to three owner groups, workspace (layout and
 * views), commands (keys, menus and dialogs) and session (project, undo and preferences), while
 * the node work is declared here and defined out of line. Key presses go on to the command actions
 * and timer ticks to the session's tick. The owner groups are built by member initialisers from
 * contexts that this object makes of itself, so the order of the member declarations decides what
 * exists when. Accessors hand out references and plain pointers to things the window holds, which
 * are good only as long as those things live.
 */
#pragma once

#include "core/project/file/ProjectUndoHistory.h"
#include "engine/EngineBehaviour.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/ConnectionMenus.h"
#include "ui/main/NodeCatalogue.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/main/commands/CommandOwners.h"
#include "ui/main/commands/DialogOwner.h"
#include "ui/main/input/InputOwners.h"
#include "ui/main/nodes/HostedPluginLoads.h"
#include "ui/main/nodes/NodeMenu.h"
#include "ui/main/session/SessionOwners.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/workspace/WorkspaceOwners.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvel
{

namespace engine
{
class Engine;
} // namespace engine

// Declarations are enough here because this header only names these types through pointers,
// references and smart pointers. An inline method that called into one of them would need its full
// header, which is why such methods are defined out of line.
class CompositionNode;
class PluginNode;
class Transformer;
class ScenePanel;
class OrvelEngine;
class OrvelProject;
class MainToolbar;
class NodeActions;
class NodeClipboard;
class NodeEditorPanel;
class NodePresetActions;
class PresetBrowserDock;
class NodeTreeInserter;
class TransportPanel;

/** The main window's content: it builds the engine host, the project and the owners that do the
    window's work in a fixed order, tears them down in the reverse one and forwards to them. */
class MainComponent : public juce::Component,
                      public juce::KeyListener,
                      public DialogOwner,
                      public NodeCanvas::Listener,
                      private juce::Timer
{
public:
    static constexpr int minimumWidth = 1024;
    static constexpr int minimumHeight = 700;
    static constexpr int timerIntervalMs = 500;
    // This and the two delays below repeat constants of the classes that use them, so a value is
    // changed there and not here. This one counts timer ticks rather than milliseconds, so the
    // time it stands for also depends on the timer's interval.
    static constexpr int recoveryHookTicks = WindowTick::recoveryHookTicks;
    static constexpr int crashReportOfferDelayMs = AppDialogs::crashReportOfferDelayMs;
    static constexpr int updateCheckDelayMs = AppDialogs::updateCheckDelayMs;
    // Takes the behaviour over from the caller, whose pointer is empty afterwards; leaving the
    // argument out passes a null pointer. The owner groups are already built when the
    // constructor's body starts.
    explicit MainComponent (std::unique_ptr<engine::EngineBehaviour> engineBehaviour = {});
    // Has to be defined where the forward-declared types are complete, because destroying the
    // unique_ptr members deletes objects of those types. After its body has run, the members go in
    // reverse order of declaration: the session, command and workspace owners first, the engine
    // host and the shortcut manager last.
    ~MainComponent() override;
    /** 90 % of the primary display area, at least 1024 x 700; 1600 x 1000 without a display. */
    static juce::Point<int> computeStartupSize (std::optional<juce::Rectangle<int>> displayArea);
    engine::Engine& getEngine() const;
    // Dereferences the pointer without a check, as getProject does, so neither may be called
    // before construction has filled it in. The const covers only the window: a caller with a
    // const MainComponent still gets an engine host it can change.
    OrvelEngine& getEngineHost() const noexcept { return *engineHost; }
    OrvelProject& getProject() const noexcept { return *project; }
    KeyboardShortcutManager& getShortcutManager() noexcept { return shortcutManager; }
    // Read-only on purpose of the type: outside code can look at the history, while changes to it
    // go through the recording and undo methods below.
    const ProjectUndoHistory& getUndoHistory() const noexcept { return undoHistory; }
    const juce::File& getCurrentProjectFile() const noexcept { return currentProjectFile; }
    juce::String getStatusText() const { return statusLine.getText(); }
    juce::Label& getStatusLabel() noexcept { return statusLine.getLabel(); }
    juce::String getCpuText() const;
    void ensureMixerNode();
    // Null until a mixer node has been set, so callers must test it. The node is not owned through
    // this pointer.
    CompositionNode* getMixerNode() const noexcept { return mixerNode; }
    // Hands out a plain pointer that is null until the panel has been created, unlike getToolbar,
    // which dereferences its pointer and so needs the toolbar to exist already.
    TransportPanel* getTransportPanel() const noexcept { return transportPanel.get(); }
    // The accessors for the input objects dereference what InputOwners holds without a check, so
    // they count on those objects having been created. A caller that can run during construction
    // or shut-down must allow for that.
    LiveMidiInput& getLiveInput() const noexcept { return *inputs.liveInput; }
    MidiInputManager& getMidiInputManager() const noexcept { return *inputs.midiInputManager; }
    MidiCCBindingManager& getMidiLearnManager() const noexcept { return *inputs.midiLearnManager; }
    OscService& getOscService() const noexcept { return *inputs.oscService; }
    void toggleQwertyKeyboard();
    QwertyKeyboardStrip& getQwertyStrip() const noexcept { return *inputs.qwertyStrip; }
    AudioRecordingSession& getAudioRecording() const noexcept { return *inputs.audioRecording; }
    AudioRecorder& getAudioRecorder() const noexcept { return *inputs.audioRecorder; }
    MainToolbar& getToolbar() const noexcept { return *toolbar; }

    //==============================================================================
    // Window layout
    using DockedPanel = PanelDock::Panel;
    // The four heights from here to transportHeight add up to 32 + 36 + 32 + 60 = 160. With all
    // four rows in a window of minimumHeight 700, 540 pixels are left for the canvas and the
    // panels, so a taller row takes its space from them.
    static constexpr int titleRowHeight = 32;
    static constexpr int toolbarRowHeight = 36;
    static constexpr int sceneRowHeight = 32;
    static constexpr int transportHeight = 60;
    // These limits belong to the docks and are repeated here for callers that know only the
    // window. Changing a limit in the dock changes it here too.
    static constexpr int minimumModPanelWidth = ModulationDock::minimumWidth;
    static constexpr int maximumModPanelWidth = ModulationDock::maximumWidth;
    static constexpr int canvasKeptAboveEditor = PanelDock::canvasKeptAboveEditor;
    void setModulationPanel (juce::Component* panel);
    void toggleModulationPanel();
    // Asks whether the panel is on show, while hasModulationPanel asks whether there is one at
    // all; a panel can be present and hidden, so one answer does not stand in for the other.
    bool isModulationPanelVisible() const noexcept { return workspace.modulationDock.isShown(); }
    bool hasModulationPanel() const noexcept { return workspace.modulationDock.hasPanel(); }
    int getModulationPanelWidth() const noexcept { return workspace.modulationDock.getWidth(); }
    void setModulationPanelWidth (int width);
    ModulationMatrixPanel* getModulationMatrixPanel() const noexcept { return workspace.modulationDock.getMatrixPanel(); }
    PanelSplitter* getModulationSplitter() const noexcept { return workspace.modulationDock.getSplitter(); }
    void setEditorPanel (NodeEditorPanel* panel);
    void showEditorForNode (CompositionNode* node);
    NodeEditorPanel* getEditorPanel() const noexcept;
    void setDockedPanel (DockedPanel panel);
    // Reads the choice from the dock itself. The window keeps no copy, so there is no second value
    // to bring up to date when the docked panel changes.
    DockedPanel getDockedPanel() const noexcept { return workspace.panelDock.getDocked(); }
    juce::Viewport* getEditorViewport() const noexcept { return workspace.panelDock.getEditorViewport(); }

    //==============================================================================
    // The docked mixer panel
    static constexpr int defaultMixerHeight = 360;
    MixerPanel* getMixerPanel() const noexcept { return workspace.panelDock.getMixerPanel(); }
    void toggleMixerPanel();
    void showMixerPanel();
    void detachMixerFromEdit();
    void refreshMixer();
    // Both row areas are returned as copies of the last stored layout. Until a layout has stored
    // something they are JUCE's default rectangle, 0 x 0 at the origin, so a caller that runs
    // early gets an empty area and not an error.
    juce::Rectangle<int> getToolbarRowArea() const noexcept { return toolbarRowArea; }
    juce::Rectangle<int> getSceneRowArea() const noexcept { return sceneRowArea; }
    ScenePanel* getScenePanel() const noexcept { return scenePanel.get(); }
    juce::TextButton& getCanvasViewButton() noexcept { return workspace.titleRow.getCanvasButton(); }
    juce::TextButton& getSongViewButton() noexcept { return workspace.titleRow.getSongButton(); }
    juce::TextButton& getPerformanceViewButton() noexcept { return workspace.titleRow.getPerformanceButton(); }
    void toggleArrangementView() { workspace.songViewHost.toggle(); }
    SongView* getSongView() const noexcept { return workspace.songViewHost.getView(); }
    void togglePerformanceView() { workspace.performanceViewHost.toggle(); }
    PerformanceView* getPerformanceView() const noexcept { return workspace.performanceViewHost.getView(); }

    //==============================================================================
    // The node work, held by the node actions (src/ui/main/nodes)
    NodeCanvas* getCanvas() const noexcept { return canvas.get(); }
    void refreshCanvas (bool evenIfUnchanged = false);
    void restoreCanvasViewport();
    void detachCanvasFromNodes();
    // The window is the canvas's listener, so a gesture on the canvas arrives through these
    // overrides. The node pointers are borrowed: a handler that finishes its work later should
    // keep the node's id, as the menu methods below do, because the node may be deleted in
    // between.
    void selectionChanged (CompositionNode* node) override;
    void nodeDoubleClicked (CompositionNode* node) override;
    void deleteNodeRequested (CompositionNode* node) override;
    void disconnectRequested (CompositionNode* source, CompositionNode* destination, int sourcePort, int destinationPort) override;
    void connectRequested (CompositionNode* source, CompositionNode* destination) override;
    void nodesMoved (CompositionNode* node) override;
    void canvasContextMenuRequested (juce::Point<float> canvasPoint) override;
    void canvasBackgroundClicked() override;
    void nodeContextMenuRequested (CompositionNode* node) override;
    void beginCompoundEdit() override;
    void endCompoundEdit() override;
    void connectNodeRequested (CompositionNode* node) override;
    void disconnectNodeRequested (CompositionNode* node) override;
    juce::PopupMenu buildNodeMenu (CompositionNode& node);
    // The menu numbers are NodeMenu's own. Building the menu and reading its result must use the
    // same values, or a choice would be taken for a different item.
    static constexpr int muteFxSendsMenuItem = NodeMenu::muteFxSendsMenuItem, firstOutputPairMenuItem = NodeMenu::firstOutputPairMenuItem,
                         outputPairsPerPluginPair = NodeMenu::outputPairsPerPluginPair, maxRoutedPluginPair = NodeMenu::maxRoutedPluginPair;
    void addOutputPairItems (juce::PopupMenu& menu, int pluginPair, int currentPair);
    // Takes the node's id and not a pointer, because a menu's result can arrive after the node has
    // been deleted, and an id can then be looked up again without touching freed memory. A JUCE
    // menu reports 0 when it is closed with nothing chosen.
    void applyNodeMenuChoice (const juce::Uuid& nodeId, int result, const juce::Array<juce::PluginDescription>& known);
    void openPluginWindow (PluginNode& node);
    // An ordinary member and not a constant, so one window can be given a shorter wait, for
    // instance in a test. The number of checks stays fixed by the constant below, so a shorter
    // interval also shortens the whole time allowed for loading.
    int pluginLoadCheckIntervalMs = 500;
    static constexpr int pluginLoadChecks = HostedPluginLoads::pluginLoadChecks;
    // Test hooks: whether a hosted instance is there, its load error, how its window opens.
    std::function<bool (PluginNode&)> isPluginInstanceReady;
    // A std::function without a target throws std::bad_function_call when it is called, so these
    // hooks need a value, or a test for one, before use.
    std::function<juce::String (PluginNode&)> pluginLoadError;
    std::function<void (PluginNode&)> showPluginWindow;
    void updateRoutingAfterConnect (CompositionNode* source, CompositionNode* destination);
    void connectNodes (CompositionNode* source, CompositionNode* destination);
    // The chosen number means something only together with the list that was offered, so the two
    // travel together. The list should be the one the menu was built from, not one gathered again
    // after the user has chosen.
    void applyConnectChoice (const juce::Uuid& nodeId, const std::vector<ConnectionMenus::ConnectChoice>& choices, int chosen);
    void applyDisconnectChoice (const std::vector<ConnectionMenus::DisconnectChoice>& choices, int chosen);
    // Returns the descriptions by value, so the caller's array stays as it is even if a later scan
    // changes the known plug-ins.
    juce::Array<juce::PluginDescription> getKnownPluginDescriptions() const;
    void showModulesMenu();
    void addFromModulesMenu (int id);
    void addPattern();
    void addGenerator();
    void addRhythm();
    void addSequencer();
    void addLiveCode();
    void addMidiOutput();
    void addMidiInput();
    void addMidiSplitter();
    void addMidiCCOut();
    void addOscInput();
    void addOscOutput();
    void addWaveform();
    void addSlicer();
    void addGranular();
    void addAudioInput();
    void addTransformerOfKind (const juce::String& kind);
    void addNodeToCurrentGroup (CompositionNode* node);
    // A second name for addNodeToCurrentGroup with exactly the same effect, so a change to that
    // method reaches the callers of both.
    void assignToCurrentGroup (CompositionNode* node) { addNodeToCurrentGroup (node); }
    bool connectNodeToMixer (PluginNode* node);
    bool connectAudioSourceToMixer (CompositionNode* node);
    void connectNodeToGroupOutput (CompositionNode* node);
    juce::PopupMenu buildCanvasCatalogue (const juce::Array<juce::PluginDescription>& known) const;
    void showCanvasNodePicker (juce::Point<float> p, bool usePalette, bool findMode);
    void showNodePalette (bool findMode);
    NodePalette* findOpenPalette() const;
    // The id is a plain number that gets its meaning from the lists the catalogue was built with.
    // They are handed back in with it, so a plug-in list that has changed since the menu opened
    // cannot turn the choice into another entry.
    void addNodeFromCatalogue (const HostedPluginLists& lists, juce::Point<float> p, int id);
    void addTransformerNode (std::unique_ptr<Transformer> transformer, juce::Point<float> p);
    void replaceNode (const juce::Uuid& nodeId, int id, const HostedPluginLists& lists);
    void buildReplaceMenu (juce::PopupMenu& menu, const CompositionNode& node) const;
    void showInstrumentSelector();
    void showEffectSelector();
    // The remembered node comes as an id for the same reason as in applyNodeMenuChoice: it may
    // have been removed while the selector was open.
    void applyInstrumentChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId);
    void applyEffectChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId);
    void importDroppedMidiFile (const juce::File& file, juce::Point<float> canvasPoint);
    void importDroppedAudioFile (const juce::File& file, juce::Point<float> canvasPoint);
    void loadDroppedFileIntoNode (const juce::File& file, CompositionNode& node);
    bool loadAudioIntoNode (CompositionNode& node, const juce::File& file, bool keepName);
    CompositionNode* addSlicerFromFile (const juce::File& file);
    CompositionNode* addWaveformFromFile (const juce::File& file);
    juce::String checkAudioDrop (int count) const;
    // Works from ids because a question comes before the deletion, and the nodes may have changed
    // by the time it is answered.
    void deleteNodesAskingFirst (const std::vector<juce::Uuid>& ids);

    //==============================================================================
    // Commands (CommandActions), change recording (ChangeRecorder), title (WindowTitle) and status
    bool keyPressed (const juce::KeyPress& key) override { return commands.actions.keyPressed (key); }
    // Component and KeyListener each declare their own key callbacks, so both forms are overridden
    // and lead to the same action code; the component the key came from is ignored. In JUCE,
    // returning true marks the key as used and stops it from being offered further.
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return keyPressed (key); }
    // The flag for pressed or released is dropped here, so the command actions are told only that
    // some key changed and must find out for themselves which keys are down.
    bool keyStateChanged (bool) override { return commands.actions.keyStateChanged(); }
    bool keyStateChanged (bool isKeyDown, juce::Component*) override { return keyStateChanged (isKeyDown); }
    // Easily confused with markProjectChanged: this one has the recorder record at once, while the
    // other only marks that something has changed and leaves the recording for later.
    // hasPendingChange and flushPendingEdit deal with what is still waiting.
    void markProjectModified() { session.changes.recordNow(); }
    void markProjectChanged() noexcept { session.changes.markChanged(); }
    void recordEdit (bool finished) { session.changes.recordEdit (finished); }
    void flushPendingEdit() { session.changes.flushPending(); }
    bool hasPendingChange() const noexcept { return session.changes.hasPendingChange(); }
    void undo() { session.changes.undo(); }
    void redo() { session.changes.redo(); }
    // Asks the history and not the recorder, so it does not ask about a change that is still
    // waiting to be recorded; hasPendingChange answers that.
    bool canUndo() const noexcept { return undoHistory.canUndo(); }
    bool canRedo() const noexcept { return undoHistory.canRedo(); }
    juce::String makeWindowTitle() const { return session.windowTitle.make(); }
    void updateWindowTitle() { session.windowTitle.update(); }
    // JUCE runs timer callbacks on the message thread, so slow work in the tick holds up drawing
    // and input. The timer may run only while session exists, since the call goes straight into
    // it.
    void timerCallback() override { session.tick.run(); }
    juce::Point<float> getPositionForNewNode() const;
    juce::String makeNodeName (const juce::String& base) const;
    void showAudioSettings() { commands.appDialogs.showAudioSettings(); }
    void scanForPlugins (const juce::String& formatToScan = {}) { commands.appDialogs.scanForPlugins (formatToScan); }
    void togglePlayback() { commands.actions.togglePlayback(); }
    void deleteSelectedNodes() { commands.actions.deleteSelectedNodes(); }
    void groupSelectedNodes();
    void ungroupSelectedNode();

    //==============================================================================
    // Editor-panel requests (EditorRequests)
    void setupEditorPanelCallback() { workspace.editorRequests.wire(); }
    void updateMasterKeyControls();
    // Both start without a target, so whoever calls them must first check that they are set.
    std::function<void (CompositionNode&)> onSavePresetForNode, onBrowsePresetsForNode;
    // This accessor and the three below dereference their pointers without a check, so they may be
    // used only once the objects have been created.
    NodeTreeInserter& getNodeTrees() const noexcept { return *nodeTrees; }
    NodeClipboard& getNodeClipboard() const noexcept { return *nodeClipboard; }
    NodePresetActions& getPresetActions() const noexcept { return *presetActions; }
    PresetBrowserDock& getPresetBrowser() const noexcept { return *presetDock; }
    void setStatusText (const juce::String& text) { statusLine.setText (text); }
    void noteNodeLeftUnconnected (CompositionNode& node, const juce::String& reason);

    //==============================================================================
    // The project session (ProjectSession): new, open, recent, demo, load, save, the question
    // about unsaved changes, and the randomized and song-structure projects.
    void newProject() { session.projectSession.newProject(); }
    // Draws from JUCE's shared generator, so the result differs from run to run. The overload
    // below takes the caller's generator: two generators with the same seed, say juce::Random
    // (42), deliver the same numbers, which makes a run repeatable.
    void randomizeProject() { session.projectSession.randomizeProject (juce::Random::getSystemRandom()); }
    void randomizeProject (juce::Random& random) { session.projectSession.randomizeProject (random); }
    void showSongStructureDialog() { session.projectSession.showSongStructureDialog(); }
    void openProject() { session.projectSession.openProject(); }
    void openProjectFile (const juce::File& file) { session.projectSession.openProjectFile (file); }
    void openRecentFile (const juce::File& file) { session.projectSession.openRecentFile (file); }
    void loadDemoProject (int index) { session.projectSession.loadDemoProject (index); }
    juce::DialogWindow* showWelcomeDialog() { return session.welcome.show(); }
    bool isWelcomeShown() const noexcept { return session.preferences.isWelcomeShown(); }
    bool loadProject (const juce::File& file) { return session.projectSession.loadProject (file); }
    // Gives no result back, so work that depends on the save belongs in afterSave and not after
    // the call. The callable is moved along, not copied. saveProjectTo is the form that takes a
    // file and reports success directly.
    void saveProject (bool saveAs = false, std::function<void()> afterSave = {}) { session.projectSession.saveProject (saveAs, std::move (afterSave)); }
    bool saveProjectTo (const juce::File& file) { return session.projectSession.saveProjectTo (file); }
    using UnsavedChoice = ProjectSession::UnsavedChoice;
    // What to do with unsaved changes (a box unless a test answers).
    ProjectSession::AskAboutUnsaved askAboutUnsavedChanges;
    // The answer may come after this method has returned, so the step that depends on it must be
    // passed as the continuation; code placed after the call would not wait for the user.
    void promptToSaveIfDirty (std::function<void()> then) { session.projectSession.promptToSaveIfDirty (std::move (then)); }
    // Works on a state tree already in memory and goes to the project reset, while loadProject
    // starts from a file and goes to the project session.
    bool restoreProjectState (const juce::ValueTree& state) { return session.projectReset.restoreProjectState (state); }
    void resetForNewProject() { session.projectReset.resetForNewProject(); }
    void rebuildCanvasFromProject() { session.projectReset.rebuildCanvasFromProject(); }
    void reattachOscNodesToService() { session.projectReset.reattachOscNodesToService(); }

    //==============================================================================
    // Preferences (PreferencesStore), recent files (RecentProjects) and recovery copies (RecoveryCopies)
    void loadUserPreferences() { session.preferences.load(); }
    void saveUserPreferences() { session.preferences.save(); }
    void loadRecentFiles() { session.recentProjects.load(); }
    void saveRecentFiles() { session.recentProjects.save(); }
    void addToRecentFiles (const juce::File& file) { session.recentProjects.add (file); }
    void clearRecentFiles() { session.recentProjects.clear(); }
    const juce::RecentlyOpenedFilesList& getRecentFiles() const noexcept { return session.recentProjects.getList(); }
    juce::File getRecoveryFile() const { return session.recovery.getFile(); }
    void deleteRecoveryFile() { session.recovery.deleteFile(); }
    bool writeRecoveryCopy() { return session.recovery.write(); }
    // Goes through the project session, although writing, finding and deleting the copy belong to
    // the recovery object.
    bool restoreRecoveryCopy (const juce::File& recoveryFile) { return session.projectSession.restoreRecoveryCopy (recoveryFile); }
    // Whether to restore the named recovery copy (a box unless a test answers).
    std::function<void (const juce::String& message, std::function<void (bool)>)> askToRestoreRecovery;
    void reportUnrestoredNodes (const juce::String& statusText) { session.unrestored.reportUnrestoredNodes (statusText); }
    void reportUnreadablePluginList() { session.unrestored.reportUnreadablePluginList(); }
    // Whether to scan for plug-ins now (a box unless a test answers).
    std::function<void (const juce::String& message, std::function<void (bool)>)> askToScanForPlugins;
    void offerPluginScan (const juce::String& message, const juce::String& formatToScan);

    //==============================================================================
    // Application dialogs (AppDialogs), update check and crash reports
    void showAboutDialog() { commands.appDialogs.showAboutDialog(); }
    void showProjectDetailsDialog() { commands.appDialogs.showProjectDetailsDialog(); }
    void startUpdateCheck (bool userInitiated) { commands.updateCheck.start (userInitiated); }
    // Calls a static function of UpdateCheck, so it does not use this window's own update check.
    void openDownloadPage() { UpdateCheck::openDownloadPage(); }
    void showDocumentation() { commands.appDialogs.showDocumentation(); }
    void offerToSendCrashReport() { commands.crashReports.offer(); }
    void showLogsFolder() { commands.appDialogs.showLogsFolder(); }
    const juce::String& getAvailableUpdateVersion() const noexcept { return commands.updateCheck.getAvailableVersion(); }
    // The two launch options are kept by different owners: this one by the crash reports in
    // commands, the update check's by the preferences in session.
    bool getAskToSendCrashReports() const noexcept { return commands.crashReports.isAskingToSend(); }
    void setAskToSendCrashReports (bool ask) noexcept { commands.crashReports.setAskingToSend (ask); }
    bool getCheckForUpdatesOnLaunch() const noexcept { return session.preferences.getCheckForUpdatesOnLaunch(); }
    void setCheckForUpdatesOnLaunch (bool check) noexcept { session.preferences.setCheckForUpdatesOnLaunch (check); }

    //==============================================================================
    // The menu bar (MainMenuBar), the view settings (ViewSettings), microtuning and MIDI output
    OrvelMenuModel& getMenuModel() const noexcept { return commands.menus.getModel(); }
    juce::MenuBarComponent& getMenuBar() const noexcept { return commands.menus.getBar(); }
    void toggleTooltips() { workspace.viewSettings.toggleTooltips(); }
    bool areTooltipsEnabled() const noexcept { return workspace.viewSettings.areTooltipsEnabled(); }
    void zoomIn() { workspace.viewSettings.zoomIn(); }
    void zoomOut() { workspace.viewSettings.zoomOut(); }
    void zoomToFit() { workspace.viewSettings.zoomToFit(); }
    void applyTheme (int themeIndex) { workspace.viewSettings.applyTheme (themeIndex); }
    // The flag comes before the scale, and C++ converts silently between the two types. A swapped
    // call such as setUiScale (1.5f, true) is therefore accepted as userSet = true and scale =
    // 1.0, and the wanted 1.5 is lost.
    void setUiScale (bool userSet, float scale) { workspace.viewSettings.setUiScale (userSet, scale); }
    float getUiScale() const noexcept { return workspace.viewSettings.getUiScale(); }
    bool isUiScaleUserSet() const noexcept { return workspace.viewSettings.isUiScaleUserSet(); }
    juce::PopupMenu createMicrotuningMenu() const;
    void setMicrotuningMode (int mode);
    void loadMTSSCLFile();
    void loadMTSKBMFile();
    // The flag tells the two kinds of tuning file apart: true for a scale (SCL), false for a
    // keyboard mapping (KBM).
    void loadTuningFile (const juce::File& file, bool isScale);
    void resetMicrotuning();
    void openDefaultMidiOutput();
    MidiOutputDevice* getMidiOutput() const noexcept { return commands.midiOutputs.getOutput(); }
    // The system's MIDI outputs and how one is opened (tests put their own in).
    MidiOutputChoice::ListOutputs listMidiOutputs = &MidiOutputChoice::listSystemOutputs;
    // Like the other public hooks, this is declared above the owner groups, so it is constructed
    // before them and destroyed after them. An owner that keeps a reference to it finds it alive
    // for its whole life.
    MidiOutputChoice::OpenOutput openMidiOutputDevice = &MidiOutputChoice::openSystemOutput;
    void paint (juce::Graphics& g) override;
    // JUCE calls this directly from setSize and setBounds, so it can run while the window is still
    // being put together and some of the panel pointers are null.
    void resized() override;
    // JUCE calls this when the component, or one of its parents, is added to or removed from
    // another component, so it can run with no window around it.
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    // Whether a new window schedules its crash-report offer and update check (tests turn it off).
    static inline bool scheduleStartupOffersOnConstruction = true;
    // Called with the name of each construction and shut-down step.
    static inline std::function<void (const juce::String&)> lifecycleObserver;

private:
    // The observer is static and shared by all windows of the process. It may be empty, and one
    // that a test has set stays in place for later windows until it is cleared.
    void noteLifecycleStep (const juce::String& step);
    void setupCanvasAndDropHandlers();
    void setupPanelsAndServices();
    void setupToolbarAndMasterKeyControls();
    void setupDropAndPanelCallbacks();
    void setupScenePanel();
    void finishInitialSetup (bool launchFilePending);
    void scheduleStartupOffers();
    void runRecoveryHook();
    void setupNodeActions();
    // Called from the initialiser of workspace, before the constructor's body. Members declared
    // above workspace are constructed by then, though a pointer among them is still null unless
    // the constructor's initialiser list sets it. commands, session and undoHistory do not exist
    // yet, so the context may refer to them only in callbacks that run later.
    WorkspaceOwners::Context makeWorkspaceContext();
    // Runs once workspace is complete but before session and undoHistory. Calling canUndo or
    // getUndoHistory from here, for example, would use a reference that is not bound yet.
    CommandOwners::Context makeCommandContext();
    // Runs last of the three, so workspace and commands can be used, but undoHistory is bound only
    // after the session has been built from this context.
    SessionOwners::Context makeSessionContext();
    KeyboardShortcutManager shortcutManager;
    // Declared ahead of the project, the panels and the owner groups, so it is destroyed after all
    // of them and they can still reach the engine while they shut down.
    std::unique_ptr<OrvelEngine> engineHost;
    std::unique_ptr<OrvelProject> ownedProject;
    // The pointer getProject dereferences. It does not own anything, and it does not follow
    // ownedProject by itself, so code that replaces or releases the owned project must set this
    // one as well.
    OrvelProject* project = nullptr;
    juce::File currentProjectFile;
    juce::Component canvasArea;      // holds the node canvas
    // Comes after canvasArea so that the canvas is destroyed first, while the component that holds
    // it still exists.
    std::unique_ptr<NodeCanvas> canvas;
    std::unique_ptr<TransportPanel> transportPanel;
    std::unique_ptr<MainToolbar> toolbar;
    juce::Rectangle<int> toolbarRowArea, sceneRowArea;
    StatusLine statusLine;
    InputOwners inputs;
    // Borrowed and not cleared automatically when the node is deleted. Whatever removes or
    // replaces the mixer node must update it, or getMixerNode would hand out a dangling pointer.
    CompositionNode* mixerNode = nullptr;
    // The node helpers from here to nodeActions start empty and are declared before the owner
    // groups, so they outlive those groups during destruction.
    std::unique_ptr<NodeTreeInserter> nodeTrees;
    std::unique_ptr<NodeClipboard> nodeClipboard;
    std::unique_ptr<NodePresetActions> presetActions;
    std::unique_ptr<PresetBrowserDock> presetDock;
    std::unique_ptr<ScenePanel> scenePanel;
    std::unique_ptr<NodeActions> nodeActions;
    // The owners of the window's work, built in this order and torn down in the reverse one.
    WorkspaceOwners workspace { makeWorkspaceContext() };
    // Must stay between workspace and session: its context may use the first, and the session's
    // context may use this one. Members are built in the order they are declared, whatever order
    // an initialiser list shows.
    CommandOwners commands { makeCommandContext() };
    SessionOwners session { makeSessionContext() };
    // Another name for the history held by the session's change recorder, not a second history. It
    // has to come after session, because its initialiser calls into it, and a reference cannot be
    // bound again, so the recorder must keep the same history object for the window's whole life.
    ProjectUndoHistory& undoHistory = session.changes.getHistory();
    // As the last data member declared here, it is built after the owner groups and destroyed
    // before them.
    CmdClickResetListener cmdClickResetListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace orvel
