#include "support/ProjectFileRoundTrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace orvel::test::projectFileFuzzTest
{
namespace
{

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
        const auto input = mutateProjectText (seed.toString(), random);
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
