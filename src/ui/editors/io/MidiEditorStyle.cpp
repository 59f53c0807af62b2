/*
 * Sets the shared colour and font on labels the caller owns; the palette is read at the moment of
 * the call, so a label keeps its colour until it is styled again.
 */
#include "ui/editors/io/MidiEditorStyle.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

void MidiEditorStyle::caption (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    label.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
}

void MidiEditorStyle::hint (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    label.setFont (OrvelLookAndFeel::getFont (1, 10.0f));
    label.setJustificationType (juce::Justification::centredLeft);
}

} // namespace orvel
