#pragma once

// The Audio Input and OSC node editors under test: the audio device's inputs replaced by the
// test's own list, and text fields typed into with synthesized keys.

#include "ui/editors/io/AudioInputDeviceLists.h"
#include "ui/editors/io/MidiIoEditorTestKit.h"

namespace orvel::test
{

/** Audio inputs a test sets; the Audio Input editor reads them through AudioInputDeviceLists. */
struct FakeAudioInputs
{
    juce::StringArray names;
    AudioInputDeviceLists::ScopedReplacement replacement { [this] (const AudioInputNode&) { return names; } };
};

/** Delivers what is waiting on the message queue: a text field hands Return and focus loss to its
    owner through a posted message. */
inline void dispatchPending()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Clicks a component, which takes the keyboard focus from the field that held it. */
inline void moveFocusTo (juce::Component& c)
{
    startNewClickSequence();
    clickComponent (c);
    dispatchPending();
}

/** Clicks into a text field, selects all it holds and types the text key by key (an empty text
    deletes the selection). Nothing is committed unless the field does so itself. */
inline void typeIntoField (juce::TextEditor& field, const juce::String& text)
{
    moveFocusTo (field);
    EXPECT_TRUE (field.hasKeyboardFocus (true)) << field.getTitle();
    pressKey (field, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    if (text.isEmpty())
        pressKey (field, juce::KeyPress (juce::KeyPress::backspaceKey));
    for (const auto c : text)
        pressKey (field, juce::KeyPress ((int) c, {}, c));
}

inline void pressReturn (juce::TextEditor& field)
{
    pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
    dispatchPending();
}

/** Pastes a text whole into a field that has the focus (characters no key types, or many). */
inline void pasteIntoField (juce::TextEditor& field, const juce::String& text)
{
    moveFocusTo (field);
    field.setText (text, false);
}

} // namespace orvel::test
