#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** What a text prompt asks: its title and message, the text it starts with, the accept button's
    text, and whether the field is a large multi-line one (400 x 200, word-wrapped, Return starts
    a new line, no button keys) rather than one line, the alert's text editor "name" with a label
    over it (Return accepts, Escape cancels). */
struct TextPromptOptions
{
    juce::String title, message, text, fieldLabel;
    juce::String acceptText = "OK";
    bool multiLine = false;
};

/** Opens an alert window with one text field, the accept button (result 1) and "Cancel", modal
    without blocking the caller. `onAccepted` is called once with the field's text when the
    prompt is accepted, never otherwise. The window owns its field and deletes itself when it is
    answered; it is handed to the dialog owner above `openedFrom`, so that it closes with the
    main window instead of outliving it. Returns the window. */
juce::AlertWindow* launchTextPrompt (juce::Component* openedFrom, const TextPromptOptions& options,
                                     std::function<void (const juce::String&)> onAccepted);

} // namespace orvel
