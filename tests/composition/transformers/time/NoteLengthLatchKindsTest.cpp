// The note delay, gate length and latch transformer kinds.

#include "composition/transformers/TransformerKindsOneSupport.h"

#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Latch.h"
#include "composition/transformers/time/NoteDelay.h"

#include <gtest/gtest.h>

namespace noteLengthLatchKindsTest
{

using namespace orvel;
using namespace orvel::test::kindsone;

namespace
{
const char* noteDelay = NoteDelay::typeName;
const char* gateLength = GateLength::typeName;
const char* latch = Latch::typeName;

// Builds the setup of a script. The settings are captured by value, because the returned function
// runs after these arguments have gone out of scope.
std::function<void (Transformer&)> echoes (double delay, int repeats, float feedback, int pitchOffset)
{
    return edit<NoteDelay> ([=] (auto& k)
    {
        k.setDelay (delay);
        k.setRepeats (repeats);
        k.setFeedback (feedback);
        k.setPitchOffset (pitchOffset);
    });
}

std::function<void (Transformer&)> gateAmount (float amount)
{
    return edit<GateLength> ([=] (auto& k) { k.setAmount (amount); });
}

/** Ticks of a quarter beat, `count` times. */
std::vector<Step> quarters (int count)
{
    // A count of 8 moves the clock on by 2 beats, which is where the beats after @ in the scripts
    // below come from.
    return std::vector<Step> ((size_t) count, tick (0.25));
}

// Strings the parts together in order, so that single events and runs of ticks can be mixed in one
// script.
std::vector<Step> join (std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

class NoteLengthLatch : public ::testing::TestWithParam<KindScript> {};

TEST_P (NoteLengthLatch, SendsTheExpectedNotes)
{
    expectScript (GetParam());
}

// Delay and gate scripts end in true and give beats after @; latch scripts compare texts alone. In
// the first, echoes come 0.5 beat apart, each 12 higher: 60 at 0, then 72, 84, 96 at 0.5, 1, 1.5.
// Eight quarter ticks put the note-off at beat 2, and its echoes keep the same gaps. From 110 the
// chain stops after 122, as 134 is above 127. Echoes already started end by the settings they
// started with, even after a change or bypass. Gate 0.5 ends a one-beat note at 0.5 and swallows
// one later note-off of that pitch and channel.
const std::vector<KindScript> scripts {
    // Note delay
    { "DelayEchoesRisingAndEndsThemAtTheSameGaps", noteDelay, echoes (0.5, 3, 0.5f, 12),
      join ({ { on (60) }, quarters (8), { off (60) }, quarters (8) }),
      { "+60c1@0", "+72c1@0.5", "+84c1@1", "+96c1@1.5", "-60c1@2", "-72c1@2.5", "-84c1@3", "-96c1@3.5" }, true },
    { "DelayChainStopsAbove127", noteDelay, echoes (0.5, 3, 1.0f, 12),
      join ({ { on (110) }, quarters (8), { off (110) }, quarters (8) }),
      { "+110c1@0", "+122c1@0.5", "-110c1@2", "-122c1@2.5" }, true },
    { "DelayWithoutFeedbackStartsAndEndsNoEchoes", noteDelay, echoes (0.5, 3, 0.0f, 0),
      join ({ { on (60) }, quarters (4), { off (60) }, quarters (8) }), { "+60c1@0", "-60c1@1" }, true },
    { "DelayEchoesFadeOutBelowTheThreshold", noteDelay, echoes (0.25, 16, 0.1f, 1),
      join ({ { on (60) }, quarters (4), { off (60) }, quarters (8) }),
      { "+60c1@0", "+61c1@0.25", "+62c1@0.5", "-60c1@1", "-61c1@1.25", "-62c1@1.5" }, true },
    { "DelayChangedWhileHeldEndsTheEchoesItStarted", noteDelay, echoes (0.5, 2, 0.5f, 12),
      join ({ { on (60) }, quarters (4), { change<NoteDelay> ([] (auto& k) { k.setDelay (0.25); k.setPitchOffset (-5); k.setRepeats (3); }) },
              { off (60) }, quarters (8) }),
      { "+60c1@0", "+72c1@0.5", "+84c1@1", "-60c1@1", "-72c1@1.5", "-84c1@2" }, true },
    { "DelayBypassedWhileHeldStillEndsItsEchoes", noteDelay, echoes (0.5, 2, 0.5f, 12),
      join ({ { on (60) }, quarters (4), { bypass(), off (60) }, quarters (8) }),
      { "+60c1@0", "+72c1@0.5", "+84c1@1", "-60c1@1", "-72c1@1.5", "-84c1@2" }, true },
    { "DelayNoteOffWithoutItsNoteOnGetsTheCurrentChain", noteDelay, echoes (0.5, 2, 0.0f, 12),
      join ({ { off (60) }, quarters (4) }), { "-60c1@0", "-72c1@0.5", "-84c1@1" }, true },
    { "DelayResetDropsPendingEchoNoteOnsAndSendsPendingNoteOffs", noteDelay, echoes (0.5, 3, 0.5f, 12),
      join ({ { on (60), tick (0.25), off (60), tick (0.5), positionTransport() }, quarters (8) }),
      { "+60c1@0", "-60c1@0.25", "+72c1@0.75", "-72c1@0.75", "-84c1@0.75", "-96c1@0.75" }, true },

    // Gate length
    { "GateLengthHalvesTheNoteAndDropsItsOwnNoteOff", gateLength, gateAmount (0.5f),
      join ({ { on (60) }, quarters (4), { off (60) }, quarters (2) }), { "+60c1@0", "-60c1@0.5" }, true },
    { "GateLengthLengthensTheNote", gateLength, gateAmount (2.0f),
      join ({ { on (60) }, quarters (4), { off (60) }, quarters (8) }), { "+60c1@0", "-60c1@2" }, true },
    { "GateLengthPassesNotesWithoutDuration", gateLength, gateAmount (0.5f),
      join ({ { on (60, 1, 0.8f, 0.0) }, quarters (4), { off (60) } }), { "+60c1@0", "-60c1@1" }, true },
    { "GateLengthDropsOnlyTheFirstNoteOffOfARepeatedPitch", gateLength, gateAmount (0.5f),
      join ({ { on (60), on (60) }, quarters (4), { off (60), off (60) } }),
      { "+60c1@0", "+60c1@0", "-60c1@0.5", "-60c1@0.5", "-60c1@1" }, true },
    { "GateLengthKeepsChannelsApart", gateLength, gateAmount (0.5f),
      join ({ { on (60, 1, 0.8f, 0.0), on (60, 2) }, quarters (4), { off (60, 1), off (60, 2) } }),
      { "+60c1@0", "+60c2@0", "-60c2@0.5", "-60c1@1" }, true },
    { "GateLengthBypassedWhileHeldStillDropsTheNoteOff", gateLength, gateAmount (0.5f),
      join ({ { on (60) }, quarters (1), { bypass() }, quarters (3), { off (60), on (60, 1, 0.8f, 0.0), off (60) } }),
      { "+60c1@0", "-60c1@0.5", "+60c1@1", "-60c1@1" }, true },
    { "GateLengthResetSendsTheNoteOffAtOnce", gateLength, gateAmount (2.0f),
      join ({ { on (60) }, quarters (2), { positionTransport() }, quarters (2), { off (60) } }),
      { "+60c1@0", "-60c1@0.5", "-60c1@1" }, true },

    // Latch
    { "LatchHoldsTheChordUntilTheNextOne", latch, {},
      { on (60), on (64), on (67), off (60), off (64), off (67), on (62), on (64), off (62), on (62) },
      { "+60c1", "+64c1", "+67c1", "-60c1", "-64c1", "-67c1", "+62c1", "+64c1" } },
    { "LatchReleasesEachNoteOnItsOwnChannel", latch, {},
      { on (60, 2), on (64, 3), off (60, 2), off (64, 3), on (62) },
      { "+60c2", "+64c3", "-60c2", "-64c3", "+62c1" } },
    { "LatchKeepsTheSamePitchOnTwoChannelsApart", latch, {},
      { on (60, 2), on (60, 3), off (60, 2), on (64, 1) },
      { "+60c2", "+60c3", "+64c1" } },
    { "LatchResetReleasesInRisingPitch", latch, {},
      { on (67), on (60), on (64), positionTransport() }, { "+67c1", "+60c1", "+64c1", "-60c1", "-64c1", "-67c1" } },
    { "LatchBypassedKeepsTheChordUntilEnabledAndANewChord", latch, {},
      { on (60), off (60), bypass(), on (62), off (62), enable(), on (64) },
      { "+60c1", "+62c1", "-62c1", "-60c1", "+64c1" } },
    { "LatchNoteTakenWhileBypassedEndsWhenEnabled", latch, {},
      { bypass(), on (60), enable(), off (60), on (64) }, { "+60c1", "-60c1", "+64c1" } },
    { "LatchKeyReleasedWhileBypassedEndsItsNote", latch, {},
      { on (60), on (64), bypass(), off (60), enable(), off (64), on (67) },
      { "+60c1", "+64c1", "-60c1", "-64c1", "+67c1" } },
};

// caseName names the test of each script; googletest needs those names to be unique within the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, NoteLengthLatch, ::testing::ValuesIn (scripts), caseName<KindScript>);

//==============================================================================
TEST (TransformerKindsOne, DelayEchoVelocitiesFallByTheFeedback)
{
    NoteDelay node;
    NoteLedger ledger (node);
    node.setDelay (0.5);
    node.setRepeats (3);
    node.setFeedback (0.5f);
    node.setParameterModulation ("feedback", -0.25f);   // read with its modulation: 0.25

    node.receiveNoteEvent (makeNote (true, 60, 1, 0.8f));
    drain (node, ledger);

    ASSERT_EQ (ledger.events.size(), 4u);
    // 0.8 x 0.25 = 0.2, then 0.05 and 0.0125: every echo applies the feedback to the one before.
    // The unmodulated 0.5 would give 0.4 for the first echo.
    const float expected[] = { 0.8f, 0.2f, 0.05f, 0.0125f };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (ledger.events[i].velocity, expected[i], 1.0e-6f) << i;
}

TEST (TransformerKindsOne, DelayRestoredWithoutLengthEchoesAtTheShortestGap)
{
    NoteDelay node;
    NoteLedger ledger (node);

    juce::ValueTree tree ("CompositionNode");
    // Restoring must raise the negative delay to the shortest gap, 1/64 beat, since echoes need a
    // gap above zero to follow the note.
    tree.setProperty ("delay", -1.0, nullptr);
    tree.setProperty ("repeats", 4, nullptr);
    // Full feedback keeps the echoes at the played velocity, so none fades out and the number of
    // repeats alone sets the count.
    tree.setProperty ("feedback", 1.0, nullptr);
    node.restoreState (tree);

    node.receiveNoteEvent (makeNote (true, 60, 1));
    for (int i = 0; i < 8; ++i)
    {
        // The ledger stamps events with now, so the clock moves before the tick; the other way
        // round, each echo would be recorded one tick early.
        ledger.now += 1.0 / 64.0;
        node.tick (1.0 / 64.0);
    }

    // The note and its four echoes make five beats. Multiples of 1/64 are exact in a double, so
    // the vectors can be compared without a tolerance. Eight ticks are run, four more than needed,
    // so a surplus echo would show.
    EXPECT_EQ (ledger.beats, (std::vector<double> { 0.0, 1.0 / 64.0, 2.0 / 64.0, 3.0 / 64.0, 4.0 / 64.0 }));
}

TEST (TransformerKindsOne, GateLengthSendsTheScaledDurationAndNoteOff)
{
    GateLength node;
    NoteLedger ledger (node);
    node.setAmount (0.5f);
    node.setParameterModulation ("amount", 0.25f);   // read with its modulation: 0.75

    // No note-off is sent in, so the second event must be the one the gate makes itself, after 2.0
    // x 0.75 = 1.5 beats.
    node.receiveNoteEvent (makeNote (true, 60, 4, 0.6f, 2.0));
    drain (node, ledger);

    ASSERT_EQ (ledger.events.size(), 2u);
    EXPECT_EQ (ledger.events[0].duration, 1.5);
    EXPECT_EQ (ledger.beats[1], 1.5);
    EXPECT_FALSE (ledger.events[1].isNoteOn);
    EXPECT_EQ (ledger.events[1].channel, 4);
    // The note-off takes channel and velocity over from the note-on; a velocity that is not
    // recalculated can be compared exactly.
    EXPECT_EQ (ledger.events[1].velocity, 0.6f);
}

TEST (TransformerKindsOne, LatchReleaseNoteOffsAreFixedRecords)
{
    Latch node;
    NoteLedger ledger (node);
    // The note-on gets values unlike those expected in the release, so a release copied from it as
    // a whole would fail.
    auto noteOn = makeNote (true, 60, 5, 0.3f, 2.0);
    noteOn.timingOffset = 0.5;
    noteOn.outputIndex = 2;
    node.receiveNoteEvent (noteOn);
    node.reset();

    ASSERT_EQ (ledger.events.size(), 2u);
    // Of the fields checked, pitch and channel follow the note-on; the duration is 1.0 and not
    // 2.0, the velocity 0.8 and not 0.3, and the timing offset and output index are back at 0.
    const auto& release = ledger.events[1];
    EXPECT_FALSE (release.isNoteOn);
    EXPECT_EQ (release.pitch, 60);
    EXPECT_EQ (release.channel, 5);
    EXPECT_EQ (release.time, 0.0);
    EXPECT_EQ (release.duration, 1.0);
    EXPECT_EQ (release.velocity, 0.8f);
    EXPECT_EQ (release.timingOffset, 0.0);
    EXPECT_EQ (release.outputIndex, 0);
}

//==============================================================================
struct SummaryCase
{
    const char* name;
    const char* typeName;
    std::vector<Step> steps;
    // Holds UTF-8 bytes, as the multiplication sign is outside ASCII.
    const char* expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SummaryCase; failures then show the case name and not the raw bytes.
void PrintTo (const SummaryCase& c, std::ostream* os) { *os << c.name; }

class NoteLengthLatchSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P (NoteLengthLatchSummary, ShowsTheSettings)
{
    const auto& c = GetParam();
    auto node = makeKind (c.typeName);
    // Ends the test here if the type name gives no node, before the pointer is dereferenced.
    ASSERT_NE (node, nullptr);
    NoteLedger ledger (*node);
    run (*node, ledger, c.steps);
    // fromUTF8 is needed because a juce::String built straight from a const char* expects plain
    // ASCII.
    EXPECT_EQ (node->getSummaryText(), juce::String::fromUTF8 (c.expected));
}

// Summaries show the set value without modulation: a delay of 1 modulated by 3 still reads 1. A
// delay of 0 is raised to 1/64 = 0.015625 and shown as 0.016. The latch counts held notes, so
// three remain after their keys are released, and a reset brings it back to Empty.
const std::vector<SummaryCase> summaries {
    { "DelayDefault", noteDelay, {}, "3 \xc3\x97 0.25" },
    { "DelayWholeBeats", noteDelay,
      { change<NoteDelay> ([] (auto& k) { k.setRepeats (2); k.setDelay (1.0); k.setParameterModulation ("delay", 3.0f); }) },
      "2 \xc3\x97 1" },
    { "DelayShortest", noteDelay, { change<NoteDelay> ([] (auto& k) { k.setDelay (0.0); }) }, "3 \xc3\x97 0.016" },
    { "GateLengthDefault", gateLength, {}, "\xc3\x97 1.00" },
    { "GateLengthHalf", gateLength, { change<GateLength> ([] (auto& k) { k.setAmount (0.5f); }) }, "\xc3\x97 0.50" },
    { "LatchEmpty", latch, {}, "Empty" },
    { "LatchThreeHeld", latch, { on (60), on (64), on (67), off (60), off (64), off (67) }, "3 held" },
    { "LatchEmptyAfterReset", latch, { on (60), on (64), on (67), positionTransport() }, "Empty" },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, NoteLengthLatchSummary, ::testing::ValuesIn (summaries),
                          caseName<SummaryCase>);

} // namespace

} // namespace noteLengthLatchKindsTest
