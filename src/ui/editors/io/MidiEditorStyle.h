#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The caption and hint-line styles the MIDI node editors share. */
class MidiEditorStyle
{
public:
    /** Secondary text colour, regular weight at height 11. */
    static void caption (juce::Label& label);
    /** Secondary text colour, regular weight at height 10, centred-left. */
    static void hint (juce::Label& label);
};

} // namespace orvel
