#pragma once

// Typing into a slider's value box as a user does: open the box's editor, enter the text and
// press Return.

#include "support/SyntheticInput.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::test
{

/** Types a text into a slider's text box and presses Return; a box still open after that is closed
    without taking the text. */
inline void typeIntoSlider (juce::Slider& slider, const juce::String& text)
{
    auto* box = findChild<juce::Label> (slider, [] (juce::Label&) { return true; });
    ASSERT_NE (box, nullptr);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, false);
    pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey));
    if (box->isBeingEdited())
        box->hideEditor (false);
}

} // namespace orvel::test
