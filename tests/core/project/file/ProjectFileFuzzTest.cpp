#include "support/ProjectFileRoundTrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace orvel::test::projectFileFuzzTest
{
namespace
{

/** Pieces that change what an XML reader or a tree reader does when they land in a file. */
const std::array<const char*, 26> hostilePieces {
    "\"", "'", "<", ">", "/>", "</", "<a>", "</a>", "<!--", "-->", "<![CDATA[", "]]>", "&", "&#0;", "&amp;",
    "1.7976931348623157e308", "-1.7976931348623157e308", "1e308", "nan", "inf", "2147483648", "-2147483649",
    "99999999999999999999", "-1", " orvelEditMarker=\"1\"", "<EDIT orvelEditMarker=\"1\"/>"
};

/** One to four edits of a seed: pieces inserted, bytes replaced, ranges deleted or repeated
    (repeating an element many times makes the "too many" families), numbers swapped. */
juce::String mutate (const juce::String& seed, juce::Random& random)
{
    auto text = seed;
    const auto edits = 1 + random.nextInt (4);

    for (int e = 0; e < edits; ++e)
    {
        const auto length = std::max (1, text.length());
        const auto at = random.nextInt (length);

        switch (random.nextInt (6))
        {
            case 0:
                text = text.substring (0, at) + hostilePieces[(size_t) random.nextInt ((int) hostilePieces.size())] + text.substring (at);
                break;
            case 1:
                text = text.substring (0, at) + juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95)))
                     + text.substring (at + 1);
                break;
            case 2:
                text = text.substring (0, at) + text.substring (at + 1 + random.nextInt (64));
                break;
            case 3:
            {
                // An element repeated: from a '<' to its matching '>'-ended run of up to 400 chars.
                const auto open = text.indexOfChar (at, '<');
                if (open < 0)
                    break;
                const auto close = text.indexOfChar (open + 1 + random.nextInt (400), '>');
                if (close < 0)
                    break;
                const auto piece = text.substring (open, close + 1);
                const auto times = random.nextBool() ? 1 + random.nextInt (4) : 20 + random.nextInt (1200);
                text = text.substring (0, close + 1) + juce::String::repeatedString (piece, times) + text.substring (close + 1);
                break;
            }
            case 4:
            {
                // The next number becomes an extreme one.
                auto start = at;
                while (start < text.length() && ! juce::CharacterFunctions::isDigit (text[start]))
                    ++start;
                auto end = start;
                while (end < text.length() && (juce::CharacterFunctions::isDigit (text[end]) || text[end] == '.'))
                    ++end;
                text = text.substring (0, start) + hostilePieces[(size_t) (15 + random.nextInt (9))] + text.substring (end);
                break;
            }
            default:
                text = text.substring (0, at) + text.substring (at, at + random.nextInt (200)) + text.substring (at);
                break;
        }
    }
    return text;
}

constexpr int fuzzShards = 8;

/** A longer run by hand: ORVEL_PROJECT_FUZZ_INPUTS inputs per shard (default 250, 2,000 in all)
    from the seeds shifted by ORVEL_PROJECT_FUZZ_SEED (default 0). */
int fromEnvironment (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoi (text) : fallback;
}
const int inputsPerShard = std::max (1, fromEnvironment ("ORVEL_PROJECT_FUZZ_INPUTS", 250));
const int seedShift = fromEnvironment ("ORVEL_PROJECT_FUZZ_SEED", 0);

class ProjectFileFuzzTest : public ::testing::TestWithParam<int> {};

TEST_P (ProjectFileFuzzTest, MutatedFilesLoadQuicklyOrAreRefusedAndSaveTheSameTwice)
{
    ProjectFileRoundTrip roundTrip;
    const auto seeds = roundTrip.makeSeeds();
    ASSERT_FALSE (seeds.empty());

    // The seeds themselves pass: a saved project reloads with every plug-in node bound and saves
    // the same.
    for (const auto& seed : seeds)
    {
        const auto outcome = roundTrip.run (seed.getData(), seed.getSize());
        ASSERT_TRUE (outcome.loaded) << outcome.error;
        ASSERT_EQ (outcome.firstSave, outcome.secondSave);
        EXPECT_EQ (outcome.unboundPluginNodes, 0);
    }

    juce::Random random (0x5EED0000 + GetParam() + (juce::int64) seedShift * fuzzShards);
    int loaded = 0, refused = 0, failures = 0;

    for (int i = 0; i < inputsPerShard && failures < 3; ++i)
    {
        const auto& seed = seeds[(size_t) random.nextInt ((int) seeds.size())];
        const auto input = mutate (seed.toString(), random);
        const auto outcome = roundTrip.run (input.toRawUTF8(), input.getNumBytesAsUTF8());
        const auto context = "input " + juce::String (i) + " of shard " + juce::String (GetParam()) + ":\n" + input.substring (0, 3000);

        if (loadTimesAreMeaningful())
        {
            EXPECT_LT (outcome.loadSeconds, longestLoadSeconds) << context;
            failures += outcome.loadSeconds < longestLoadSeconds ? 0 : 1;
        }

        if (! outcome.loaded)
        {
            ++refused;
            EXPECT_TRUE (outcome.error.isNotEmpty()) << context;
            continue;
        }

        ++loaded;
        EXPECT_TRUE (outcome.reloaded) << outcome.error << "\n" << context;
        EXPECT_EQ (outcome.firstSave, outcome.secondSave) << context;
        failures += outcome.reloaded && outcome.firstSave == outcome.secondSave ? 0 : 1;
    }

    // Both paths were exercised: mutations that keep a loadable project and ones that do not.
    EXPECT_GT (loaded, inputsPerShard / 10);
    EXPECT_GT (refused, inputsPerShard / 10);
}

INSTANTIATE_TEST_SUITE_P (Shards, ProjectFileFuzzTest, ::testing::Range (0, fuzzShards));

} // namespace
} // namespace orvel::test::projectFileFuzzTest
