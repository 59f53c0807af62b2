#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class KeyboardShortcutManager;
class MainComponent;
class OrvelEngine;
class MidiCCBindingManager;
class MidiInputManager;
class NodeClipboard;
class OrvelMenuModel;
class OrvelProject;
class OscService;

/** The main window's menu bar: the menu model with the operations it reaches through `later`
    (the settings dialogs, export, the clipboard, patches, demo projects), and the bar that shows
    it. Message thread only. */
class MainMenuBar
{
public:
    /** What the menus reach of the window. The services are the window's own pointers, made
        before the menus are set up. */
    struct Context
    {
        /** The window the model's own items run on, and the component dialogs open from. */
        MainComponent& main;
        juce::Component& window;
        OrvelProject* const& project;
        const juce::File& projectFile;
        KeyboardShortcutManager& shortcuts;
        const std::unique_ptr<OrvelEngine>& engineHost;
        const std::unique_ptr<MidiInputManager>& midiInputs;
        const std::unique_ptr<MidiCCBindingManager>& midiLearn;
        const std::unique_ptr<OscService>& osc;
        const std::unique_ptr<NodeClipboard>& clipboard;
        std::function<void (const juce::String&)> setStatusText;
        std::function<void()> markProjectModified, markProjectChanged, savePreferences;
        std::function<void (int)> loadDemoProject;
        std::function<void()> groupSelection, ungroup, randomizeProject, generateSongStructure;
    };

    explicit MainMenuBar (Context context);
    ~MainMenuBar();

    /** Makes the model with its operations and the bar, added to the window. */
    void setUp();
    /** At shut-down: the bar goes before its model. */
    void destroy();

    OrvelMenuModel& getModel() const noexcept { return *model; }
    /** The bar rebuilds its menus (their enable and tick rules follow the new state); nothing
        before the model is made. */
    void menuItemsChanged();
    juce::MenuBarComponent& getBar() const noexcept { return *bar; }

private:
    Context context;
    std::unique_ptr<OrvelMenuModel> model;
    std::unique_ptr<juce::MenuBarComponent> bar;

    JUCE_DECLARE_NON_COPYABLE (MainMenuBar)
};

} // namespace orvel
