/*
 * Builds a modal text prompt on top of the framework's alert window. launchTextPrompt creates the
 * window, starts its modal state with a callback and then registers it with the dialog owner found
 * above the opener. The window's text comes either from its own multi-line field or from the
 * alert's built-in editor, and getText hides that difference from the callback.
 */
#include "ui/dialogs/TextPrompt.h"

#include "ui/main/commands/DialogOwner.h"

#include <memory>

namespace orvel
{

namespace
{
/** An alert window that owns the custom field it shows (the framework's does not). */
class TextPromptWindow final : public juce::AlertWindow
{
public:
    explicit TextPromptWindow (const TextPromptOptions& options)
        : juce::AlertWindow (options.title, options.message, juce::MessageBoxIconType::NoIcon)
    {
        if (options.multiLine)
        {
            field.setMultiLine (true, true);
            field.setReturnKeyStartsNewLine (true);
            field.setScrollbarsShown (true);
            field.setText (options.text, false);
            holder.setSize (400, 200);
            field.setBounds (holder.getLocalBounds());
            holder.addAndMakeVisible (field);
            // The alert only shows the holder and does not take ownership of it, so the destructor
            // has to take it out again.
            addCustomComponent (&holder);
            addButton (options.acceptText, 1);
            addButton ("Cancel", 0);
        }
        else
        {
            addTextEditor ("name", options.text, options.fieldLabel);
            addButton (options.acceptText, 1, juce::KeyPress (juce::KeyPress::returnKey));
            addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        }
        multiLine = options.multiLine;
    }

    // Runs while holder and field still exist: members are destroyed before the base class, which
    // would otherwise be left pointing at a dead component.
    ~TextPromptWindow() override { removeCustomComponent (0); }

    juce::String getText() { return multiLine ? field.getText() : getTextEditorContents ("name"); }

private:
    juce::Component holder;
    juce::TextEditor field;
    bool multiLine = false;
};
} // namespace

juce::AlertWindow* launchTextPrompt (juce::Component* openedFrom, const TextPromptOptions& options,
                                     std::function<void (const juce::String&)> onAccepted)
{
    auto* window = new TextPromptWindow (options);
    // A window its owner deleted ends its modal state with result 0 later: then nothing answers.
    juce::Component::SafePointer<TextPromptWindow> safe (window);
    // The last argument makes the modal manager delete the window after the callback has run, so
    // getText can still read the field there.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, onAccepted = std::move (onAccepted)] (int result)
                                                                        {
                                                                            if (auto* shown = safe.getComponent(); shown != nullptr && result == 1 && onAccepted)
                                                                                onAccepted (shown->getText());
                                                                        }),
                             true);
    if (auto* owner = openedFrom != nullptr ? DialogOwner::findFor (openedFrom) : nullptr)
        owner->trackDialog (window);
    return window;
}

} // namespace orvel
