#pragma once

// Typing into an editable label of a shown window, as a user does: a double-click opens its
// editor, the keys go in, Return commits.

#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test
{

/** Double-clicks the label, types the text into its editor and presses return. */
inline void typeIntoLabel (juce::Label& label, const juce::String& text)
{
    const auto centre = label.getLocalBounds().toFloat().getCentre();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // A loaded machine can space the two synthesized clicks past the double-click time: a
    // double-click that was read as two single clicks is made again. On a display shared with
    // other windows the editor can also close again when the focus moves away before typing:
    // it is then opened again.
    juce::Component::SafePointer<juce::TextEditor> editor;
    for (int attempt = 0; attempt < 5 && editor == nullptr; ++attempt)
    {
        if (label.getCurrentTextEditor() == nullptr)
        {
            for (int click = 0; click < 2; ++click)
            {
                sendMouseEvent (label, centre, left);
                sendMouseEvent (label, centre, {});
            }
            pumpUiMessages (20);
        }
        if (auto* opened = label.getCurrentTextEditor())
        {
            opened->grabKeyboardFocus();
            pumpUiMessages (10);
            editor = label.getCurrentTextEditor();
        }
    }
    ASSERT_NE (editor.getComponent(), nullptr) << "a double-click opens the tempo editor";
    editor->selectAll();
    // Through the window as the windowing system delivers keys; straight to the editor when
    // the bare X server gave the window no keyboard focus.
    const auto deliver = [&editor] (const juce::KeyPress& key)
    {
        if (editor == nullptr)
            return;
        if (! (editor->hasKeyboardFocus (false) && pressKey (*editor, key)) && editor != nullptr)
            editor->keyPressed (key);
    };
    // Long text arrives at once, as a paste does; short text key by key; no text empties the field.
    if (text.isEmpty())
        deliver (juce::KeyPress (juce::KeyPress::backspaceKey));
    else if (text.length() > 64)
        editor->insertTextAtCaret (text);
    else
        for (auto c : text)
            deliver (juce::KeyPress (0, {}, c));
    deliver (juce::KeyPress (juce::KeyPress::returnKey));
    pumpUiMessages (20);
    EXPECT_FALSE (label.isBeingEdited());
}

} // namespace orvel::test
