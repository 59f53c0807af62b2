/*
 * Checks the palette and what is derived from it: the default theme, single slots, node and source
 * colours, readable error text and the look-and-feel's colour table. Tests that depend on a theme
 * set it with ScopedTheme and compare with fixed ARGB values or with palette slots. A
 * look-and-feel fills its table when it is built, so the theme has to be chosen first, and a later
 * switch shows only after applyThemeColours.
 */
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "TestSupport.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::themePaletteTest
{

using LnF = OrvelLookAndFeel;

TEST (ThemePalette, ReadersSeeDarkBeforeAnyThemeIsChosen)
{
    // A fresh process: nothing has called setThemeIndex yet.
    const auto result = runProcess ({ helperPath(), "theme-defaults" });
    // Checked first, so that a helper that failed is reported with its error output and not as a
    // text mismatch.
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.out, "index 0 background FF171A1E text FFE8EDF2 dark 1\n");
}

TEST (ThemePalette, AnIndexOutsideTheFourIsStoredButKeepsThePalette)
{
    // Starting from Light makes the test meaningful: falling back to the Dark default would give
    // FF171A1E, which differs from the colour expected below.
    ScopedTheme light (1);
    ASSERT_EQ (ThemePalette::getBackgroundColour(), juce::Colour (0xFFDCE1E5));

    ThemePalette::setThemeIndex (7);
    EXPECT_EQ (ThemePalette::getThemeIndex(), 7);
    EXPECT_EQ (ThemePalette::getBackgroundColour(), juce::Colour (0xFFDCE1E5));
    ThemePalette::setThemeIndex (-1);
    EXPECT_EQ (ThemePalette::getThemeIndex(), -1);
    // A second slot is read here, so the whole Light palette is seen to stay and not just its
    // background. Dark would give FF22262B.
    EXPECT_EQ (ThemePalette::getSurfaceColour(), juce::Colour (0xFFF2F4F5));
}

TEST (ThemePalette, AccessorsReadTheirSlotOfTheCurrentPalette)
{
    // The accessors are static functions without arguments, so plain function pointers let one
    // loop test them under different themes.
    struct Case
    {
        int theme;
        juce::Colour (*accessor)();
        juce::uint32 expected;
    };
    const Case cases[] = {
        { 0, &ThemePalette::getBackgroundColour, 0xFF171A1E },     { 1, &ThemePalette::getBackgroundColour, 0xFFDCE1E5 },
        { 2, &ThemePalette::getAccentColour, 0xFFFFFF00 },         { 3, &ThemePalette::getAccentColour, 0xFFCC8800 },
        { 0, &ThemePalette::getMidiPortColour, 0xFFE8A838 },       { 0, &ThemePalette::getAudioPortColour, 0xFF38B0E8 },
        { 0, &ThemePalette::getControlPortColour, 0xFFBB77DD },    { 1, &ThemePalette::getErrorColour, 0xFFDD3333 },
        { 3, &ThemePalette::getShadowColour, 0x66000000 },         { 1, &ThemePalette::getShadowColour, 0x8CFFFFFF },
        { 2, &ThemePalette::getFieldBackgroundColour, 0xFF0D0D0D }, { 0, &ThemePalette::getToggleOffColour, 0xFF30363E },
        { 3, &ThemePalette::getSpectrumGridColour, 0xFF26323E },   { 1, &ThemePalette::getMeterBackgroundColour, 0xFFB0B4BC },
    };
    for (const auto& c : cases)
    {
        ScopedTheme theme (c.theme);
        EXPECT_EQ (c.accessor(), juce::Colour (c.expected)) << "theme " << c.theme << " expected " << std::hex << c.expected;
    }

    ScopedTheme dark (0);
    // Both lines are the Dark text colour FFE8EDF2 with a lower alpha, and not slots of their own.
    EXPECT_EQ (ThemePalette::getHairlineColour(), juce::Colour (0xFFE8EDF2).withAlpha (0.12f));
    EXPECT_EQ (ThemePalette::getDividerColour(), juce::Colour (0xFFE8EDF2).withAlpha (0.28f));
    EXPECT_EQ (ThemePalette::currentPalette()[74], juce::Colour (0xFF59C5CD));
}

TEST (ThemePalette, NodeTypesMapToTheirAccentOrTheSurface)
{
    ScopedTheme dark (0);
    // The first six types have their own colour. The types 13, 14, 16 and -1 get FF22262B, the
    // Dark surface, so gaps in the numbering and values outside it are harmless to look up.
    const std::pair<int, juce::uint32> cases[] = { { 0, 0xFF4A90D9 }, { 9, 0xFF00897B }, { 10, 0xFF26A69A }, { 11, 0xFF9966FF },
                                                   { 12, 0xFFE6A817 }, { 15, 0xFF1A2744 }, { 13, 0xFF22262B }, { 14, 0xFF22262B },
                                                   { 16, 0xFF22262B }, { -1, 0xFF22262B } };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ (ThemePalette::getNodeTypeColour (type), juce::Colour (expected)) << "node type " << type;
}

TEST (ThemePalette, SourceColoursWrapAndTheLeastUsedIsPicked)
{
    // Twelve colours repeat in both directions. In C++ -13 % 12 is -1, so a negative index needs a
    // further step of 12 to reach 11.
    EXPECT_EQ (ThemePalette::getSourceColour (12), ThemePalette::getSourceColour (0));
    EXPECT_EQ (ThemePalette::getSourceColour (-13), ThemePalette::getSourceColour (11));
    EXPECT_EQ (ThemePalette::getSourceColour (-1), juce::Colour (0xFF80CBC4));
    EXPECT_EQ (ThemePalette::getDefaultSourceColour(), juce::Colour (0xFF4FC3F7));
    {
        ScopedTheme highContrast (2);
        EXPECT_EQ (ThemePalette::getSourceColour (3), juce::Colour (0xFFAED581));
    }

    juce::Array<int> all;
    for (int i = 0; i < 12; ++i)
        all.add (i);
    // The lowest index wins among those with the smallest count: 0 is used twice and 1 once, so 2
    // is the first unused one.
    EXPECT_EQ (ThemePalette::pickLeastUsedSourceColour ({ 0, 0, 1 }), 2);
    EXPECT_EQ (ThemePalette::pickLeastUsedSourceColour (all), 0);
    // Index 0 stays unused whether 99 and -3 are ignored or wrapped, so the answer is 0 either
    // way.
    EXPECT_EQ (ThemePalette::pickLeastUsedSourceColour ({ 5, 99, -3 }), 0);
    EXPECT_EQ (ThemePalette::pickLeastUsedSourceColour ({}), 0);
    all.add (0);
    all.add (3);
    // With the two additions 0 and 3 are used twice and the rest once, which makes 1 the first of
    // the least used.
    EXPECT_EQ (ThemePalette::pickLeastUsedSourceColour (all), 1);
}

TEST (ThemePalette, ErrorTextIsSteppedUntilItReadsOnTheSurface)
{
    // Theme 1 shows the step: its plain error colour is FFDD3333, and the adjusted one is the
    // darker FFC82E2E. The loop expects the same value from the function and from a look-and-feel
    // built under that theme.
    const std::pair<int, juce::uint32> cases[] = { { 0, 0xFFFF5555 }, { 1, 0xFFC82E2E }, { 2, 0xFFFF4444 }, { 3, 0xFFE47272 } };
    for (const auto& [theme, expected] : cases)
    {
        EXPECT_EQ (ThemePalette::contrastAdjustedErrorColour (ThemePalette::getPalette (theme)), juce::Colour (expected)) << "theme " << theme;

        ScopedTheme scoped (theme);
        LnF lookAndFeel;
        EXPECT_EQ (lookAndFeel.findColour (LnF::errorTextColourId), juce::Colour (expected)) << "theme " << theme;
    }
}

TEST (ThemePalette, ApplyingTheThemeFillsTheColourTable)
{
    ScopedTheme dark (0);
    LnF lookAndFeel;
    const auto& P = ThemePalette::currentPalette();

    struct Case
    {
        int id;
        juce::Colour expected;
    };
    // The expected colours are copied into the table here, while Dark is current. After the switch
    // below the checks use fixed values and no longer P.
    const Case darkCases[] = {
        { LnF::surfaceColourId, P[1] },
        { LnF::fieldBackgroundColourId, P[70] },
        { LnF::toggleFillColourId, P[69] },
        { LnF::secondaryTextColourId, P[5] },
        { LnF::hairlineColourId, P[4].withAlpha (0.13f) },
        { juce::ResizableWindow::backgroundColourId, P[0] },
        { juce::TextButton::buttonOnColourId, P[2] },
        { juce::Slider::textBoxOutlineColourId, P[4].withAlpha (0.14f) },
        { juce::TextEditor::highlightColourId, P[2].withAlpha (0.3f) },
        { juce::ScrollBar::thumbColourId, P[5].withAlpha (0.45f) },
        { juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFF111111) }, // the Dark accent is bright
        { juce::AlertWindow::outlineColourId, P[4].withAlpha (0.14f) },
    };
    for (const auto& c : darkCases)
        EXPECT_EQ (lookAndFeel.findColour (c.id), c.expected) << "colour id " << std::hex << c.id;

    // A theme switch reaches the table only through applyThemeColours.
    ThemePalette::setThemeIndex (1);
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xFF171A1E));
    lookAndFeel.applyThemeColours();
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xFFDCE1E5));
    // The Light accent is dark enough for near-white text.
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xFFF4F4F4));
}

TEST (ThemePalette, ContrastingTextFollowsPerceivedBrightness)
{
    EXPECT_EQ (ThemePalette::getContrastingTextColour (juce::Colours::white), juce::Colour (0xFF111111));
    EXPECT_EQ (ThemePalette::getContrastingTextColour (juce::Colour (0xFF171A1E)), juce::Colour (0xFFF4F4F4));
    // This is slot 74 of the Dark palette. It lies between the two extremes above and still counts
    // as bright, so it takes the dark text.
    EXPECT_EQ (ThemePalette::getContrastingTextColour (juce::Colour (0xFF59C5CD)), juce::Colour (0xFF111111));
}

} // namespace orvel::test::themePaletteTest
