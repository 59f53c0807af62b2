#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvel
{

class KeyboardShortcutManager;

/** Turns key presses into the window's commands: the shortcut table names the command, and the
    router runs the action registered for it. A workspace open in place of the canvas (the Song
    view, the performance view) takes the keys first, but for the commands that work from every
    view; a key without a command may still be a note of the computer keyboard. Operations other
    parts of the program provide are used exactly while they are provided, so the key acts when
    their menu item is enabled and is left unused otherwise. Message thread only. */
class CommandRouter
{
public:
    using Action = std::function<void()>;

    struct Context
    {
        KeyboardShortcutManager& shortcuts;
        /** The open workspace's answer for a key (whether it used it), or none while the canvas
            shows. */
        std::function<std::optional<bool> (const juce::KeyPress&, const juce::String& command)> workspaceKey;
        /** Whether a key without a command plays a note (the key-state step then sounds it). */
        std::function<bool (const juce::KeyPress&)> isPlayingKey;
    };

    explicit CommandRouter (Context context);

    /** The action a command runs. */
    void add (const juce::String& command, Action action);
    /** A command carried out by an operation provided elsewhere (a reference to where it is
        kept, which must outlive the router); unused while nothing is provided. */
    void addProvided (const juce::String& command, const Action& operation);
    /** Commands whose names start with the prefix ("recallScene" for "recallScene3"), handed the
        whole command. */
    void addFamily (const juce::String& prefix, std::function<void (const juce::String&)> action);
    /** A command the open workspace leaves to the router (the node palette opens from every view). */
    void addForEveryWorkspace (const juce::String& command);

    /** Whether the key was used. */
    bool keyPressed (const juce::KeyPress& key);
    /** Runs a command by its name; false for one that is unknown or not provided now. */
    bool run (const juce::String& command);

private:
    Context context;
    std::map<juce::String, Action> actions;
    std::map<juce::String, const Action*> provided;
    std::vector<std::pair<juce::String, std::function<void (const juce::String&)>>> families;
    juce::StringArray everyWorkspace;

    JUCE_DECLARE_NON_COPYABLE (CommandRouter)
};

} // namespace orvel
