/*
 * Prepares settings heading labels and places the hairline beside them, using one font for both so
 * that the measured width matches the text shown.
 */
#include "ui/settings/SettingsHeading.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

juce::Font SettingsHeading::font() { return OrvelLookAndFeel::getFont (3, 12.0f); }

void SettingsHeading::style (juce::Label& heading)
{
    heading.setFont (font());
    heading.setBorderSize ({});
    heading.setJustificationType (juce::Justification::centredLeft);
}

juce::Rectangle<int> SettingsHeading::ruleAfter (juce::Rectangle<int> row, const juce::String& text)
{
    // Row x 10 and text 50 px wide give 68.
    const int start = row.getX() + juce::roundToInt (measureText (font(), text).getWidth()) + 8;
    if (start >= row.getRight())
        return {};
    return { start, row.getY() + 7, row.getRight() - start, 1 };
}

} // namespace orvel
