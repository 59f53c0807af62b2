/*
 * Gives the source cards one look and behaviour for toggles, labels, division boxes, text editors
 * and knob pairs. The functions keep no state of their own: they set up controls the caller owns,
 * and a commit callback passed in carries the edit back.
 */
#include "ui/modulation/cards/CardControls.h"

#include "composition/modulation/LFOSource.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/modulation/GlyphToggle.h"

#include <cmath>
#include <utility>

namespace orvel::sourceCardKinds
{

double shown (float value, double fallback)
{
    return std::isfinite (value) ? (double) value : fallback;
}

void setupToggle (GlyphToggle& toggle, const juce::String& text, const juce::String& tooltip, juce::Colour accent)
{
    toggle.textMode = true;
    toggle.text = text;
    toggle.accent = accent;
    if (tooltip.isNotEmpty())
        toggle.setTooltip (tooltip);
}

void setToggle (GlyphToggle& toggle, bool on)
{
    if (toggle.on != on)
    {
        toggle.on = on;
        toggle.repaint();
    }
}

void setupSmallLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    label.setFont (OrvelLookAndFeel::getFont (2, 11.0f));
}

void setupStatusLabel (juce::Label& label)
{
    label.setJustificationType (juce::Justification::centred);
    label.setFont (OrvelLookAndFeel::getFont (2, 11.0f));
    label.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
}

void fillDivisionBox (juce::ComboBox& box, int noteDivision)
{
    // Ids start at 1 because a ComboBox uses 0 for no selection, so division 3 is id 4. The names
    // are appended, so fill a box once.
    box.addItemList (LFOSource::getNoteDivisionNames(), 1);
    box.setSelectedId (noteDivision + 1, juce::dontSendNotification);
}

void commitOnReturnAndFocusLoss (juce::TextEditor& editor, std::function<void()> commit)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    // Return gets a copy and focus loss the moved original; in the other order Return would be
    // given a moved-from function.
    editor.onReturnKey = commit;
    editor.onFocusLost = std::move (commit);
}

void layoutKnobPair (juce::Rectangle<int> row, juce::Component& first, juce::Component& second)
{
    // An odd width gives the spare pixel to the second half: 101 px makes knobs of 42 and 43 px.
    // Narrow rows stop at width 0.
    const int w = row.getWidth(), half = w / 2;
    first.setBounds (row.getX() + 4, row.getY(), juce::jmax (0, half - 8), row.getHeight());
    second.setBounds (row.getX() + half + 4, row.getY(), juce::jmax (0, w - half - 8), row.getHeight());
}

} // namespace orvel::sourceCardKinds
