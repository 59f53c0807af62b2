/*
 * Replaces the contents of the open project while the window stays up, for a new project as well
 * as for undo and redo. The order is the same each time: the editor panel, live input, canvas and
 * mixer let go of the nodes, the project changes, and rebuildCanvasFromProject connects the
 * interface to the nodes now present. ProjectSession reaches these steps through the callbacks in
 * its context.
 */
#include "ui/main/MainComponent.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/scenes/ScenePanel.h"

#include <cmath>

namespace orvel
{

//==============================================================================
ProjectSession::Context MainComponent::makeProjectSessionContext()
{
    // The values are matched by position, and several callbacks have the same signature, so
    // swapping two of them would still compile. They capture this, so the context must not be used
    // after the component is gone.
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

//==============================================================================
void MainComponent::resetForNewProject()
{
    // Everything down to the mixerNode reset has to precede clearProject, so that no panel or
    // pointer still refers to a node being removed.
    detachMixerFromEdit();
    midiLearnManager->clearBindings();
    liveInput->forgetAllNodes();
    if (getDockedPanel() == DockedPanel::editor)
        panelDock.dock (DockedPanel::none);
    setEditorPanel (nullptr);
    detachCanvasFromNodes();
    nodeActions->sync().forgetKeptSelection();
    mixerNode = nullptr;
    project->clearProject();
    if (getModulationMatrixPanel() != nullptr)
        getModulationMatrixPanel()->refresh();   // its cards showed the sources just cleared
    resized();
}

void MainComponent::rebuildCanvasFromProject()
{
    // Looked up again first, since a load may have replaced the node it pointed to.
    mixerNode = findFirstMixerNode();
    refreshCanvas (true);
    refreshMixer();
    reattachOscNodesToService();
    if (getModulationMatrixPanel() != nullptr)
    {
        getModulationMatrixPanel()->refresh();   // a load or an undo brought other sources and routes
        getModulationMatrixPanel()->reconnectMacroCCBindings();
    }
    if (scenePanel != nullptr)
        scenePanel->refreshSlots();   // a load or an undo brought other scenes
    songViewHost.showProject();
}

// Nodes created by a load have no link to the running OSC service yet, so each rebuild goes
// through them all.
void MainComponent::reattachOscNodesToService()
{
    for (const auto& node : project->getNodes())
        attachOscNode (*node);
}

// An output node needs only the service pointer; an input node also gets the callback that feeds
// its notes into the graph. Other node types pass through untouched.
void MainComponent::attachOscNode (CompositionNode& node)
{
    if (auto* oscOut = dynamic_cast<OscOutputNode*> (&node))
    {
        oscOut->service.store (oscService.get());
        return;
    }
    auto* oscIn = dynamic_cast<OscInputNode*> (&node);
    if (oscIn == nullptr)
        return;

    // The callback holds a reference to the project and not to this component, so the project must
    // outlive the node's use of it.
    oscIn->attachToService (oscService.get());
    // Notes outside 0..127 or with a velocity that is no finite number are dropped.
    oscIn->noteCallback = [&project = *project] (OscInputNode& from, int pitch, float velocity, bool isNoteOn)
    {
        if (pitch < 0 || pitch > 127 || ! std::isfinite (velocity))
            return;
        // Note-on and note-off take the same path, told apart by isNoteOn. Pitch 60 at velocity
        // 0.8 becomes an event at time 0 on channel 1 with a duration of 1.
        NoteEvent event;
        event.time = 0.0;
        event.duration = 1.0;
        event.pitch = pitch;
        event.velocity = velocity;
        event.channel = 1;
        event.isNoteOn = isNoteOn;
        // Held until routing returns, so that code changing the graph under the same lock cannot
        // do so halfway through a note.
        const juce::ScopedLock lock (project.getGraphLock());
        project.routeNoteEvent (&from, event, -1, 0);
    };
}

//==============================================================================
bool MainComponent::restoreProjectState (const juce::ValueTree& state)
{
    // Playback stops before the snapshot is taken and the nodes are replaced.
    project->stop();
    // Kept as the way back, because a load that fails partway may already have altered the
    // project.
    const auto before = project->saveUndoSnapshot();
    liveInput->forgetAllNodes();
    if (getDockedPanel() == DockedPanel::editor)
        panelDock.dock (DockedPanel::none);
    setEditorPanel (nullptr);
    detachCanvasFromNodes();
    // mixerNode is not reset here; until the rebuild below looks it up again, nothing may use it.
    detachMixerFromEdit();

    juce::String error;
    bool restored = false;
    try
    {
        // Failure can arrive as false with a text in error or as an exception. Both end with
        // restored false, as does an exception from reconnecting after a load that itself
        // succeeded.
        restored = project->loadFromValueTree (state, &error);
        if (restored)
            project->reconnectNodesAfterLoad();
    }
    catch (const std::exception& e)
    {
        restored = false;
        error = e.what();
    }
    catch (...)
    {
        restored = false;
        error = "an unknown error";
    }

    if (! restored)
    {
        ORVEL_LOG_ERROR ("Exception restoring state (undo/redo): %s", error.toRawUTF8());
        // The way back has its own try block, so a second failure is logged and the interface is
        // still rebuilt from whatever the project holds.
        try
        {
            if (project->loadFromValueTree (before))
                project->reconnectNodesAfterLoad();
        }
        catch (...)
        {
            ORVEL_LOG_ERROR ("Could not bring back the state before the undo step");
        }
        // Shows the reason the requested state failed, not the outcome of going back.
        setStatusText ("Could not restore the project: " + error);
    }

    // The canvas keeps its place: the project's saved view follows the canvas, not the snapshot.
    if (canvas != nullptr && canvas->hasBeenLaidOut())
    {
        // Before its first layout the canvas has no place worth keeping, and the loaded view
        // stands.
        const auto centre = canvas->getViewCentre();
        project->setCanvasView (centre.x, centre.y, canvas->getZoom());
    }
    // Needed after a failure too, since the canvas, mixer and editor were already detached above.
    rebuildCanvasFromProject();
    updateMasterKeyControls();
    resized();
    // False tells the caller that the requested state is not in place; the project may still have
    // been reloaded from the earlier snapshot.
    return restored;
}

} // namespace orvel
