#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class AudioRecordingSession;
class CompositionNode;
class EditorModulationView;
class LiveMidiInput;
class NodeActions;
class NodeCanvas;
class NodeEditorPanel;
class OrvelProject;

/** What the docked node editor asks of the window: its layout, the status line, change
    recording, the canvas box of its node, the mixer panel around rewiring, recording MIDI and
    audio into its node, presets, and new sample nodes made from its audio. Each request is
    filled in once for the editor panel now shown; requests answered after the editor's call has
    returned find their nodes again by id. Message thread only. */
class EditorRequests
{
public:
    /** What the requests reach of the window: references to its own members (which change as
        projects load and the window closes) and the window's steps they run. */
    struct Context
    {
        OrvelProject* const& project;
        const std::unique_ptr<NodeCanvas>& canvas;
        /** New sample nodes from the editor's audio, and audio loaded into a node. */
        const std::unique_ptr<NodeActions>& nodeActions;
        const std::unique_ptr<LiveMidiInput>& liveInput;
        const std::unique_ptr<AudioRecordingSession>& audioRecording;
        /** The preset layer's "Save as Preset..." and "Browse All..." for a node; empty until set. */
        const std::function<void (CompositionNode&)>& savePresetForNode;
        const std::function<void (CompositionNode&)>& browsePresetsForNode;

        std::function<NodeEditorPanel*()> editorPanel;
        std::function<EditorModulationView*()> modulationView;
        std::function<void()> layout;
        std::function<void (const juce::String&)> setStatusText;
        std::function<void()> markProjectModified, markProjectChanged;
        std::function<bool()> isMixerDocked;
        std::function<void()> refreshMixer, detachMixerFromEdit, refreshMixerIfWiringChanged;
    };

    explicit EditorRequests (Context context);

    /** Fills in the request callbacks of the editor panel now shown; nothing without one. */
    void wire();

private:
    Context context;
    OrvelProject* const& project;
    const std::unique_ptr<NodeCanvas>& canvas;
    const std::unique_ptr<LiveMidiInput>& liveInput;
    const std::unique_ptr<AudioRecordingSession>& audioRecording;
    const std::function<void (CompositionNode&)>& savePresetForNode = context.savePresetForNode;
    const std::function<void (CompositionNode&)>& browsePresetsForNode = context.browsePresetsForNode;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorRequests)
    JUCE_DECLARE_NON_COPYABLE (EditorRequests)
};

} // namespace orvel
