#include "ui/lookandfeel/OrvelLookAndFeel.h"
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
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.out, "index 0 background FF171A1E text FFE8EDF2 dark 1\n");
}

TEST (ThemePalette, AnIndexOutsideTheFourIsStoredButKeepsThePalette)
{
    ScopedTheme light (1);
    ASSERT_EQ (LnF::getBackgroundColour(), juce::Colour (0xFFDCE1E5));

    LnF::setThemeIndex (7);
    EXPECT_EQ (LnF::getThemeIndex(), 7);
    EXPECT_EQ (LnF::getBackgroundColour(), juce::Colour (0xFFDCE1E5));
    LnF::setThemeIndex (-1);
    EXPECT_EQ (LnF::getThemeIndex(), -1);
    EXPECT_EQ (LnF::getSurfaceColour(), juce::Colour (0xFFF2F4F5));
}

TEST (ThemePalette, AccessorsReadTheirSlotOfTheCurrentPalette)
{
    struct Case
    {
        int theme;
        juce::Colour (*accessor)();
        juce::uint32 expected;
    };
    const Case cases[] = {
        { 0, &LnF::getBackgroundColour, 0xFF171A1E },     { 1, &LnF::getBackgroundColour, 0xFFDCE1E5 },
        { 2, &LnF::getAccentColour, 0xFFFFFF00 },         { 3, &LnF::getAccentColour, 0xFFCC8800 },
        { 0, &LnF::getMidiPortColour, 0xFFE8A838 },       { 0, &LnF::getAudioPortColour, 0xFF38B0E8 },
        { 0, &LnF::getControlPortColour, 0xFFBB77DD },    { 1, &LnF::getErrorColour, 0xFFDD3333 },
        { 3, &LnF::getShadowColour, 0x66000000 },         { 1, &LnF::getShadowColour, 0x8CFFFFFF },
        { 2, &LnF::getFieldBackgroundColour, 0xFF0D0D0D }, { 0, &LnF::getToggleOffColour, 0xFF30363E },
        { 3, &LnF::getSpectrumGridColour, 0xFF26323E },   { 1, &LnF::getMeterBackgroundColour, 0xFFB0B4BC },
    };
    for (const auto& c : cases)
    {
        ScopedTheme theme (c.theme);
        EXPECT_EQ (c.accessor(), juce::Colour (c.expected)) << "theme " << c.theme << " expected " << std::hex << c.expected;
    }

    ScopedTheme dark (0);
    EXPECT_EQ (LnF::getHairlineColour(), juce::Colour (0xFFE8EDF2).withAlpha (0.12f));
    EXPECT_EQ (LnF::getDividerColour(), juce::Colour (0xFFE8EDF2).withAlpha (0.28f));
    EXPECT_EQ (LnF::currentPalette()[74], juce::Colour (0xFF59C5CD));
}

TEST (ThemePalette, NodeTypesMapToTheirAccentOrTheSurface)
{
    ScopedTheme dark (0);
    const std::pair<int, juce::uint32> cases[] = { { 0, 0xFF4A90D9 }, { 9, 0xFF00897B }, { 10, 0xFF26A69A }, { 11, 0xFF9966FF },
                                                   { 12, 0xFFE6A817 }, { 15, 0xFF1A2744 }, { 13, 0xFF22262B }, { 14, 0xFF22262B },
                                                   { 16, 0xFF22262B }, { -1, 0xFF22262B } };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ (LnF::getNodeTypeColour (type), juce::Colour (expected)) << "node type " << type;
}

TEST (ThemePalette, SourceColoursWrapAndTheLeastUsedIsPicked)
{
    EXPECT_EQ (LnF::getSourceColour (12), LnF::getSourceColour (0));
    EXPECT_EQ (LnF::getSourceColour (-13), LnF::getSourceColour (11));
    EXPECT_EQ (LnF::getSourceColour (-1), juce::Colour (0xFF80CBC4));
    EXPECT_EQ (LnF::getDefaultSourceColour(), juce::Colour (0xFF4FC3F7));
    {
        ScopedTheme highContrast (2);
        EXPECT_EQ (LnF::getSourceColour (3), juce::Colour (0xFFAED581));
    }

    juce::Array<int> all;
    for (int i = 0; i < 12; ++i)
        all.add (i);
    EXPECT_EQ (LnF::pickLeastUsedSourceColour ({ 0, 0, 1 }), 2);
    EXPECT_EQ (LnF::pickLeastUsedSourceColour (all), 0);
    EXPECT_EQ (LnF::pickLeastUsedSourceColour ({ 5, 99, -3 }), 0);
    EXPECT_EQ (LnF::pickLeastUsedSourceColour ({}), 0);
    all.add (0);
    all.add (3);
    EXPECT_EQ (LnF::pickLeastUsedSourceColour (all), 1);
}

TEST (ThemePalette, ErrorTextIsSteppedUntilItReadsOnTheSurface)
{
    const std::pair<int, juce::uint32> cases[] = { { 0, 0xFFFF5555 }, { 1, 0xFFC82E2E }, { 2, 0xFFFF4444 }, { 3, 0xFFE47272 } };
    for (const auto& [theme, expected] : cases)
    {
        EXPECT_EQ (LnF::contrastAdjustedErrorColour (LnF::getPalette (theme)), juce::Colour (expected)) << "theme " << theme;

        ScopedTheme scoped (theme);
        LnF lookAndFeel;
        EXPECT_EQ (lookAndFeel.findColour (LnF::errorTextColourId), juce::Colour (expected)) << "theme " << theme;
    }
}

TEST (ThemePalette, ApplyingTheThemeFillsTheColourTable)
{
    ScopedTheme dark (0);
    LnF lookAndFeel;
    const auto& P = LnF::currentPalette();

    struct Case
    {
        int id;
        juce::Colour expected;
    };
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
    LnF::setThemeIndex (1);
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xFF171A1E));
    lookAndFeel.applyThemeColours();
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xFFDCE1E5));
    // The Light accent is dark enough for near-white text.
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xFFF4F4F4));
}

TEST (ThemePalette, ContrastingTextFollowsPerceivedBrightness)
{
    EXPECT_EQ (LnF::getContrastingTextColour (juce::Colours::white), juce::Colour (0xFF111111));
    EXPECT_EQ (LnF::getContrastingTextColour (juce::Colour (0xFF171A1E)), juce::Colour (0xFFF4F4F4));
    EXPECT_EQ (LnF::getContrastingTextColour (juce::Colour (0xFF59C5CD)), juce::Colour (0xFF111111));
}

} // namespace orvel::test::themePaletteTest
