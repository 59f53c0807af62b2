/*
 * Checks that characters XML forbids never reach an attribute value, whether they stand raw in the
 * document or as numeric references, and that a value cleaned this way stays the same through a
 * write and a second read. Both tests go through one helper, which parses a single-element
 * document and hands back its attribute "v".
 */
#include "core/project/file/ProjectXmlReader.h"

#include <gtest/gtest.h>

namespace projectXmlReaderTest
{

using orvel::ProjectXmlReader;

juce::String readValue (const juce::String& document)
{
    const auto result = ProjectXmlReader::read (document, {});
    EXPECT_EQ (result.outcome, ProjectXmlReader::Outcome::read) << document;
    // A failed read gives a marker text instead of dereferencing a null root, so the caller's own
    // comparison fails too.
    return result.root != nullptr ? result.root->getStringAttribute ("v") : juce::String ("<not read>");
}

TEST (ProjectXmlReader, CharactersXmlForbidsAreDroppedWhetherRawOrReferenced)
{
    struct Case
    {
        juce::String attribute;
        juce::String expected;
    };
    const juce::String vt = juce::String::charToString ((juce::juce_wchar) 0x0B);
    const juce::String ff = juce::String::charToString ((juce::juce_wchar) 0x0C);
    // Dropping leaves no gap: "0.2", a vertical tab and "5" join to "0.25". The tab in "a\tb" is
    // allowed by XML and stays.
    const Case cases[] = {
        { "0.2" + vt + "5", "0.25" },
        { "0.2&#11;5", "0.25" },
        { "0.2&#xB;5", "0.25" },
        { vt + ff + "&amp;" + ff, "&" },
        { "a\tb", "a\tb" },
        { "plain", "plain" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readValue ("<A v=\"" + c.attribute + "\"/>"), c.expected) << c.attribute.toRawUTF8();
}

TEST (ProjectXmlReader, AValueWrittenAgainReadsBackTheSame)
{
    // The framework's writer escapes forbidden characters as references; what the reader takes
    // from the first text must survive a write and a second read unchanged.
    const auto first = readValue ("<A v=\"0.20000" + juce::String::charToString ((juce::juce_wchar) 0x11) + "00029802322\"/>");
    juce::XmlElement written ("A");
    written.setAttribute ("v", first);
    const auto second = readValue (written.toString());
    EXPECT_EQ (first, second);
    EXPECT_EQ (first, "0.2000000029802322");
}

} // namespace projectXmlReaderTest
