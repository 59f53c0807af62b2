/*
 * Empties the window for a new project, and ties it to the project again once other content has
 * been loaded. An undo step takes both halves in one call: the editor, canvas and mixer let go of
 * the nodes, the project loads the snapshot, and rebuildCanvasFromProject() connects the views and
 * the OSC service to the new nodes. context.mixerNode points to a node the project owns, so it has
 * to be looked up again whenever the nodes are replaced.
 */
#include "ui/main/session/ProjectReset.h"

#include "base/Logger.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/session/StatusLine.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/scenes/ScenePanel.h"

#include <cmath>
#include <utility>

namespace orvel
{

ProjectReset::ProjectReset (Context c) : context (std::move (c)) {}

//==============================================================================
void ProjectReset::resetForNewProject()
{
    // Whatever holds on to nodes lets go before clearProject() ends them; the panel refresh and
    // layout come after, when the project is already empty.
    context.detachMixerFromEdit();
    context.midiLearnManager->clearBindings();
    context.liveInput->forgetAllNodes();
    if (context.isEditorDocked())
        context.forgetDockedPanel();
    context.setEditorPanel (nullptr);
    context.detachCanvasFromNodes();
    context.forgetKeptSelection();
    context.mixerNode = nullptr;
    context.project->clearProject();
    if (context.modulationPanel() != nullptr)
        context.modulationPanel()->refresh();   // its cards showed the sources just cleared
    context.layout();
}

void ProjectReset::rebuildCanvasFromProject()
{
    // The pointer from before belongs to the replaced nodes, so it is looked up first; it becomes
    // null when the project has no mixer.
    context.mixerNode = findFirstMixerNode();
    context.refreshCanvas (true);
    context.refreshMixer();
    reattachOscNodesToService();
    if (context.modulationPanel() != nullptr)
    {
        context.modulationPanel()->refresh();   // a load or an undo brought other sources and routes
        context.modulationPanel()->reconnectMacroCCBindings();
    }
    if (context.scenePanel != nullptr)
        context.scenePanel->refreshSlots();   // a load or an undo brought other scenes
    context.showProjectInSongView();
}

void ProjectReset::reattachOscNodesToService()
{
    for (const auto& node : context.project->getNodes())
        attachOscNode (*node);
}

void ProjectReset::attachOscNode (CompositionNode& node)
{
    if (auto* oscOut = dynamic_cast<OscOutputNode*> (&node))
    {
        oscOut->service.store (context.oscService.get());
        return;
    }
    auto* oscIn = dynamic_cast<OscInputNode*> (&node);
    if (oscIn == nullptr)
        return;

    // The callback set below captures the project, not this object, so the project must outlive
    // its use.
    oscIn->attachToService (context.oscService.get());
    // Notes outside 0..127 or with a velocity that is no finite number are dropped.
    oscIn->noteCallback = [&project = *context.project] (OscInputNode& from, int pitch, float velocity, bool isNoteOn)
    {
        if (pitch < 0 || pitch > 127 || ! std::isfinite (velocity))
            return;
        NoteEvent event;
        event.time = 0.0;
        event.duration = 1.0;
        event.pitch = pitch;
        event.velocity = velocity;
        event.channel = 1;
        event.isNoteOn = isNoteOn;
        // Held so that no other holder of the lock can change the graph while the note is routed.
        const juce::ScopedLock lock (project.getGraphLock());
        project.routeNoteEvent (&from, event, -1, 0);
    };
}

//==============================================================================
bool ProjectReset::restoreProjectState (const juce::ValueTree& state)
{
    auto* project = context.project;
    project->stop();
    const auto before = project->saveUndoSnapshot();
    context.liveInput->forgetAllNodes();
    if (context.isEditorDocked())
        context.forgetDockedPanel();
    context.setEditorPanel (nullptr);
    context.detachCanvasFromNodes();
    context.detachMixerFromEdit();

    juce::String error;
    bool restored = false;
    try
    {
        // A false result and an exception end the same way, even when the reconnecting throws
        // after a good load.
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
        try
        {
            // No error string is passed, so the message below still gives the reason of the first
            // failure.
            if (project->loadFromValueTree (before))
                project->reconnectNodesAfterLoad();
        }
        catch (...)
        {
            ORVEL_LOG_ERROR ("Could not bring back the state before the undo step");
        }
        context.status.setText ("Could not restore the project: " + error);
    }

    // The canvas keeps its place: the project's saved view follows the canvas, not the snapshot.
    const auto& canvas = context.canvas;
    // A canvas not laid out yet has no view to keep, so the one the project holds stays.
    if (canvas != nullptr && canvas->hasBeenLaidOut())
    {
        const auto centre = canvas->getViewCentre();
        project->setCanvasView (centre.x, centre.y, canvas->getZoom());
    }
    // Needed after a failure too: the canvas was detached above, and the fallback load brings
    // nodes of its own.
    rebuildCanvasFromProject();
    context.updateMasterKeyControls();
    context.layout();
    return restored;
}

//==============================================================================
CompositionNode* ProjectReset::findFirstMixerNode() const
{
    for (const auto& node : context.project->getNodes())
        if (dynamic_cast<MixerNode*> (node.get()) != nullptr)
            return node.get();
    return nullptr;
}

void ProjectReset::ensureMixerNode()
{
    if (context.mixerNode != nullptr)
        return;

    auto node = std::make_unique<MixerNode>();
    node->name = "Mixer";
    const int canvasWidth = context.canvasWidth();
    // The width less 200, held within 200 to 1100: 1000 gives 800, 300 gives 100 and is raised to
    // 200, 1600 gives 1400 and is cut to 1100. A width of 0 goes straight to 1100.
    node->posX = canvasWidth > 0 ? static_cast<float> (juce::jlimit (200, 1100, canvasWidth - 200)) : 1100.0f;
    node->posY = 250.0f;
    context.mixerNode = context.project->addNode (std::move (node));
}

} // namespace orvel
