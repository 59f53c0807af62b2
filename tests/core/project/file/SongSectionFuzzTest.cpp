// The song section of a project, damaged at random: every project that loads saves the same
// twice (but for the ids and temporary wave folders each load makes anew), quickly, and keeps
// everything it read.

#include "support/ProjectFileRoundTrip.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvel::test::songSectionFuzzTest
{
namespace
{
constexpr int fuzzShards = 4;

/** A longer run by hand: ORVEL_SONG_FUZZ_INPUTS inputs per shard (default 100). */
int inputsPerShard()
{
    const char* text = std::getenv ("ORVEL_SONG_FUZZ_INPUTS");
    return std::max (1, text != nullptr && *text != 0 ? std::atoi (text) : 100);
}

class SongSectionFuzzTest : public ::testing::TestWithParam<int> {};

TEST_P (SongSectionFuzzTest, DamagedSongSectionsLoadQuicklyOrAreRefusedAndSaveTheSameTwice)
{
    ProjectFileRoundTrip roundTrip;
    const auto seeds = roundTrip.makeSongSeeds();
    ASSERT_EQ (seeds.size(), 1u);
    juce::String before, section, after;
    ASSERT_TRUE (ProjectFileRoundTrip::splitAtSongSection (seeds[0].toString(), before, section, after));

    // The seed itself reloads with its whole song and saves the same.
    const auto seedOutcome = roundTrip.run (seeds[0].getData(), seeds[0].getSize());
    ASSERT_TRUE (seedOutcome.loaded) << seedOutcome.error;
    ASSERT_TRUE (seedOutcome.savesMatch());

    juce::Random random (0x50A6F00D + GetParam());
    const int inputs = inputsPerShard();
    int loaded = 0, failures = 0;
    for (int i = 0; i < inputs && failures < 3; ++i)
    {
        const auto input = before + mutateProjectText (section, random) + after;
        const auto outcome = roundTrip.run (input.toRawUTF8(), input.getNumBytesAsUTF8());
        const auto context = "input " + juce::String (i) + " of shard " + juce::String (GetParam()) + ":\n"
                             + input.fromFirstOccurrenceOf ("<SongDocument", true, false).substring (0, 3000);

        if (loadTimesAreMeaningful())
        {
            EXPECT_LT (outcome.loadSeconds, longestLoadSeconds) << context;
            failures += outcome.loadSeconds < longestLoadSeconds ? 0 : 1;
        }
        if (! outcome.loaded)
        {
            EXPECT_TRUE (outcome.error.isNotEmpty()) << context;
            continue;
        }
        ++loaded;
        EXPECT_TRUE (outcome.savesMatch()) << outcome.error << "\n" << context;
        failures += outcome.savesMatch() ? 0 : 1;
    }
    // Both paths were exercised: damage the project still opens with, and damage that makes the
    // file unreadable.
    EXPECT_GT (loaded, inputs / 10);
}

INSTANTIATE_TEST_SUITE_P (Shards, SongSectionFuzzTest, ::testing::Range (0, fuzzShards));
} // namespace
} // namespace orvel::test::songSectionFuzzTest
