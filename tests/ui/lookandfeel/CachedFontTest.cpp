/*
 * Checks the font table behind getCachedFont by comparing its answers with fonts that directBuild
 * makes from the embedded faces. A request is turned into a key from style and height, and the key
 * selects one slot that holds a single font. Requests without a key are built afresh and never
 * stored. The table is shared by the whole process and depends on the loaded faces, so the tests
 * load the faces first.
 */
#include "ui/lookandfeel/CachedFont.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace orvel::test::cachedFontTest
{

using LnF = OrvelLookAndFeel;

/** The font a request stands for, built without the table: Inter Regular, or Bold for a style. */
juce::Font directBuild (int styleFlags, float height)
{
    return juce::Font (LnF::getEmbeddedTypeface (styleFlags != 0 ? 4 : 1)).withHeight (height);
}

// Font equality compares the description, such as names and height. The typeface pointers are
// compared as well, so a font still tied to another loaded face does not pass.
bool sameFont (const juce::Font& a, const juce::Font& b)
{
    return a == b && a.getTypefacePtr() == b.getTypefacePtr();
}

TEST (CachedFont, WholeQuarterHeightsHaveTheirKeyAndSlot)
{
    LnF::loadEmbeddedFonts();
    struct Case
    {
        int style;
        float height;
        std::uint32_t key;
        int slot;
    };
    // A key is the style times 65536 plus the height in quarter pixels: bold at 11 px gives 65536
    // + 44 = 65580. The height 16383.75 gives 65535, the largest value that fits below the style
    // part.
    const Case cases[] = {
        { 0, 11.0f, 44u, 24 },
        { 1, 11.0f, 65580u, 85 },
        { 0, 12.0f, 48u, 85 },
        { 0, 11.0002f, 44u, 24 }, // 44.0008 is within 0.001 of 44
        { 0, 16383.75f, 65535u, LnF::fontCacheSlot (65535u) },
    };
    for (const auto& c : cases)
    {
        const auto key = cachedFontKey (c.style, c.height);
        ASSERT_TRUE (key.has_value()) << c.height;
        EXPECT_EQ (*key, c.key) << c.height;
        EXPECT_EQ (LnF::fontCacheSlot (*key), c.slot) << c.height;

        // The low 16 bits of the key turn back into the height, so key 65580 gives 44 / 4 = 11 px
        // and the request for 11.0002 px is also expected at 11 px.
        const auto font = getCachedFont (c.style, c.height);
        EXPECT_TRUE (isCachedFontStored (c.style, c.height)) << c.height;
        // A height within 0.001 of a quarter pixel gets the font of that quarter height.
        EXPECT_TRUE (sameFont (font, directBuild (c.style, (float) (c.key & 0xffffu) / 4.0f))) << c.height;
        EXPECT_TRUE (sameFont (getCachedFont (c.style, c.height), font)) << "a hit gives the stored font, " << c.height;
    }
}

TEST (CachedFont, OtherHeightsAreBuiltEachTimeAndNeverStored)
{
    LnF::loadEmbeddedFonts();
    // 11.0004 px is 44.0016 quarters, just over the 0.001 margin. 16384 px would be 65536 quarters
    // and spill into the style part of the key.
    for (float height : { 11.0004f, 11.1f, -3.0f, 16384.0f, 40000.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity() })
        for (int style : { 0, 1 })
        {
            EXPECT_FALSE (cachedFontKey (style, height).has_value()) << height;
            const auto font = getCachedFont (style, height);
            EXPECT_FALSE (isCachedFontStored (style, height)) << height;
            // For the negative, NaN and infinite heights only the refusal to store is checked,
            // since there is no meaningful height to compare.
            if (std::isfinite (height) && height > 0.0f)
            {
                EXPECT_TRUE (sameFont (font, directBuild (style, height))) << height;
            }
        }
}

TEST (CachedFont, BoldIsTheBoldFaceAndDiffersFromPlain)
{
    LnF::loadEmbeddedFonts();
    const auto plain = getCachedFont (0, 13.0f);
    const auto bold = getCachedFont (1, 13.0f);
    EXPECT_NE (plain, bold);
    EXPECT_EQ (plain.getTypefacePtr(), LnF::getEmbeddedTypeface (1));
    EXPECT_EQ (bold.getTypefacePtr(), LnF::getEmbeddedTypeface (4));
    EXPECT_FLOAT_EQ (bold.getHeight(), 13.0f);
}

TEST (CachedFont, TwoKeysOfOneSlotAlternateAndEachStaysItsOwn)
{
    LnF::loadEmbeddedFonts();
    // The rounds below prove something only if both keys meet in one slot, here 65580 and 48 in
    // slot 85, so the test stops if the slot function changes.
    ASSERT_EQ (LnF::fontCacheSlot (*cachedFontKey (1, 11.0f)), LnF::fontCacheSlot (*cachedFontKey (0, 12.0f)));
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_TRUE (sameFont (getCachedFont (1, 11.0f), directBuild (1, 11.0f)));
        EXPECT_TRUE (isCachedFontStored (1, 11.0f));
        // One slot holds one key, so storing the bold font has pushed the plain one out. The later
        // rounds show that a displaced font is rebuilt correctly.
        EXPECT_FALSE (isCachedFontStored (0, 12.0f));

        EXPECT_TRUE (sameFont (getCachedFont (0, 12.0f), directBuild (0, 12.0f)));
        EXPECT_TRUE (isCachedFontStored (0, 12.0f));
        EXPECT_FALSE (isCachedFontStored (1, 11.0f));
    }
}

TEST (CachedFont, ReleasingTheFacesEmptiesTheTable)
{
    LnF::loadEmbeddedFonts();
    getCachedFont (0, 14.0f);
    ASSERT_TRUE (isCachedFontStored (0, 14.0f));
    // A font left in the table would keep the released face. After the reload, sameFont would then
    // see two different typeface pointers.
    LnF::releaseEmbeddedFonts();
    EXPECT_FALSE (isCachedFontStored (0, 14.0f));
    LnF::loadEmbeddedFonts();
    EXPECT_TRUE (sameFont (getCachedFont (0, 14.0f), directBuild (0, 14.0f)));
}

// Eight threads ask for 32 heights, plain and bold, many of them sharing slots; every answer is the
// font of its own request.
TEST (CachedFont, ManyThreadsEachGetTheirOwnFont)
{
    LnF::loadEmbeddedFonts();
    struct Request
    {
        int style;
        float height;
        juce::Font expected;
    };
    std::vector<Request> requests;
    for (int i = 0; i < 32; ++i)
    {
        // The heights run from 8 px to 62.25 px in steps of 1.75 px. They are all whole quarters,
        // so each request goes through the table.
        const float height = 8.0f + 0.25f * (float) (i * 7);
        requests.push_back ({ i % 2, height, directBuild (i % 2, height) });
    }

    // The threads only count mismatches, and the single expectation runs on the main thread after
    // the joins.
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
        {
            for (int round = 0; round < 200; ++round)
                for (size_t i = 0; i < requests.size(); ++i)
                {
                    // Each thread starts five requests further on, thread 1 at request 5 and
                    // thread 7 at 35 % 32 = 3, so different keys compete for the slots at the same
                    // time.
                    const auto& r = requests[(i + (size_t) t * 5) % requests.size()];
                    if (! sameFont (getCachedFont (r.style, r.height), r.expected))
                        ++wrong;
                }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (wrong.load(), 0);
}

} // namespace orvel::test::cachedFontTest
