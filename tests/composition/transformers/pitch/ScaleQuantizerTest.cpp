/*
 * Checks a node that moves each note to the nearest pitch of a scale built on a root note. Scale
 * and root are set directly on the node or loaded with restoreState, then notes are sent in and
 * read back from a NoteSink. One table covers the choice of pitch, a second the two saved forms of
 * the scale, a name or an older number. The remaining tests cover the release of sounding notes,
 * the summary and the saved settings.
 */
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace scaleQuantizerTest
{

using orvel::ScaleQuantizer;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
struct QuantizeCase
{
    const char* name;
    const char* scale;
    int root;
    int in;
    int out;
};

void PrintTo (const QuantizeCase& c, std::ostream* os) { *os << c.name; }

// Of two equally near pitches the lower wins: on D, 60 lies between 59 and 61 and becomes 59. The
// lowercase row uses 63 because Dorian on C would keep it, while Major moves it to 62. Roots wrap
// modulo 12, so 14 and -10 both act as 2. In the top row 128 is nearer to 127 but outside the MIDI
// range, which leaves 125.
const std::vector<QuantizeCase> quantizeCases {
    { "InScaleStays", "Major", 0, 64, 64 },
    { "TieGoesDown", "Major", 0, 61, 60 },
    { "SharpFourthDown", "Major", 0, 66, 65 },
    { "OnDInScale", "Major", 2, 61, 61 },
    { "OnDTieGoesDown", "Major", 2, 60, 59 },
    { "AMinorIsCMajor", "Minor", 9, 61, 60 },
    { "BluesOnG", "Blues", 7, 68, 67 },
    { "ChromaticKeepsAll", "Chromatic", 5, 61, 61 },
    { "UnknownNameActsAsMajor", "no such scale", 0, 66, 65 },
    { "LowercaseNameActsAsMajor", "dorian", 0, 63, 62 },
    { "EmptyNameActsAsMajor", "", 0, 61, 60 },
    { "RootAboveElevenActsModulo", "Major", 14, 61, 61 },
    { "NegativeRootActsModulo", "Major", -10, 60, 59 },
    { "HugeRoot", "Major", 2147483647, 64, 64 },   // 2^31 - 1 is 7 (G) modulo 12
    { "TopOfRangeStaysInside", "Pentatonic Major", 8, 127, 125 },
    { "BottomOfRange", "Major", 0, 0, 0 },
};

class ScaleQuantizerPitch : public ::testing::TestWithParam<QuantizeCase> {};

TEST_P (ScaleQuantizerPitch, MovesToTheNearestScalePitch)
{
    const auto& c = GetParam();
    ScaleQuantizer q;
    q.scaleName = c.scale;
    q.rootNote = c.root;
    NoteSink sink (q);

    q.receiveNoteEvent (makeNote (true, c.in));
    q.receiveNoteEvent (makeNote (false, c.in));
    // Stops the test here if an event is missing, since the lines below index the vector
    // unchecked.
    ASSERT_EQ (sink.events.size(), 2u);
    EXPECT_EQ (sink.events[0].pitch, c.out);
    EXPECT_EQ (sink.events[1].pitch, c.out) << "the note-off releases what the note-on became";
}

INSTANTIATE_TEST_SUITE_P (ScaleQuantizer, ScaleQuantizerPitch, ::testing::ValuesIn (quantizeCases),
                          orvel::test::caseName<QuantizeCase>);

TEST (ScaleQuantizer, NoteOffReleasesThePitchEvenAfterTheScaleChanged)
{
    ScaleQuantizer q;
    NoteSink sink (q);
    q.receiveNoteEvent (makeNote (true, 61));
    // Chromatic contains 61, so working out the pitch again at the note-off would release 61 and
    // leave 60 sounding.
    q.scaleName = "Chromatic";
    q.receiveNoteEvent (makeNote (false, 61));
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+60c1", "-60c1" }));
}

TEST (ScaleQuantizer, RootNamesAndSummary)
{
    const auto names = ScaleQuantizer::getRootNoteNames();
    EXPECT_EQ (names.joinIntoString (" "), "C C# D D# E F F# G G# A A# B");

    ScaleQuantizer q;
    EXPECT_EQ (q.getSummaryText(), "C Major");
    q.rootNote = 2;
    q.scaleName = "Dorian";
    EXPECT_EQ (q.getSummaryText(), "D Dorian");
    // The summary does not wrap the root as quantizing does: 12 has no name in the list, so only
    // the space and the scale remain.
    q.rootNote = 12;
    EXPECT_EQ (q.getSummaryText(), " Dorian");
}

//==============================================================================
struct ScaleKeyCase
{
    const char* name;
    // An empty optional means the property is absent from the tree, which differs from a property
    // holding an unusable value.
    std::optional<juce::var> scaleName;
    std::optional<juce::var> legacyScale;
    const char* expected;
};

void PrintTo (const ScaleKeyCase& c, std::ostream* os) { *os << c.name; }

// Older numbers run from 0 to 12, and anything else falls back to Major. The text "x" would read
// as 0 in a plain JUCE integer conversion, and 0 is Chromatic, so unreadable text has to be told
// apart from a real 0. If both keys exist, the name wins.
const std::vector<ScaleKeyCase> scaleKeyCases {
    { "CurrentKey", juce::var ("Lydian"), std::nullopt, "Lydian" },
    { "LegacyChromatic", std::nullopt, juce::var (0), "Chromatic" },
    { "LegacyMajor", std::nullopt, juce::var (1), "Major" },
    { "LegacyPhrygian", std::nullopt, juce::var (4), "Phrygian" },
    { "LegacyMelodicMinor", std::nullopt, juce::var (9), "Melodic Minor" },
    { "LegacyPentatonicMajor", std::nullopt, juce::var (10), "Pentatonic Major" },
    { "LegacyWholeTone", std::nullopt, juce::var (12), "Whole Tone" },
    { "LegacyIndexTooHigh", std::nullopt, juce::var (13), "Major" },
    { "LegacyIndexNegative", std::nullopt, juce::var (-1), "Major" },
    { "LegacyUnreadable", std::nullopt, juce::var ("x"), "Major" },
    { "CurrentKeyWins", juce::var ("Blues"), juce::var (3), "Blues" },
    { "NeitherKeepsTheValue", std::nullopt, std::nullopt, "Locrian" },
};

class ScaleQuantizerScaleKey : public ::testing::TestWithParam<ScaleKeyCase> {};

TEST_P (ScaleQuantizerScaleKey, RestoresTheScaleName)
{
    const auto& c = GetParam();
    juce::ValueTree tree ("CompositionNode");
    if (c.scaleName.has_value())
        tree.setProperty ("scaleName", *c.scaleName, nullptr);
    if (c.legacyScale.has_value())
        tree.setProperty ("scale", *c.legacyScale, nullptr);

    ScaleQuantizer q;
    // Locrian is neither the default nor the fallback, so the last row can tell a value left alone
    // from one reset to Major.
    q.scaleName = "Locrian";
    q.restoreState (orvel::test::throughXml (tree));
    EXPECT_EQ (q.scaleName, c.expected);
}

INSTANTIATE_TEST_SUITE_P (ScaleQuantizer, ScaleQuantizerScaleKey, ::testing::ValuesIn (scaleKeyCases),
                          orvel::test::caseName<ScaleKeyCase>);

TEST (ScaleQuantizer, SettingsRoundTripThroughXml)
{
    ScaleQuantizer original;
    original.scaleName = "Harmonic Minor";
    original.rootNote = 9;

    ScaleQuantizer restored;
    restored.restoreState (orvel::test::throughXml (original.saveState()));
    EXPECT_EQ (restored.scaleName, "Harmonic Minor");
    EXPECT_EQ (restored.rootNote, 9);
    EXPECT_FALSE (restored.usesRandomness());
}

} // namespace

} // namespace scaleQuantizerTest
