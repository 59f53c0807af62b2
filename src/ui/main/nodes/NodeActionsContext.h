#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class CompositionNode;
class MainToolbar;
class NodeCanvas;
class NodeEditorPanel;
class OrvelMenuModel;
class OrvelProject;
class PluginNode;

/** What the node actions reach of the main window: the project, the canvas and the Mixer node
    (references to the window's own pointers, which change as projects load and the window closes),
    the window component their menus and boxes are shown over, and the calls into what the window's
    other parts own (change recording, the status line, the docked panels, the live input). The
    window fills it in once; every call is made on the message thread. */
struct NodeActionsContext
{
    OrvelProject* const& project;
    const std::unique_ptr<NodeCanvas>& canvas;
    CompositionNode* const& mixerNode;
    juce::Component& window;

    /** Whether a hosted plug-in's instance is there, its load error and how its window opens, and
        how long a window waits between load checks (the window's own members, which tests set). */
    std::function<bool (PluginNode&)>& isPluginInstanceReady;
    std::function<juce::String (PluginNode&)>& pluginLoadError;
    std::function<void (PluginNode&)>& showPluginWindow;
    const int& pluginLoadCheckIntervalMs;

    std::function<juce::Array<juce::PluginDescription>()> knownPlugins;
    std::function<MainToolbar&()> toolbar;
    std::function<OrvelMenuModel&()> menuModel;

    // Change recording and the status line
    std::function<void()> markProjectModified;
    std::function<void()> beginCoalescing, endCoalescing;
    std::function<void (const juce::String&)> setStatusText;
    std::function<juce::String()> getStatusText;
    std::function<void (CompositionNode&, const juce::String&)> noteNodeLeftUnconnected;

    // New nodes
    std::function<juce::String (const juce::String&)> makeNodeName;
    std::function<juce::Point<float>()> getPositionForNewNode;
    std::function<void()> ensureMixerNode;
    std::function<void (CompositionNode&)> attachOscNode;
    std::function<void (const juce::String&)> scanForPlugins;
    /** Before a node goes: the live input forgets it and a recording into it stops. */
    std::function<void (CompositionNode&)> letGoOfNode;

    // The mixer panel and the docked panels
    std::function<void()> detachMixerFromEdit, refreshMixer;
    std::function<NodeEditorPanel*()> editorPanel;
    std::function<void (NodeEditorPanel*)> setEditorPanel;
    std::function<void (CompositionNode*)> showEditorForNode;
    std::function<bool()> isEditorDocked, isMixerDocked;
    /** No panel docked, with the layout redone; and the same without a layout. */
    std::function<void()> undockPanel, forgetDockedPanel;
    /** Lays the window out again. */
    std::function<void()> layout;
    /** Closes the Song view, the performance view and the mastering view, so the canvas shows. */
    std::function<void()> bringCanvasToFront;
};

} // namespace orvel
