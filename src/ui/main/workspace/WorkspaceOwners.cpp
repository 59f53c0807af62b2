/*
 * Builds the window's panels, views and editor requests from one context and ties them together
 * with callbacks. Edits in the mixer and modulation panels leave through the context as project
 * marks, while a scene recall comes back in as a refresh of the editor, the canvas and the mixer.
 * The Song and performance views reach each other only through lambdas on this object, which run
 * after construction. The make and wire methods are separate steps for after construction, since
 * they use panels and a project that the constructor merely passes on.
 */
#include "ui/main/workspace/WorkspaceOwners.h"

#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/modulation/MatrixModulationView.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/modulation/ModulationPanelWiring.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

// Members are built in the order the header declares them, so canvasRows can take references to
// modulationDock and panelDock. The panelDock callback names editorRequests, which is built last:
// it captures only this and must not run before the constructor ends. The canvas and toolbar
// lambdas fetch the pointer at each call and so see one that is set later.
WorkspaceOwners::WorkspaceOwners (Context contextToUse)
    : context (std::move (contextToUse)),
      modulationDock ({ context.window, context.layout }),
      viewSettings ({ context.window, [this] { return context.canvas.get(); }, [this] { return context.toolbar.get(); },
                      context.savePreferences }),
      panelDock ({ context.window, context.project, context.mixerNode, [this] { editorRequests.wire(); context.layout(); } }),
      canvasRows ({ context.canvasArea, context.transportPanel, context.toolbar, context.scenePanel, context.statusLine, modulationDock,
                    panelDock, context.qwertyStrip, context.presetDock }),
      songViewHost (makeSongViewContext()),
      performanceViewHost (makePerformanceViewContext()),
      editorRequests (makeEditorRequestsContext())
{
}

// An empty result means that neither view is open. An open view that refuses a key can still give
// a filled result holding false, so a caller has to test has_value() apart from the value itself.
std::optional<bool> WorkspaceOwners::keyPressed (const juce::KeyPress& key, const juce::String& command)
{
    if (songViewHost.isOpen())
        return songViewHost.keyPressed (key, command);
    if (performanceViewHost.isOpen())
        return performanceViewHost.keyPressed (key, command);
    return std::nullopt;
}

void WorkspaceOwners::detachMixerFromEdit()
{
    // Counterpart of refreshMixer: whatever lets go of tracks here has to be attached again there.
    performanceViewHost.detachFromTracks();
    panelDock.detachMixer();
}

void WorkspaceOwners::refreshMixer()
{
    performanceViewHost.reattachToTracks();
    panelDock.refreshMixer();
}

void WorkspaceOwners::makeMixerPanel()
{
    panelDock.makeMixerPanel (context.midiLearnManager.get());
    // The pointer is used below without a test, so makeMixerPanel of the dock has to leave a panel
    // in place.
    auto* mixerPanel = panelDock.getMixerPanel();
    // This refers to the unique_ptr behind the context, not to the canvas. The handlers can
    // therefore keep it after this method returns, and they test it at each call because the
    // canvas may be absent by then.
    auto& canvas = context.canvas;

    // The panel is owned here and goes before the window, so the handlers capture it plainly.
    mixerPanel->onChannelCountChanged = [this, &canvas] (int)
    {
        if (canvas != nullptr)
        {
            // The cast gives null both when the node has no box and when its box is of another
            // kind, and the resize is then skipped. The box is resized before the connections are
            // refreshed, so they meet it at its new size.
            if (auto* box = dynamic_cast<MixerNodeComponent*> (canvas->findComponentForNode (context.mixerNode)))
                box->updateSizeForChannels();
            canvas->refreshConnections();
        }
        context.markProjectModified();
    };
    mixerPanel->onMixerEdited = [this, &canvas] (bool structural)
    {
        // A non-structural edit is left for the next tick to record and needs no canvas repaint. A
        // structural one becomes an undo step of its own.
        if (! structural)
        {
            context.markProjectChanged();
            return;
        }
        context.markProjectModified();
        if (canvas != nullptr)
            canvas->repaint();
    };
    // The chain opens with its default settings: the state before the first mastering
    // edit holds them, so undoing that edit brings them back.
    mixerPanel->onMasteringChainCreated = context.refreshCurrentUndoState;
}

void WorkspaceOwners::wireScenePanel (ScenePanel& scenes)
{
    auto& canvas = context.canvas;

    // The strip goes before the window, so the handlers capture it plainly.
    scenes.onSceneRecalled = [this, &canvas]
    {
        // A scene rewrites node values behind the shown editor's back: it reads its node again.
        if (auto* shown = panelDock.getEditorPanel(); shown != nullptr)
            shown->setNode (shown->getNode());
        if (canvas != nullptr)
            canvas->repaint();
        // This class's own refresh is used, not the dock's, so the performance view finds its
        // tracks again too.
        refreshMixer();
    };
    scenes.onRecalledAtOnce = [this] (int)
    {
        context.setStatusText ("Scene recalled (instant - topology changed)");
    };
    scenes.onScenesEdited = context.markProjectModified;
}

void WorkspaceOwners::makeModulationPanel()
{
    // The project and the transport panel are dereferenced without a test, so both must exist
    // before this call. The matrix is looked up once, here, and belongs to the project set at this
    // moment.
    auto& project = *context.project;
    auto& matrix = project.getModulationMatrix();
    auto& panel = modulationDock.makeMatrixPanel (matrix);
    ModulationPanelWiring::Hooks hooks;
    hooks.markProjectModified = context.markProjectModified;
    hooks.markProjectChanged = context.markProjectChanged;
    hooks.midiLearnManager = context.midiLearnManager.get();
    ModulationPanelWiring::connect (panel, project, std::move (hooks));

    // A drift source added from the transport bar shows up in the panel.
    context.transportPanel->onTempoDriftChanged = [this, &panel] (bool sourceAdded)
    {
        // toggle() would hide a dock that is already shown, hence the test. Without an added
        // source the dock stays as it is and only the panel is refreshed.
        if (sourceAdded && ! modulationDock.isShown())
            modulationDock.toggle();
        panel.refresh();
        context.markProjectModified();
    };
    modulationDock.setPanel (&panel);
}

SongViewHost::Context WorkspaceOwners::makeSongViewContext()
{
    // The values are matched by position, and neighbours such as undo and redo share a type, so
    // swapping them would compile without a word. This runs before performanceViewHost is built,
    // which is why the lambdas capture this and touch that member only when called.
    return { context.window, context.project, titleRow.getCanvasButton(), titleRow.getSongButton(), context.shortcuts, canvasRows,
             context.transportPanel, modulationDock, context.layout, [this] { context.canvas->grabKeyboardFocus(); },
             context.markProjectModified, context.markProjectChanged, context.generateSongStructure,
             [this] { performanceViewHost.close(); }, [this] { performanceViewHost.toggle(); }, context.togglePlayback,
             [this] { context.liveInput->panic(); }, context.undo, context.redo, context.saveProject };
}

PerformanceViewHost::Context WorkspaceOwners::makePerformanceViewContext()
{
    // Mirror image of the Song view's context: each view can close or toggle the other. These
    // values are matched by position as well.
    return { context.window, context.titleRowHeight, context.project, titleRow.getCanvasButton(), titleRow.getSongButton(),
             titleRow.getPerformanceButton(), canvasRows, context.scenePanel, context.showMenuBar, context.layout, context.recordEdit,
             [this] { songViewHost.close(); }, [this] { songViewHost.toggle(); }, context.togglePlayback,
             [this] { context.liveInput->panic(); }, context.undo, context.redo, context.runSceneKey };
}

EditorRequests::Context WorkspaceOwners::makeEditorRequestsContext()
{
    // Designated initialisers have to keep the order in which the fields are declared. The panel
    // and the modulation view are fetched at each request, so a replaced one is never held on to.
    // Detaching and refreshing go through this class to include the performance view, while the
    // wiring check concerns the docked mixer alone.
    return { .project = context.project, .canvas = context.canvas, .nodeActions = context.nodeActions, .liveInput = context.liveInput,
             .audioRecording = context.audioRecording, .savePresetForNode = context.savePresetForNode,
             .browsePresetsForNode = context.browsePresetsForNode, .editorPanel = [this] { return panelDock.getEditorPanel(); },
             .modulationView = [this] { return modulationDock.getModulationView(); }, .layout = context.layout,
             .setStatusText = context.setStatusText, .markProjectModified = context.markProjectModified,
             .markProjectChanged = context.markProjectChanged, .isMixerDocked = [this] { return isDocked (PanelDock::Panel::mixer); },
             .refreshMixer = [this] { refreshMixer(); }, .detachMixerFromEdit = [this] { detachMixerFromEdit(); },
             .refreshMixerIfWiringChanged = [this] { panelDock.refreshMixerIfWiringChanged(); } };
}

} // namespace orvel
