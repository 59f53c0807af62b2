/*
 * Finds what a key press or command name should run and reports whether anything took it. A key is
 * first turned into a command name, then offered to the open workspace, and after that looked up
 * among fixed actions, provided operations and prefix families, in that order.
 */
#include "ui/main/commands/CommandRouter.h"

#include "ui/commands/KeyboardShortcutManager.h"

namespace orvel
{

CommandRouter::CommandRouter (Context contextToUse) : context (std::move (contextToUse))
{
}

void CommandRouter::add (const juce::String& command, Action action)
{
    actions[command] = std::move (action);
}

void CommandRouter::addProvided (const juce::String& command, const Action& operation)
{
    // Only the address is kept, so an operation that is set or cleared later is seen at the next
    // key press.
    provided[command] = &operation;
}

void CommandRouter::addFamily (const juce::String& prefix, std::function<void (const juce::String&)> action)
{
    families.emplace_back (prefix, std::move (action));
}

void CommandRouter::addForEveryWorkspace (const juce::String& command)
{
    everyWorkspace.addIfNotAlreadyThere (command);
}

bool CommandRouter::keyPressed (const juce::KeyPress& key)
{
    const auto command = context.shortcuts.getCommandForKeyPress (key);
    // Any answer from the workspace is final, even false; only an empty optional lets the key go
    // on to the router.
    if (! everyWorkspace.contains (command) && context.workspaceKey != nullptr)
        if (const auto used = context.workspaceKey (key, command))
            return *used;
    if (command.isEmpty())
        return context.isPlayingKey != nullptr && context.isPlayingKey (key);
    return run (command);
}

bool CommandRouter::run (const juce::String& command)
{
    if (const auto found = actions.find (command); found != actions.end())
    {
        found->second();
        return true;
    }
    if (const auto found = provided.find (command); found != provided.end())
    {
        if (*found->second == nullptr)
            return false;
        (*found->second)();
        return true;
    }
    // Reached only when no exact name matched. Families are tried in the order they were added and
    // the first matching prefix wins, so a longer prefix must be added before a shorter one that
    // it begins with.
    for (const auto& [prefix, action] : families)
        if (command.startsWith (prefix))
        {
            action (command);
            return true;
        }
    return false;
}

} // namespace orvel
