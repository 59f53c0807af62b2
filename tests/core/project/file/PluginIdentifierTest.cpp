/*
 * Checks how a plug-in identifier splits into format, name and uid, first against a table of
 * literal texts and then against a string that JUCE's own PluginDescription builds, so that the
 * parser's rule stays tied to the framework's real output.
 */
#include "core/project/file/PluginIdentifier.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace orvel::test::pluginIdentifierTest
{
namespace
{

TEST (PluginIdentifier, SplitsFormatNameAndUidAndDropsTheFileHash)
{
    struct Case
    {
        const char* text;
        PluginIdentifierParts expected;
    };
    // The first hyphen ends the format and the last two enclose the hash, so further hyphens stay
    // in the name: LV2-Dragonfly-Hall-Reverb-ff00-12 drops ff00 and gives uid 12.
    const Case cases[] = {
        { "VST3-Surge XT-1a2b3c-5d6e", { "VST3", "Surge XT", "5d6e" } },
        { "LV2-Dragonfly-Hall-Reverb-ff00-12", { "LV2", "Dragonfly-Hall-Reverb", "12" } }, // "-" in the name
        { "a-b-c-d", { "a", "b", "d" } },
        { "CLAP-Synth--77", { "CLAP", "Synth", "77" } },   // empty hash
        { "VST3-Synth-hash-", { "VST3", "Synth", "" } },   // empty uid
        { "-Synth-hash-9", { "", "Synth", "9" } },         // empty format
        // Fewer than three separators: nothing can be told apart.
        { "", {} },
        { "4osc", {} },
        { "VST3-Synth", {} },
        { "VST3-Synth-9", {} },
        { "-", {} },
        { "--", {} },
    };

    for (const auto& c : cases)
    {
        const auto parts = parsePluginIdentifier (c.text);
        EXPECT_EQ (parts.format, c.expected.format) << c.text;
        EXPECT_EQ (parts.name, c.expected.name) << c.text;
        EXPECT_EQ (parts.uid, c.expected.uid) << c.text;
    }
}

TEST (PluginIdentifier, ReadsBackWhatTheFrameworkWrites)
{
    juce::PluginDescription description;
    description.pluginFormatName = "VST3";
    // The hyphen in the name makes JUCE's string hold four of them, so splitting at the second one
    // would cut the name short.
    description.name = "Multi-Band Thing";
    description.fileOrIdentifier = "/usr/lib/vst3/Multi-Band Thing.vst3";
    description.uniqueId = 0x1234abcd;

    const auto parts = parsePluginIdentifier (description.createIdentifierString());
    EXPECT_EQ (parts.format, "VST3");
    EXPECT_EQ (parts.name, "Multi-Band Thing");
    // The uid comes back as hexadecimal text, not as a number.
    EXPECT_EQ (parts.uid, juce::String::toHexString (description.uniqueId));
}

} // namespace
} // namespace orvel::test::pluginIdentifierTest
