#include "ui/main/MainComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "base/AppIdentity.h"
#include "base/CrashHandler.h"
#include "base/Logger.h"
#include "ui/canvas/FreePlacement.h"
#include "ui/main/OrvelMenuModel.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "ui/main/LiveMidiInput.h"
#include "ui/main/MainToolbar.h"
#include "ui/main/QwertyKeyboardStrip.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

#include <cmath>
#include <set>

namespace orvel
{

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Keys come here from whatever child has the focus (a focused canvas handles its own first),
    // and from the window for keys no component used.
    const auto command = shortcutManager.getCommandForKeyPress (key);
    // The palette opens from every view; opening it brings the canvas back.
    const bool paletteKey = command == "showNodePalette" || command == "findGraphNode";
    if (songView != nullptr && ! paletteKey)
        return handleSongViewKey (key, command);
    if (getPerformanceView() != nullptr && ! paletteKey)
        return performanceKeyPressed (key, command);
    if (command.isEmpty())
        return qwertyStrip->isPlayingKey (key);   // a playing key is used by the key-state step

    // Operations other parts of the program provide: the key acts exactly when the menu item is
    // enabled for it, and is left unused otherwise.
    const auto runProvided = [] (const std::function<void()>& operation)
    {
        if (operation == nullptr)
            return false;
        operation();
        return true;
    };
    const auto& later = menuModel->later;
    auto* selectedBox = canvas->getPrimarySelection();
    auto* selectedNode = selectedBox != nullptr ? selectedBox->getNode() : nullptr;

    if (command == "undo")
        undo();
    else if (command == "redo")
        redo();
    else if (command == "newProject")
        newProject();
    else if (command == "openProject")
        openProject();
    else if (command == "saveProject" || command == "saveProjectAs")
        saveProject (command == "saveProjectAs");
    else if (command == "exportAudio")
        return runProvided (later.exportAudio);
    else if (command == "quit")
    {
        // The same request as the File menu's Quit: the application asks about unsaved changes.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
    else if (command == "audioSettings")
        showAudioSettings();
    else if (command == "midiSettings")
        return runProvided (later.midiSettings);
    else if (command == "oscSettings")
        return runProvided (later.oscSettings);
    else if (command == "copy")
        return runProvided (later.copy);
    else if (command == "cut")
        return runProvided (later.cut);
    else if (command == "paste")
        return runProvided (later.paste);
    else if (command == "deleteNode")
        deleteSelectedNodes();
    else if (command == "groupNodes")
        return runProvided (later.groupSelection);
    else if (command == "ungroupNode")
        return runProvided (later.ungroup);
    else if (command == "playStop")
        togglePlayback();
    else if (command == "panic")
        getLiveInput().panic();
    else if (command == "zoomIn")
        zoomIn();
    else if (command == "zoomOut")
        zoomOut();
    else if (command == "zoomToFit")
        zoomToFit();
    else if (command == "toggleModPanel")
        toggleModulationPanel();
    else if (command == "toggleMixer")
        toggleMixerPanel();
    else if (command == "togglePresets")
        presetDock->toggle();
    else if (command == "toggleTooltips")
        toggleTooltips();
    else if (command == "showDocs")
        showDocumentation();
    else if (command == "togglePerformance")
        return runProvided (later.performanceView);
    else if (command == "toggleArrangement")
        return runProvided (later.arrangementView);
    else if (command == "showNodePalette" || command == "findGraphNode")
        showNodePalette (command == "findGraphNode");
    else if (command == "exitGroupView")
    {
        if (canvas->getViewedGroupId().isNotEmpty())
            canvas->exitGroupView();
    }
    else if (command == "resetView")
        canvas->resetView();
    else if (command == "toggleMinimap")
        canvas->toggleMinimap();
    else if (command == "toggleQwerty")
        toggleQwertyKeyboard();
    else if (command == "connectNode")
    {
        if (selectedNode != nullptr)
            connectNodeRequested (selectedNode);
    }
    else if (command == "disconnectNode")
    {
        if (selectedNode != nullptr)
            disconnectNodeRequested (selectedNode);
    }
    else if (command.startsWith ("recallScene") || command.startsWith ("saveScene"))
        runSceneKey (command);
    else
        return false;

    return true;
}

void MainComponent::runSceneKey (const juce::String& command)
{
    const int n = command.getTrailingIntValue();
    if (n < 1 || n > 16)
        return;
    auto& scenes = project->getSceneManager();
    if (command.startsWith ("saveScene"))
    {
        scenes.saveScene (n - 1, *project);
        markProjectModified();   // the scene is part of the project: saved, and undone, with it
    }
    else if (scenePanel != nullptr)
    {
        scenePanel->recallSlot (n - 1);   // with the strip's fade; an empty slot recalls nothing
    }
}

void MainComponent::deleteSelectedNodes()
{
    if (canvas->getSelectedBoxes().size() <= 1)
    {
        if (auto* box = canvas->getPrimarySelection(); box != nullptr && box->getNode() != nullptr)
            deleteNodeRequested (box->getNode());
        return;
    }
    // A copy keeps the walk valid while boxes go; nodes are found again by id before each step.
    std::vector<juce::Uuid> ids;
    for (auto* box : canvas->getSelectedBoxes())
        if (box != nullptr && box->getNode() != nullptr)
            ids.push_back (box->getNode()->getId());
    deleteNodesAskingFirst (ids);
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return keyPressed (key);
}

bool MainComponent::keyStateChanged (bool)
{
    return qwertyStrip->updateHeldKeys (juce::ModifierKeys::currentModifiers.isCommandDown());
}

bool MainComponent::keyStateChanged (bool isKeyDown, juce::Component*)
{
    return keyStateChanged (isKeyDown);
}

void MainComponent::togglePlayback()
{
    // The key plays at once: the count-in before recording belongs to the transport's Play.
    if (project->isPlaying())
        project->stop();
    else
        project->play();
    if (transportPanel != nullptr)
        transportPanel->refreshActivity();
}

//==============================================================================
void MainComponent::markProjectModified()
{
    hasPendingEdit = false;
    project->incrementStateVersion();
    undoHistory.pushFresh (project->saveUndoSnapshot());
    refreshCanvas();
    refreshMixerIfWiringChanged();
    updateWindowTitle();
    if (menuModel != nullptr)
        menuModel->menuItemsChanged();
}

void MainComponent::undo()
{
    // A change still waiting for the timer is a step of its own: undo takes it back first.
    flushPendingEdit();
    if (! undoHistory.canUndo())
        return;
    // A step that cannot be restored leaves the project as it was, and the history with it.
    const auto state = undoHistory.undo();
    if (state.isValid() && ! restoreProjectState (state))
        undoHistory.redo();
    updateWindowTitle();
    menuModel->menuItemsChanged();
}

void MainComponent::redo()
{
    // A change still waiting for the timer is recorded first: it ends what can be redone.
    flushPendingEdit();
    if (! undoHistory.canRedo())
        return;
    const auto state = undoHistory.redo();
    if (state.isValid() && ! restoreProjectState (state))
        undoHistory.undo();
    updateWindowTitle();
    menuModel->menuItemsChanged();
}

juce::String MainComponent::makeWindowTitle() const
{
    juce::String title = juce::String (applicationName) + " v" + applicationVersion;
    if (currentProjectFile.getFullPathName().isNotEmpty())
        title += " - " + currentProjectFile.getFileNameWithoutExtension();
    if (undoHistory.isModified())
        title += " *";
    return title;
}

void MainComponent::updateWindowTitle()
{
    setCrashReportProjectPath (currentProjectFile);
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        window->setName (makeWindowTitle());
}

void MainComponent::timerCallback()
{
    // A drag under way is one gesture: its changes wait for the release, which records them
    // itself or leaves them for the tick after, so that the tick never splits it into two steps.
    if (hasPendingEdit && juce::Desktop::getInstance().getNumDraggingMouseSources() == 0)
        markProjectModified();

    const auto load = static_cast<float> (getEngine().getDeviceManager().getAudioDeviceManager().getCpuUsage());
    toolbar->setCpuText ("CPU " + juce::String (juce::roundToInt (100.0f * load)) + "%");
    // A start or a tempo from elsewhere (remote control, Link, the Song) wakes the resting bar.
    if (transportPanel != nullptr)
        transportPanel->refreshActivity();

    if (! audioErrorShown && engineHost->isAudioInitFailed())
    {
        audioErrorShown = true;
        const auto reason = engineHost->getAudioInitStatus();
        // A project opened at start that cannot sound in full keeps saying so beside it.
        const bool keepReport = unrestoredReport.isNotEmpty() && getStatusText() == unrestoredReport;
        setStatusText ("Audio init failed (" + reason + ")  -  open File > Audio Settings"
                       + (keepReport ? "  -  " + unrestoredReport : juce::String()));
        ORVEL_LOG_WARN ("Audio init failed: %s", reason.toRawUTF8());
    }

    if (timerTicks++ > recoveryHookTicks - 2)
    {
        timerTicks = 0;
        runRecoveryHook();
    }
}

//==============================================================================
juce::Point<float> MainComponent::getPositionForNewNode() const
{
    // Wanted: right of the selected box with a 40 px gap; without a selection new nodes cascade
    // down and to the right. A wanted place that would cover a box or lie out of view gives way
    // to the nearest free place in view.
    juce::Point<float> wanted;
    if (auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr; box != nullptr && box->getNode() != nullptr)
        wanted = { static_cast<float> (box->getWidth()) + box->getNode()->posX + 40.0f, box->getNode()->posY };
    else
    {
        const auto n = static_cast<float> (project->getNodes().size());
        wanted = { 100.0f + 20.0f * n, 150.0f + 20.0f * n };
    }
    if (canvas == nullptr)
        return wanted;

    std::vector<juce::Rectangle<float>> occupied;
    for (const auto& box : canvas->getNodeBoxes())
        if (auto* node = box->getNode(); node != nullptr && box->isVisible())
            occupied.emplace_back (node->posX, node->posY, (float) box->getWidth(), (float) box->getHeight());

    std::optional<juce::Rectangle<float>> view;
    if (const auto visible = canvas->getVisibleCanvasArea(); ! visible.isEmpty())
        view = visible;
    return FreePlacement().find (wanted, occupied, view);
}

juce::String MainComponent::makeNodeName (const juce::String& base) const
{
    // The lowest free number, so that new nodes are told apart by name.
    std::set<juce::String> taken;
    for (const auto& node : project->getNodes())
        taken.insert (node->name);

    for (int n = 1;; ++n)
    {
        const auto candidate = base + " " + juce::String (n);
        if (taken.count (candidate) == 0)
            return candidate;
    }
}

void MainComponent::showAudioSettings()
{
    trackDialog (engineHost->showAudioSettings());
}

void MainComponent::scanForPlugins (const juce::String& formatToScan)
{
    trackDialog (engineHost->showPluginList (formatToScan));
}

} // namespace orvel
