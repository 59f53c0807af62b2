#include "ui/main/MainComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "core/services/AppIdentity.h"
#include "core/services/CrashHandler.h"
#include "core/services/Logger.h"
#include "ui/main/OrvelMenuModel.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "ui/main/LiveMidiInput.h"
#include "ui/main/MainToolbar.h"
#include "ui/main/QwertyKeyboardStrip.h"

#include <cmath>
#include <set>

namespace orvel
{

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto command = shortcutManager.getCommandForKeyPress (key);
    if (command.isEmpty())
        return qwertyStrip->isPlayingKey (key);   // a playing key is used by the key-state step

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
    else if (command == "playStop")
        togglePlayback();
    else if (command == "exportAudio" && menuModel != nullptr && menuModel->later.exportAudio)
        menuModel->later.exportAudio();
    else if (command == "audioSettings")
        showAudioSettings();
    else if (command == "toggleQwerty")
        toggleQwertyKeyboard();
    else if (command == "panic")
        getLiveInput().panic();
    else if (command == "showDocs")
        showDocumentation();
    else if (command == "showNodePalette" || command == "findGraphNode")
        showNodePalette (command == "findGraphNode");
    else if (command == "zoomIn")
        zoomIn();
    else if (command == "zoomOut")
        zoomOut();
    else if (command == "zoomToFit")
        zoomToFit();
    else if (command == "toggleModPanel")
        toggleModulationPanel();
    else if (command == "toggleTooltips")
        toggleTooltips();
    else if (command == "toggleMinimap")
        canvas->toggleMinimap();
    else if (command == "resetView")
        canvas->resetView();
    else
        return false;   // commands whose parts of the window are not built yet

    return true;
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
    if (project->isPlaying())
        project->stop();
    else
        liveInput->startPlayback();   // counts in while MIDI recording is armed
}

//==============================================================================
void MainComponent::markProjectModified()
{
    hasPendingEdit = false;
    project->incrementStateVersion();
    undoHistory.pushFresh (project->saveToValueTree());
    refreshCanvas();
    updateWindowTitle();
    if (menuModel != nullptr)
        menuModel->menuItemsChanged();
}

void MainComponent::undo()
{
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
    if (hasPendingEdit)
        markProjectModified();

    const auto load = static_cast<float> (getEngine().getDeviceManager().getAudioDeviceManager().getCpuUsage());
    toolbar->setCpuText ("CPU " + juce::String (juce::roundToInt (100.0f * load)) + "%");

    if (! audioErrorShown && engineHost->isAudioInitFailed())
    {
        audioErrorShown = true;
        const auto reason = engineHost->getAudioInitStatus();
        setStatusText ("Audio init failed (" + reason + ")  -  open File > Audio Settings");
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
    // Right of the selected box with a 40 px gap; without a selection new nodes cascade down and
    // to the right.
    if (auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr; box != nullptr && box->getNode() != nullptr)
        return { static_cast<float> (box->getWidth()) + box->getNode()->posX + 40.0f, box->getNode()->posY };
    const auto n = static_cast<float> (project->getNodes().size());
    return { 100.0f + 20.0f * n, 150.0f + 20.0f * n };
}

juce::String MainComponent::makeNodeName (const juce::String& base) const
{
    // The lowest free number: engine tracks of some kinds are found by node name, so two nodes
    // must never share one.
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

void MainComponent::scanForPlugins()
{
    trackDialog (engineHost->showPluginList());
}

} // namespace orvel
