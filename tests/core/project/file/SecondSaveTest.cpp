// A project saved, opened and saved again is saved the same (but for the ids and temporary wave
// folders every load makes anew), whatever its numbers and however its saved form was edited.

#include "support/ProjectFileRoundTrip.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace orvel::test::secondSaveTest
{
namespace
{
// Checks that project text stays the same between its first and second save, even after it has
// been edited by hand. One seed project is made and turned into text, and each case rewrites that
// text with regular expressions. The result goes through the shared round trip, which loads it and
// compares the saves. Every case edits the untouched seed, so edits never add up.
juce::String replaceAll (const juce::String& text, const char* pattern, const char* replacement)
{
    return std::regex_replace (text.toStdString(), std::regex (pattern), replacement);
}
} // namespace

TEST (SecondSave, EqualsTheFirstForEditedNumbersIdsAndPlugInStates)
{
    ProjectFileRoundTrip roundTrip;
    const auto seeds = roundTrip.makeSongSeeds();
    ASSERT_EQ (seeds.size(), 1u);
    const auto seed = seeds[0].toString();

    struct Case
    {
        const char* what;
        std::function<juce::String (const juce::String&)> edit;
    };
    // In the plug-in pattern the lazy [^>]*? leaves a closing slash for the last group. <PLUGIN
    // type="delay" id="7" a="b"/> thus becomes <PLUGIN type="delay" id="7"/>, where a greedy match
    // would swallow the slash and leave the element open.
    const Case cases[] = {
        { "loop ends with more digits than a double holds",
          [] (const juce::String& t) { return replaceAll (t, "loopEnd=\"[^\"]*\"", "loopEnd=\"0.12345678901234567890123\""); } },
        { "a sample rate with more digits than a double holds",
          [] (const juce::String& t) { return replaceAll (t, "audioSampleRate=\"[^\"]*\"", "audioSampleRate=\"44100.123456789012345678\""); } },
        { "a song tempo needing seventeen digits",
          [] (const juce::String& t) { return replaceAll (t, "(<SongDocument[^>]*?) tempo=\"[^\"]*\"", "$1 tempo=\"97.12345678901234567\""); } },
        { "plug-ins that lost their settings",
          [] (const juce::String& t) { return replaceAll (t, "<PLUGIN type=\"(orvel_tidwel|delay)\" id=\"([0-9]+)\"[^>]*?(/?)>", "<PLUGIN type=\"$1\" id=\"$2\"$3>"); } },
        { "tracks whose ids are damaged",
          [] (const juce::String& t) { return replaceAll (t, "<TRACK name=\"([^\"]*)\" id=\"[0-9]+\"", "<TRACK name=\"$1\" id=\"x\""); } },
        { "song sections, parts, recipes and clips that share their ids",
          [] (const juce::String& t)
          {
              juce::String edited = t;
              for (const char* type : { "Section", "Part", "Recipe", "Clip" })
              {
                  // The group captures the first id of this type, which then replaces the id of
                  // every element of that type.
                  const std::regex first (std::string ("<") + type + " id=\"([0-9a-f]{32})\"");
                  std::smatch match;
                  // The match holds iterators into this string, so it must outlive the use of
                  // match[1] below.
                  const auto text = edited.toStdString();
                  if (std::regex_search (text, match, first))
                      edited = std::regex_replace (text, std::regex (std::string ("<") + type + " id=\"[0-9a-f]{32}\""),
                                                   std::string ("<") + type + " id=\"" + match[1].str() + "\"");
              }
              return edited;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = c.edit (seed);
        // A pattern that matches nothing would otherwise let the case pass on the plain seed.
        ASSERT_NE (text, seed) << "the edit changed nothing";
        const auto outcome = roundTrip.run (text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_TRUE (outcome.loaded) << outcome.error;
        EXPECT_TRUE (outcome.savesMatch());
    }
}

} // namespace orvel::test::secondSaveTest
