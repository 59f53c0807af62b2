/*
 * Builds the content of the main window, ties its parts together and takes them down again. The
 * constructor makes the engine host, then the project, then runs setup steps that rely on the
 * objects made before them. Many other methods forward to helpers such as nodeActions, panelDock
 * or the view hosts, and those reach back through contexts of members and lambdas built here.
 * After an edit is recorded, the change recorder's callback refreshes the canvas, the mixer
 * wiring, the title and the menus. The destructor removes the parts so that whatever points into
 * another part goes first.
 */
#include "ui/main/MainComponent.h"

#include "core/control/MidiCCBindingManager.h"
#include "core/control/MidiInputManager.h"
#include "core/control/OscService.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "engine/plugins/ExternalPlugin.h"
#include "base/Logger.h"
#include "engine/EngineBehaviour.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "audio/AudioRecorder.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/session/LaunchFile.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/main/nodes/CanvasDrops.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeAdder.h"
#include "ui/main/nodes/NodeConnections.h"
#include "ui/main/nodes/NodeDeleter.h"
#include "ui/main/nodes/NodeGrouping.h"
#include "ui/main/nodes/NodePlacement.h"
#include "ui/main/nodes/NodeReplacer.h"
#include "engine/plugins/PluginManager.h"
#include "song/controller/SongController.h"
#include "ui/clipboard/NodeClipboard.h"
#include "ui/clipboard/NodeTreeInserter.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/framework/PanelSplitter.h"
#include "ui/modulation/MatrixModulationView.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/modulation/ModulationPanelWiring.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/presets/NodePresetActions.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

// The header repeats the mixer panel's default height as its own constant; changing one without
// the other stops the build here.
static_assert (MainComponent::defaultMixerHeight == MixerPanel::defaultHeight);

// The order of the steps is fixed by what they use. The project is built on the host's engine, the
// mixer and modulation panels take the midiLearnManager made in setupPanelsAndServices(), and
// finishInitialSetup() triggers the first full layout, so it has to follow all the steps that
// create components.
MainComponent::MainComponent (std::unique_ptr<engine::EngineBehaviour> engineBehaviour)
{
    // The shortcut manager member has built its command table at this point.
    noteLifecycleStep ("shortcutManager");
    // Read once at the start, because pendingLaunchFile is filled only while the window is being
    // built. The answer decides in finishInitialSetup() whether a mixer node is made, and it is
    // one input of the welcome dialog's check. An empty File does not exist as a file, so a normal
    // start gives false.
    const bool launchFilePending = pendingLaunchFile.existsAsFile();

    engineHost = std::make_unique<OrvelEngine> (std::move (engineBehaviour));
    noteLifecycleStep ("engine");

    ownedProject = std::make_unique<OrvelProject> (engineHost->getEngine());
    // A plain pointer to what ownedProject owns, used by nearly everything below. The destructor
    // sets it to null just before the project is destroyed.
    project = ownedProject.get();
    getEngine().getPluginManager().onInstanceWindowEdit = [this] (bool finished) { recordEdit (finished); };
    noteLifecycleStep ("project");

    audioRecorder = std::make_unique<AudioRecorder>();
    // The device manager keeps the bare pointer and does not own the recorder, so the destructor
    // has to take the callback out again while both still exist.
    getEngine().getDeviceManager().getAudioDeviceManager().addAudioCallback (audioRecorder.get());
    noteLifecycleStep ("audioRecorder");

    setupCanvasAndDropHandlers();
    setupPanelsAndServices();
    setupDropAndPanelCallbacks();
    setupToolbarAndMasterKeyControls();
    setupMixerPanel();
    setupScenePanel();
    setupModulationPanel();
    // Both view hosts take their entry from the menu model, so these calls come after
    // setupToolbarAndMasterKeyControls(), which sets the menus up.
    songViewHost.setUp (getMenuModel().later.arrangementView);
    performanceViewHost.setUp (getMenuModel().later.performanceView);
    finishInitialSetup (launchFilePending);

    addMouseListener (&cmdClickResetListener, true); // hears every child, with no pointer polling
    noteLifecycleStep ("ready");
}

// The steps run from the dependents to what they depend on: dialogs, views, playback, services,
// project, engine host. Before moving a step, check what the object still points at; a view that
// outlives the project's nodes or tracks is left with dangling pointers. The lifecycle steps mark
// the borders between these phases.
MainComponent::~MainComponent()
{
    // An unmodified project needs no recovery copy; the preferences are written while the
    // window is still around to be measured.
    if (! undoHistory.isModified() && ! changes.hasPendingChange())
        deleteRecoveryFile();
    saveUserPreferences();

    // Dialogs may show things the steps below take away, so they go first.
    deleteTrackedDialogs();
    crashReports.cancelUpload();   // cancels a running upload and waits a bounded time for it
    noteLifecycleStep ("dialogsDeleted");

    removeMouseListener (&cmdClickResetListener);
    stopTimer();
    songViewHost.destroyView();   // it shows the project's song
    setEditorPanel (nullptr);   // the panel edits a node of the project that goes below
    panelDock.destroyMixerPanel();   // its strips point into the project's engine edit
    performanceViewHost.destroyView();   // it listens to the scene manager and meters the edit's tracks
    scenePanel.reset();         // it listens to the project's scene manager
    modulationDock.destroyMatrixPanel();   // its cards point at the project's sources
    presetDock.reset();             // its browser listens to the engine host's preset manager
    if (audioRecorder != nullptr)
        getEngine().getDeviceManager().getAudioDeviceManager().removeAudioCallback (audioRecorder.get());

    // midiLearnManager is destroyed further down, before the project is, so the project has to let
    // go of its pointer here.
    project->setMidiCCBindingManager (nullptr);
    project->setOscService (nullptr);
    // Playback is shut down while the project, its services and the engine all still exist.
    project->shutdownPlayback();
    noteLifecycleStep ("playbackShutDown");

    // The members in reverse declaration order: services, project, engine host. The OSC service
    // outlives the project, whose OSC nodes leave its listener list as they go.
    midiInputManager->removeListener (liveInput.get());
    // Leaving this list matters even though the service is destroyed here too: oscService stays
    // alive until after the project, long after liveInput is gone, and would otherwise keep a
    // pointer to a deleted listener.
    oscService->removeListener (liveInput.get());
    audioRecording.reset();
    qwertyStrip.reset();   // releases the notes it holds while the input manager still exists
    liveInput.reset();
    midiLearnManager.reset();
    midiInputManager.reset();
    transportPanel.reset();
    panelDock.releaseEditorViewport();
    toolbar.reset();
    menus.destroy();
    canvas.reset(); // its boxes point at the project's nodes
    viewSettings.destroyTooltips();
    noteLifecycleStep ("servicesDestroyed");

    // The plug-in manager belongs to the engine, which outlives the project, and the callback
    // captures this component. Clearing it first means that a plug-in window edit reported while
    // the project is being destroyed does not reach recordEdit().
    getEngine().getPluginManager().onInstanceWindowEdit = nullptr;
    // Set to null before the reset, so code that runs during the project's destruction and looks
    // at this member finds no project instead of one that is half gone.
    project = nullptr;
    ownedProject.reset();
    noteLifecycleStep ("projectDestroyed");

    oscService.reset();
    noteLifecycleStep ("oscServiceDestroyed");

    engineHost.reset();
    noteLifecycleStep ("engineDestroyed");
}

//==============================================================================
// Node actions
void MainComponent::setupNodeActions()
{
    // This runs before the canvas, toolbar, live input and menus exist. The lambdas therefore look
    // their objects up when they are called, not here; .toolbar, for example, dereferences the
    // member only on use and must not be called before setupToolbarAndMasterKeyControls() has
    // filled it.
    nodeActions = std::make_unique<NodeActions> (NodeActionsContext {
        .project = project, .canvas = canvas, .mixerNode = mixerNode, .window = *this,
        .isPluginInstanceReady = isPluginInstanceReady, .pluginLoadError = pluginLoadError,
        .showPluginWindow = showPluginWindow, .pluginLoadCheckIntervalMs = pluginLoadCheckIntervalMs,
        .knownPlugins = [this] { return getKnownPluginDescriptions(); },
        .toolbar = [this]() -> MainToolbar& { return *toolbar; },
        .menuModel = [this]() -> OrvelMenuModel& { return getMenuModel(); },
        .markProjectModified = [this] { markProjectModified(); },
        .beginCoalescing = [this] { undoHistory.beginCoalescing(); },
        .endCoalescing = [this] { undoHistory.endCoalescing(); },
        .setStatusText = [this] (const juce::String& text) { setStatusText (text); },
        .getStatusText = [this] { return getStatusText(); },
        .noteNodeLeftUnconnected = [this] (CompositionNode& node, const juce::String& reason) { noteNodeLeftUnconnected (node, reason); },
        .makeNodeName = [this] (const juce::String& base) { return makeNodeName (base); },
        .getPositionForNewNode = [this] { return getPositionForNewNode(); },
        .ensureMixerNode = [this] { ensureMixerNode(); },
        .attachOscNode = [this] (CompositionNode& node) { projectReset.attachOscNode (node); },
        .scanForPlugins = [this] (const juce::String& format) { scanForPlugins (format); },
        .letGoOfNode = [this] (CompositionNode& node)
        {
            // Live input and a running recording may still refer to the node, so both drop it
            // before it goes away. The recording stops only when this very node is its target;
            // letting go of another node leaves it running.
            liveInput->forgetNode (&node);
            if (getAudioRecording().getTarget() == &node)
                getAudioRecording().stop();
        },
        .detachMixerFromEdit = [this] { detachMixerFromEdit(); },
        .refreshMixer = [this] { refreshMixer(); },
        .editorPanel = [this] { return getEditorPanel(); },
        .setEditorPanel = [this] (NodeEditorPanel* panel) { setEditorPanel (panel); },
        .showEditorForNode = [this] (CompositionNode* node) { showEditorForNode (node); },
        .isEditorDocked = [this] { return getDockedPanel() == DockedPanel::editor; },
        .isMixerDocked = [this] { return getDockedPanel() == DockedPanel::mixer; },
        .undockPanel = [this] { setDockedPanel (DockedPanel::none); },
        .forgetDockedPanel = [this] { panelDock.dock (DockedPanel::none); },
        .layout = [this] { resized(); },
        .bringCanvasToFront = [this]
        {
            // The Song view and the performance view take the canvas's place, so both are closed.
            // The mixer panel may stay docked; only its mastering view is switched off.
            songViewHost.close();
            performanceViewHost.close();
            if (getMixerPanel() != nullptr && getMixerPanel()->isMasteringVisible())
                getMixerPanel()->setMasteringVisible (false);
        } });
}

// From here down to checkAudioDrop() nearly all methods hand their arguments to one part of
// nodeActions. They dereference it without a check, so they may be called only after
// setupNodeActions() has run, which is why that happens before the canvas can send its first
// listener call.
void MainComponent::refreshCanvas (bool evenIfUnchanged) { nodeActions->sync().refresh (evenIfUnchanged); }
void MainComponent::restoreCanvasViewport() { nodeActions->sync().restoreViewport(); }
void MainComponent::detachCanvasFromNodes() { nodeActions->sync().detachFromNodes(); }
void MainComponent::selectionChanged (CompositionNode* node) { nodeActions->sync().selectionChanged (node); }
void MainComponent::nodeDoubleClicked (CompositionNode* node) { nodeActions->sync().nodeDoubleClicked (node); }
void MainComponent::canvasBackgroundClicked() { nodeActions->sync().canvasBackgroundClicked(); }
// A click on the empty canvas offers nodes to add at that point; both flags are false, so it asks
// for neither the palette nor its find mode.
void MainComponent::canvasContextMenuRequested (juce::Point<float> canvasPoint) { showCanvasNodePicker (canvasPoint, false, false); }
// The moved node does not matter here: box positions are part of the project, so a move counts as
// a modification whichever node it was.
void MainComponent::nodesMoved (CompositionNode*) { markProjectModified(); }
// Has to be paired with endCompoundEdit(), also on early exits, or the undo history is left in its
// coalescing state.
void MainComponent::beginCompoundEdit() { undoHistory.beginCoalescing(); }
void MainComponent::endCompoundEdit() { undoHistory.endCoalescing(); }

void MainComponent::nodeContextMenuRequested (CompositionNode* node) { nodeActions->menu().nodeContextMenuRequested (node); }
juce::PopupMenu MainComponent::buildNodeMenu (CompositionNode& node) { return nodeActions->menu().buildNodeMenu (node); }
void MainComponent::addOutputPairItems (juce::PopupMenu& menu, int pluginPair, int currentPair)
{
    nodeActions->menu().addOutputPairItems (menu, pluginPair, currentPair);
}
// The node is named by id because it can be deleted while the menu is open; a pointer kept from
// the time the menu was built could dangle.
void MainComponent::applyNodeMenuChoice (const juce::Uuid& nodeId, int result, const juce::Array<juce::PluginDescription>& known)
{
    nodeActions->menu().applyNodeMenuChoice (nodeId, result, known);
}
void MainComponent::openPluginWindow (PluginNode& node) { nodeActions->pluginLoads().openPluginWindow (node); }

void MainComponent::connectRequested (CompositionNode* source, CompositionNode* destination)
{
    nodeActions->connections().connectRequested (source, destination);
}
// The two nodes alone do not identify a cable: a source can feed both the plain input and the
// sidechain of the same target. The port numbers say which of those cables is meant.
void MainComponent::disconnectRequested (CompositionNode* source, CompositionNode* destination, int sourcePort, int destinationPort)
{
    nodeActions->connections().disconnectRequested (source, destination, sourcePort, destinationPort);
}
void MainComponent::updateRoutingAfterConnect (CompositionNode* source, CompositionNode* destination)
{
    nodeActions->connections().updateRoutingAfterConnect (source, destination);
}
void MainComponent::connectNodes (CompositionNode* source, CompositionNode* destination)
{
    nodeActions->connections().connectNodes (source, destination);
}
void MainComponent::connectNodeRequested (CompositionNode* node) { nodeActions->connections().connectNodeRequested (node); }
void MainComponent::disconnectNodeRequested (CompositionNode* node) { nodeActions->connections().disconnectNodeRequested (node); }
// makeConnectMenu() numbers its items by position from 1, so item 1 stands for choices[0], and a
// JUCE menu closed without a choice gives 0. The vector passed here therefore has to be the one
// the menu was built from, in the same order.
void MainComponent::applyConnectChoice (const juce::Uuid& nodeId, const std::vector<ConnectionMenus::ConnectChoice>& choices, int chosen)
{
    nodeActions->connections().applyConnectChoice (nodeId, choices, chosen);
}
void MainComponent::applyDisconnectChoice (const std::vector<ConnectionMenus::DisconnectChoice>& choices, int chosen)
{
    nodeActions->connections().applyDisconnectChoice (choices, chosen);
}
void MainComponent::addNodeToCurrentGroup (CompositionNode* node) { nodeActions->connections().addNodeToCurrentGroup (node); }
bool MainComponent::connectNodeToMixer (PluginNode* node) { return nodeActions->connections().connectNodeToMixer (node); }
bool MainComponent::connectAudioSourceToMixer (CompositionNode* node) { return nodeActions->connections().connectAudioSourceToMixer (node); }
void MainComponent::connectNodeToGroupOutput (CompositionNode* node) { nodeActions->connections().connectNodeToGroupOutput (node); }

// Returned by value: the caller's list keeps its contents and order even if a scan adds plug-ins
// while a menu built from it is open.
juce::Array<juce::PluginDescription> MainComponent::getKnownPluginDescriptions() const
{
    return getEngine().getPluginManager().knownPluginList.getTypes();
}
void MainComponent::showModulesMenu() { nodeActions->adder().showModulesMenu(); }
void MainComponent::addFromModulesMenu (int id) { nodeActions->adder().addFromModulesMenu (id); }
void MainComponent::addPattern() { nodeActions->adder().addPattern(); }
void MainComponent::addGenerator() { nodeActions->adder().addGenerator(); }
void MainComponent::addRhythm() { nodeActions->adder().addRhythm(); }
void MainComponent::addSequencer() { nodeActions->adder().addSequencer(); }
void MainComponent::addLiveCode() { nodeActions->adder().addLiveCode(); }
void MainComponent::addMidiOutput() { nodeActions->adder().addMidiOutput(); }
void MainComponent::addMidiInput() { nodeActions->adder().addMidiInput(); }
void MainComponent::addMidiSplitter() { nodeActions->adder().addMidiSplitter(); }
void MainComponent::addMidiCCOut() { nodeActions->adder().addMidiCCOut(); }
void MainComponent::addOscInput() { nodeActions->adder().addOscInput(); }
void MainComponent::addOscOutput() { nodeActions->adder().addOscOutput(); }
void MainComponent::addWaveform() { nodeActions->adder().addWaveform(); }
void MainComponent::addSlicer() { nodeActions->adder().addSlicer(); }
void MainComponent::addGranular() { nodeActions->adder().addGranular(); }
void MainComponent::addAudioInput() { nodeActions->adder().addAudioInput(); }
void MainComponent::addTransformerOfKind (const juce::String& kind) { nodeActions->adder().addTransformerOfKind (kind); }
juce::PopupMenu MainComponent::buildCanvasCatalogue (const juce::Array<juce::PluginDescription>& known) const
{
    return nodeActions->adder().buildCanvasCatalogue (known);
}
void MainComponent::showCanvasNodePicker (juce::Point<float> p, bool usePalette, bool findMode)
{
    nodeActions->adder().showCanvasNodePicker (p, usePalette, findMode);
}
void MainComponent::showNodePalette (bool findMode) { nodeActions->adder().showNodePalette (findMode); }
NodePalette* MainComponent::findOpenPalette() const { return nodeActions->adder().findOpenPalette(); }
void MainComponent::addNodeFromCatalogue (const HostedPluginLists& lists, juce::Point<float> p, int id)
{
    nodeActions->adder().addNodeFromCatalogue (lists, p, id);
}
void MainComponent::addTransformerNode (std::unique_ptr<Transformer> transformer, juce::Point<float> p)
{
    nodeActions->adder().addTransformerNode (std::move (transformer), p);
}
void MainComponent::showInstrumentSelector() { nodeActions->adder().showInstrumentSelector(); }
void MainComponent::showEffectSelector() { nodeActions->adder().showEffectSelector(); }
void MainComponent::applyInstrumentChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId)
{
    nodeActions->adder().applyInstrumentChoice (id, lists, rememberedId);
}
void MainComponent::applyEffectChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId)
{
    nodeActions->adder().applyEffectChoice (id, lists, rememberedId);
}
void MainComponent::replaceNode (const juce::Uuid& nodeId, int id, const HostedPluginLists& lists)
{
    nodeActions->replacer().replaceNode (nodeId, id, lists);
}
void MainComponent::buildReplaceMenu (juce::PopupMenu& menu, const CompositionNode& node) const
{
    nodeActions->replacer().buildReplaceMenu (menu, node);
}

void MainComponent::deleteNodeRequested (CompositionNode* node) { nodeActions->deleter().deleteNodeRequested (node); }
void MainComponent::deleteNodesAskingFirst (const std::vector<juce::Uuid>& ids) { nodeActions->deleter().deleteNodesAskingFirst (ids); }
void MainComponent::groupSelectedNodes() { nodeActions->grouping().groupSelectedNodes(); }
void MainComponent::ungroupSelectedNode() { nodeActions->grouping().ungroupSelectedNode(); }

void MainComponent::importDroppedMidiFile (const juce::File& file, juce::Point<float> canvasPoint)
{
    nodeActions->drops().importDroppedMidiFile (file, canvasPoint);
}
void MainComponent::importDroppedAudioFile (const juce::File& file, juce::Point<float> canvasPoint)
{
    nodeActions->drops().importDroppedAudioFile (file, canvasPoint);
}
void MainComponent::loadDroppedFileIntoNode (const juce::File& file, CompositionNode& node)
{
    nodeActions->drops().loadDroppedFileIntoNode (file, node);
}
bool MainComponent::loadAudioIntoNode (CompositionNode& node, const juce::File& file, bool keepName)
{
    return nodeActions->drops().loadAudioIntoNode (node, file, keepName);
}
CompositionNode* MainComponent::addSlicerFromFile (const juce::File& file) { return nodeActions->drops().addSlicerFromFile (file); }
CompositionNode* MainComponent::addWaveformFromFile (const juce::File& file) { return nodeActions->drops().addWaveformFromFile (file); }
juce::String MainComponent::checkAudioDrop (int count) const { return nodeActions->drops().checkAudioDrop (count); }

// Having no observer is fine. A step is reported after its work is done, so at "engineDestroyed"
// both the project and the engine host are already gone, and an observer must not reach for them
// through this component.
void MainComponent::noteLifecycleStep (const juce::String& step)
{
    if (lifecycleObserver != nullptr)
        lifecycleObserver (step);
}

// Takes nine tenths of the display's usable area in each direction, but not less than the minimum
// size. On a very small display the minimum wins, so the window can be larger than the area.
// Without a display the result is a fixed 1600 by 1000.
juce::Point<int> MainComponent::computeStartupSize (std::optional<juce::Rectangle<int>> displayArea)
{
    if (! displayArea.has_value())
        return { 1600, 1000 };

    // The cast cuts off fractions: an area of 1920 by 1055 gives 1728 by 949, since 949.5 loses
    // its half. Width and height are compared with their minimum separately, so one may be raised
    // while the other is kept.
    const int w9 = static_cast<int> (0.9 * displayArea->getWidth());
    const int h9 = static_cast<int> (0.9 * displayArea->getHeight());
    return { w9 < minimumWidth ? minimumWidth : w9, h9 < minimumHeight ? minimumHeight : h9 };
}

// Usable from the creation of engineHost at the start of the constructor until its reset at the
// end of the destructor; outside that span it would dereference null.
engine::Engine& MainComponent::getEngine() const { return engineHost->getEngine(); }

//==============================================================================
void MainComponent::setupCanvasAndDropHandlers()
{
    setWantsKeyboardFocus (true);
    // Comes before the canvas is made, because the canvas's listener calls and node picker
    // requests are forwarded to nodeActions without a null check.
    setupNodeActions();
    viewSettings.makeTooltips();

    addAndMakeVisible (canvasArea);
    // The area itself lets clicks pass through, while its children, such as the canvas, still
    // receive them.
    canvasArea.setInterceptsMouseClicks (false, true);
    canvas = std::make_unique<NodeCanvas> (project, &shortcutManager);
    canvas->addListener (this);
    // The view is kept in the project, so each pan or zoom is written there at once. The handler
    // itself records no edit, so moving the view does not add an undo step from here.
    canvas->onViewChanged = [this] (juce::Point<float> centre, float zoom) { project->setCanvasView (centre.x, centre.y, zoom); };
    canvas->onShowNodePicker = [this] (bool findMode) { showNodePalette (findMode); };

    // Hosted plug-ins: an instance is ready once the engine made it; windows open through the
    // engine's window state of the plug-in, which asks the UI behaviour for a plug-in window.
    isPluginInstanceReady = [] (PluginNode& node)
    {
        // The cast gives null for a built-in plug-in and for a node without any plug-in, and both
        // count as ready because there is no instance to wait for. Only an ExternalPlugin that
        // still lacks its instance is not ready.
        auto* external = dynamic_cast<engine::ExternalPlugin*> (node.getPlugin());
        return external == nullptr || external->getAudioPluginInstance() != nullptr;
    };
    pluginLoadError = [] (PluginNode& node)
    {
        // Empty text stands for "no error", which is also the answer for nodes whose plug-in is
        // not an ExternalPlugin.
        auto* external = dynamic_cast<engine::ExternalPlugin*> (node.getPlugin());
        return external != nullptr ? external->getLoadError() : juce::String();
    };
    showPluginWindow = [] (PluginNode& node)
    {
        if (auto* plugin = node.getPlugin())
            plugin->showWindowExplicitly();
    };
    canvasArea.addAndMakeVisible (*canvas);
    noteLifecycleStep ("canvas");
}

void MainComponent::setupPanelsAndServices()
{
    transportPanel = std::make_unique<TransportPanel> (project);
    addAndMakeVisible (*transportPanel);
    noteLifecycleStep ("transport");

    oscService = std::make_unique<OscService>();
    project->setOscService (oscService.get());
    noteLifecycleStep ("oscService");

    midiInputManager = std::make_unique<MidiInputManager>();
    noteLifecycleStep ("midiInputManager");

    midiLearnManager = std::make_unique<MidiCCBindingManager>();
    project->setMidiCCBindingManager (midiLearnManager.get());
    noteLifecycleStep ("midiLearnManager");

    LiveMidiInput::Hooks hooks;
    hooks.selectedNode = [this]() -> CompositionNode*
    {
        // Asked anew on each call, so live input follows the selection without being told about
        // changes. Null means that nothing is selected or that there is no canvas.
        auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr;
        return box != nullptr ? box->getNode() : nullptr;
    };
    hooks.showStatus = [this] (const juce::String& text) { setStatusText (text); };
    hooks.markProjectModified = [this] { markProjectModified(); };
    liveInput = std::make_unique<LiveMidiInput> (*project, std::move (hooks));
    liveInput->setMidiLearn (midiLearnManager.get());
    // The lambda holds the manager's bare pointer. That works because the destructor resets
    // liveInput before midiInputManager; swapping those two resets would leave the pointer
    // dangling.
    liveInput->setInputPortList ([manager = midiInputManager.get()] { return manager->getAvailableDevices(); });
    liveInput->setModulationInput (&project->getModulationGlue());
    liveInput->onCountInChanged = [this] { saveUserPreferences(); };
    midiInputManager->addListener (liveInput.get());
    oscService->addListener (liveInput.get());

    AudioRecordingSession::Hooks recordingHooks;
    recordingHooks.showStatus = [this] (const juce::String& text) { setStatusText (text); };
    recordingHooks.markProjectModified = [this] { markProjectModified(); };
    recordingHooks.deviceSampleRate = [this]
    {
        // The device is looked up each time, because the user can switch it while the program
        // runs. A rate of 0.0 means that no device is open, so a caller must not divide by it
        // unchecked.
        auto* device = getEngine().getDeviceManager().getAudioDeviceManager().getCurrentAudioDevice();
        return device != nullptr ? device->getCurrentSampleRate() : 0.0;
    };
    recordingHooks.showRecordButton = [this] (bool on) { panelDock.showRecordButton (on); };
    recordingHooks.loadFileIntoNode = [this] (CompositionNode& node, const juce::File& file)
    { return panelDock.loadRecordingThroughEditor (node, file); };
    audioRecording = std::make_unique<AudioRecordingSession> (*project, std::move (recordingHooks));
    // The play button does not start the project directly: liveInput also keeps the count-in
    // setting, so starts from the transport bar have to pass through it.
    transportPanel->onPlayRequested = [this] { liveInput->startPlayback(); };
    transportPanel->onTempoEdited = [this] (bool finished) { recordEdit (finished); };
    transportPanel->onSettingsEdited = [this] (bool finished) { recordEdit (finished); };
    transportPanel->onTempoMessage = [this] (const juce::String& message) { setStatusText (message); };
}

void MainComponent::setupDropAndPanelCallbacks()
{
    nodeActions->drops().attachToCanvas();
    projectMessages.listenTo (*project);
}

void MainComponent::setupToolbarAndMasterKeyControls()
{
    titleRow.setUp (*this);

    toolbar = std::make_unique<MainToolbar> (*project);
    commands.attachToolbar();
    toolbar->onModMatrix = [this]
    {
        toggleModulationPanel();
        // The button takes its state from the panel's real visibility after the toggle, not from
        // its own click, so the two cannot drift apart here. dontSendNotification keeps the change
        // from triggering the button's handlers again.
        toolbar->getModMatrixButton().setToggleState (isModulationPanelVisible(), juce::dontSendNotification);
    };
    addAndMakeVisible (*toolbar);

    qwertyStrip = std::make_unique<QwertyKeyboardStrip> (*midiInputManager);
    // Added without being shown. resized() gives the strip room at the bottom only while it is
    // active.
    addChildComponent (*qwertyStrip);

    statusLine.setUp();
    addAndMakeVisible (statusLine.getLabel());

    // Node trees, the node clipboard and node presets live in their own classes.
    nodeTrees = std::make_unique<NodeTreeInserter> (*this);
    // The objects made here build on each other: the clipboard takes nodeTrees by reference and
    // the preset dock takes presetActions the same way. Each has to be created before its user and
    // must live at least as long.
    nodeClipboard = std::make_unique<NodeClipboard> (*this, *nodeTrees);
    presetActions = std::make_unique<NodePresetActions> (*this, engineHost->getPresetManager());
    onSavePresetForNode = [this] (CompositionNode& node) { presetActions->savePresetForNode (node); };
    presetDock = std::make_unique<PresetBrowserDock> (*this, engineHost->getPresetManager(), *presetActions);
    toolbar->onPresets = [this] { presetDock->toggle(); };
    onBrowsePresetsForNode = [this] (CompositionNode& node) { presetDock->browseForNode (node); };
    menus.setUp();
    commands.install (getMenuModel().later);
    loadRecentFiles();
    // The preferences context covers the toolbar, the tooltips, the live input and the OSC
    // service, so loading waits until all of these have been made.
    loadUserPreferences();
    noteLifecycleStep ("toolbar");
}

void MainComponent::setupMixerPanel()
{
    panelDock.makeMixerPanel (midiLearnManager.get());
    auto* mixerPanel = panelDock.getMixerPanel();

    // The panel is owned here and goes before this component, so the handlers capture it plainly.
    mixerPanel->onChannelCountChanged = [this] (int)
    {
        if (canvas != nullptr)
        {
            // No box is found when the mixer is not among the boxes shown, for instance inside a
            // group. The cast then gives null and only the resize is skipped; the cables are
            // refreshed either way, because a changed box size moves the points they end at.
            if (auto* box = dynamic_cast<MixerNodeComponent*> (canvas->findComponentForNode (mixerNode)))
                box->updateSizeForChannels();
            canvas->refreshConnections();
        }
        markProjectModified();
    };
    mixerPanel->onMixerEdited = [this] (bool structural)
    {
        // Mixer edits come in two weights. An edit that leaves the structure alone is passed to
        // markProjectChanged() and ends here; a structural one goes to markProjectModified() and
        // also repaints the canvas.
        if (! structural)
        {
            markProjectChanged();
            return;
        }
        markProjectModified();
        if (canvas != nullptr)
            canvas->repaint();
    };
    mixerPanel->onMasteringChainCreated = [this]
    {
        // The chain opens with its default settings: the state before the first mastering
        // edit holds them, so undoing that edit brings them back.
        flushPendingEdit();
        // The flush has to come first: it gives an edit that is still waiting its own undo step.
        // Otherwise this snapshot would take that edit in together with the new chain, and it
        // could no longer be undone separately.
        undoHistory.refreshCurrent (project->saveUndoSnapshot());
    };
}

void MainComponent::setupScenePanel()
{
    scenePanel = std::make_unique<ScenePanel>();
    addAndMakeVisible (*scenePanel);
    scenePanel->setProject (project);

    // The strip is owned here and goes before this component, so the handlers capture it plainly.
    scenePanel->onSceneRecalled = [this]
    {
        // A scene rewrites node values behind the shown editor's back: it reads its node again.
        if (auto* shown = getEditorPanel(); shown != nullptr)
            shown->setNode (shown->getNode());
        if (canvas != nullptr)
            canvas->repaint();
        refreshMixer();
    };
    scenePanel->onRecalledAtOnce = [this] (int)
    {
        setStatusText ("Scene recalled (instant - topology changed)");
    };
    scenePanel->onScenesEdited = [this] { markProjectModified(); };
}

void MainComponent::setupModulationPanel()
{
    auto& matrix = project->getModulationMatrix();
    auto& panel = modulationDock.makeMatrixPanel (matrix);
    ModulationPanelWiring::Hooks hooks;
    hooks.markProjectModified = [this] { markProjectModified(); };
    hooks.markProjectChanged = [this] { markProjectChanged(); };
    hooks.midiLearnManager = midiLearnManager.get();
    ModulationPanelWiring::connect (panel, *project, std::move (hooks));

    // A drift source added from the transport bar shows up in the panel.
    transportPanel->onTempoDriftChanged = [this, &panel] (bool sourceAdded)
    {
        // Opened only for a newly added source and only when the panel is hidden, because the call
        // is a toggle and would close a panel that is already open. The refresh and the
        // modification mark happen for other drift changes too.
        if (sourceAdded && ! isModulationPanelVisible())
            toggleModulationPanel();
        panel.refresh();
        markProjectModified();
    };
    // Installed last, when its callbacks are in place. Once a panel is installed, resized()
    // enables the Mod Matrix button.
    setModulationPanel (&panel);
}

void MainComponent::finishInitialSetup (bool launchFilePending)
{
    // There may be no primary display, for example on a machine without a screen. The area then
    // stays empty and computeStartupSize() falls back to its fixed size.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    std::optional<juce::Rectangle<int>> area;
    if (display != nullptr)
        area = display->userArea;
    const auto size = computeStartupSize (area);
    // setSize() calls resized() at once, and that uses toolbar, qwertyStrip, transportPanel and
    // canvas without null checks. All of them must exist by now.
    setSize (size.x, size.y);
    openDefaultMidiOutput();

    // A project given on the command line replaces this one right after construction.
    if (! launchFilePending)
        ensureMixerNode();

    // The starting content, including the mixer node when one was made, is marked as modified
    // first and then declared saved, so a fresh window does not count as having unsaved work. In
    // the opposite order the initial content itself would be an unsaved change.
    markProjectModified();
    undoHistory.markSaved();
    updateWindowTitle();
    restoreCanvasViewport();

    startTimer (timerIntervalMs);

    // The welcome dialog greets starts of the application itself, not components made by tests.
    startupQuestions.ask (WelcomeDialog::shouldShowAtStartup (isWelcomeShown(), launchFilePending)
                          && juce::JUCEApplicationBase::isStandaloneApp());
    scheduleStartupOffers();
    noteLifecycleStep ("initialSetupFinished");
}

void MainComponent::runRecoveryHook()
{
    // At most once a minute: a copy of the modified project for the next start to offer.
    writeRecoveryCopy();
    noteLifecycleStep ("recoveryHook");
}

//==============================================================================
void MainComponent::noteNodeLeftUnconnected (CompositionNode& node, const juce::String& reason)
{
    // Several nodes can be left unconnected in one turn, such as when a group of them is added.
    // The first replaces the selection and the later ones join it: with three nodes, the first is
    // selected alone, then the second and third are added, and all three end up selected.
    const bool firstInThisTurn = statusLine.noteNodeLeftUnconnected (node.name, reason);
    // A node without a box on the shown canvas cannot be selected, but its notice still appears
    // below.
    if (auto* box = canvas != nullptr ? canvas->findComponentForNode (&node) : nullptr)
    {
        if (firstInThisTurn)
            canvas->selectOnly (box);
        else
            canvas->addToSelection (box);
    }
    statusLine.showNotice();
}

juce::String MainComponent::getCpuText() const { return toolbar->getCpuText(); }

//==============================================================================
void MainComponent::toggleQwertyKeyboard() { commands.toggleQwertyKeyboard(); }

void MainComponent::setModulationPanel (juce::Component* panel) { modulationDock.setPanel (panel); }
void MainComponent::toggleModulationPanel() { modulationDock.toggle(); }
void MainComponent::setModulationPanelWidth (int width) { modulationDock.setWidth (width); }
void MainComponent::setEditorPanel (NodeEditorPanel* panel) { panelDock.setEditorPanel (panel); }
NodeEditorPanel* MainComponent::getEditorPanel() const noexcept { return panelDock.getEditorPanel(); }

// A null node is ignored. The mixer node has no editor panel of its own, so it opens the mixer
// panel, which does its own layout, and the status text is left as it was.
void MainComponent::showEditorForNode (CompositionNode* node)
{
    if (node == nullptr)
        return;
    if (dynamic_cast<MixerNode*> (node) != nullptr)
        return showMixerPanel();
    panelDock.showEditorFor (*node);
    setStatusText ("Editing: " + NodeComponent::titleForNode (node));
    resized();
}

// Docks a panel, or none, and lays the window out at once. Code that has more to do before the
// layout calls panelDock.dock() directly and runs resized() itself, as showMixerPanel() does;
// without that call the old arrangement would stay on screen.
void MainComponent::setDockedPanel (DockedPanel panel)
{
    panelDock.dock (panel);
    resized();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
    // The height of the strip is read from the laid-out button, so painting follows the layout
    // without a second constant. It is 0 before the first layout, and the check below then skips
    // the hairline. With a bottom edge of 40 the surface fills rows 0 to 39 and the hairline is
    // drawn over row 39.
    const int titleBottom = getCanvasViewButton().getBottom();
    g.setColour (ThemePalette::getSurfaceColour());
    g.fillRect (0, 0, getWidth(), titleBottom);
    g.setColour (ThemePalette::getHairlineColour());
    if (titleBottom > 0)
        g.fillRect (0, titleBottom - 1, getWidth(), 1);

    // The toolbar row paints itself; the scene row ends with a hairline.
    if (! sceneRowArea.isEmpty())
        g.fillRect (sceneRowArea.getX(), sceneRowArea.getBottom() - 1, sceneRowArea.getWidth(), 1);
}

// Cuts the window up from the outside in: title row, toolbar row and scene row from the top,
// keyboard strip and transport from the bottom, then the docked panels, and the canvas gets what
// is left. Each cut shrinks the same rectangle, so the order of the calls is the order on screen
// and moving one moves its panel.
void MainComponent::resized()
{
    const auto bounds = getLocalBounds();
    const int w = bounds.getWidth();
    const int t = juce::jmin (bounds.getHeight(), titleRowHeight);
    titleRow.layout (bounds, t, getMenuBar(), songViewHost.isOpen());
    // Done before the Song view can end the method early, so the buttons show the right state in
    // that view too.
    toolbar->setToggleStates (getDockedPanel() == DockedPanel::mixer, getDockedPanel() == DockedPanel::presets, isModulationPanelVisible(),
                              qwertyStrip->isActive());
    // The Mod Matrix button shows a panel only once one is installed.
    toolbar->getModMatrixButton().setEnabled (hasModulationPanel());
    // When the Song view takes the space below the title row, nothing else is laid out. The
    // toolbar, panels and canvas keep their old bounds until the view closes and this method runs
    // again.
    if (songViewHost.layout (bounds.withTrimmedTop (t)))
        return;

    modulationDock.showAsToggled();

    auto area = bounds.withTrimmedTop (t);
    // Each row is capped by the height that is left. If 30 pixels remain for a row of 40, it gets
    // 30 and the rows after it get 0, instead of reaching below the window.
    toolbarRowArea = area.removeFromTop (juce::jmin (area.getHeight(), toolbarRowHeight));
    toolbar->setBounds (toolbarRowArea);

    sceneRowArea = area.removeFromTop (juce::jmin (area.getHeight(), sceneRowHeight));
    statusLine.layout (sceneRowArea, w, ScenePanel::getContentWidth());
    // The scene strip runs from the left edge of the row up to the status label, so the label must
    // have been placed by the call above; otherwise the strip would end at the label's old
    // position.
    if (scenePanel != nullptr)
        scenePanel->setBounds (sceneRowArea.withRight (statusLine.getLabel().getX()));

    // The strip takes the very bottom and the transport sits directly above it. While the strip is
    // inactive nothing is cut off, and the transport moves down to the window's edge.
    if (qwertyStrip->isActive())
        qwertyStrip->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), QwertyKeyboardStrip::stripHeight)));
    transportPanel->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), transportHeight)));
    panelDock.layoutMixer (area);
    if (presetDock != nullptr)
        presetDock->layout (area, getDockedPanel() == DockedPanel::presets);

    panelDock.layoutEditor (area);

    modulationDock.layout (area);

    canvasArea.setBounds (area);
    // The canvas is a child of canvasArea, so it needs bounds that start at 0, 0 and not the
    // area's position in the window.
    canvas->setBounds (canvasArea.getLocalBounds());
    // A viewport restore that was asked for earlier is carried out here, once the canvas has its
    // real size; centring a view on a canvas without a size would put it in the wrong place.
    nodeActions->sync().restoreViewportIfPending();
    // Unlike the Song view, the performance view does not end the method early. The canvas and the
    // panels are laid out as well, so they already have the right bounds when it closes.
    performanceViewHost.layout();
    repaint (toolbarRowArea);
}

// The title belongs to the enclosing window, and there is none while this component is being
// constructed. The title set in finishInitialSetup() is therefore applied again once the component
// has been put into a window.
void MainComponent::parentHierarchyChanged() { updateWindowTitle(); }
void MainComponent::lookAndFeelChanged() { statusLine.applyTheme(); }

//==============================================================================
// Docked panels
void MainComponent::showMixerPanel()
{
    if (getMixerPanel() == nullptr)
        return;
    // Docks through panelDock and not through setDockedPanel(), so the mixer is brought up to date
    // before the one layout at the end instead of after it.
    panelDock.dock (DockedPanel::mixer);
    refreshMixer();
    resized();
}

void MainComponent::toggleMixerPanel()
{
    if (getDockedPanel() == DockedPanel::mixer)
        setDockedPanel (DockedPanel::none);
    else
        showMixerPanel();
}

// The performance view's meters and the mixer's strips both point at tracks of the engine edit.
// This has to run before such tracks are removed or replaced, and refreshMixer() afterwards, or
// the views keep pointers to deleted tracks or stay without any.
void MainComponent::detachMixerFromEdit()
{
    performanceViewHost.detachFromTracks();
    panelDock.detachMixer();
}

// The counterpart of detachMixerFromEdit(): it connects the performance view to the current tracks
// again and then updates the mixer panel. It is also called on its own when values or wiring have
// changed.
void MainComponent::refreshMixer()
{
    performanceViewHost.reattachToTracks();
    panelDock.refreshMixer();
}

void MainComponent::refreshMixerIfWiringChanged() { panelDock.refreshMixerIfWiringChanged(); }

//==============================================================================
// Microtuning
juce::PopupMenu MainComponent::createMicrotuningMenu() const { return microtuning.createMenu(); }
void MainComponent::setMicrotuningMode (int mode) { microtuning.setMode (mode); }
// The flag tells the two kinds of tuning file apart, with the same meaning as isScale in
// loadTuningFile(): true for a scale, false for a keyboard mapping.
void MainComponent::loadMTSSCLFile() { microtuning.chooseTuningFile (true); }
void MainComponent::loadMTSKBMFile() { microtuning.chooseTuningFile (false); }
void MainComponent::loadTuningFile (const juce::File& file, bool isScale) { microtuning.loadTuningFile (file, isScale); }
void MainComponent::resetMicrotuning() { microtuning.reset(); }

//==============================================================================
// MIDI output
MidiOutputChoice::Context MainComponent::makeMidiOutputContext()
{
    return { listMidiOutputs, openMidiOutputDevice, [this] (MidiOutputDevice* output) { liveInput->setMidiOutput (output); },
             [this] (const juce::String& text) { setStatusText (text); } };
}

void MainComponent::openDefaultMidiOutput() { midiOutputs.openDefault(); }

//==============================================================================
// Change recording, command actions, editor requests, application dialogs and the unrestored report
ChangeRecorder::Context MainComponent::makeChangeRecorderContext()
{
    ChangeRecorder::Context context;
    // The state version goes up before the snapshot is taken, so whoever compares versions already
    // sees a new one when the snapshot exists.
    context.takeSnapshot = [this] { project->incrementStateVersion(); return project->saveUndoSnapshot(); };
    context.afterRecord = [this]
    {
        refreshCanvas();
        refreshMixerIfWiringChanged();
        updateWindowTitle();
        menus.menuItemsChanged();
    };
    context.restoreSnapshot = [this] (const juce::ValueTree& state) { return restoreProjectState (state); };
    // Lighter than afterRecord: after an undo or redo step only the title and the menus are
    // updated here. The canvas and the mixer are not refreshed from this callback, so bringing
    // them in line is left to the restoring of the state.
    context.afterStep = [this] { updateWindowTitle(); menus.menuItemsChanged(); };
    return context;
}

// canvas, toolbar, nodeActions and the like are owning pointers that cannot be copied, so the
// context refers to the members themselves. It sees them filled during setup and null again during
// destruction, whenever it was built.
CommandActions::Context MainComponent::makeCommandActionsContext()
{
    return { .shortcuts = shortcutManager, .project = project, .canvas = canvas, .scenePanel = scenePanel,
             .transportPanel = transportPanel, .qwertyStrip = qwertyStrip, .toolbar = toolbar, .nodeActions = nodeActions,
             .workspaceKey = [this] (const juce::KeyPress& key, const juce::String& command) -> std::optional<bool>
             {
                 // A view that stands in place of the canvas gets the key first, and its answer is
                 // passed on, whether true or false. The empty optional means something else than
                 // false: no such view is open, so the usual handling of the key goes ahead.
                 if (songViewHost.isOpen())
                     return songViewHost.keyPressed (key, command);
                 if (performanceViewHost.isOpen())
                     return performanceViewHost.keyPressed (key, command);
                 return std::nullopt;
             },
             .undo = [this] { undo(); }, .redo = [this] { redo(); }, .newProject = [this] { newProject(); },
             .openProject = [this] { openProject(); }, .saveProject = [this] { saveProject (false); },
             .saveProjectAs = [this] { saveProject (true); }, .showAudioSettings = [this] { showAudioSettings(); },
             .panic = [this] { getLiveInput().panic(); }, .zoomIn = [this] { zoomIn(); }, .zoomOut = [this] { zoomOut(); },
             .zoomToFit = [this] { zoomToFit(); }, .toggleModulationPanel = [this] { toggleModulationPanel(); },
             .toggleMixerPanel = [this] { toggleMixerPanel(); }, .togglePresets = [this] { presetDock->toggle(); },
             .toggleTooltips = [this] { toggleTooltips(); }, .showDocumentation = [this] { showDocumentation(); },
             .markProjectModified = [this] { markProjectModified(); }, .layout = [this] { resized(); } };
}

// The docked panel, the editor and the modulation view change while the window lives, so they are
// handed over as questions to ask at the time of a request and not as values.
EditorRequests::Context MainComponent::makeEditorRequestsContext()
{
    return { .project = project, .canvas = canvas, .nodeActions = nodeActions, .liveInput = liveInput, .audioRecording = audioRecording,
             .savePresetForNode = onSavePresetForNode, .browsePresetsForNode = onBrowsePresetsForNode,
             .editorPanel = [this] { return getEditorPanel(); }, .modulationView = [this] { return modulationDock.getModulationView(); },
             .layout = [this] { resized(); }, .setStatusText = [this] (const juce::String& text) { setStatusText (text); },
             .markProjectModified = [this] { markProjectModified(); }, .markProjectChanged = [this] { markProjectChanged(); },
             .isMixerDocked = [this] { return getDockedPanel() == DockedPanel::mixer; }, .refreshMixer = [this] { refreshMixer(); },
             .detachMixerFromEdit = [this] { detachMixerFromEdit(); }, .refreshMixerIfWiringChanged = [this] { refreshMixerIfWiringChanged(); } };
}

void MainComponent::updateMasterKeyControls() { toolbar->updateMasterKeyControls(); }
juce::Point<float> MainComponent::getPositionForNewNode() const { return nodeActions->placement().getPositionForNewNode(); }
juce::String MainComponent::makeNodeName (const juce::String& base) const { return nodeActions->placement().makeNodeName (base); }

// The switch is tested first. When it is off, as a component built without the application may
// want, no offers are scheduled and the update preference is not consulted.
void MainComponent::scheduleStartupOffers() { if (scheduleStartupOffersOnConstruction) appDialogs.scheduleStartupOffers (getCheckForUpdatesOnLaunch()); }

void MainComponent::offerPluginScan (const juce::String& message, const juce::String& format) { unrestored.offerPluginScan (message, format); }

//==============================================================================
// The project session, the steps that replace the project's content, and the preferences
ProjectSession::Context MainComponent::makeProjectSessionContext()
{
    // These values are matched to the context's members by position. Many of the lambdas take
    // nothing and return nothing, so two neighbours swapped by mistake could still compile; a new
    // member has to be added at the same place in both lists.
    return { *this, project, currentProjectFile, mixerNode, canvas, changes, recentProjects, recovery, statusLine,
             askAboutUnsavedChanges,
             [this] { resetForNewProject(); }, [this] { rebuildCanvasFromProject(); },
             [this] { restoreCanvasViewport(); }, [this] { ensureMixerNode(); },
             [this] { detachCanvasFromNodes(); }, [this] { markProjectModified(); },
             [this] { updateMasterKeyControls(); }, [this] { updateWindowTitle(); },
             [this] (bool evenIfUnchanged) { refreshCanvas (evenIfUnchanged); },
             [this] (const juce::String& text) { reportUnrestoredNodes (text); },
             [this] (PluginNode* node) { return connectNodeToMixer (node); },
             [this] (const juce::String& base) { return makeNodeName (base); } };
}

ProjectReset::Context MainComponent::makeProjectResetContext()
{
    // Undocking here goes straight to panelDock and does no layout. The layout is a separate
    // callback at the end of the list, so the reset decides when it runs and need not do it with
    // half of the content replaced.
    return { project, mixerNode, canvas, oscService, midiLearnManager, liveInput, scenePanel, statusLine,
             [this] { return canvasArea.getWidth(); }, [this] { return getModulationMatrixPanel(); },
             [this] { return getDockedPanel() == DockedPanel::editor; },
             [this] (NodeEditorPanel* panel) { setEditorPanel (panel); },
             [this] (bool evenIfUnchanged) { refreshCanvas (evenIfUnchanged); },
             [this] { panelDock.dock (DockedPanel::none); }, [this] { detachMixerFromEdit(); }, [this] { refreshMixer(); },
             [this] { detachCanvasFromNodes(); }, [this] { nodeActions->sync().forgetKeptSelection(); },
             [this] { songViewHost.showProject(); }, [this] { updateMasterKeyControls(); }, [this] { resized(); } };
}

void MainComponent::ensureMixerNode() { projectReset.ensureMixerNode(); }

PreferencesStore::Context MainComponent::makePreferencesContext()
{
    return { *this, modulationDock, toolbar, viewSettings.storedUiScale(), viewSettings.storedUiScaleUserSet(), viewSettings.getTooltips(), liveInput,
             oscService, shortcutManager, crashReports, [this] (bool userSet, float scale) { setUiScale (userSet, scale); }, [this] { resized(); } };
}

//==============================================================================
// The Song view and the performance view in place of the canvas, the menu bar (SongViewHost, PerformanceViewHost, MainMenuBar)
SongViewHost::Context MainComponent::makeSongViewContext()
{
    // While the Song view is open, keys are sent to it and not to the canvas commands, so it is
    // given its own calls for playback, panic, undo, redo and saving. It also gets a call that
    // closes the performance view, since both use the canvas's place.
    return { *this, project, getCanvasViewButton(), getSongViewButton(), shortcutManager, canvasRows, transportPanel, modulationDock,
             [this] { resized(); }, [this] { canvas->grabKeyboardFocus(); }, [this] { markProjectModified(); }, [this] { markProjectChanged(); },
             [this] { showSongStructureDialog(); }, [this] { performanceViewHost.close(); }, [this] { togglePerformanceView(); },
             [this] { togglePlayback(); }, [this] { getLiveInput().panic(); }, [this] { undo(); }, [this] { redo(); }, [this] { saveProject (false); } };
}

PerformanceViewHost::Context MainComponent::makePerformanceViewContext()
{
    // Mirrors the Song view's context: this one can close the Song view before taking its place.
    // Scene keys go back through commands, so they can still work while the performance view
    // receives the keys, and the menu bar is shown or hidden on its request.
    return { *this, titleRowHeight, project, getCanvasViewButton(), getSongViewButton(), getPerformanceViewButton(), canvasRows, scenePanel,
             [this] (bool shown) { getMenuBar().setVisible (shown); }, [this] { resized(); }, [this] (bool finished) { recordEdit (finished); },
             [this] { songViewHost.close(); }, [this] { toggleArrangementView(); }, [this] { togglePlayback(); }, [this] { getLiveInput().panic(); },
             [this] { undo(); }, [this] { redo(); }, [this] (const juce::String& command) { commands.runSceneKey (command); } };
}

MainMenuBar::Context MainComponent::makeMenuBarContext()
{
    // The menus can change the project as well as the user's settings, so both kinds of report are
    // passed: the two project marks, and saveUserPreferences() for settings that are kept outside
    // the project.
    return { *this, *this, project, currentProjectFile, shortcutManager, engineHost, midiInputManager, midiLearnManager, oscService, nodeClipboard,
             [this] (const juce::String& text) { setStatusText (text); }, [this] { markProjectModified(); }, [this] { markProjectChanged(); },
             [this] { saveUserPreferences(); }, [this] (int index) { loadDemoProject (index); }, [this] { groupSelectedNodes(); },
             [this] { ungroupSelectedNode(); }, [this] { randomizeProject(); }, [this] { showSongStructureDialog(); } };
}

} // namespace orvel
