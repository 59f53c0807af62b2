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
#include "ui/main/commands/CommandRouter.h"
#include "ui/main/commands/CrashReportOffer.h"
#include "ui/main/commands/MicrotuningCommands.h"
#include "ui/main/commands/UpdateCheck.h"
#include "ui/main/input/MidiOutputChoice.h"
#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/PreferencesStore.h"
#include "ui/main/session/ProjectReset.h"
#include "ui/main/session/ProjectSession.h"
#include "ui/main/session/RecentProjects.h"
#include "ui/main/session/RecoveryCopies.h"
#include "ui/main/session/StartupQuestions.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/session/WelcomeOffer.h"
#include "ui/main/commands/MainMenuBar.h"
#include "ui/main/workspace/CanvasModeRows.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/main/workspace/PanelDock.h"
#include "ui/main/workspace/PerformanceViewHost.h"
#include "ui/main/workspace/SongViewHost.h"
#include "ui/main/workspace/TitleRow.h"
#include "ui/main/workspace/ViewSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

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

/** The content of the main window and the owner of what the user works with: the engine host,
    the project, the keyboard commands, the input services and the panels. It builds them in a
    fixed order and tears them down in the reverse one (tracked dialogs first, the engine host
    last), turns key presses into commands, records every edit in the undo history, keeps the
    window title and runs a 2 Hz timer for pending edits and status. Areas whose components are
    not part of the program yet are left empty. Message thread only. */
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
    static constexpr int recoveryHookTicks = 120;
    static constexpr int crashReportOfferDelayMs = 1500;
    static constexpr int updateCheckDelayMs = 6000;

    /** Builds everything. The engine behaviour is the engine's default unless one is given
        (tests choose the device types). */
    explicit MainComponent (std::unique_ptr<engine::EngineBehaviour> engineBehaviour = {});
    ~MainComponent() override;

    /** The start-up size for a primary display area: 90 % of it, at least 1024 x 700;
        1600 x 1000 without a display. */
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

    /** Makes the default project's Mixer node unless there is one. */
    void ensureMixerNode();
    CompositionNode* getMixerNode() const noexcept { return mixerNode; }

    TransportPanel* getTransportPanel() const noexcept { return transportPanel.get(); }
    /** Live MIDI and OSC input, MIDI recording and panic. */
    LiveMidiInput& getLiveInput() const noexcept { return *liveInput; }
    MidiInputManager& getMidiInputManager() const noexcept { return *midiInputManager; }
    MidiCCBindingManager& getMidiLearnManager() const noexcept { return *midiLearnManager; }
    /** The OSC service the project's OSC nodes listen and send through; it outlives the project. */
    OscService& getOscService() const noexcept { return *oscService; }

    /** Switches the computer keyboard as a MIDI source on or off, with its strip. */
    void toggleQwertyKeyboard();
    QwertyKeyboardStrip& getQwertyStrip() const noexcept { return *qwertyStrip; }

    /** Recording audio into a sample node, and the recorder of the device's input. */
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

    /** The modulation panel at the canvas's right while toggled on (ModulationDock). */
    void setModulationPanel (juce::Component* panel);
    void toggleModulationPanel();
    bool isModulationPanelVisible() const noexcept { return modulationDock.isShown(); }
    bool hasModulationPanel() const noexcept { return modulationDock.hasPanel(); }
    int getModulationPanelWidth() const noexcept { return modulationDock.getWidth(); }
    void setModulationPanelWidth (int width);
    ModulationMatrixPanel* getModulationMatrixPanel() const noexcept { return modulationDock.getMatrixPanel(); }
    PanelSplitter* getModulationSplitter() const noexcept { return modulationDock.getSplitter(); }

    /** The node editor, the mixer panel or the presets docked below the canvas (PanelDock). */
    void setEditorPanel (NodeEditorPanel* panel);
    /** Docks the node's editor with the status "Editing: <name>"; the Mixer docks the mixer panel. */
    void showEditorForNode (CompositionNode* node);
    NodeEditorPanel* getEditorPanel() const noexcept;
    void setDockedPanel (DockedPanel panel);
    DockedPanel getDockedPanel() const noexcept { return panelDock.getDocked(); }
    juce::Viewport* getEditorViewport() const noexcept { return panelDock.getEditorViewport(); }

    //==============================================================================
    // The docked mixer panel
    static constexpr int defaultMixerHeight = 360;
    MixerPanel* getMixerPanel() const noexcept { return panelDock.getMixerPanel(); }
    /** Docks the mixer panel in place of the editor (refreshed), or takes it away again. */
    void toggleMixerPanel();
    void showMixerPanel();
    /** Before engine tracks or plug-ins are replaced the panel lets go of them; afterwards it
        shows the project's Mixer again. */
    void detachMixerFromEdit();
    void refreshMixer();

    juce::Rectangle<int> getToolbarRowArea() const noexcept { return toolbarRowArea; }
    juce::Rectangle<int> getSceneRowArea() const noexcept { return sceneRowArea; }
    /** The scene strip in the scene row. */
    ScenePanel* getScenePanel() const noexcept { return scenePanel.get(); }
    juce::TextButton& getCanvasViewButton() noexcept { return titleRow.getCanvasButton(); }
    juce::TextButton& getSongViewButton() noexcept { return titleRow.getSongButton(); }
    juce::TextButton& getPerformanceViewButton() noexcept { return titleRow.getPerformanceButton(); }
    // The Song view and the performance view in place of the canvas (SongViewHost, PerformanceViewHost)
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
    /** How long a plug-in window waits between load checks, and how many it makes. */
    int pluginLoadCheckIntervalMs = 500;
    static constexpr int pluginLoadChecks = HostedPluginLoads::pluginLoadChecks;
    /** Whether a node's hosted plug-in instance is there, and its load error text; the engine's
        hosted plug-ins answer unless a test puts its own in. */
    std::function<bool (PluginNode&)> isPluginInstanceReady;
    std::function<juce::String (PluginNode&)> pluginLoadError;
    std::function<void (PluginNode&)> showPluginWindow;

    void updateRoutingAfterConnect (CompositionNode* source, CompositionNode* destination);
    void connectNodes (CompositionNode* source, CompositionNode* destination);
    void applyConnectChoice (const juce::Uuid& nodeId, const std::vector<ConnectionMenus::ConnectChoice>& choices, int chosen);
    void applyDisconnectChoice (const std::vector<ConnectionMenus::DisconnectChoice>& choices, int chosen);

    /** The plug-ins the engine knows, as the catalogues list them. */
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

    /** Deletes the nodes, asking first when song parts play through them. */
    void deleteNodesAskingFirst (const std::vector<juce::Uuid>& ids);

    //==============================================================================
    // Commands, change recording and status
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;

    /** Change recording (ChangeRecorder): an undo snapshot now; a change the next tick records
        (no mouse button held); either as the edit is finished; a waiting change recorded now. */
    void markProjectModified();
    void markProjectChanged() noexcept { changes.markChanged(); }
    void recordEdit (bool finished) { changes.recordEdit (finished); }
    void flushPendingEdit() { changes.flushPending(); }
    bool hasPendingChange() const noexcept { return changes.hasPendingChange(); }

    void undo();
    void redo();
    bool canUndo() const noexcept { return undoHistory.canUndo(); }
    bool canRedo() const noexcept { return undoHistory.canRedo(); }

    /** The title "Orvel v1.3.2", " - " and the project file's name, " *" while unsaved; also
        tells the crash handler the project path. */
    juce::String makeWindowTitle() const;
    void updateWindowTitle();

    /** The 2 Hz work: a pending snapshot (not while a drag is under way), the CPU label, the
        audio failure notice (once), the recovery hook every 120 ticks. Public so that tests can
        step it. */
    void timerCallback() override;

    juce::Point<float> getPositionForNewNode() const;
    /** base + " " + the lowest number n >= 1 whose name no node has. */
    juce::String makeNodeName (const juce::String& base) const;

    void showAudioSettings();
    /** Opens the "Plugins" window; with a format's name it starts scanning that format's folders. */
    void scanForPlugins (const juce::String& formatToScan = {});

    /** Stop when playing, else play at once (no count-in: that is the transport's Play). */
    void togglePlayback();
    /** Deletes the selected node, or each of several selected nodes, as the canvas's Delete does. */
    void deleteSelectedNodes();
    /** Folds the canvas selection into a Group node, and dissolves the selected Group node
        (the node actions); both report in the status line and take one undo step. */
    void groupSelectedNodes();
    void ungroupSelectedNode();

    //==============================================================================
    // Editor-panel requests (MainComponentEditorRequests.cpp)
    /** Fills in the request callbacks of the editor panel now shown; nothing without one. */
    void setupEditorPanelCallback();
    /** Shows the project's master key in the toolbar's key boxes, without notification. */
    void updateMasterKeyControls();
    /** Called by the instrument editors' preset menus for the shown node ("Save as Preset...",
        "Browse All..."); empty until the preset layer provides them. */
    std::function<void (CompositionNode&)> onSavePresetForNode, onBrowsePresetsForNode;

    /** Node trees into live nodes, the node clipboard (Copy, Cut, Paste) and the node preset
        load and save (src/ui/clipboard). */
    NodeTreeInserter& getNodeTrees() const noexcept { return *nodeTrees; }
    NodeClipboard& getNodeClipboard() const noexcept { return *nodeClipboard; }
    NodePresetActions& getPresetActions() const noexcept { return *presetActions; }
    /** The preset browser docked below the canvas (src/ui/presets). */
    PresetBrowserDock& getPresetBrowser() const noexcept { return *presetDock; }

    /** The status line (StatusLine), without notification. */
    void setStatusText (const juce::String& text);
    /** Says on the status line why a node could not be connected, naming it, and selects its box
        (with the others left unconnected in the same turn) so the user sees which one it is. */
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
    /** The "Welcome" dialog (WelcomeOffer); at start-up while "welcomeShown" is false. */
    juce::DialogWindow* showWelcomeDialog() { return welcome.show(); }
    bool isWelcomeShown() const noexcept { return preferences.isWelcomeShown(); }
    bool loadProject (const juce::File& file) { return session.loadProject (file); }
    void saveProject (bool saveAs = false, std::function<void()> afterSave = {}) { session.saveProject (saveAs, std::move (afterSave)); }
    bool saveProjectTo (const juce::File& file) { return session.saveProjectTo (file); }
    using UnsavedChoice = ProjectSession::UnsavedChoice;
    /** Asks what to do with unsaved changes and answers once; the default shows the box
        ("Save", "Discard", "Cancel"). Tests put their own answer in. */
    ProjectSession::AskAboutUnsaved askAboutUnsavedChanges;
    void promptToSaveIfDirty (std::function<void()> then) { session.promptToSaveIfDirty (std::move (then)); }
    /** The steps that replace the project's content (ProjectReset). */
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
    /** Asks whether to restore the recovery copy it names; a box unless a test answers. */
    std::function<void (const juce::String& message, std::function<void (bool)>)> askToRestoreRecovery;

    /** Says in the status line, after the given text, which nodes of the project cannot sound
        and why, and offers a scan when hosted plug-ins are not in the list of scanned ones. */
    void reportUnrestoredNodes (const juce::String& statusText);
    /** After a start whose list of scanned plug-ins could not be read: says so and offers a scan. */
    void reportUnreadablePluginList();
    /** Asks whether to scan for plug-ins now (the message says why) and answers once; the
        program shows a box (a component made by a test asks nothing unless a test puts its own
        answer in). */
    std::function<void (const juce::String& message, std::function<void (bool)>)> askToScanForPlugins;
    void offerPluginScan (const juce::String& message, const juce::String& formatToScan);

    //==============================================================================
    // Application dialogs, update check, documentation and crash reports (MainComponentDialogs.cpp)
    void showAboutDialog();
    void showProjectDetailsDialog();
    /** Checks for a newer version; a check the user asked for reports every outcome in a box,
        one at start-up only an available update, in the status line. */
    void startUpdateCheck (bool userInitiated);
    void openDownloadPage();
    /** The online documentation in the browser, else the built-in manual. */
    void showDocumentation();
    /** Offers to send the newest crash report of an earlier run (when the preference allows). */
    void offerToSendCrashReport();
    void showLogsFolder();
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

    /** The "Microtuning Settings" submenu (ids 35..40, 100, 101). */
    juce::PopupMenu createMicrotuningMenu() const;
    /** 0 off, 1 client, 2 master, with its status text. */
    void setMicrotuningMode (int mode);
    /** Ask for a ".scl" or ".kbm" file and load it into the master tuning. */
    void loadMTSSCLFile();
    void loadMTSKBMFile();
    /** Loads a picked tuning file (master mode only) and says how it went. */
    void loadTuningFile (const juce::File& file, bool isScale);
    void resetMicrotuning();

    /** Opens the chosen output and hands it to the project, with its log lines and status. */
    void openDefaultMidiOutput();
    MidiOutputDevice* getMidiOutput() const noexcept { return midiOutputs.getOutput(); }
    /** The system's MIDI outputs and how one is opened; tests put their own lists in. */
    MidiOutputChoice::ListOutputs listMidiOutputs = &MidiOutputChoice::listSystemOutputs;
    MidiOutputChoice::OpenOutput openMidiOutputDevice = &MidiOutputChoice::openSystemOutput;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;

    /** Whether a new main component schedules its crash-report offer and start-up update check
        (tests that open those themselves turn this off). */
    static inline bool scheduleStartupOffersOnConstruction = true;

    /** Called with the name of each construction and shut-down step as it happens. */
    static inline std::function<void (const juce::String&)> lifecycleObserver;

private:
    void noteLifecycleStep (const juce::String& step);
    ChangeRecorder::Context makeChangeRecorderContext();
    /** The commands the keys run, and the keys of the workspace open in place of the canvas. */
    void setupCommands();
    CommandRouter::Context makeCommandRouterContext();
    /** "recallScene<n>": recalls slot n-1 when it holds a scene; "saveScene<n>": stores it. */
    void runSceneKey (const juce::String& command);
    void setupCanvasAndDropHandlers();
    void setupPanelsAndServices();
    void setupToolbarAndMasterKeyControls();
    void setupDropAndPanelCallbacks();
    void setupMixerPanel();
    void setupScenePanel();
    /** Makes the modulation panel, its splitter and the editors' view of the matrix, and wires them. */
    void setupModulationPanel();
    SongViewHost::Context makeSongViewContext();
    PerformanceViewHost::Context makePerformanceViewContext();
    MainMenuBar::Context makeMenuBarContext();
    /** Refreshes the mixer panel when the cables into the Mixer (or the Mixer) changed. */
    void refreshMixerIfWiringChanged();
    MidiOutputChoice::Context makeMidiOutputContext();
    void finishInitialSetup (bool launchFilePending);
    void scheduleStartupOffers();
    void runRecoveryHook();
    ProjectSession::Context makeProjectSessionContext();
    ProjectReset::Context makeProjectResetContext();
    PreferencesStore::Context makePreferencesContext();
    /** Makes the node actions with what they reach of the window. */
    void setupNodeActions();

    KeyboardShortcutManager shortcutManager;
    CommandRouter commands { makeCommandRouterContext() };
    std::unique_ptr<OrvelEngine> engineHost;
    std::unique_ptr<OrvelProject> ownedProject;
    OrvelProject* project = nullptr;
    juce::File currentProjectFile;
    ChangeRecorder changes { makeChangeRecorderContext() };
    ProjectUndoHistory& undoHistory = changes.getHistory();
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
    ViewSettings viewSettings { { *this, [this] { return canvas.get(); }, [this] { return toolbar.get(); }, [this] { saveUserPreferences(); } } };
    StatusLine statusLine;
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
    bool audioErrorShown = false;
    juce::String unrestoredReport;             // the last load's status text naming what is missing
    int timerTicks = 0;
    CmdClickResetListener cmdClickResetListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace orvel
