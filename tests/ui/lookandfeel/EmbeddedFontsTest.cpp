/*
 * Checks how OrvelLookAndFeel loads its embedded text and icon faces, hands out fonts from them
 * and falls back to the framework's default font when a face cannot be had. Fonts are requested by
 * weight and height, and those with a valid key are kept in a table of slots that the tests query
 * directly. Faces, table and log belong to the whole process. Tests that release or replace faces
 * therefore restore them through ScopedEmbeddedFonts, and log checks compare counts taken before
 * and after.
 */
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "base/LogLines.h"

#include <gtest/gtest.h>

namespace orvel::test::embeddedFontsTest
{

using LnF = OrvelLookAndFeel;

/** Leaves the embedded faces loaded after a test that replaced them. */
struct ScopedEmbeddedFonts
{
    // Running in a destructor, this also restores the faces when a failed ASSERT leaves the test
    // early.
    ~ScopedEmbeddedFonts() { LnF::loadFontsFrom (LnF::embeddedFontResources()); }
};

juce::Typeface::Ptr faceOf (const juce::Font& font)
{
    return font.getTypefacePtr();
}

TEST (EmbeddedFonts, LoadWithTheirLogLinesAndName)
{
    ScopedEmbeddedFonts restore;
    // The log may already hold these lines from earlier loads, so only the increase counts.
    const int interBefore = countLogLines ("INFO", "Inter fonts loaded successfully");
    const int iconsBefore = countLogLines ("INFO", "Material Icons font loaded successfully");

    // Faces that are already loaded would make the next call do nothing and log nothing, so they
    // are released first.
    LnF::releaseEmbeddedFonts();
    LnF::loadEmbeddedFonts();
    LnF::loadEmbeddedFonts(); // a second call loads nothing

    EXPECT_EQ (countLogLines ("INFO", "Inter fonts loaded successfully"), interBefore + 1);
    EXPECT_EQ (countLogLines ("INFO", "Material Icons font loaded successfully"), iconsBefore + 1);

    // The position in this list is the weight number: 0 is Light, 1 Regular and 4 Bold.
    const char* styles[] = { "Light", "Regular", "Medium", "Semi Bold", "Bold" };
    for (int weight = 0; weight < 5; ++weight)
    {
        auto face = LnF::getEmbeddedTypeface (weight);
        ASSERT_NE (face, nullptr) << "weight " << weight;
        EXPECT_EQ (face->getName(), "Inter") << "weight " << weight;
        EXPECT_EQ (face->getStyle(), styles[weight]);
        EXPECT_EQ (faceOf (LnF::getFont ((unsigned) weight, 13.0f)), face);
    }
    auto icons = LnF::getEmbeddedTypeface (LnF::iconTypefaceIndex);
    ASSERT_NE (icons, nullptr);
    EXPECT_EQ (icons->getName(), "Material Icons");
    EXPECT_EQ (faceOf (LnF::getIconFont (18.0f)), icons);
    EXPECT_FLOAT_EQ (LnF::getFont (2, 12.0f).getHeight(), 12.0f);
}

// Turns each character into an outline and requires it to have an area. An icon missing from the
// font would otherwise only be noticed as a gap in the interface.
TEST (EmbeddedFonts, EveryIconCodePointHasAGlyph)
{
    const juce::juce_wchar codePoints[] = { 0xE000, 0xE037, 0xE043, 0xE045, 0xE047, 0xE061, 0xE176, 0xE1B8, 0xE260, 0xE2C8, 0xE312,
                                            0xE313, 0xE316, 0xE3C9, 0xE405, 0xE429, 0xE521, 0xE55F, 0xE5CD, 0xE5D4, 0xE63E, 0xE838,
                                            0xE83A, 0xE86F, 0xE871, 0xE872, 0xE89D, 0xE8B8, 0xE8F3, 0xE922, 0xEB3B };
    const auto font = LnF::getIconFont (24.0f);
    for (auto codePoint : codePoints)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::charToString (codePoint), 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        EXPECT_FALSE (outline.getBounds().isEmpty()) << "U+" << juce::String::toHexString ((int) codePoint);
    }

    // The text faces cover the arrows and signs the interface writes.
    const auto text = LnF::getFont (1, 24.0f);
    for (auto c : { (juce::juce_wchar) 0x2190, (juce::juce_wchar) 0x2192, (juce::juce_wchar) 0x221E, (juce::juce_wchar) 0x00B1,
                    (juce::juce_wchar) 0x2212, (juce::juce_wchar) 0x2026 })
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (text, juce::String::charToString (c), 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        EXPECT_FALSE (outline.getBounds().isEmpty()) << "U+" << juce::String::toHexString ((int) c);
    }
}

TEST (EmbeddedFonts, WholeQuarterPixelHeightsAreCachedOthersNever)
{
    LnF::loadEmbeddedFonts();
    const auto first = LnF::getFont (2, 12.0f);
    EXPECT_TRUE (LnF::isFontCached (2, 12.0f));
    const auto second = LnF::getFont (2, 12.0f);
    // Equality alone would also hold for two separately built fonts, so isFontCached above is what
    // shows that the first request was stored.
    EXPECT_EQ (first, second);
    EXPECT_EQ (faceOf (second), LnF::getEmbeddedTypeface (2));

    // 12.3 px is 49.2 quarters, and 16384 px needs 65536 quarters, one more than 16 bits can hold.
    // These requests get key 0, the mark for a font that is not stored.
    for (float height : { 12.3f, 16384.0f, std::numeric_limits<float>::quiet_NaN(), -4.0f })
    {
        EXPECT_EQ (LnF::fontCacheKey (1, height), 0u) << height;
        const auto font = LnF::getFont (1, height);
        EXPECT_FALSE (LnF::isFontCached (1, height)) << height;
        if (std::isfinite (height) && height > 0.0f)
        {
            EXPECT_FLOAT_EQ (font.getHeight(), std::min (height, 10000.0f)); // the framework's largest height
            EXPECT_EQ (faceOf (font), LnF::getEmbeddedTypeface (1));
        }
    }

    // A key is the weight times 65536 plus the height in quarter pixels, so 12 px gives 48. Icon
    // fonts take 100 in place of the weight, which keeps them apart from the five text weights.
    EXPECT_EQ (LnF::fontCacheKey (2, 12.0f), 2u * 65536u + 48u);
    EXPECT_EQ (LnF::iconFontCacheKey (12.25f), 100u * 65536u + 49u);
    EXPECT_EQ (LnF::fontCacheKey (4, 16383.75f), 4u * 65536u + 65535u);
    LnF::getIconFont (12.25f);
    EXPECT_TRUE (LnF::isIconFontCached (12.25f));
}

TEST (EmbeddedFonts, KeysOfOneSlotReplaceEachOtherAndStayCorrect)
{
    // Find a Regular and a Bold request whose keys share a slot.
    const auto regularKey = LnF::fontCacheKey (1, 12.0f);
    // Stays negative until a match is found, which both ends the search and lets the ASSERT below
    // detect a search without result.
    float boldHeight = -1.0f;
    // Tries bold heights from 0.25 px up to 999.75 px and stops at the first one whose slot
    // matches. Searching keeps the test independent of the exact slot formula.
    for (int quarters = 1; quarters < 4000 && boldHeight < 0.0f; ++quarters)
        if (LnF::fontCacheSlot (LnF::fontCacheKey (4, quarters / 4.0f)) == LnF::fontCacheSlot (regularKey))
            boldHeight = quarters / 4.0f;
    ASSERT_GT (boldHeight, 0.0f);

    // The second round asks for Regular again after Bold has displaced it, so a font returned
    // without comparing its full key would show up as the wrong face or height.
    for (int round = 0; round < 2; ++round)
    {
        const auto regular = LnF::getFont (1, 12.0f);
        EXPECT_TRUE (LnF::isFontCached (1, 12.0f));
        EXPECT_EQ (faceOf (regular), LnF::getEmbeddedTypeface (1));
        EXPECT_FLOAT_EQ (regular.getHeight(), 12.0f);

        const auto bold = LnF::getFont (4, boldHeight);
        EXPECT_TRUE (LnF::isFontCached (4, boldHeight));
        EXPECT_FALSE (LnF::isFontCached (1, 12.0f));
        EXPECT_EQ (faceOf (bold), LnF::getEmbeddedTypeface (4));
        EXPECT_FLOAT_EQ (bold.getHeight(), boldHeight);
    }
}

TEST (EmbeddedFonts, WeightsWithoutAFaceNeverTakeTheKeyOfOneThatHasIt)
{
    // Weights above 4 give the default font; 256 would wrap onto Light and 100 onto the icons.
    const auto outOfRange = LnF::getFont (256, 12.0f);
    EXPECT_EQ (outOfRange.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    // Asked at the same height straight after weight 256, so a default font stored under Light's
    // key would be returned here.
    EXPECT_EQ (faceOf (LnF::getFont (0, 12.0f)), LnF::getEmbeddedTypeface (0));

    // Weight 100 at 14 px would make 100 x 65536 + 56, exactly the icon key for that height. The
    // icon request that follows must still get the icon face.
    LnF::getFont (100, 14.0f);
    EXPECT_EQ (faceOf (LnF::getIconFont (14.0f)), LnF::getEmbeddedTypeface (LnF::iconTypefaceIndex));

    // An unknown weight gets the plain style, unlike weight 4, which asks for Bold when its face
    // is missing.
    const auto seven = LnF::getFont (7, 12.0f);
    EXPECT_EQ (seven.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (seven.getTypefaceStyle(), "Regular");
}

TEST (EmbeddedFonts, FrameworkFontsAreRedirectedByStyleName)
{
    LnF lookAndFeel;
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    struct Case
    {
        const char* style;
        int weight;
    };
    // Style names are reduced to three faces: those containing Bold give 4, those containing Light
    // give 0, and the rest, Medium and Italic included, give Regular.
    const Case cases[] = { { "Regular", 1 }, { "Medium", 1 }, { "Bold", 4 }, { "SemiBold", 4 }, { "Bold Italic", 4 },
                           { "Light", 0 },   { "ExtraLight", 0 }, { "Italic", 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (sans, c.style, 14.0f)), LnF::getEmbeddedTypeface (c.weight)) << c.style;

    // A font that names a typeface of its own keeps it.
    const juce::Font mono (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain);
    EXPECT_NE (lookAndFeel.getTypefaceForFont (mono), LnF::getEmbeddedTypeface (1));

    juce::TextButton button;
    juce::ComboBox combo;
    // These three pin the interface's standard fonts: weight 2 at 12 px for a text button 30 px
    // high, weight 1 at 14 px for menus and weight 2 at 13 px for combo boxes.
    EXPECT_EQ (lookAndFeel.getTextButtonFont (button, 30), LnF::getFont (2, 12.0f));
    EXPECT_EQ (lookAndFeel.getPopupMenuFont(), LnF::getFont (1, 14.0f));
    EXPECT_EQ (lookAndFeel.getComboBoxFont (combo), LnF::getFont (2, 13.0f));
}

TEST (EmbeddedFonts, AResourceThatDoesNotLoadLogsAndFallsBackToTheDefaultFont)
{
    ScopedEmbeddedFonts restore;
    const int interErrors = countLogLines ("ERROR", "Failed to load Inter fonts");
    const int iconErrors = countLogLines ("ERROR", "Failed to load Material Icons font");

    const char notAFont[] = "these bytes are no font at all";
    auto resources = LnF::embeddedFontResources();
    // Only the five text faces are replaced. The icon entry stays valid, so the two groups can be
    // seen to fail separately.
    for (int i = 0; i < 5; ++i)
        resources[(size_t) i] = { notAFont, sizeof (notAFont) };
    LnF::loadFontsFrom (resources);

    // Five unusable resources give one error line for the whole group, not one for each face.
    EXPECT_EQ (countLogLines ("ERROR", "Failed to load Inter fonts"), interErrors + 1);
    EXPECT_EQ (countLogLines ("ERROR", "Failed to load Material Icons font"), iconErrors);
    EXPECT_EQ (LnF::getEmbeddedTypeface (1), nullptr);

    // The fallback keeps the weight as far as the default font can show it. The result also shows
    // that no font of the earlier faces is still being served from the table.
    const auto bold = LnF::getFont (4, 12.0f);
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (LnF::getFont (1, 12.0f).getTypefaceStyle(), "Regular");
    EXPECT_EQ (faceOf (LnF::getIconFont (16.0f)), LnF::getEmbeddedTypeface (LnF::iconTypefaceIndex));
    // A positive width shows that the fallback can really measure text, not just carry a name.
    EXPECT_GT (LnF::getFont (1, 12.0f).getStringWidthFloat ("Tempo"), 0.0f);

    // Missing icons too: the icon font is the default font, and it still draws text.
    resources[LnF::iconTypefaceIndex] = { nullptr, 0 };
    LnF::loadFontsFrom (resources);
    EXPECT_EQ (countLogLines ("ERROR", "Failed to load Material Icons font"), iconErrors + 1);
    // The requested height must survive the fallback, so layouts that reserve room for an icon
    // keep their size.
    EXPECT_FLOAT_EQ (LnF::getIconFont (16.0f).getHeight(), 16.0f);
    EXPECT_EQ (LnF::getEmbeddedTypeface (LnF::iconTypefaceIndex), nullptr);
}

} // namespace orvel::test::embeddedFontsTest
