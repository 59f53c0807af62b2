#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class CompositionNode;
class MidiCCBindingManager;
class MixerPanel;
class NodeEditorPanel;
class OrvelProject;

/** The place below the canvas where one panel is docked at a time: a node's editor (in a
    scrolling viewport), the mixer panel or the preset browser. Owns the editor panel it made for
    a node and the mixer panel, and keeps the mixer panel showing the project's Mixer node and
    the cables into it. Message thread only. */
class PanelDock
{
public:
    enum class Panel { none = 0, editor = 1, mixer = 2, presets = 3 };

    /** How much of the canvas an editor leaves in view above itself. */
    static constexpr int canvasKeptAboveEditor = 180;

    /** What the dock reaches of the window: the component its panels are children of, the
        project and its Mixer node (references to the window's own pointers, which change as
        projects load), and what happens when the shown editor changes. */
    struct Context
    {
        juce::Component& window;
        OrvelProject* const& project;
        CompositionNode* const& mixerNode;
        /** A new editor panel (or none) is shown: its requests are wired, the window laid out. */
        std::function<void()> editorPanelChanged;
    };

    explicit PanelDock (Context context);
    ~PanelDock();

    Panel getDocked() const noexcept { return docked; }
    /** Notes which panel is docked; the next layout shows it. */
    void dock (Panel panel) noexcept { docked = panel; }

    /** The editor shown in the dock. A panel the dock made for a node (showEditorFor) is owned
        and destroyed when another one, or none, takes its place; one set from outside is not. */
    void setEditorPanel (NodeEditorPanel* panel);
    NodeEditorPanel* getEditorPanel() const noexcept;
    juce::Viewport* getEditorViewport() const noexcept { return editorViewport.get(); }
    /** Docks the node's editor: the shown one when it edits the node already, else a new one
        (none for kinds without an editor). */
    void showEditorFor (CompositionNode& node);
    /** At shut-down: the viewport lets go of the panel and goes. */
    void releaseEditorViewport();
    /** The shown sample editor's record button, on while recording into its node. */
    void showRecordButton (bool on);
    /** A finished recording goes into the node through its open sample editor, the editor's own
        load path; false when no editor of that node is shown. */
    bool loadRecordingThroughEditor (CompositionNode& node, const juce::File& file);

    /** Makes the mixer panel (hidden until docked) for the project's Mixer node. */
    void makeMixerPanel (MidiCCBindingManager* midiLearn);
    MixerPanel* getMixerPanel() const noexcept { return mixerPanel.get(); }
    void destroyMixerPanel();
    /** The mixer panel lets go of the engine edit and the Mixer node, before they are replaced. */
    void detachMixer();
    /** The mixer panel shows the project's Mixer again, with its MIDI bindings. */
    void refreshMixer();
    /** Refreshes the mixer panel when the Mixer node or the cables into it changed. */
    void refreshMixerIfWiringChanged();

    /** The mixer panel's place at the bottom of the area while it is docked, taken off the area. */
    void layoutMixer (juce::Rectangle<int>& area);
    /** The editor's viewport at the bottom of the area while it is docked: the editor's preferred
        height (or the height the user dragged it to), leaving the canvas its part above. */
    void layoutEditor (juce::Rectangle<int>& area);

private:
    Context context;
    Panel docked = Panel::none;
    juce::Component::SafePointer<NodeEditorPanel> editorPanel;
    std::unique_ptr<NodeEditorPanel> ownedEditorPanel;   // the panel made here, while it is shown
    std::unique_ptr<juce::Viewport> editorViewport;
    std::unique_ptr<MixerPanel> mixerPanel;
    juce::uint64 shownMixerWiring = 0;

    JUCE_DECLARE_NON_COPYABLE (PanelDock)
};

} // namespace orvel
