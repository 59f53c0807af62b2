/*
 * Converts a constant table of four 75-colour palettes into juce::Colour arrays and hands out
 * named colours from the selected one. setThemeIndex moves a pointer to one of the converted
 * palettes; the theme getters go through themeSlot and currentPalette, which follow that pointer
 * on each call. Before any valid selection, palette 0 serves. The source colours come from
 * ModSourceColours and the contrasting text colour depends only on its argument, so neither
 * changes with the theme. The slot numbers are the link between table and getters, so the two must
 * be changed together.
 */
#include "ui/lookandfeel/ThemePalette.h"

#include "composition/modulation/ModSourceColours.h"

#include <cmath>

namespace orvel
{

namespace
{
// The four palettes as ARGB words, slot by slot: 0 Dark, 1 Light, 2 High Contrast, 3 navy and amber.
constexpr std::uint32_t themePaletteWords[ThemePalette::numPalettes][ThemePalette::paletteSize] = {
    {
    0xFF171A1E, 0xFF22262B, 0xFF59C5CD, 0xFFFFFFFF, 0xFFE8EDF2, 0xFFA6AEB8, 0xFF38B0E8, 0xFFE8A838,
    0xFFBB77DD, 0xFF86C7A0, 0xFF666666, 0xFF4A90D9, 0xFFD94A90, 0xFF90D94A, 0xFFD9904A, 0xFF9B59B6,
    0xFF5AB5A0, 0xFFCC3333, 0xFF4AC2D9, 0xFFFF9944, 0xFF9966FF, 0xFF00897B, 0xFF26A69A, 0xFFE6A817,
    0xFF1A2744, 0xFF4CAF50, 0xFFFFEB3B, 0xFFF44336, 0xFFFFFFFF, 0xFF1A1A1A, 0xFF181C21, 0xFF343B44,
    0xFF4CAF50, 0xFF6C63FF, 0xFF171C22, 0xFFCDD6F4, 0xFF343B44, 0xFF50FA7B, 0xFFFF5555, 0xFFAA3333,
    0xFF882222, 0xFFCC5555, 0xFF2ECC71, 0xFF3498DB, 0xFFE67E22, 0xFF4A6D8C, 0xFF00BCD4, 0xFF2ECC71,
    0xFFBB86FC, 0xFF1B1F24, 0xFFAAB2B8, 0xFF6E767C, 0xFFFFFFFF, 0x3359C5CD, 0xFFE8A838, 0xFF1B1F24,
    0x14E8E8E8, 0x2EE8E8E8, 0xFF59C5CD, 0xFF8BDAE0, 0xFFFFFFFF, 0xFF0E2A33, 0xFFFFFFFF, 0xFFFF4444,
    0xFFFFB74D, 0xFF13171B, 0xFFD8DCE0, 0xFF2D343C, 0xFF47515B, 0xFF30363E, 0xFF1B1F24, 0x0FFFFFFF,
    0x1AFFFFFF, 0x66000000, 0xFF59C5CD,
    },
    {
    0xFFDCE1E5, 0xFFF2F4F5, 0xFF087987, 0xFF20282E, 0xFF20282E, 0xFF56616A, 0xFF2080B8, 0xFFB88020,
    0xFF8855AA, 0xFF00AA55, 0xFF888888, 0xFF3A78BB, 0xFFBB3A78, 0xFF78BB3A, 0xFFBB783A, 0xFF8248A0,
    0xFF489888, 0xFFAA2828, 0xFF3AA8BB, 0xFFDD7722, 0xFF7744CC, 0xFF006E63, 0xFF1E8880, 0xFFC48C14,
    0xFFB0BCD0, 0xFF3D9E44, 0xFFD4C020, 0xFFD43028, 0xFF20282E, 0xFFB0B4BC, 0xFFC8CCD6, 0xFF9EA4B0,
    0xFF3D9E44, 0xFF5A52DD, 0xFFC8CCD6, 0xFF2A2A3A, 0xFF9EA4B0, 0xFF30B050, 0xFFDD3333, 0xFFEEBBBB,
    0xFFDDAAAA, 0xFFCC3333, 0xFF22AA55, 0xFF2A80BB, 0xFFCC6A1A, 0xFF3A5870, 0xFF006688, 0xFF22AA55,
    0xFF9960DD, 0xFFDADDE4, 0xFF5C646C, 0xFF8A929A, 0xFF20282E, 0x330077AA, 0xFFB88020, 0xFFD8DBE2,
    0x141A1A1A, 0x2E1A1A1A, 0xFF087987, 0xFF005C85, 0xFF20282E, 0xFFFFFFFF, 0xFF20282E, 0xFFCC2222,
    0xFFA06400, 0xFF2E3138, 0xFFF2F4F5, 0xFF44474F, 0xFF5C6068, 0xFFF2F4F8, 0xFFD4D7DE, 0x0F000000,
    0x1A000000, 0x8CFFFFFF, 0xFF087987,
    },
    {
    0xFF000000, 0xFF1A1A1A, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF44CCFF, 0xFFFFCC00,
    0xFFDD88FF, 0xFF00FF88, 0xFF999999, 0xFF5599FF, 0xFFFF55AA, 0xFFAAFF55, 0xFFFF9955, 0xFFBB66DD,
    0xFF55DDBB, 0xFFFF4444, 0xFF55DDFF, 0xFFFFBB44, 0xFFAA77FF, 0xFF00BBAA, 0xFF33DDCC, 0xFFFFC222,
    0xFF112244, 0xFF44FF44, 0xFFFFFF44, 0xFFFF4444, 0xFFFFFFFF, 0xFF111111, 0xFF0A0A1E, 0xFF444466,
    0xFF44FF44, 0xFF8877FF, 0xFF0A0A1E, 0xFFFFFFFF, 0xFF555588, 0xFF44FF44, 0xFFFF4444, 0xFFCC2222,
    0xFFAA1111, 0xFFFF5555, 0xFF44FF88, 0xFF44AAFF, 0xFFFF8844, 0xFF5588AA, 0xFF44DDFF, 0xFF44FF88,
    0xFFCC88FF, 0xFF0A0A0A, 0xFFDDDDDD, 0xFF999999, 0xFFFFFFFF, 0x55FFFF00, 0xFFFFCC00, 0xFF0D0D0D,
    0x26FFFFFF, 0x4DFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFF4444,
    0xFFFFCC00, 0xFF000000, 0xFFFFFFFF, 0xFF3C3C3C, 0xFF666666, 0xFF2E2E2E, 0xFF0D0D0D, 0x1FFFFFFF,
    0x33FFFFFF, 0x80000000, 0xFFFFFF00,
    },
    {
    0xFF0D1B2A, 0xFF1B2838, 0xFFCC8800, 0xFFF0E8D8, 0xFFE8DCC8, 0xFF8899AA, 0xFF4488CC, 0xFFDDAA44,
    0xFFBB88CC, 0xFF44CC88, 0xFF556677, 0xFF4488CC, 0xFFCC4488, 0xFF88CC44, 0xFFCC8844, 0xFF8855AA,
    0xFF44AA88, 0xFFBB3333, 0xFF44AACC, 0xFFEE8833, 0xFF8855CC, 0xFF007766, 0xFF229988, 0xFFD49A16,
    0xFF152030, 0xFF44AA55, 0xFFDDBB33, 0xFFDD4433, 0xFFF0E8D8, 0xFF0A1520, 0xFF101828, 0xFF2A3848,
    0xFF44AA55, 0xFF5555AA, 0xFF121A28, 0xFFE0D8C8, 0xFF3A4858, 0xFF44BB66, 0xFFDD4444, 0xFFAA3322,
    0xFF882211, 0xFFCC5544, 0xFF33BB66, 0xFF3388CC, 0xFFCC6622, 0xFF446688, 0xFF44AACC, 0xFF33BB66,
    0xFFAA77DD, 0xFF14202E, 0xFF9AA8B5, 0xFF6B7A88, 0xFFF0E8D8, 0x33CC8800, 0xFFDDAA44, 0xFF15222F,
    0x14E8DCC8, 0x2EE8DCC8, 0xFFCC8800, 0xFFE0A020, 0xFFF0E8D8, 0xFF201608, 0xFFF0E8D8, 0xFFDD4433,
    0xFFDDAA44, 0xFF0A141E, 0xFFD8D0C0, 0xFF26323E, 0xFF3A4854, 0xFF26364A, 0xFF13202E, 0x0FFFF8E8,
    0x1AFFF8E8, 0x66000000, 0xFFCC8800,
    }
};

// Palette slot of each node type 0..15; other types take the surface (slot 1).
constexpr int themeNodeTypeSlots[16] = { 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 20, 23, 1, 1, 24 };

// Builds the palettes on the first call and returns the same arrays from then on. They live until
// the program ends and never move, which lets themeCurrentPalette point into them and
// currentPalette return references.
const std::array<ThemePalette::Palette, ThemePalette::numPalettes>& themePalettes()
{
    // The initialiser of a local static runs once, even if several threads make the first call
    // together. Later calls do no conversion.
    static const auto palettes = []
    {
        std::array<ThemePalette::Palette, ThemePalette::numPalettes> made;
        // A table row with fewer than 75 words would still compile: the rest would be zero and
        // come out as transparent black. A new slot therefore needs a word in each of the four
        // palettes, and inserting one in the middle shifts the slots behind it.
        for (int p = 0; p < ThemePalette::numPalettes; ++p)
            for (int s = 0; s < ThemePalette::paletteSize; ++s)
                made[(size_t) p][(size_t) s] = juce::Colour (themePaletteWords[p][s]);
        return made;
    }();
    return palettes;
}

// Written only by setThemeIndex on the message thread.
int themeIndexValue = 0;
// Null until the first index from 0 to 3 is set. It points into the static arrays of
// themePalettes, so there is nothing to free.
const ThemePalette::Palette* themeCurrentPalette = nullptr;

// The slot is not range-checked, so it must lie in 0..74. The callers pass constants or an entry
// of themeNodeTypeSlots, both within that range.
juce::Colour themeSlot (int slot) noexcept
{
    return ThemePalette::currentPalette()[(size_t) slot];
}

// Relative luminance as defined by WCAG: 0 for black, 1 for white. Alpha is ignored, so a
// translucent colour counts as if it were opaque.
double themeRelativeLuminance (juce::Colour c) noexcept
{
    const auto linear = [] (juce::uint8 value)
    {
        // The channel is brought from 0..255 to 0..1, the range the sRGB curve expects.
        const double v = value / 255.0;
        // The darkest values lie on the straight part of the curve and the rest on the power part.
        // Channel values up to 10 (10 / 255 = 0.0392) take the first branch, 11 and above the
        // second; 128 gives about 0.216.
        return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, which keeps the result within 0..1. Green counts most and blue
    // least, as they do to the eye.
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}
} // namespace

//==============================================================================
void ThemePalette::setThemeIndex (int index)
{
    // The index is stored as given, while the palette changes only for 0..3. After 2 and then 9,
    // getThemeIndex returns 9 and the colours are still those of palette 2. Nothing is repainted
    // here: a component shows the new colours once it reads them again.
    themeIndexValue = index;
    if (index >= 0 && index < numPalettes)
        themeCurrentPalette = &themePalettes()[(size_t) index];
}

// Returns the last index passed to setThemeIndex, or 0 before the first call.
int ThemePalette::getThemeIndex() noexcept
{
    return themeIndexValue;
}

// The reference stays bound to the palette that was current at the call. Code that keeps it across
// a theme change goes on seeing the old colours, so fetch it anew for each use.
const ThemePalette::Palette& ThemePalette::currentPalette() noexcept
{
    return themeCurrentPalette != nullptr ? *themeCurrentPalette : themePalettes()[0];
}

// Reads a palette without selecting it, for instance to show a theme that is not the current one.
// Both -1 and 4 give palette 0.
const ThemePalette::Palette& ThemePalette::getPalette (int index) noexcept
{
    return themePalettes()[(size_t) (index >= 0 && index < numPalettes ? index : 0)];
}

// Compares slot 38, the error colour, with slot 1, the surface, and moves the error colour away
// from the surface in small steps. In palette 0 the ratio is already about 4.8, so the colour
// comes back unchanged. In palette 1 it starts near 4.1, and one darker step lifts it to about
// 4.9.
juce::Colour ThemePalette::contrastAdjustedErrorColour (const Palette& palette)
{
    const double surfaceLuminance = themeRelativeLuminance (palette[1]);
    // A copy, so the stepping leaves the palette itself untouched.
    auto error = palette[38];
    for (int step = 0; step < 20; ++step)
    {
        const double errorLuminance = themeRelativeLuminance (error);
        // The lighter luminance goes on top, so the ratio is at least 1 whichever colour is
        // lighter. The 0.05 is part of the WCAG formula and also keeps a black colour from causing
        // a division by zero.
        const double ratio = (std::max (surfaceLuminance, errorLuminance) + 0.05) / (std::min (surfaceLuminance, errorLuminance) + 0.05);
        if (ratio >= 4.5)
            break;
        // On a light surface the error colour moves towards black, on a dark one towards white.
        // The direction depends on the surface alone, so it stays the same through all steps.
        error = surfaceLuminance > 0.5 ? error.darker (0.1f) : error.brighter (0.1f);
    }
    // When the steps run out, this is the colour of the last step, whatever ratio it has reached.
    return error;
}

//==============================================================================
juce::Colour ThemePalette::getBackgroundColour() noexcept { return themeSlot (0); }
juce::Colour ThemePalette::getSurfaceColour() noexcept { return themeSlot (1); }
juce::Colour ThemePalette::getAccentColour() noexcept { return themeSlot (2); }
juce::Colour ThemePalette::getSelectionOutlineColour() noexcept { return themeSlot (3); }
juce::Colour ThemePalette::getTextColour() noexcept { return themeSlot (4); }
juce::Colour ThemePalette::getSecondaryTextColour() noexcept { return themeSlot (5); }
juce::Colour ThemePalette::getAudioPortColour() noexcept { return themeSlot (6); }
juce::Colour ThemePalette::getMidiPortColour() noexcept { return themeSlot (7); }
juce::Colour ThemePalette::getControlPortColour() noexcept { return themeSlot (8); }
juce::Colour ThemePalette::getActiveColour() noexcept { return themeSlot (9); }
juce::Colour ThemePalette::getUnknownPortColour() noexcept { return themeSlot (10); }
// The meter colours start at slot 25 because slots 11 to 24 hold node accents, which
// getNodeTypeColour reaches through themeNodeTypeSlots.
juce::Colour ThemePalette::getMeterLowColour() noexcept { return themeSlot (25); }
juce::Colour ThemePalette::getMeterMidColour() noexcept { return themeSlot (26); }
juce::Colour ThemePalette::getMeterHighColour() noexcept { return themeSlot (27); }
juce::Colour ThemePalette::getMeterPeakColour() noexcept { return themeSlot (28); }
juce::Colour ThemePalette::getMeterBackgroundColour() noexcept { return themeSlot (29); }
juce::Colour ThemePalette::getModulationPanelBackgroundColour() noexcept { return themeSlot (30); }
juce::Colour ThemePalette::getModulationOutlineColour() noexcept { return themeSlot (31); }
juce::Colour ThemePalette::getCodeEditorBackgroundColour() noexcept { return themeSlot (34); }
juce::Colour ThemePalette::getCodeEditorTextColour() noexcept { return themeSlot (35); }
juce::Colour ThemePalette::getCodeEditorOutlineColour() noexcept { return themeSlot (36); }
juce::Colour ThemePalette::getSuccessColour() noexcept { return themeSlot (37); }
// The palette's own error colour, without the contrast steps of contrastAdjustedErrorColour.
juce::Colour ThemePalette::getErrorColour() noexcept { return themeSlot (38); }
juce::Colour ThemePalette::getSequencerCurrentStepColour() noexcept { return themeSlot (39); }
juce::Colour ThemePalette::getSequencerStepColour() noexcept { return themeSlot (40); }
juce::Colour ThemePalette::getSequencerStepTextColour() noexcept { return themeSlot (41); }
juce::Colour ThemePalette::getGroupNodeColour() noexcept { return themeSlot (42); }
juce::Colour ThemePalette::getGroupInputNodeColour() noexcept { return themeSlot (43); }
juce::Colour ThemePalette::getGroupOutputNodeColour() noexcept { return themeSlot (44); }
juce::Colour ThemePalette::getEffectNodeColour() noexcept { return themeSlot (45); }
juce::Colour ThemePalette::getBusColour() noexcept { return themeSlot (46); }
juce::Colour ThemePalette::getExpressionLaneColour() noexcept { return themeSlot (48); }
juce::Colour ThemePalette::getWaveformColour() noexcept { return themeSlot (50); }
juce::Colour ThemePalette::getBeatMarkerColour() noexcept { return themeSlot (52); }
juce::Colour ThemePalette::getLoopMarkerColour() noexcept { return themeSlot (54); }
juce::Colour ThemePalette::getNoteHighlightColour() noexcept { return themeSlot (60); }
juce::Colour ThemePalette::getNoteLabelColour() noexcept { return themeSlot (61); }
juce::Colour ThemePalette::getPlayheadColour() noexcept { return themeSlot (62); }
juce::Colour ThemePalette::getRecordColour() noexcept { return themeSlot (63); }
juce::Colour ThemePalette::getArmColour() noexcept { return themeSlot (64); }
juce::Colour ThemePalette::getSpectrumBackgroundColour() noexcept { return themeSlot (65); }
juce::Colour ThemePalette::getSpectrumLineColour() noexcept { return themeSlot (66); }
juce::Colour ThemePalette::getSpectrumGridColour() noexcept { return themeSlot (67); }
juce::Colour ThemePalette::getToggleOffColour() noexcept { return themeSlot (69); }
juce::Colour ThemePalette::getFieldBackgroundColour() noexcept { return themeSlot (70); }
// Translucent in all four palettes, with alpha 0x66, 0x8C, 0x80 and 0x66. In palette 1 it is white
// rather than black.
juce::Colour ThemePalette::getShadowColour() noexcept { return themeSlot (73); }

// Derived from the text colour, so it stands out from the background in each theme without a slot
// of its own. At 12 percent opacity, the result on screen depends on what lies beneath.
juce::Colour ThemePalette::getHairlineColour() noexcept { return themeSlot (4).withAlpha (0.12f); }
// Made like the hairline, but at 28 percent opacity, so it shows more strongly.
juce::Colour ThemePalette::getDividerColour() noexcept { return themeSlot (4).withAlpha (0.28f); }

// The table does not follow the order of the types: type 9 gives slot 21, type 10 slot 22 and type
// 11 slot 20. Types 13 and 14 share the surface with unknown types.
juce::Colour ThemePalette::getNodeTypeColour (int nodeType) noexcept
{
    // The range test must come before the lookup, since the table is a plain array of 16 entries.
    return themeSlot (nodeType >= 0 && nodeType < 16 ? themeNodeTypeSlots[nodeType] : 1);
}

// Does not touch the current palette, so a source keeps its colour when the theme changes.
juce::Colour ThemePalette::getSourceColour (int index) noexcept
{
    return ModSourceColours::getColour (index);
}

// The first source colour, the same as getSourceColour (0).
juce::Colour ThemePalette::getDefaultSourceColour() noexcept
{
    return ModSourceColours::getColour (0);
}

// The result is an index for getSourceColour, not a palette slot.
int ThemePalette::pickLeastUsedSourceColour (const juce::Array<int>& usedIndices) noexcept
{
    return ModSourceColours::pickLeastUsed (usedIndices);
}

juce::Colour ThemePalette::getContrastingTextColour (juce::Colour background) noexcept
{
    // The accent of palette 0, 0xFF59C5CD, has a perceived brightness of about 0.70 and gets dark
    // text; its slot 11, 0xFF4A90D9, has about 0.54 and gets light text. Alpha plays no part in
    // the brightness.
    return background.getPerceivedBrightness() > 0.65f ? juce::Colour (0xFF111111) : juce::Colour (0xFFF4F4F4);
}

} // namespace orvel
