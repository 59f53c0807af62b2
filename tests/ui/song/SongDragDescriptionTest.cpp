// The text a Song view library drag carries: written for a tab and an index, read back only when
// well formed.

#include "ui/song/SongDragDescription.h"

#include <gtest/gtest.h>

namespace orvel::test::songDragDescriptionTest
{

TEST (SongDragDescription, WellFormedTextsNameTheirTabAndIndex)
{
    struct Case
    {
        const char* text;
        bool isScene;
        int index;
    };
    // The middle field picks the tab: 0 gives isScene false and 1 gives true. The last row has
    // nine digits, the longest index accepted, and nine digits always fit a 32-bit int.
    for (const auto& c : { Case { "orvel-song:0:2", false, 2 }, Case { "orvel-song:1:4", true, 4 }, Case { "orvel-song:0:0", false, 0 },
                           Case { "orvel-song:1:15", true, 15 }, Case { "orvel-song:0:123456789", false, 123456789 } })
    {
        SCOPED_TRACE (c.text);
        const auto parsed = SongDragDescription::parse (c.text);
        // Stops the test before the empty optional would be dereferenced below.
        ASSERT_TRUE (parsed.has_value());
        EXPECT_EQ (parsed->isScene, c.isScene);
        EXPECT_EQ (parsed->index, c.index);
        EXPECT_EQ (parsed->toText(), juce::String (c.text));
    }
}

TEST (SongDragDescription, ForeignAndMalformedTextsAreRefused)
{
    // Each text breaks one rule, such as the field count, a tab other than 0 or 1, a sign or space
    // before the index, or the prefix's case. 1234567890 would still fit an int but is refused for
    // its ten digits.
    for (const auto* text : { "orvel-song:1:4:9", "orvel-song:1", "orvel-song:", "orvel-song:2:1", "orvel-song:0:", "orvel-song::3",
                              "orvel-song:0:x", "orvel-song:0:-1", "orvel-song:0:+1", "orvel-song:0: 1", "orvel-song:0:1234567890",
                              "orvel-song:01:1", "other:0:2", "ORVEL-SONG:0:2", "", "0:2" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (SongDragDescription::parse (text).has_value());
    }
}

TEST (SongDragDescription, TheViewTakesEveryDragWithItsPrefixAndNoOther)
{
    EXPECT_TRUE (SongDragDescription::isSongDrag ("orvel-song:0:2"));
    // The prefix alone decides here, so a text that parse refuses still counts as a song drag.
    // Code that accepts a drag must therefore still check the parse result.
    EXPECT_TRUE (SongDragDescription::isSongDrag ("orvel-song:1:4:9"));
    EXPECT_FALSE (SongDragDescription::isSongDrag ("orvel-node:0:2"));
    EXPECT_FALSE (SongDragDescription::isSongDrag (" orvel-song:0:2"));
}

} // namespace orvel::test::songDragDescriptionTest
