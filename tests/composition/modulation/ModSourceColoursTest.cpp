/*
 * Pins the palette that modulation sources draw from, and the rule for choosing an index from
 * those already in use. Lookup wraps any index into the twelve entries, while the usage count
 * skips indices outside 0..11 instead of wrapping them.
 */
#include "composition/modulation/ModSourceColours.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace orvel::test::modSourceColoursTest
{

TEST (ModSourceColours, TwelveFixedColoursWithTheIndexWrapped)
{
    const juce::uint32 table[12] = { 0xFF4FC3F7, 0xFFFFB74D, 0xFFF06292, 0xFFAED581, 0xFFBA68C8, 0xFFFFD54F,
                                     0xFF4DB6AC, 0xFFFF8A65, 0xFF9FA8DA, 0xFFDCE775, 0xFFE57373, 0xFF80CBC4 };
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (ModSourceColours::getColour (i), juce::Colour (table[i])) << i;
        EXPECT_EQ (ModSourceColours::getColour (i + 12), juce::Colour (table[i])) << i + 12;
        // These indices are all negative. The C++ remainder of -1 by 12 is -1, so the lookup has
        // to shift negative remainders up to reach entry 11.
        EXPECT_EQ (ModSourceColours::getColour (i - 12), juce::Colour (table[i])) << i - 12;
    }
    EXPECT_EQ (ModSourceColours::getColour (-1), juce::Colour (table[11]));
    EXPECT_EQ (ModSourceColours::getColour (std::numeric_limits<int>::min()), juce::Colour (table[4])); // -2^31 mod 12 = 4
    EXPECT_EQ (ModSourceColours::getColour (std::numeric_limits<int>::max()), juce::Colour (table[7])); // 2^31-1 mod 12 = 7
}

TEST (ModSourceColours, TheLeastUsedIndexIsPickedAndTheLowestOnATie)
{
    std::vector<int> all;
    for (int i = 0; i < 12; ++i)
        all.push_back (i);
    auto allButFour = all;
    allButFour.erase (allButFour.begin() + 4);
    auto allTwiceAndElevenOnce = all;
    // Leaving out the last element makes 0..10 appear twice and 11 once.
    allTwiceAndElevenOnce.insert (allTwiceAndElevenOnce.end(), all.begin(), all.end() - 1);

    struct Case
    {
        const char* name;
        std::vector<int> used;
        int expected;
    };
    // The last row separates skipping from wrapping: wrapped, 12, 13 and -1 would count as 0, 1
    // and 11 and the answer would be 2, not 0.
    const Case cases[] = {
        { "empty", {}, 0 },
        { "first taken", { 0 }, 1 },
        { "two of one, one of another", { 0, 0, 1 }, 2 },
        { "every index once", all, 0 },
        { "one index missing", allButFour, 4 },
        { "eleven used less", allTwiceAndElevenOnce, 11 },
        { "out of range not counted", { 0, 1, -1, 12, 99, -3 }, 2 },
        { "only out of range", { 12, 13, -1 }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ModSourceColours::pickLeastUsed (juce::Array<int> (c.used.data(), (int) c.used.size())), c.expected) << c.name;
}

} // namespace orvel::test::modSourceColoursTest
