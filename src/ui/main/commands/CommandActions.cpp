/*
 * Connects command names and toolbar buttons to the operations behind them. install fills the
 * router with one action per command name, plus two families for the numbered scene keys, and
 * attachToolbar gives the toolbar's callbacks the same operations, so a key and its button behave
 * alike. Most actions forward to the context; the private methods hold the few that need a
 * decision or keep several parts in step. The actions look up the selection, project and panels
 * when they run, not when they are installed.
 */
#include "ui/main/commands/CommandActions.h"

#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeAdder.h"
#include "ui/main/nodes/NodeConnections.h"
#include "ui/main/nodes/NodeDeleter.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

// The key test captures `this`, as do many of the actions added later, so the object has to stay
// at its address for as long as the router or the toolbar can call them.
CommandActions::CommandActions (Context contextToUse)
    : context (std::move (contextToUse)),
      // A playing key is used by the key-state step.
      router ({ context.shortcuts, context.workspaceKey, [this] (const juce::KeyPress& key) { return context.qwertyStrip->isPlayingKey (key); } })
{
}

void CommandActions::install (const OrvelMenuModel::LaterOperations& later)
{
    // The palette opens from every view; opening it brings the canvas back.
    router.addForEveryWorkspace ("showNodePalette");
    router.addForEveryWorkspace ("findGraphNode");

    auto& canvas = context.canvas;
    // Asks for the selection at each call, so a command acts on the node selected when the key is
    // pressed. It gives null when no box is selected or the box has no node. The actions below
    // capture this lambda by copy because it is a local that ends with install, whereas `canvas`
    // refers to what the context holds.
    const auto selectedNode = [&canvas]() -> CompositionNode*
    {
        auto* selectedBox = canvas->getPrimarySelection();
        return selectedBox != nullptr ? selectedBox->getNode() : nullptr;
    };
    router.add ("undo", context.undo);
    router.add ("redo", context.redo);
    router.add ("newProject", context.newProject);
    router.add ("openProject", context.openProject);
    router.add ("saveProject", context.saveProject);
    router.add ("saveProjectAs", context.saveProjectAs);
    router.addProvided ("exportAudio", later.exportAudio);
    router.add ("quit", []
    {
        // The same request as the File menu's Quit: the application asks about unsaved changes.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
    router.add ("audioSettings", context.showAudioSettings);
    router.addProvided ("midiSettings", later.midiSettings);
    router.addProvided ("oscSettings", later.oscSettings);
    router.addProvided ("copy", later.copy);
    router.addProvided ("cut", later.cut);
    router.addProvided ("paste", later.paste);
    router.add ("deleteNode", [this] { deleteSelectedNodes(); });
    router.addProvided ("groupNodes", later.groupSelection);
    router.addProvided ("ungroupNode", later.ungroup);
    router.add ("playStop", [this] { togglePlayback(); });
    router.add ("panic", context.panic);
    router.add ("zoomIn", context.zoomIn);
    router.add ("zoomOut", context.zoomOut);
    router.add ("zoomToFit", context.zoomToFit);
    router.add ("toggleModPanel", context.toggleModulationPanel);
    router.add ("toggleMixer", context.toggleMixerPanel);
    router.add ("togglePresets", context.togglePresets);
    router.add ("toggleTooltips", context.toggleTooltips);
    router.add ("showDocs", context.showDocumentation);
    router.addProvided ("togglePerformance", later.performanceView);
    router.addProvided ("toggleArrangement", later.arrangementView);
    router.add ("showNodePalette", [this] { context.nodeActions->adder().showNodePalette (false); });
    router.add ("findGraphNode", [this] { context.nodeActions->adder().showNodePalette (true); });
    // An empty group id means that no group is being viewed, and the key then does nothing.
    router.add ("exitGroupView", [&canvas]
    {
        if (canvas->getViewedGroupId().isNotEmpty())
            canvas->exitGroupView();
    });
    router.add ("resetView", [&canvas] { canvas->resetView(); });
    router.add ("toggleMinimap", [&canvas] { canvas->toggleMinimap(); });
    router.add ("toggleQwerty", [this] { toggleQwertyKeyboard(); });
    router.add ("connectNode", [this, selectedNode]
    {
        if (auto* node = selectedNode())
            context.nodeActions->connections().connectNodeRequested (node);
    });
    router.add ("disconnectNode", [this, selectedNode]
    {
        if (auto* node = selectedNode())
            context.nodeActions->connections().disconnectNodeRequested (node);
    });
    // Both families share one handler, which tells them apart by the start of the command and
    // takes the slot from its trailing number.
    router.addFamily ("recallScene", [this] (const juce::String& command) { runSceneKey (command); });
    router.addFamily ("saveScene", [this] (const juce::String& command) { runSceneKey (command); });
}

void CommandActions::attachToolbar()
{
    // The toolbar must already exist here, as it is dereferenced at once. Its callbacks are
    // replaced, not added to, so a handler set earlier on one of them is lost.
    auto& toolbar = *context.toolbar;
    toolbar.onPanic = context.panic;
    toolbar.onMasterKeyEdited = context.markProjectModified;
    toolbar.onModules = [this] { context.nodeActions->adder().showModulesMenu(); };
    toolbar.onInstruments = [this] { context.nodeActions->adder().showInstrumentSelector(); };
    toolbar.onEffects = [this] { context.nodeActions->adder().showEffectSelector(); };
    toolbar.onQwerty = [this] { toggleQwertyKeyboard(); };
    toolbar.onMixer = context.toggleMixerPanel;
}

bool CommandActions::keyStateChanged()
{
    // The modifiers are read live, since a key-state change carries no key press to take them
    // from.
    return context.qwertyStrip->updateHeldKeys (juce::ModifierKeys::currentModifiers.isCommandDown());
}

void CommandActions::runSceneKey (const juce::String& command)
{
    // Commands count from 1 and slots from 0: "recallScene3" recalls slot 2 and "saveScene16"
    // saves slot 15. A command without a trailing number gives 0 and is dropped by the range
    // check.
    const int n = command.getTrailingIntValue();
    if (n < 1 || n > 16)
        return;
    auto& project = context.project;
    auto& scenes = project->getSceneManager();
    if (command.startsWith ("saveScene"))
    {
        scenes.saveScene (n - 1, *project);
        context.markProjectModified();   // the scene is part of the project: saved, and undone, with it
    }
    else if (context.scenePanel != nullptr)
    {
        context.scenePanel->recallSlot (n - 1);   // with the strip's fade; an empty slot recalls nothing
    }
}

void CommandActions::deleteSelectedNodes()
{
    auto& canvas = context.canvas;
    // With at most one box selected, the primary selection goes to the single-node deletion; a
    // larger selection goes as one list of ids to the deletion that asks first.
    if (canvas->getSelectedBoxes().size() <= 1)
    {
        if (auto* box = canvas->getPrimarySelection(); box != nullptr && box->getNode() != nullptr)
            context.nodeActions->deleter().deleteNodeRequested (box->getNode());
        return;
    }
    // A copy keeps the walk valid while boxes go; nodes are found again by id before each step.
    std::vector<juce::Uuid> ids;
    for (auto* box : canvas->getSelectedBoxes())
        if (box != nullptr && box->getNode() != nullptr)
            ids.push_back (box->getNode()->getId());
    context.nodeActions->deleter().deleteNodesAskingFirst (ids);
}

void CommandActions::togglePlayback()
{
    // The key plays at once: the count-in before recording belongs to the transport's Play.
    auto& project = context.project;
    if (project->isPlaying())
        project->stop();
    else
        project->play();
    if (context.transportPanel != nullptr)
        context.transportPanel->refreshActivity();
}

void CommandActions::toggleQwertyKeyboard()
{
    auto& qwertyStrip = context.qwertyStrip;
    // The strip holds the real state. The button, the shortcut flag and the layout follow it, and
    // they read isActive() after the change instead of assuming that the request took effect. All
    // of them have to be updated together, or the button and the key handling would disagree with
    // the strip.
    qwertyStrip->setActive (! qwertyStrip->isActive());
    // Without a notification, setting the button does not report a click that could toggle the
    // keyboard again.
    context.toolbar->getQwertyButton().setToggleState (qwertyStrip->isActive(), juce::dontSendNotification);
    context.shortcuts.qwertyKeyboardActive = qwertyStrip->isActive();
    context.layout();
}

} // namespace orvel
