#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

class CompositionNode;
class MainComponent;
class NodePresetActions;
class PresetBrowserPanel;
class PresetManager;

/** The main window's preset browser: one panel, made the first time it is asked for (its search
    field would otherwise have the framework watch the pointer ten times a second from start-up
    on), kept hidden when not in use, and docked below the canvas in place of the node editor and the mixer while it is the bottom view. It wires
    the panel's load and save requests to the window's preset actions, runs the Presets toggle
    and "Browse All..." (the browser filtered to a node's category), and gives the editor its
    place back after a preset was loaded into the node it edits. Message thread only. */
class PresetBrowserDock
{
public:
    PresetBrowserDock (MainComponent& owner, PresetManager& presets, NodePresetActions& actions);
    ~PresetBrowserDock();

    /** Hides the browser while it is the bottom view (the view before it comes back), else
        clears its filters, refreshes it and shows it. */
    void toggle();
    /** Shows the browser filtered to the node's preset category. */
    void browseForNode (CompositionNode& node);
    /** Places the browser at the bottom of the area (taking that height) while it is shown,
        and hides it otherwise. */
    void layout (juce::Rectangle<int>& area, bool shown);

    bool isShowing() const;
    /** The panel, made and wired now if it was not yet. */
    PresetBrowserPanel& getPanel();

private:
    void show();

    MainComponent& main;
    PresetManager& presetManager;
    NodePresetActions& presetActions;
    std::unique_ptr<PresetBrowserPanel> panel;   // none until first asked for
    int viewBefore = 0;   // the docked view the browser took the place of

    JUCE_DECLARE_NON_COPYABLE (PresetBrowserDock)
};

} // namespace orvel
