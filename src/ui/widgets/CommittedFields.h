#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The commit rules the text fields and slider text boxes of node editors and settings dialogs
    share. Message thread only. */
class CommittedFields
{
public:
    /** Runs commit when Return is pressed in the editor (which keeps the focus) and when the
        editor loses the keyboard focus; typing alone runs nothing. */
    static void commitOnReturnAndFocusLoss (juce::TextEditor& editor, std::function<void()> commit);

    /** A typed text that does not read as a finite number leaves the slider's value as it was. */
    static void refuseNonFiniteText (juce::Slider& slider);
};

} // namespace orvel
