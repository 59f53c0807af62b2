#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvel
{

/** The program's open and save dialogs for code below the user interface, made there (the
    user interface's file dialogs, with their test picker). Both return at once and call back at
    most once, on the message thread; cancelling calls nothing. Message thread only. */
namespace FileDialogUi
{
/** An open dialog for one file; the callback gets a readable local file. */
void launchOpen (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                 std::function<void (const juce::File&)> callback);
/** A save dialog that asks before replacing a file; the callback gets the confirmed target. */
void launchSave (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                 std::function<void (const juce::File&)> callback);
} // namespace FileDialogUi

} // namespace orvel
