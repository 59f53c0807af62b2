/*
 * Checks that a histogram of twelve pitch class weights leads to the expected scale name and root.
 * One table of worked cases feeds three tests: direct comparison, scaling by a constant, and a
 * comparison with a Python script. That last test writes the scale library and the histograms to a
 * text file, runs the script on it and reads back one key per histogram. Another test exercises
 * the profile correlation by itself.
 */
#include "TestSupport.h"

#include "composition/theory/KeyDetection.h"
#include "composition/theory/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <random>

namespace keyDetectionTest
{

using orvel::detectKey;
using orvel::PitchClassHistogram;

namespace
{
// Counts one per note and folds octaves, so 60 and 72 both land in element 0. Pitches must not be
// negative: % would give a negative remainder, and the cast would turn it into a huge index.
PitchClassHistogram histogramOf (std::initializer_list<int> pitches)
{
    PitchClassHistogram h {};
    for (int p : pitches)
        h[(size_t) (p % 12)] += 1.0f;
    return h;
}

struct KeyCase
{
    const char* what;
    PitchClassHistogram histogram;
    const char* scale;
    int root;
};

// Roots are pitch classes with C as 0, so a lone 64 gives 64 % 12 = 4. Playing the C major scale
// evenly is expected to give Aeolian on 9; only the repeated C, E and G (3, 2 and 3 counts) bring
// it to Major on 0.
std::vector<KeyCase> documentedCases()
{
    PitchClassHistogram half {};
    half[3] = 0.5f;
    return {
        { "silence", {}, "Major", 0 },
        { "total below one", half, "Major", 0 },
        { "one E", histogramOf ({ 64 }), "Major", 4 },
        { "C major scale, each once", histogramOf ({ 60, 62, 64, 65, 67, 69, 71 }), "Aeolian", 9 },
        { "C major with C, E, G stressed", histogramOf ({ 60, 62, 64, 65, 67, 69, 71, 60, 60, 64, 67, 67 }), "Major", 0 },
        { "A minor melody", histogramOf ({ 69, 72, 76, 69, 72, 76, 69, 67, 65, 64, 62, 60, 59, 57 }), "Minor", 9 },
        { "G major melody", histogramOf ({ 67, 69, 71, 72, 74, 76, 66, 67, 67, 62, 71 }), "Major", 7 },
    };
}

juce::String describe (const orvel::DetectedKey& k)
{
    return k.scaleName + " " + juce::String (k.root);
}
} // namespace

TEST (KeyDetection, DocumentedExamples)
{
    for (const auto& c : documentedCases())
    {
        const auto key = detectKey (c.histogram);
        EXPECT_EQ (key.scaleName, juce::String (c.scale)) << c.what;
        EXPECT_EQ (key.root, c.root) << c.what;
    }
}

TEST (KeyDetection, ScalingTheHistogramKeepsTheKey)
{
    for (const auto& c : documentedCases())
    {
        if (c.root == 0 && juce::String (c.scale) == "Major")
            continue;   // the defaults of a histogram below one
        // The skip above matters because 0.5 times 3 is 1.5, which is no longer below one and need
        // not give the default key.
        for (float factor : { 3.0f, 17.5f, 1000.0f })
        {
            auto scaled = c.histogram;
            for (auto& v : scaled)
                v *= factor;
            EXPECT_EQ (describe (detectKey (scaled)), describe (detectKey (c.histogram))) << c.what << " x " << factor;
        }
    }
}

TEST (KeyDetection, CorrelationOfTheProfileWithItselfIsOne)
{
    PitchClassHistogram rotated {};
    const auto& major = orvel::getMajorKeyProfile();
    // Places the profile's first entry at index 5 and wraps the rest, so k = 7 lands at 0.
    // Correlating at root 5 must undo exactly this shift.
    for (int k = 0; k < 12; ++k)
        rotated[(size_t) ((5 + k) % 12)] = major[(size_t) k];

    EXPECT_NEAR (orvel::correlateWithProfile (rotated, major, 5), 1.0f, 1e-5f);
    EXPECT_LT (orvel::correlateWithProfile (rotated, major, 6), 0.5f);
    // A flat histogram has no variance, which would make a plain correlation 0 / 0. An exact 0 is
    // required, and NaN would fail this comparison.
    EXPECT_EQ (orvel::correlateWithProfile (PitchClassHistogram {}, major, 0), 0.0f);
}

// The same key finding written independently in Python with numpy must name the same key for the
// documented examples and for 200 random histograms.
TEST (KeyDetection, AgreesWithIndependentReference)
{
    orvel::test::TempFolder folder;
    const auto input = folder / "histograms.txt";
    const auto output = folder / "keys.txt";

    std::vector<PitchClassHistogram> histograms;
    for (const auto& c : documentedCases())
        histograms.push_back (c.histogram);

    // The fixed seed makes runs repeatable. The standard fixes the engine's sequence but not the
    // distributions' results, so the checks at the end use loose lower bounds.
    std::mt19937 random (20261216);
    std::uniform_real_distribution<float> count (0.0f, 10.0f);
    std::uniform_int_distribution<int> present (0, 9);
    for (int i = 0; i < 200; ++i)
    {
        PitchClassHistogram h {};
        const int sparsity = i % 4;   // some histograms use few pitch classes, like real melodies
        // Draws are 0 to 9, so the four sparsity levels keep a pitch class with a chance of 30,
        // 50, 70 or 90 percent.
        for (auto& v : h)
            v = present (random) < 3 + sparsity * 2 ? count (random) : 0.0f;
        histograms.push_back (h);
    }

    juce::String text;
    for (const auto& [name, info] : orvel::getScaleLibrary())
    {
        juce::StringArray intervals;
        for (int interval : info.intervals)
            intervals.add (juce::String (interval));
        text << "scale\t" << name << "\t" << intervals.joinIntoString (" ") << "\n";
    }
    for (const auto& h : histograms)
    {
        juce::StringArray values;
        // Nine significant digits are enough to restore a float exactly, so both sides work on the
        // same input.
        for (float v : h)
            values.add (juce::String::formatted ("%.9g", (double) v));
        text << "hist\t" << values.joinIntoString (" ") << "\n";
    }
    ASSERT_TRUE (input.replaceWithText (text));

    const auto result = orvel::test::runProcess ({ ORVEL_PYTHON3,
                                                   ORVEL_SOURCE_DIR "/tests/composition/theory/key_detection_reference.py",
                                                   input.getFullPathName().toStdString(),
                                                   output.getFullPathName().toStdString() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    juce::StringArray lines;
    lines.addLines (output.loadFileAsString().trim());
    // Results are matched by position, so a missing or extra line would shift the comparisons that
    // follow.
    ASSERT_EQ (lines.size(), (int) histograms.size());

    int nonDefault = 0, otherScales = 0;
    for (size_t i = 0; i < histograms.size(); ++i)
    {
        const auto ours = detectKey (histograms[i]);
        // Splitting at tabs alone keeps a scale name containing spaces in one piece.
        const auto theirs = juce::StringArray::fromTokens (lines[(int) i], "\t", "");
        ASSERT_EQ (theirs.size(), 2);
        EXPECT_EQ (ours.scaleName, theirs[0]) << "histogram " << i;
        EXPECT_EQ (ours.root, theirs[1].getIntValue()) << "histogram " << i;
        nonDefault += (ours.scaleName != "Major" || ours.root != 0) ? 1 : 0;
        otherScales += (ours.scaleName != "Major" && ours.scaleName != "Minor") ? 1 : 0;
    }
    // The random set reaches beyond the defaults and into the second pass.
    EXPECT_GT (nonDefault, 100);
    EXPECT_GT (otherScales, 10);
}

} // namespace keyDetectionTest
