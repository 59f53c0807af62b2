#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::mastering::editorLook
{

/** The mastering editor's one door to the application's look-and-feel: the role drawing of
    buttons and the font cache come through the installed EditorLookHost (the user-interface layer
    installs it), with the framework's defaults until then. The colour helpers read colour ids
    through the component's own lookup (its colours, else its look-and-feel's), never inheriting
    from the parent. Message thread. */

/** A cached text font: plain, or bold when bold is set, at a height in points. */
juce::Font font (bool bold, float height);

/** The rounded background of a button in its drawing role (no text). */
void drawRoleButtonBackground (juce::Graphics& g, juce::Button& button, int role, bool highlighted, bool down);

/** The text colour of a button in its drawing role and state. */
juce::Colour roleTextColour (juce::Button& button, int role);

/** The primary text colour (the label text colour). */
juce::Colour labelText (const juce::Component& c);
/** The window background colour. */
juce::Colour windowBackground (const juce::Component& c);
/** The accent (the slider thumb colour). */
juce::Colour accent (const juce::Component& c);
/** The dimmed text colour: colour 0x2F01003 where defined, else the label text at alpha 0.65. */
juce::Colour secondaryText (const juce::Component& c);
/** The hairline colour: colour 0x2F01004 where defined, else the label text at alpha 0.12. */
juce::Colour hairline (const juce::Component& c);
/** A colour id where the component or its look-and-feel defines it, else the fallback. */
juce::Colour colourOr (const juce::Component& c, int colourId, juce::Colour fallback);

/** The look-and-feel's colour ids the mastering widgets read. */
enum ColourIds
{
    surfaceColourId = 0x2F01000,
    toggleFillColourId = 0x2F01002,
    secondaryTextColourId = 0x2F01003,
    hairlineColourId = 0x2F01004
};

} // namespace orvel::mastering::editorLook
