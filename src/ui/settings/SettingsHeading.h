#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The section headings of the settings panels: a small label at the left of a 14 px row, and a
    hairline rule that carries on from just after the heading's text to the row's end. */
struct SettingsHeading
{
    static juce::Font font();

    /** Gives a label the heading font, no border and left alignment. */
    static void style (juce::Label& heading);

    /** The rule of a heading row: one pixel high, 7 px below the row's top, from 8 px after the
        text to the row's right end; empty when the text (and its gap) reach the end. */
    static juce::Rectangle<int> ruleAfter (juce::Rectangle<int> row, const juce::String& text);
};

} // namespace orvel
