#include "ui/main/MainComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "base/AppIdentity.h"
#include "base/CrashHandler.h"
#include "base/Logger.h"
#include "ui/canvas/FreePlacement.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

#include <cmath>
#include <set>

namespace orvel
{

//==============================================================================
CommandRouter::Context MainComponent::makeCommandRouterContext()
{
    CommandRouter::Context context { shortcutManager, {}, {} };
    context.workspaceKey = [this] (const juce::KeyPress& key, const juce::String& command) -> std::optional<bool>
    {
        if (songViewHost.isOpen())
            return songViewHost.keyPressed (key, command);
        if (performanceViewHost.isOpen())
            return performanceViewHost.keyPressed (key, command);
        return std::nullopt;
    };
    // A playing key is used by the key-state step.
    context.isPlayingKey = [this] (const juce::KeyPress& key) { return qwertyStrip->isPlayingKey (key); };
    return context;
}

void MainComponent::setupCommands()
{
    // Keys come here from whatever child has the focus (a focused canvas handles its own first),
    // and from the window for keys no component used. The palette opens from every view;
    // opening it brings the canvas back.
    commands.addForEveryWorkspace ("showNodePalette");
    commands.addForEveryWorkspace ("findGraphNode");

    const auto selectedNode = [this]() -> CompositionNode*
    {
        auto* selectedBox = canvas->getPrimarySelection();
        return selectedBox != nullptr ? selectedBox->getNode() : nullptr;
    };
    const auto& later = getMenuModel().later;
    commands.add ("undo", [this] { undo(); });
    commands.add ("redo", [this] { redo(); });
    commands.add ("newProject", [this] { newProject(); });
    commands.add ("openProject", [this] { openProject(); });
    commands.add ("saveProject", [this] { saveProject (false); });
    commands.add ("saveProjectAs", [this] { saveProject (true); });
    commands.addProvided ("exportAudio", later.exportAudio);
    commands.add ("quit", []
    {
        // The same request as the File menu's Quit: the application asks about unsaved changes.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
    commands.add ("audioSettings", [this] { showAudioSettings(); });
    commands.addProvided ("midiSettings", later.midiSettings);
    commands.addProvided ("oscSettings", later.oscSettings);
    commands.addProvided ("copy", later.copy);
    commands.addProvided ("cut", later.cut);
    commands.addProvided ("paste", later.paste);
    commands.add ("deleteNode", [this] { deleteSelectedNodes(); });
    commands.addProvided ("groupNodes", later.groupSelection);
    commands.addProvided ("ungroupNode", later.ungroup);
    commands.add ("playStop", [this] { togglePlayback(); });
    commands.add ("panic", [this] { getLiveInput().panic(); });
    commands.add ("zoomIn", [this] { zoomIn(); });
    commands.add ("zoomOut", [this] { zoomOut(); });
    commands.add ("zoomToFit", [this] { zoomToFit(); });
    commands.add ("toggleModPanel", [this] { toggleModulationPanel(); });
    commands.add ("toggleMixer", [this] { toggleMixerPanel(); });
    commands.add ("togglePresets", [this] { presetDock->toggle(); });
    commands.add ("toggleTooltips", [this] { toggleTooltips(); });
    commands.add ("showDocs", [this] { showDocumentation(); });
    commands.addProvided ("togglePerformance", later.performanceView);
    commands.addProvided ("toggleArrangement", later.arrangementView);
    commands.add ("showNodePalette", [this] { showNodePalette (false); });
    commands.add ("findGraphNode", [this] { showNodePalette (true); });
    commands.add ("exitGroupView", [this]
    {
        if (canvas->getViewedGroupId().isNotEmpty())
            canvas->exitGroupView();
    });
    commands.add ("resetView", [this] { canvas->resetView(); });
    commands.add ("toggleMinimap", [this] { canvas->toggleMinimap(); });
    commands.add ("toggleQwerty", [this] { toggleQwertyKeyboard(); });
    commands.add ("connectNode", [this, selectedNode]
    {
        if (auto* node = selectedNode())
            connectNodeRequested (node);
    });
    commands.add ("disconnectNode", [this, selectedNode]
    {
        if (auto* node = selectedNode())
            disconnectNodeRequested (node);
    });
    commands.addFamily ("recallScene", [this] (const juce::String& command) { runSceneKey (command); });
    commands.addFamily ("saveScene", [this] (const juce::String& command) { runSceneKey (command); });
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

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return commands.keyPressed (key);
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
ChangeRecorder::Context MainComponent::makeChangeRecorderContext()
{
    ChangeRecorder::Context context;
    context.takeSnapshot = [this]
    {
        project->incrementStateVersion();
        return project->saveUndoSnapshot();
    };
    context.afterRecord = [this]
    {
        refreshCanvas();
        refreshMixerIfWiringChanged();
        updateWindowTitle();
        menus.menuItemsChanged();
    };
    context.restoreSnapshot = [this] (const juce::ValueTree& state) { return restoreProjectState (state); };
    context.afterStep = [this]
    {
        updateWindowTitle();
        menus.menuItemsChanged();
    };
    return context;
}

void MainComponent::markProjectModified()
{
    changes.recordNow();
}

void MainComponent::undo()
{
    changes.undo();
}

void MainComponent::redo()
{
    changes.redo();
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
    changes.recordPendingAtTick (juce::Desktop::getInstance().getNumDraggingMouseSources() != 0);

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
