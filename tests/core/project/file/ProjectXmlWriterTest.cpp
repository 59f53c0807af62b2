#include "core/project/file/ProjectXmlWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::projectXmlWriterTest
{

// The project file keeps the framework's own text form: what the fast writer writes is what the
// framework writes, byte for byte, for every number the framework's text reads back exactly.
TEST (ProjectXmlWriter, WritesWhatTheFrameworkWritesByteForByte)
{
    struct Case
    {
        const char* what;
        std::function<juce::ValueTree()> make;
    };
    const Case cases[] = {
        { "an empty element", [] { return juce::ValueTree ("Empty"); } },
        { "numbers of every kind",
          []
          {
              return juce::ValueTree ("Numbers")
                  .setProperty ("int", 42, nullptr)
                  .setProperty ("int64", (juce::int64) 4285052881, nullptr)
                  .setProperty ("double", 0.25, nullptr)
                  .setProperty ("tempo", 97.5, nullptr)
                  .setProperty ("tiny", 1.0e-300, nullptr)
                  .setProperty ("bool", true, nullptr);
          } },
        { "texts that need escaping",
          []
          {
              return juce::ValueTree ("Texts")
                  .setProperty ("markup", "a < b & c > \"d\" 'e'", nullptr)
                  .setProperty ("lines", "one\ntwo\r\nthree\ttab", nullptr)
                  .setProperty ("unicode", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb9")), nullptr)
                  .setProperty ("empty", "", nullptr)
                  .setProperty ("symbols", "`^~{}|\\[]", nullptr);
          } },
        { "attributes long enough to wrap, nested children",
          []
          {
              juce::ValueTree root ("Root");
              for (int i = 0; i < 12; ++i)
                  root.setProperty ("attribute" + juce::String (i), juce::String::repeatedString ("x", i * 7), nullptr);
              auto at = root;
              for (int depth = 0; depth < 6; ++depth)
              {
                  juce::ValueTree child ("Child" + juce::String (depth));
                  child.setProperty ("depth", depth, nullptr).setProperty ("name", "level " + juce::String (depth), nullptr);
                  at.appendChild (child, nullptr);
                  at.appendChild (juce::ValueTree ("Leaf").setProperty ("long", juce::String::repeatedString ("abc ", 40), nullptr), nullptr);
                  at = child;
              }
              return root;
          } },
        { "binary data",
          []
          {
              juce::MemoryBlock block ("\x01\x02\x03\xff", 4);
              return juce::ValueTree ("Binary").setProperty ("blob", block, nullptr);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto tree = c.make();
        const auto expected = tree.toXmlString();
        EXPECT_EQ (juce::String::fromUTF8 (ProjectXmlWriter::write (tree).c_str()), expected);
        EXPECT_EQ (ProjectXmlWriter::write (tree).size(), expected.getNumBytesAsUTF8());
    }
    EXPECT_TRUE (ProjectXmlWriter::write ({}).empty());
}

// A number the framework writes with too few digits (it gives sixteen, some need seventeen) is
// written so that it reads back as itself: a project saved, opened and saved again holds the same.
// A single-precision value keeps the framework's text, which reads back as that value.
TEST (ProjectXmlWriter, EveryNumberReadsBackAsItself)
{
    for (const float f : { 0.3f, 0.4f, 0.7f, 1.0e-7f, 8000.5f })
    {
        const juce::ValueTree tree = juce::ValueTree ("N").setProperty ("v", (double) f, nullptr);
        const auto read = juce::ValueTree::fromXml (juce::String::fromUTF8 (ProjectXmlWriter::write (tree).c_str()));
        EXPECT_EQ ((float) (double) read["v"], f);
        EXPECT_EQ (read["v"].toString(), juce::var ((double) f).toString());
    }

    const double numbers[] = { 0.1 + 0.2, 0.12345678901234568, 61.72839450617284, 1.0 / 3.0, 44100.000000000007,
                               2.0 / 3.0 * 1.0e7, -7.0e-7 / 3.0, -1.7976931348623157e308, 0.5, 120.0 };
    for (const double d : numbers)
    {
        SCOPED_TRACE (juce::String (d, 20));
        const juce::ValueTree tree = juce::ValueTree ("N").setProperty ("v", d, nullptr);
        const auto read = juce::ValueTree::fromXml (juce::String::fromUTF8 (ProjectXmlWriter::write (tree).c_str()));
        ASSERT_TRUE (read.isValid());
        EXPECT_EQ ((double) read["v"], d);

        // Where the framework's own text reads back exactly, it is the text written.
        if (juce::var (d).toString().getDoubleValue() == d)
        {
            EXPECT_EQ (read["v"].toString(), juce::var (d).toString());
        }
    }
}

} // namespace orvel::test::projectXmlWriterTest
