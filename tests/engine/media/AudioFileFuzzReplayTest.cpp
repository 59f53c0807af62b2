// The audio reader fuzzing's rules, kept in the suite: every seed, many of its cuts and damaged
// copies, and every input that once broke a rule (tests/fixtures/audio-fuzz, when there is one)
// are read or refused within the rules of outside audio.

#include "engine/media/AudioFileFuzzInput.h"

#include <gtest/gtest.h>

#include <random>

namespace orvel::test::audioFileFuzzReplayTest
{
namespace
{

juce::String check (const juce::MemoryBlock& bytes)
{
    return checkAudioFileInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
}

TEST (AudioFileFuzzReplay, EverySeedItsCutsAndItsDamagedCopiesKeepTheRules)
{
    const auto seeds = makeAudioFileSeeds();
    ASSERT_EQ (seeds.size(), 15u);
    std::mt19937 random (1);
    int checked = 0;
    for (size_t s = 0; s < seeds.size(); ++s)
    {
        const auto& seed = seeds[s];
        SCOPED_TRACE ("seed " + std::to_string (s));
        ASSERT_GT (seed.getSize(), 64u);
        EXPECT_EQ (check (seed), juce::String());

        for (int k = 1; k < 16; ++k)
        {
            juce::MemoryBlock cut (seed.getData(), seed.getSize() * (size_t) k / 16);
            EXPECT_EQ (check (cut), juce::String()) << "cut to " << cut.getSize() << " bytes";
            ++checked;
        }
        // Header bytes set to the extremes, and bytes anywhere set at random.
        for (size_t at = 0; at < 64; at += 2)
        {
            auto copy = seed;
            static_cast<std::uint8_t*> (copy.getData())[at] = at % 4 == 0 ? 0xff : 0x00;
            EXPECT_EQ (check (copy), juce::String()) << "byte " << at << " changed";
            ++checked;
        }
        for (int n = 0; n < 48; ++n)
        {
            auto copy = seed;
            auto* bytes = static_cast<std::uint8_t*> (copy.getData());
            for (int flips = 0; flips < 8; ++flips)
                bytes[random() % copy.getSize()] = (std::uint8_t) random();
            EXPECT_EQ (check (copy), juce::String()) << "random damage " << n;
            ++checked;
        }
    }
    EXPECT_GT (checked, 1000);
}

TEST (AudioFileFuzzReplay, EveryKeptInputKeepsTheRules)
{
    const auto root = juce::File (ORVEL_SOURCE_DIR).getChildFile ("tests/fixtures/audio-fuzz");
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        EXPECT_EQ (check (bytes), juce::String()) << file.getFullPathName();
    }
}

} // namespace
} // namespace orvel::test::audioFileFuzzReplayTest
