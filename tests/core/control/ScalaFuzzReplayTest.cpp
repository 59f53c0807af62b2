#include "core/control/ScalaFuzzInput.h"

#include <gtest/gtest.h>

namespace orvel::test::scalaFuzzReplayTest
{
namespace
{

/** The fuzzing corpus and every input that once broke a rule, kept in the source tree. */
juce::Array<juce::File> scalaFuzzInputs()
{
    const auto root = juce::File (ORVEL_SOURCE_DIR).getChildFile ("tests/fixtures/scala-fuzz");
    auto files = root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWithChar ('.'); });
    return files;
}

TEST (ScalaFuzzReplayTest, EveryKeptInputIsReadOrRefusedWithinTheRules)
{
    const auto files = scalaFuzzInputs();
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        EXPECT_EQ (checkScalaInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), juce::String())
            << file.getFullPathName();
    }
}

TEST (ScalaFuzzReplayTest, AGoodPairAndRefusedTextsPassTheCheck)
{
    // The check raises no false alarm: a good pair is read, hostile texts are refused with reasons.
    const char pair[] = "Fifths\n2\n3/2\n2/1\n\0" "0\n0\n127\n60\n69\n440.0\n0\n";
    EXPECT_EQ (checkScalaInput (reinterpret_cast<const uint8_t*> (pair), sizeof (pair) - 1), juce::String());

    const char hostile[] = "X\n5\n1/0\nnan\n";
    EXPECT_EQ (checkScalaInput (reinterpret_cast<const uint8_t*> (hostile), sizeof (hostile) - 1), juce::String());
    EXPECT_EQ (checkScalaInput (nullptr, 0), juce::String());
}

} // namespace
} // namespace orvel::test::scalaFuzzReplayTest
