// The velocity scaler, note filter and chord generator transformer kinds.

#include "composition/transformers/TransformerKindsOneSupport.h"

#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/velocity/VelocityScaler.h"

#include <gtest/gtest.h>

namespace velocityFilterChordKindsTest
{

using namespace orvel;
using namespace orvel::test::kindsone;

namespace
{
// These are defined above the tables because globals in one file are initialised in order, and the
// rows below read the pointers while they are being built.
const char* noteFilter = NoteFilter::typeName;
const char* chord = ChordGenerator::typeName;

//==============================================================================
struct VelocityCase
{
    const char* name;
    float scale, offset, curve;
    // A modulation amount that shifts the scale without changing its base value. With scale 1.0
    // and modulation -0.5 the node works with 0.5, so velocity 0.8 becomes 0.4.
    float scaleModulation;
    float velocityIn;
    float expected;
};

// GoogleTest finds this through the namespace of its argument, so it has to stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo (const VelocityCase& c, std::ostream* os) { *os << c.name; }

class VelocityScaling : public ::testing::TestWithParam<VelocityCase> {};

// The same velocity goes in on a note-on and on its note-off. The note-on must come out shaped,
// while the note-off is compared exactly because it must pass through untouched.
TEST_P (VelocityScaling, ShapesNoteOnsOnly)
{
    const auto& c = GetParam();
    VelocityScaler node;
    NoteLedger ledger (node);
    node.setScale (c.scale);
    node.setOffset (c.offset);
    node.setCurve (c.curve);
    node.setParameterModulation ("scale", c.scaleModulation);

    node.receiveNoteEvent (makeNote (true, 60, 1, c.velocityIn));
    node.receiveNoteEvent (makeNote (false, 60, 1, c.velocityIn));

    // This has to be an ASSERT, since the next lines index both events and would read past the end
    // if one were missing.
    ASSERT_EQ (ledger.events.size(), 2u);
    EXPECT_FLOAT_EQ (ledger.events[0].velocity, c.expected);
    EXPECT_EQ (ledger.events[1].velocity, c.velocityIn);
}

const std::vector<VelocityCase> velocityCases {
    { "Unchanged", 1.0f, 0.0f, 1.0f, 0.0f, 0.6f, 0.6f },
    { "CurveSquares", 1.0f, 0.0f, 2.0f, 0.0f, 0.5f, 0.25f },
    { "CurveCloseToOneIgnored", 1.0f, 0.0f, 1.00005f, 0.0f, 0.5f, 0.5f },
    { "SilentStaysSilentBeforeTheOffset", 1.0f, 0.1f, 3.0f, 0.0f, 0.0f, 0.1f },
    { "ClampedAtOne", 2.0f, 0.5f, 1.0f, 0.0f, 0.3f, 1.0f },
    { "ScaledAndOffset", 2.0f, 0.5f, 1.0f, 0.0f, 0.2f, 0.9f },
    { "ClampedAtZero", 1.0f, -1.0f, 1.0f, 0.0f, 0.7f, 0.0f },
    { "ScaleReadWithItsModulation", 1.0f, 0.0f, 1.0f, -0.5f, 0.8f, 0.4f },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, VelocityScaling, ::testing::ValuesIn (velocityCases),
                          caseName<VelocityCase>);

// Counterpart of the CurveCloseToOneIgnored row: 0.5 to the power 1.0005 is about 0.49983, so the
// result has to fall strictly between 0.499 and 0.5.
TEST (TransformerKindsOne, VelocityCurveJustAboveTheThresholdApplies)
{
    VelocityScaler node;
    NoteLedger ledger (node);
    node.setCurve (1.0005f);
    node.receiveNoteEvent (makeNote (true, 60, 1, 0.5f));

    ASSERT_EQ (ledger.events.size(), 1u);
    EXPECT_LT (ledger.events[0].velocity, 0.5f);
    EXPECT_GT (ledger.events[0].velocity, 0.499f);
    // The summary is coarser than the processing. This curve already changes the velocity, yet no
    // curve suffix is shown. The text holds a non-ASCII character, which is why it goes through
    // fromUTF8.
    EXPECT_EQ (node.getSummaryText(), juce::String::fromUTF8 ("\xc3\x97 1.00"));
}

//==============================================================================
std::function<void (Transformer&)> filter (int minPitch, int maxPitch, float minVelocity, float maxVelocity)
{
    // The values are captured by copy because the returned callback runs long after this function
    // has returned; captured references would dangle.
    return edit<NoteFilter> ([=] (auto& k)
    {
        k.minPitch = minPitch;
        k.maxPitch = maxPitch;
        k.minVelocity = minVelocity;
        k.maxVelocity = maxVelocity;
    });
}

std::function<void (Transformer&)> chordOf (int type, int inversion)
{
    // The inversion raises that many chord notes by an octave, counted from the root, and leaves
    // them in their places. Type 5 with inversion 2 on pitch 60 turns 60, 63, 67, 70 into 72, 75,
    // 67, 70. The root's slot is sent last, so the output reads 75, 67, 70, 72. The fields are set
    // directly, so a row can also use a type beyond the table.
    return edit<ChordGenerator> ([=] (auto& k) { k.chordType = type; k.inversion = inversion; });
}

class FilterAndChord : public ::testing::TestWithParam<KindScript> {};

TEST_P (FilterAndChord, SendsTheExpectedNotes)
{
    expectScript (GetParam());
}

// In the expected text + is a note-on and - a note-off, followed by pitch and channel. Pitches
// above 127 are clamped and not dropped: type 6 on 122 gives 126, 127, 127, 122, and both copies
// of 127 need their own note-off. A note-off releases the chord that was started, even when the
// settings have changed since. After positionTransport that memory is gone, so the note-off is
// built from the current type instead. The filter tests note-ons only, so a note-off passes even
// when its note-on was dropped.
const std::vector<KindScript> scripts {
    // Note filter
    { "FilterBoundsIncluded", noteFilter, filter (36, 60, 0.2f, 1.0f),
      { on (60, 1, 0.2f), on (36, 1, 1.0f), off (60), off (36) }, { "+60c1", "+36c1", "-60c1", "-36c1" } },
    { "FilterDropsOutsideButPassesNoteOffs", noteFilter, filter (36, 60, 0.2f, 1.0f),
      { on (61, 1, 0.5f), on (50, 1, 0.19f), on (35, 1, 0.5f), off (61), off (50) }, { "-61c1", "-50c1" } },
    { "FilterInvertedRangeDropsEveryNoteOn", noteFilter, filter (61, 60, 0.0f, 1.0f),
      { on (60), on (61), on (0), on (127) }, {} },
    { "FilterChangedWhileHeldStillEnds", noteFilter, filter (0, 127, 0.0f, 1.0f),
      { on (70), change<NoteFilter> ([] (auto& k) { k.maxPitch = 60; }), off (70) }, { "+70c1", "-70c1" } },

    // Chord generator
    { "ChordMajorSendsTheRootLast", chord, chordOf (0, 0),
      { on (60), off (60) }, { "+64c1", "+67c1", "+60c1", "-64c1", "-67c1", "-60c1" } },
    { "ChordClampsAt127AndReleasesEveryCopy", chord, chordOf (6, 0),
      { on (122), off (122) }, { "+126c1", "+127c1", "+127c1", "+122c1", "-126c1", "-127c1", "-127c1", "-122c1" } },
    { "ChordFirstInversion", chord, chordOf (0, 1), { on (60) }, { "+64c1", "+67c1", "+72c1" } },
    { "ChordSecondInversionIsNotSorted", chord, chordOf (0, 2), { on (60) }, { "+76c1", "+67c1", "+72c1" } },
    { "ChordInversionBeyondTheSizeRaisesEveryNote", chord, chordOf (0, 5), { on (60) }, { "+76c1", "+79c1", "+72c1" } },
    { "ChordMinorSeventhSecondInversion", chord, chordOf (5, 2), { on (60) }, { "+75c1", "+67c1", "+70c1", "+72c1" } },
    { "ChordTypeOutsideTheTablePlaysTheNoteAlone", chord, chordOf (12, 1), { on (60), off (60) }, { "+72c1", "-72c1" } },
    { "ChordOctaveClampsAt127", chord, chordOf (10, 0), { on (120) }, { "+127c1", "+120c1" } },
    { "ChordChangedWhileHeldReleasesTheHeldChord", chord, chordOf (0, 0),
      { on (60), change<ChordGenerator> ([] (auto& k) { k.chordType = 5; k.inversion = 1; }), off (60), on (60) },
      { "+64c1", "+67c1", "+60c1", "-64c1", "-67c1", "-60c1", "+63c1", "+67c1", "+70c1", "+72c1" } },
    { "ChordNoteOffAfterResetTakesTheCurrentChord", chord, chordOf (0, 0),
      { on (60), positionTransport(), change<ChordGenerator> ([] (auto& k) { k.chordType = 9; }), off (60) },
      { "+64c1", "+67c1", "+60c1", "-67c1", "-60c1" } },
    { "ChordBypassedNoteEndsAlone", chord, chordOf (0, 0),
      { bypass(), on (60), enable(), off (60) }, { "+60c1", "-60c1" } },
    { "ChordSamePitchOnTwoChannelsHeldApart", chord, chordOf (9, 0),
      { on (60, 1), change<ChordGenerator> ([] (auto& k) { k.chordType = 10; }), on (60, 2), off (60, 1), off (60, 2) },
      { "+67c1", "+60c1", "+72c2", "+60c2", "-67c1", "-60c1", "-72c2", "-60c2" } },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, FilterAndChord, ::testing::ValuesIn (scripts), caseName<KindScript>);

//==============================================================================
TEST (TransformerKindsOne, ChordTableNamesAndIntervals)
{
    // The position in this list is the chordType number used throughout the tables above, so
    // inserting a name anywhere but at the end would change what those rows play.
    EXPECT_EQ (ChordGenerator::getChordTypeNames(),
               juce::StringArray ({ "Major", "Minor", "Diminished", "Augmented", "Major 7", "Minor 7", "Dominant 7",
                                    "Sus2", "Sus4", "Power", "Octave" }));

    ChordGenerator node;
    node.chordType = 6;
    node.inversion = 2;   // the list is before the inversion
    EXPECT_EQ (node.getChordIntervals(), (std::vector<int> { 0, 4, 7, 10 }));
    // The eleven names make 0 to 10 the valid types. The values just outside, 11 and -1, must both
    // fall back to the root alone and not read beyond the table.
    node.chordType = 11;
    EXPECT_EQ (node.getChordIntervals(), (std::vector<int> { 0 }));
    node.chordType = -1;
    EXPECT_EQ (node.getChordIntervals(), (std::vector<int> { 0 }));
}

struct SummaryCase
{
    const char* name;
    std::function<void (Transformer&)> setUp;
    // Must name the same kind that setUp edits, because the node is created from this name before
    // setUp receives it.
    const char* typeName;
    const char* expected;
};

void PrintTo (const SummaryCase& c, std::ostream* os) { *os << c.name; }

class VelocityFilterChordSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P (VelocityFilterChordSummary, ShowsTheSettings)
{
    const auto& c = GetParam();
    auto node = makeKind (c.typeName);
    // Stops the test here if the kind could not be created, since the node is dereferenced next.
    ASSERT_NE (node, nullptr);
    c.setUp (*node);
    EXPECT_EQ (node->getSummaryText(), juce::String::fromUTF8 (c.expected));
}

std::function<void (Transformer&)> scaler (float scale, float curve, float curveModulation = 0.0f)
{
    return edit<VelocityScaler> ([=] (auto& k)
    {
        k.setScale (scale);
        k.setCurve (curve);
        // Set even when it is zero, so one helper serves both sorts of row. With 1.5 on a curve of
        // 1 the summary must still omit the curve, which shows that it reads the base value.
        k.setParameterModulation ("curve", curveModulation);
    });
}

// A curve is appended with one decimal only when it is far enough from 1. The filter shows its
// pitch range and leaves out velocity limits, even 0.5 to 0.6. A chord type outside the table has
// an empty name but keeps its inversion suffix, hence the leading space in the last row.
const std::vector<SummaryCase> summaries {
    { "ScalerDefault", scaler (1.0f, 1.0f), VelocityScaler::typeName, "\xc3\x97 1.00" },
    { "ScalerWithCurve", scaler (0.8f, 2.0f), VelocityScaler::typeName, "\xc3\x97 0.80  c2.0" },
    { "ScalerCurveJustOff", scaler (1.0f, 1.2f), VelocityScaler::typeName, "\xc3\x97 1.00  c1.2" },
    { "ScalerCurveModulationNotShown", scaler (1.0f, 1.0f, 1.5f), VelocityScaler::typeName, "\xc3\x97 1.00" },
    { "FilterDefault", filter (0, 127, 0.0f, 1.0f), noteFilter, "0-127" },
    { "FilterRange", filter (36, 60, 0.5f, 0.6f), noteFilter, "36-60" },
    { "ChordMajor", chordOf (0, 0), chord, "Major" },
    { "ChordInverted", chordOf (5, 1), chord, "Minor 7 inv1" },
    { "ChordOutsideTheTable", chordOf (12, 0), chord, "" },
    { "ChordOutsideTheTableInverted", chordOf (12, 2), chord, " inv2" },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, VelocityFilterChordSummary, ::testing::ValuesIn (summaries),
                          caseName<SummaryCase>);

} // namespace

} // namespace velocityFilterChordKindsTest
