#pragma once

#include "composition/midi/MidiOutputDevice.h"
#include "core/project/file/ProjectUndoHistory.h"
#include "engine/EngineBehaviour.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/main/ConnectionMenus.h"
#include "ui/main/commands/DialogOwner.h"
#include "ui/main/nodes/HostedPluginLoads.h"
#include "ui/main/nodes/NodeMenu.h"
#include "ui/main/NodeCatalogue.h"
#include "ui/main/commands/AppDialogs.h"
#include "ui/main/commands/CommandActions.h"
#include "ui/main/commands/CrashReportOffer.h"
#include "ui/main/commands/MainMenuBar.h"
#include "ui/main/commands/MicrotuningCommands.h"
#include "ui/main/commands/UpdateCheck.h"
#include "ui/main/input/MidiOutputChoice.h"
#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/PreferencesStore.h"
#include "ui/main/session/ProjectMessages.h"
#include "ui/main/session/ProjectReset.h"
#include "ui/main/session/ProjectSession.h"
#include "ui/main/session/RecentProjects.h"
#include "ui/main/session/RecoveryCopies.h"
#include "ui/main/session/StartupQuestions.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/session/UnrestoredReport.h"
#include "ui/main/session/WelcomeOffer.h"
#include "ui/main/session/WindowTick.h"
#include "ui/main/session/WindowTitle.h"
#include "ui/main/workspace/CanvasModeRows.h"
#include "ui/main/workspace/EditorRequests.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/main/workspace/PanelDock.h"
#include "ui/main/workspace/PerformanceViewHost.h"
#include "ui/main/workspace/SongViewHost.h"
#include "ui/main/workspace/TitleRow.h"
#include "ui/main/workspace/ViewSettings.h"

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

class CompositionNode;
class MixerNode;
class PluginNode;
class Transformer;
class MidiCCBindingManager;
class MixerPanel;
class ScenePanel;
class AudioRecorder;
class AudioRecordingSession;
class LiveMidiInput;
class MidiInputManager;
class OrvelEngine;
class OrvelProject;
class OscService;
class QwertyKeyboardStrip;
class MainToolbar;
class NodeActions;
class NodeClipboard;
class NodeEditorPanel;
class MatrixModulationView;
class ModulationMatrixPanel;
class PanelSplitter;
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
    static constexpr int recoveryHookTicks = WindowTick::recoveryHookTicks;
    static constexpr int crashReportOfferDelayMs = AppDialogs::crashReportOfferDelayMs;
    static constexpr int updateCheckDelayMs = AppDialogs::updateCheckDelayMs;
    explicit MainComponent (std::unique_ptr<engine::EngineBehaviour> engineBehaviour = {});
    ~MainComponent() override;
    /** 90 % of the primary display area, at least 1024 x 700; 1600 x 1000 without a display. */
    static juce::Point<int> computeStartupSize (std::optional<juce::Rectangle<int>> displayArea);
    engine::Engine& getEngine() const;
    OrvelEngine& getEngineHost() const noexcept { return *engineHost; }
    OrvelProject& getProject() const noexcept { return *project; }
    KeyboardShortcutManager& getShortcutManager() noexcept { return shortcutManager; }
    const ProjectUndoHistory& getUndoHistory() const noexcept { return undoHistory; }
    const juce::File& getCurrentProjectFile() const noexcept { return currentProjectFile; }
    juce::String getStatusText() const { return statusLine.getText(); }
    juce::Label& getStatusLabel() noexcept { return statusLine.getLabel(); }
    juce::String getCpuText() const;
    void ensureMixerNode();
    CompositionNode* getMixerNode() const noexcept { return mixerNode; }
    TransportPanel* getTransportPanel() const noexcept { return transportPanel.get(); }
    LiveMidiInput& getLiveInput() const noexcept { return *liveInput; }
    MidiInputManager& getMidiInputManager() const noexcept { return *midiInputManager; }
    MidiCCBindingManager& getMidiLearnManager() const noexcept { return *midiLearnManager; }
    OscService& getOscService() const noexcept { return *oscService; }
    void toggleQwertyKeyboard();
    QwertyKeyboardStrip& getQwertyStrip() const noexcept { return *qwertyStrip; }
    AudioRecordingSession& getAudioRecording() const noexcept { return *audioRecording; }
    AudioRecorder& getAudioRecorder() const noexcept { return *audioRecorder; }
    MainToolbar& getToolbar() const noexcept { return *toolbar; }

    //==============================================================================
    // Window layout
    using DockedPanel = PanelDock::Panel;
    static constexpr int titleRowHeight = 32;
    static constexpr int toolbarRowHeight = 36;
    static constexpr int sceneRowHeight = 32;
    static constexpr int transportHeight = 60;
    static constexpr int minimumModPanelWidth = ModulationDock::minimumWidth;
    static constexpr int maximumModPanelWidth = ModulationDock::maximumWidth;
    static constexpr int canvasKeptAboveEditor = PanelDock::canvasKeptAboveEditor;
    void setModulationPanel (juce::Component* panel);
    void toggleModulationPanel();
    bool isModulationPanelVisible() const noexcept { return modulationDock.isShown(); }
    bool hasModulationPanel() const noexcept { return modulationDock.hasPanel(); }
    int getModulationPanelWidth() const noexcept { return modulationDock.getWidth(); }
    void setModulationPanelWidth (int width);
    ModulationMatrixPanel* getModulationMatrixPanel() const noexcept { return modulationDock.getMatrixPanel(); }
    PanelSplitter* getModulationSplitter() const noexcept { return modulationDock.getSplitter(); }
    void setEditorPanel (NodeEditorPanel* panel);
    void showEditorForNode (CompositionNode* node);
    NodeEditorPanel* getEditorPanel() const noexcept;
    void setDockedPanel (DockedPanel panel);
    DockedPanel getDockedPanel() const noexcept { return panelDock.getDocked(); }
    juce::Viewport* getEditorViewport() const noexcept { return panelDock.getEditorViewport(); }

    //==============================================================================
    // The docked mixer panel
    static constexpr int defaultMixerHeight = 360;
    MixerPanel* getMixerPanel() const noexcept { return panelDock.getMixerPanel(); }
    void toggleMixerPanel();
    void showMixerPanel();
    void detachMixerFromEdit();
    void refreshMixer();
    juce::Rectangle<int> getToolbarRowArea() const noexcept { return toolbarRowArea; }
    juce::Rectangle<int> getSceneRowArea() const noexcept { return sceneRowArea; }
    ScenePanel* getScenePanel() const noexcept { return scenePanel.get(); }
    juce::TextButton& getCanvasViewButton() noexcept { return titleRow.getCanvasButton(); }
    juce::TextButton& getSongViewButton() noexcept { return titleRow.getSongButton(); }
    juce::TextButton& getPerformanceViewButton() noexcept { return titleRow.getPerformanceButton(); }
    void toggleArrangementView() { songViewHost.toggle(); }
    SongView* getSongView() const noexcept { return songViewHost.getView(); }
    void togglePerformanceView() { performanceViewHost.toggle(); }
    PerformanceView* getPerformanceView() const noexcept { return performanceViewHost.getView(); }

    //==============================================================================
    // The node work, held by the node actions (src/ui/main/nodes)
    NodeCanvas* getCanvas() const noexcept { return canvas.get(); }
    void refreshCanvas (bool evenIfUnchanged = false);
    void restoreCanvasViewport();
    void detachCanvasFromNodes();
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
    static constexpr int muteFxSendsMenuItem = NodeMenu::muteFxSendsMenuItem, firstOutputPairMenuItem = NodeMenu::firstOutputPairMenuItem,
                         outputPairsPerPluginPair = NodeMenu::outputPairsPerPluginPair, maxRoutedPluginPair = NodeMenu::maxRoutedPluginPair;
    void addOutputPairItems (juce::PopupMenu& menu, int pluginPair, int currentPair);
    void applyNodeMenuChoice (const juce::Uuid& nodeId, int result, const juce::Array<juce::PluginDescription>& known);
    void openPluginWindow (PluginNode& node);
    int pluginLoadCheckIntervalMs = 500;
    static constexpr int pluginLoadChecks = HostedPluginLoads::pluginLoadChecks;
    // Test hooks: whether a hosted instance is there, its load error, how its window opens.
    std::function<bool (PluginNode&)> isPluginInstanceReady;
    std::function<juce::String (PluginNode&)> pluginLoadError;
    std::function<void (PluginNode&)> showPluginWindow;
    void updateRoutingAfterConnect (CompositionNode* source, CompositionNode* destination);
    void connectNodes (CompositionNode* source, CompositionNode* destination);
    void applyConnectChoice (const juce::Uuid& nodeId, const std::vector<ConnectionMenus::ConnectChoice>& choices, int chosen);
    void applyDisconnectChoice (const std::vector<ConnectionMenus::DisconnectChoice>& choices, int chosen);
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
    void assignToCurrentGroup (CompositionNode* node) { addNodeToCurrentGroup (node); }
    bool connectNodeToMixer (PluginNode* node);
    bool connectAudioSourceToMixer (CompositionNode* node);
    void connectNodeToGroupOutput (CompositionNode* node);
    juce::PopupMenu buildCanvasCatalogue (const juce::Array<juce::PluginDescription>& known) const;
    void showCanvasNodePicker (juce::Point<float> p, bool usePalette, bool findMode);
    void showNodePalette (bool findMode);
    NodePalette* findOpenPalette() const;
    void addNodeFromCatalogue (const HostedPluginLists& lists, juce::Point<float> p, int id);
    void addTransformerNode (std::unique_ptr<Transformer> transformer, juce::Point<float> p);
    void replaceNode (const juce::Uuid& nodeId, int id, const HostedPluginLists& lists);
    void buildReplaceMenu (juce::PopupMenu& menu, const CompositionNode& node) const;
    void showInstrumentSelector();
    void showEffectSelector();
    void applyInstrumentChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId);
    void applyEffectChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId);
    void importDroppedMidiFile (const juce::File& file, juce::Point<float> canvasPoint);
    void importDroppedAudioFile (const juce::File& file, juce::Point<float> canvasPoint);
    void loadDroppedFileIntoNode (const juce::File& file, CompositionNode& node);
    bool loadAudioIntoNode (CompositionNode& node, const juce::File& file, bool keepName);
    CompositionNode* addSlicerFromFile (const juce::File& file);
    CompositionNode* addWaveformFromFile (const juce::File& file);
    juce::String checkAudioDrop (int count) const;
    void deleteNodesAskingFirst (const std::vector<juce::Uuid>& ids);

    //==============================================================================
    // Commands (CommandActions), change recording (ChangeRecorder), title (WindowTitle) and status
    bool keyPressed (const juce::KeyPress& key) override { return commands.keyPressed (key); }
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return keyPressed (key); }
    bool keyStateChanged (bool) override { return commands.keyStateChanged(); }
    bool keyStateChanged (bool isKeyDown, juce::Component*) override { return keyStateChanged (isKeyDown); }
    void markProjectModified() { changes.recordNow(); }
    void markProjectChanged() noexcept { changes.markChanged(); }
    void recordEdit (bool finished) { changes.recordEdit (finished); }
    void flushPendingEdit() { changes.flushPending(); }
    bool hasPendingChange() const noexcept { return changes.hasPendingChange(); }
    void undo() { changes.undo(); }
    void redo() { changes.redo(); }
    bool canUndo() const noexcept { return undoHistory.canUndo(); }
    bool canRedo() const noexcept { return undoHistory.canRedo(); }
    juce::String makeWindowTitle() const { return windowTitle.make(); }
    void updateWindowTitle() { windowTitle.update(); }
    void timerCallback() override { tick.run(); }
    juce::Point<float> getPositionForNewNode() const;
    juce::String makeNodeName (const juce::String& base) const;
    void showAudioSettings() { appDialogs.showAudioSettings(); }
    void scanForPlugins (const juce::String& formatToScan = {}) { appDialogs.scanForPlugins (formatToScan); }
    void togglePlayback() { commands.togglePlayback(); }
    void deleteSelectedNodes() { commands.deleteSelectedNodes(); }
    void groupSelectedNodes();
    void ungroupSelectedNode();

    //==============================================================================
    // Editor-panel requests (EditorRequests)
    void setupEditorPanelCallback() { editorRequests.wire(); }
    void updateMasterKeyControls();
    std::function<void (CompositionNode&)> onSavePresetForNode, onBrowsePresetsForNode;
    NodeTreeInserter& getNodeTrees() const noexcept { return *nodeTrees; }
    NodeClipboard& getNodeClipboard() const noexcept { return *nodeClipboard; }
    NodePresetActions& getPresetActions() const noexcept { return *presetActions; }
    PresetBrowserDock& getPresetBrowser() const noexcept { return *presetDock; }
    void setStatusText (const juce::String& text) { statusLine.setText (text); }
    void noteNodeLeftUnconnected (CompositionNode& node, const juce::String& reason);

    //==============================================================================
    // The project session (ProjectSession): new, open, recent, demo, load, save, the question
    // about unsaved changes, and the randomized and song-structure projects.
    void newProject() { session.newProject(); }
    void randomizeProject() { session.randomizeProject (juce::Random::getSystemRandom()); }
    void randomizeProject (juce::Random& random) { session.randomizeProject (random); }
    void showSongStructureDialog() { session.showSongStructureDialog(); }
    void openProject() { session.openProject(); }
    void openProjectFile (const juce::File& file) { session.openProjectFile (file); }
    void openRecentFile (const juce::File& file) { session.openRecentFile (file); }
    void loadDemoProject (int index) { session.loadDemoProject (index); }
    juce::DialogWindow* showWelcomeDialog() { return welcome.show(); }
    bool isWelcomeShown() const noexcept { return preferences.isWelcomeShown(); }
    bool loadProject (const juce::File& file) { return session.loadProject (file); }
    void saveProject (bool saveAs = false, std::function<void()> afterSave = {}) { session.saveProject (saveAs, std::move (afterSave)); }
    bool saveProjectTo (const juce::File& file) { return session.saveProjectTo (file); }
    using UnsavedChoice = ProjectSession::UnsavedChoice;
    // What to do with unsaved changes (a box unless a test answers).
    ProjectSession::AskAboutUnsaved askAboutUnsavedChanges;
    void promptToSaveIfDirty (std::function<void()> then) { session.promptToSaveIfDirty (std::move (then)); }
    bool restoreProjectState (const juce::ValueTree& state) { return projectReset.restoreProjectState (state); }
    void resetForNewProject() { projectReset.resetForNewProject(); }
    void rebuildCanvasFromProject() { projectReset.rebuildCanvasFromProject(); }
    void reattachOscNodesToService() { projectReset.reattachOscNodesToService(); }

    //==============================================================================
    // Preferences (PreferencesStore), recent files (RecentProjects) and recovery copies (RecoveryCopies)
    void loadUserPreferences() { preferences.load(); }
    void saveUserPreferences() { preferences.save(); }
    void loadRecentFiles() { recentProjects.load(); }
    void saveRecentFiles() { recentProjects.save(); }
    void addToRecentFiles (const juce::File& file) { recentProjects.add (file); }
    void clearRecentFiles() { recentProjects.clear(); }
    const juce::RecentlyOpenedFilesList& getRecentFiles() const noexcept { return recentProjects.getList(); }
    juce::File getRecoveryFile() const { return recovery.getFile(); }
    void deleteRecoveryFile() { recovery.deleteFile(); }
    bool writeRecoveryCopy() { return recovery.write(); }
    bool restoreRecoveryCopy (const juce::File& recoveryFile) { return session.restoreRecoveryCopy (recoveryFile); }
    // Whether to restore the named recovery copy (a box unless a test answers).
    std::function<void (const juce::String& message, std::function<void (bool)>)> askToRestoreRecovery;
    void reportUnrestoredNodes (const juce::String& statusText) { unrestored.reportUnrestoredNodes (statusText); }
    void reportUnreadablePluginList() { unrestored.reportUnreadablePluginList(); }
    // Whether to scan for plug-ins now (a box unless a test answers).
    std::function<void (const juce::String& message, std::function<void (bool)>)> askToScanForPlugins;
    void offerPluginScan (const juce::String& message, const juce::String& formatToScan);

    //==============================================================================
    // Application dialogs (AppDialogs), update check and crash reports
    void showAboutDialog() { appDialogs.showAboutDialog(); }
    void showProjectDetailsDialog() { appDialogs.showProjectDetailsDialog(); }
    void startUpdateCheck (bool userInitiated) { updateCheck.start (userInitiated); }
    void openDownloadPage() { UpdateCheck::openDownloadPage(); }
    void showDocumentation() { appDialogs.showDocumentation(); }
    void offerToSendCrashReport() { crashReports.offer(); }
    void showLogsFolder() { appDialogs.showLogsFolder(); }
    const juce::String& getAvailableUpdateVersion() const noexcept { return updateCheck.getAvailableVersion(); }
    bool getAskToSendCrashReports() const noexcept { return crashReports.isAskingToSend(); }
    void setAskToSendCrashReports (bool ask) noexcept { crashReports.setAskingToSend (ask); }
    bool getCheckForUpdatesOnLaunch() const noexcept { return preferences.getCheckForUpdatesOnLaunch(); }
    void setCheckForUpdatesOnLaunch (bool check) noexcept { preferences.setCheckForUpdatesOnLaunch (check); }

    //==============================================================================
    // The menu bar (MainMenuBar), the view settings (ViewSettings), microtuning and MIDI output
    OrvelMenuModel& getMenuModel() const noexcept { return menus.getModel(); }
    juce::MenuBarComponent& getMenuBar() const noexcept { return menus.getBar(); }
    void toggleTooltips() { viewSettings.toggleTooltips(); }
    bool areTooltipsEnabled() const noexcept { return viewSettings.areTooltipsEnabled(); }
    void zoomIn() { viewSettings.zoomIn(); }
    void zoomOut() { viewSettings.zoomOut(); }
    void zoomToFit() { viewSettings.zoomToFit(); }
    void applyTheme (int themeIndex) { viewSettings.applyTheme (themeIndex); }
    void setUiScale (bool userSet, float scale) { viewSettings.setUiScale (userSet, scale); }
    float getUiScale() const noexcept { return viewSettings.getUiScale(); }
    bool isUiScaleUserSet() const noexcept { return viewSettings.isUiScaleUserSet(); }
    juce::PopupMenu createMicrotuningMenu() const;
    void setMicrotuningMode (int mode);
    void loadMTSSCLFile();
    void loadMTSKBMFile();
    void loadTuningFile (const juce::File& file, bool isScale);
    void resetMicrotuning();
    void openDefaultMidiOutput();
    MidiOutputDevice* getMidiOutput() const noexcept { return midiOutputs.getOutput(); }
    // The system's MIDI outputs and how one is opened (tests put their own in).
    MidiOutputChoice::ListOutputs listMidiOutputs = &MidiOutputChoice::listSystemOutputs;
    MidiOutputChoice::OpenOutput openMidiOutputDevice = &MidiOutputChoice::openSystemOutput;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    // Whether a new window schedules its crash-report offer and update check (tests turn it off).
    static inline bool scheduleStartupOffersOnConstruction = true;
    // Called with the name of each construction and shut-down step.
    static inline std::function<void (const juce::String&)> lifecycleObserver;

private:
    void noteLifecycleStep (const juce::String& step);
    ChangeRecorder::Context makeChangeRecorderContext();
    CommandActions::Context makeCommandActionsContext();
    EditorRequests::Context makeEditorRequestsContext();
    void setupCanvasAndDropHandlers();
    void setupPanelsAndServices();
    void setupToolbarAndMasterKeyControls();
    void setupDropAndPanelCallbacks();
    void setupMixerPanel();
    void setupScenePanel();
    void setupModulationPanel();
    SongViewHost::Context makeSongViewContext();
    PerformanceViewHost::Context makePerformanceViewContext();
    MainMenuBar::Context makeMenuBarContext();
    void refreshMixerIfWiringChanged();
    MidiOutputChoice::Context makeMidiOutputContext();
    void finishInitialSetup (bool launchFilePending);
    void scheduleStartupOffers();
    void runRecoveryHook();
    ProjectSession::Context makeProjectSessionContext();
    ProjectReset::Context makeProjectResetContext();
    PreferencesStore::Context makePreferencesContext();
    void setupNodeActions();
    KeyboardShortcutManager shortcutManager;
    CommandActions commands { makeCommandActionsContext() };
    std::unique_ptr<OrvelEngine> engineHost;
    std::unique_ptr<OrvelProject> ownedProject;
    OrvelProject* project = nullptr;
    juce::File currentProjectFile;
    ChangeRecorder changes { makeChangeRecorderContext() };
    ProjectUndoHistory& undoHistory = changes.getHistory();
    WindowTitle windowTitle { { *this, currentProjectFile, undoHistory } };
    RecentProjects recentProjects;
    RecoveryCopies recovery { { *this, project, currentProjectFile, changes, askToRestoreRecovery,
                                [this] (const juce::File& copy) { restoreRecoveryCopy (copy); } } };
    juce::Component canvasArea;      // holds the node canvas
    std::unique_ptr<NodeCanvas> canvas;
    std::unique_ptr<TransportPanel> transportPanel;
    std::unique_ptr<MainToolbar> toolbar;
    TitleRow titleRow;
    juce::Rectangle<int> toolbarRowArea, sceneRowArea;
    ModulationDock modulationDock { { *this, [this] { resized(); } } };
    CrashReportOffer crashReports { { *this, [this] (const juce::String& text) { setStatusText (text); }, [this] { saveUserPreferences(); } } };
    UpdateCheck updateCheck { { *this, [this] (const juce::String& text) { setStatusText (text); } } };
    AppDialogs appDialogs { { *this, *this, project, engineHost, [this] { markProjectModified(); }, [this] { offerToSendCrashReport(); },
                              [this] (bool userInitiated) { startUpdateCheck (userInitiated); } } };
    ViewSettings viewSettings { { *this, [this] { return canvas.get(); }, [this] { return toolbar.get(); }, [this] { saveUserPreferences(); } } };
    StatusLine statusLine;
    ProjectMessages projectMessages { { [this] (const juce::String& text) { setStatusText (text); }, [this] { markProjectModified(); } } };
    MainMenuBar menus { makeMenuBarContext() };
    MicrotuningCommands microtuning { { *this, project, [this] (const juce::String& text) { setStatusText (text); } } };
    MidiOutputChoice midiOutputs { makeMidiOutputContext() };
    std::unique_ptr<OscService> oscService;
    std::unique_ptr<MidiInputManager> midiInputManager;
    std::unique_ptr<MidiCCBindingManager> midiLearnManager;
    std::unique_ptr<LiveMidiInput> liveInput;
    std::unique_ptr<QwertyKeyboardStrip> qwertyStrip;
    std::unique_ptr<AudioRecordingSession> audioRecording;
    std::unique_ptr<AudioRecorder> audioRecorder;
    CompositionNode* mixerNode = nullptr;
    PanelDock panelDock { { *this, project, mixerNode, [this] { setupEditorPanelCallback(); resized(); } } };
    std::unique_ptr<NodeTreeInserter> nodeTrees;
    std::unique_ptr<NodeClipboard> nodeClipboard;
    std::unique_ptr<NodePresetActions> presetActions;
    std::unique_ptr<PresetBrowserDock> presetDock;
    std::unique_ptr<ScenePanel> scenePanel;
    CanvasModeRows canvasRows { { canvasArea, transportPanel, toolbar, scenePanel, statusLine.getLabel(), modulationDock, panelDock, qwertyStrip, presetDock } };
    SongViewHost songViewHost { makeSongViewContext() };
    PerformanceViewHost performanceViewHost { makePerformanceViewContext() };
    std::unique_ptr<NodeActions> nodeActions;
    ProjectReset projectReset { makeProjectResetContext() };
    ProjectSession session { makeProjectSessionContext() };
    PreferencesStore preferences { makePreferencesContext() };
    WelcomeOffer welcome { { *this, [this] (int index) { loadDemoProject (index); },
                             [this] (bool shown) { preferences.setWelcomeShown (shown); saveUserPreferences(); } } };
    StartupQuestions startupQuestions { { *this, [this] (std::function<void()> then) { recovery.offer (std::move (then)); },
                                          [this] { reportUnreadablePluginList(); }, [this] { showWelcomeDialog(); },
                                          [this] { runRecoveryHook(); } } };
    UnrestoredReport unrestored { { *this, project, canvas, engineHost, statusLine, askToScanForPlugins,
                                    [this] (const juce::String& format) { scanForPlugins (format); } } };
    WindowTick tick { { changes, engineHost, transportPanel, toolbar, statusLine, unrestored.getReport(),
                        [this] { runRecoveryHook(); }, &project } };
    EditorRequests editorRequests { makeEditorRequestsContext() };
    CmdClickResetListener cmdClickResetListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace orvel
