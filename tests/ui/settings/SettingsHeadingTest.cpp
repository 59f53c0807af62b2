// The settings panels' section headings: the label style, and the rule that follows the drawn
// text to the row's end.

#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/settings/SettingsHeading.h"

#include <gtest/gtest.h>

namespace orvel::test::settingsHeadingTest
{
namespace
{

/** The rightmost column of a heading label's drawing that differs from the background; -1 for none. */
int lastInkedColumn (juce::Label& heading)
{
    const auto image = renderComponent (heading);
    // The top right pixel stands for the background, so text reaching that corner would spoil the
    // measurement. The scan goes from the right edge inwards, and the first differing pixel
    // therefore lies in the rightmost inked column.
    const auto background = image.getPixelAt (image.getWidth() - 1, 0);
    for (int x = image.getWidth() - 1; x >= 0; --x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y) != background)
                return x;
    return -1;
}

TEST (SettingsHeading, StyleGivesTheHeadingFontNoBorderAndLeftAlignment)
{
    juce::Label heading;
    // Border and justification start with values other than the expected ones, so the checks pass
    // only if style() replaces them.
    heading.setBorderSize ({ 3, 3, 3, 3 });
    heading.setJustificationType (juce::Justification::centredRight);
    SettingsHeading::style (heading);
    EXPECT_EQ (heading.getFont(), SettingsHeading::font());
    EXPECT_EQ (heading.getBorderSize(), juce::BorderSize<int>());
    EXPECT_EQ (heading.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
}

TEST (SettingsHeading, TheRuleStartsJustAfterTheDrawnTextAndRunsToTheRowsEnd)
{
    OrvelLookAndFeel lookAndFeel;
    for (const auto* text : { "MIDI INPUT DEVICES", "VST3", "STATUS" })
    {
        juce::Label heading;
        heading.setLookAndFeel (&lookAndFeel);
        heading.setText (text, juce::dontSendNotification);
        SettingsHeading::style (heading);
        const juce::Rectangle<int> row (0, 0, 400, 14);
        heading.setBounds (row);
        const int inked = lastInkedColumn (heading);
        // Taken off before the ASSERT, which leaves the test at once when it fails. A blank
        // drawing, reported as -1, also stops there instead of serving as the text's end.
        heading.setLookAndFeel (nullptr);
        ASSERT_GT (inked, 10) << text;

        const auto rule = SettingsHeading::ruleAfter (row, text);
        // Together the next two checks let the rule start 4 to 12 pixels beyond the last inked
        // column.
        EXPECT_GT (rule.getX(), inked + 3) << text << ": a gap after the text";
        EXPECT_LE (rule.getX(), inked + 12) << text << ": the rule follows the text closely";
        EXPECT_EQ (rule.getRight(), row.getRight()) << text;
        // Half of the row's height of 14.
        EXPECT_EQ (rule.getY(), 7) << text;
        EXPECT_EQ (rule.getHeight(), 1) << text;

        const auto moved = SettingsHeading::ruleAfter (row.translated (30, 100), text);
        EXPECT_EQ (moved, rule.translated (30, 100)) << text << ": the rule moves with its row";
    }
}

TEST (SettingsHeading, NoRuleWhenTheTextFillsTheRow)
{
    const juce::String text ("MIDI INPUT DEVICES");
    const auto wide = SettingsHeading::ruleAfter ({ 0, 0, 400, 14 }, text);
    ASSERT_FALSE (wide.isEmpty());
    // The row starts at 0, so the rule's x is the width that text and gap take up. A row of
    // exactly that width leaves 0 pixels for the rule, and one pixel more leaves a rule 1 wide.
    const int needed = wide.getX();
    EXPECT_TRUE (SettingsHeading::ruleAfter ({ 0, 0, needed, 14 }, text).isEmpty());
    EXPECT_EQ (SettingsHeading::ruleAfter ({ 0, 0, needed + 1, 14 }, text).getWidth(), 1);
    EXPECT_TRUE (SettingsHeading::ruleAfter ({ 0, 0, 0, 14 }, text).isEmpty());
}

} // namespace
} // namespace orvel::test::settingsHeadingTest
