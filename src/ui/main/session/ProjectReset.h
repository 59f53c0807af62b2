#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class CompositionNode;
class LiveMidiInput;
class MidiCCBindingManager;
class ModulationMatrixPanel;
class NodeCanvas;
class NodeEditorPanel;
class OrvelProject;
class OscService;
class ScenePanel;
class StatusLine;

/** The steps that replace what the project holds and what the window shows of it: emptying the
    project and the views for a new one, showing a loaded or restored project anew (its Mixer
    found, its OSC nodes attached to the OSC service), and restoring an undo snapshot. Message
    thread only. */
class ProjectReset
{
public:
    /** What the steps reach of the window: references to its own members (which change as
        projects load and which tests set) and the steps of the workspace and node owners. */
    struct Context
    {
        OrvelProject* const& project;
        CompositionNode*& mixerNode;
        const std::unique_ptr<NodeCanvas>& canvas;
        const std::unique_ptr<OscService>& oscService;
        const std::unique_ptr<MidiCCBindingManager>& midiLearnManager;
        const std::unique_ptr<LiveMidiInput>& liveInput;
        const std::unique_ptr<ScenePanel>& scenePanel;
        StatusLine& status;

        /** The width of the canvas area, which places a new Mixer. */
        std::function<int()> canvasWidth;
        std::function<ModulationMatrixPanel*()> modulationPanel;
        std::function<bool()> isEditorDocked;
        std::function<void (NodeEditorPanel*)> setEditorPanel;
        std::function<void (bool evenIfUnchanged)> refreshCanvas;
        /** The workspace's and the node actions' steps around a project whose nodes are replaced. */
        std::function<void()> forgetDockedPanel, detachMixerFromEdit, refreshMixer, detachCanvasFromNodes,
                              forgetKeptSelection, showProjectInSongView, updateMasterKeyControls, layout;
    };

    explicit ProjectReset (Context context);

    /** Empties the project and the views that show it. */
    void resetForNewProject();
    /** Shows the project's nodes and cables anew, finds its Mixer and attaches its OSC nodes to
        the OSC service. Every road that replaces the project's nodes (load, recovery, undo and
        redo) ends here. */
    void rebuildCanvasFromProject();
    /** Attaches every OSC Input node to the OSC service with its note callback and gives every OSC
        Output node the service to send through. */
    void reattachOscNodesToService();
    /** An OSC Input node listens to the OSC service and plays what it hears as notes from
        itself; an OSC Output node sends through the service. Other nodes are left alone. */
    void attachOscNode (CompositionNode& node);
    /** Replaces the project's content by an undo snapshot, keeping the canvas view, the history
        and the file. A snapshot that cannot be restored brings back the state before it, says
        so and returns false. */
    bool restoreProjectState (const juce::ValueTree& state);

    /** Makes the default project's Mixer node unless there is one. */
    void ensureMixerNode();
    CompositionNode* findFirstMixerNode() const;

private:
    Context context;

    JUCE_DECLARE_NON_COPYABLE (ProjectReset)
};

} // namespace orvel
