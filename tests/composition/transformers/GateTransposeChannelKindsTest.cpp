// The probability gate, transpose, set-channel and round-robin transformer kinds.

#include "composition/transformers/TransformerKindsOneSupport.h"

#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/pitch/TransposeTransformer.h"

#include <gtest/gtest.h>

namespace gateTransposeChannelKindsTest
{

using namespace orvel;
using namespace orvel::test::kindsone;

namespace
{
// These come before the tables because objects at namespace scope in one file are initialised in
// the order they are written, and the rows below copy these pointers.
const char* gate = ProbabilityGate::typeName;
const char* transpose = TransposeTransformer::typeName;
const char* setChannel = SetMidiChannel::typeName;
const char* roundRobin = MidiRoundRobin::typeName;

// The values are captured by copy because the returned function runs long after this call has
// ended. Base value and modulation are set apart: 0 with a modulation of 1 passes both notes in
// its row.
std::function<void (Transformer&)> probability (float value, float modulation = 0.0f)
{
    return edit<ProbabilityGate> ([=] (auto& k) { k.setProbability (value); k.setParameterModulation ("probability", modulation); });
}

// Goes through the float parameter, so fractions reach the node. The rows show truncation towards
// zero: -2.7 becomes -2 and 60 goes out as 58, where rounding down would give 57. Modulation is
// added and the sum limited: 12 + 40 is held to 48, so 60 becomes 108.
std::function<void (Transformer&)> semitones (float value, float modulation = 0.0f)
{
    return [=] (Transformer& k) { k.setParameterValue ("semitones", value); k.setParameterModulation ("semitones", modulation); };
}

// Fractions are cut off here too, 3.7 giving channel 3, and 0.5 is raised to channel 1. The
// modulation is there to be ignored: 3 with a modulation of 5 still stamps channel 3.
std::function<void (Transformer&)> channel (float value, float modulation = 0.0f)
{
    return [=] (Transformer& k) { k.setParameterValue ("channel", value); k.setParameterModulation ("channel", modulation); };
}

// Mode 0 cycles, 1 picks at random and 2 runs back and forth without repeating the end channels:
// 1, 2, 3, 4, 3, 2, 1, 2. An unknown mode such as 5 cycles; it is written straight to the field,
// so it reaches the node as given.
std::function<void (Transformer&)> robin (int mode, int first, int last)
{
    return edit<MidiRoundRobin> ([=] (auto& k) { k.mode = mode; k.setChannelRange (first, last); });
}

template <typename Kind>
Step set (std::function<void (Kind&)> f) { return change<Kind> (f); }

class GateTransposeChannel : public ::testing::TestWithParam<KindScript> {};

TEST_P (GateTransposeChannel, SendsTheExpectedNotes)
{
    expectScript (GetParam());
}

// In the expected output "+60c5" is a note-on of pitch 60 on channel 5 and "-60c5" its note-off.
// The held-note rows rest on one rule: a note-off leaves with the pitch and channel its note-on
// left with, whatever the settings are by then. When one pitch is started twice, the first
// note-off ends the earlier start, so channels 5 and 6 end in that order.
const std::vector<KindScript> scripts {
    // Probability gate
    { "GateAtOnePassesEveryNoteOn", gate, probability (1.0f),
      { on (60), on (61), off (60), on (62) }, { "+60c1", "+61c1", "-60c1", "+62c1" } },
    { "GateAtZeroDropsNoteOnsButNotTheirNoteOffs", gate, probability (0.0f),
      { on (60), on (61), off (60), off (61) }, { "-60c1", "-61c1" } },
    { "GateReadsTheModulatedProbability", gate, probability (0.0f, 1.0f),
      { on (60), on (61) }, { "+60c1", "+61c1" } },
    { "GateBypassedPassesEverything", gate, probability (0.0f),
      { bypass(), on (60), off (60) }, { "+60c1", "-60c1" } },

    // Transpose
    { "TransposeUpClampsAt127", transpose, semitones (5.0f), { on (125), off (125) }, { "+127c1", "-127c1" } },
    { "TransposeDownClampsAtZero", transpose, semitones (-48.0f), { on (20), off (20) }, { "+0c1", "-0c1" } },
    { "TransposeTruncatesUp", transpose, semitones (2.7f), { on (60) }, { "+62c1" } },
    { "TransposeTruncatesDown", transpose, semitones (-2.7f), { on (60) }, { "+58c1" } },
    { "TransposeAddsModulationWithinTheRange", transpose, semitones (12.0f, 40.0f), { on (60) }, { "+108c1" } },
    { "TransposeChangedWhileHeldEndsTheOldPitch", transpose, semitones (12.0f),
      { on (60), set<TransposeTransformer> ([] (auto& k) { k.setSemitones (5); }), off (60), on (60), off (60) },
      { "+72c1", "-72c1", "+65c1", "-65c1" } },
    { "TransposeEnabledWhileHeldEndsTheUntransposedPitch", transpose, semitones (12.0f),
      { bypass(), on (60), enable(), off (60) }, { "+60c1", "-60c1" } },

    // Set MIDI channel
    { "ChannelStampedOnBothHalves", setChannel, channel (3.0f), { on (60, 7), off (60, 7) }, { "+60c3", "-60c3" } },
    { "ChannelValueBelowOneStampsOne", setChannel, channel (0.5f), { on (60, 7) }, { "+60c1" } },
    { "ChannelValueTruncated", setChannel, channel (3.7f), { on (60) }, { "+60c3" } },
    { "ChannelIgnoresModulation", setChannel, channel (3.0f, 5.0f), { on (60) }, { "+60c3" } },
    { "ChannelChangedWhileHeldEndsOnTheOldChannel", setChannel, channel (5.0f),
      { on (60), set<SetMidiChannel> ([] (auto& k) { k.setChannel (9); }), on (62), off (60), off (62) },
      { "+60c5", "+62c9", "-60c5", "-62c9" } },
    { "ChannelEnabledWhileHeldEndsOnTheIncomingChannel", setChannel, channel (5.0f),
      { bypass(), on (60, 2), enable(), off (60, 2) }, { "+60c2", "-60c2" } },
    { "ChannelSamePitchTwiceEndsEachOnItsOwnChannel", setChannel, channel (5.0f),
      { on (60), set<SetMidiChannel> ([] (auto& k) { k.setChannel (6); }), on (60), off (60), off (60) },
      { "+60c5", "+60c6", "-60c5", "-60c6" } },

    // Round robin
    { "RobinCycles", roundRobin, robin (0, 1, 4),
      { on (60), on (61), on (62), on (63), on (64), on (65) },
      { "+60c1", "+61c2", "+62c3", "+63c4", "+64c1", "+65c2" } },
    { "RobinPingPongs", roundRobin, robin (2, 1, 4),
      { on (60), on (61), on (62), on (63), on (64), on (65), on (66), on (67), on (68), on (69) },
      { "+60c1", "+61c2", "+62c3", "+63c4", "+64c3", "+65c2", "+66c1", "+67c2", "+68c3", "+69c4" } },
    { "RobinUnknownModeCycles", roundRobin, robin (5, 2, 3),
      { on (60), on (61), on (62) }, { "+60c2", "+61c3", "+62c2" } },
    { "RobinOneChannelNeverAdvances", roundRobin, robin (0, 3, 3),
      { on (60), on (61), on (62), set<MidiRoundRobin> ([] (auto& k) { k.setChannelRange (1, 4); }), on (63) },
      { "+60c3", "+61c3", "+62c3", "+63c1" } },
    { "RobinModeChangeContinuesFromThePosition", roundRobin, robin (0, 1, 4),
      { on (60), on (61), set<MidiRoundRobin> ([] (auto& k) { k.mode = 2; }), on (62), on (63), on (64) },
      { "+60c1", "+61c2", "+62c3", "+63c4", "+64c3" } },
    { "RobinNoteOffFollowsItsNoteOn", roundRobin, robin (0, 1, 4),
      { on (60), on (61), off (60), off (61), off (62, 5) }, { "+60c1", "+61c2", "-60c1", "-61c2", "-62c5" } },
    { "RobinSamePitchTwiceEndsEachOnItsOwnChannel", roundRobin, robin (0, 1, 4),
      { on (60), on (60), off (60), off (60) }, { "+60c1", "+60c2", "-60c1", "-60c2" } },
    { "RobinSamePitchOnTwoIncomingChannelsKeptApart", roundRobin, robin (0, 1, 4),
      { on (60, 1), on (60, 2), off (60, 2), off (60, 1) }, { "+60c1", "+60c2", "-60c2", "-60c1" } },
    { "RobinBypassedNoteOnEndsOnItsOwnChannel", roundRobin, robin (0, 5, 8),
      { bypass(), on (60, 2), enable(), on (61), off (60, 2), off (61) }, { "+60c2", "+61c5", "-60c2", "-61c5" } },
    { "RobinResetStartsAtTheFirstChannel", roundRobin, robin (2, 1, 4),
      { on (60), on (61), on (62), off (60), off (61), off (62), positionTransport(), on (63) },
      { "+60c1", "+61c2", "+62c3", "-60c1", "-61c2", "-62c3", "+63c1" } },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, GateTransposeChannel, ::testing::ValuesIn (scripts), caseName<KindScript>);

//==============================================================================
TEST (TransformerKindsOne, FrozenGateRepeatsItsDecisionsAfterEveryReseed)
{
    ProbabilityGate node;
    NoteLedger ledger (node);
    // At 0.5 a decision can go either way. At 0 or 1 every decision would be alike and a missed
    // reseed would not show.
    node.setProbability (0.5f);
    node.setRandomSeed (42);
    node.setFrozen (true);

    // One note-on every half beat for 12 beats: three reseed periods of eight decisions.
    std::vector<bool> passed;
    for (int i = 0; i < 24; ++i)
    {
        // No note-offs are fed in, so a longer event list means that this note-on passed.
        const auto before = ledger.events.size();
        node.receiveNoteEvent (makeNote (true, 60, 1));
        passed.push_back (ledger.events.size() > before);
        // The tick follows the decision, so decision 0 falls at beat 0 and decision 8 at beat 4,
        // the first one after the reseed.
        node.tick (0.5);
    }

    // Each period draws afresh from the frozen seed: a pass when 0.5 exceeds the draw.
    NodeRng reference (node.getFrozenSeedState());
    std::vector<bool> expectedPeriod;
    // One draw is taken for each note-on; a gate that drew more or less often would drift from
    // this list.
    for (int i = 0; i < 8; ++i)
        expectedPeriod.push_back (0.5f > drawUniformBelowOne (reference));

    for (int period = 0; period < 3; ++period)
        EXPECT_EQ (std::vector<bool> (passed.begin() + period * 8, passed.begin() + period * 8 + 8), expectedPeriod)
            << "period " << period;
}

TEST (TransformerKindsOne, RandomRobinStaysInRangeAndFollowsTheGenerator)
{
    MidiRoundRobin node;
    NoteLedger ledger (node);
    node.mode = 1;
    node.setChannelRange (3, 6);
    node.setRandomSeed (9);

    // A second generator with the same seed predicts the channels. This holds only while the node
    // takes exactly one draw for each note-on and none for the note-off.
    NodeRng reference (9);
    std::vector<int> expected, sent;
    for (int i = 0; i < 40; ++i)
    {
        node.receiveNoteEvent (makeNote (true, i, 1));
        node.receiveNoteEvent (makeNote (false, i, 1));
        expected.push_back (3 + drawInt (reference, 0, 3));
    }
    // Events come in pairs, note-on first, so the even entries carry the chosen channels and the
    // entry after each must end on the same one.
    for (size_t i = 0; i < ledger.events.size(); i += 2)
    {
        sent.push_back (ledger.events[i].channel);
        EXPECT_EQ (ledger.events[i + 1].channel, ledger.events[i].channel);
    }

    EXPECT_EQ (sent, expected);
    // All four channels have to turn up, which shows that both ends of the range, 3 and 6, can be
    // drawn.
    EXPECT_EQ (std::set<int> (sent.begin(), sent.end()), (std::set<int> { 3, 4, 5, 6 }));
}

//==============================================================================
struct SummaryCase
{
    const char* name;
    const char* typeName;
    std::function<void (Transformer&)> setUp;
    const char* expected;
};

void PrintTo (const SummaryCase& c, std::ostream* os) { *os << c.name; }

class GateTransposeChannelSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P (GateTransposeChannelSummary, ReadsTheSettingWithoutModulation)
{
    const auto& c = GetParam();
    auto node = makeKind (c.typeName);
    ASSERT_NE (node, nullptr);
    c.setUp (*node);
    EXPECT_EQ (node->getSummaryText(), juce::String::fromUTF8 (c.expected));
}

// Percentages that fall exactly halfway go to the even neighbour: 0.125 is 12.5 and reads 12%,
// 0.375 is 37.5 and reads 38%. Both values are exact in binary, so these are true ties. Semitones
// are cut towards zero, so 0.4 reads "0 st" with no plus sign.
const std::vector<SummaryCase> summaries {
    { "GateDefault", gate, [] (Transformer&) {}, "50%" },
    { "GateHalfRoundsToEvenDown", gate, probability (0.125f), "12%" },
    { "GateHalfRoundsToEvenUp", gate, probability (0.375f), "38%" },
    { "GateModulationNotShown", gate, probability (0.5f, 0.3f), "50%" },
    { "TransposeUp", transpose, semitones (7.0f, 10.0f), "+7 st" },
    { "TransposeNone", transpose, semitones (0.4f), "0 st" },
    { "TransposeDown", transpose, semitones (-5.9f), "-5 st" },
    { "Channel", setChannel, channel (3.0f, 4.0f), "Ch 3" },
    { "RobinCycle", roundRobin, [] (Transformer&) {}, "Ch 1-4 Cyc" },
    { "RobinRandom", roundRobin, robin (1, 2, 9), "Ch 2-9 Rnd" },
    { "RobinPingPong", roundRobin, robin (2, 5, 5), "Ch 5-5 Png" },
    { "RobinUnknownMode", roundRobin, robin (5, 1, 16), "Ch 1-16 Cyc" },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, GateTransposeChannelSummary, ::testing::ValuesIn (summaries),
                          caseName<SummaryCase>);

TEST (TransformerKindsOne, GateTransposeChannelFlags)
{
    EXPECT_TRUE (ProbabilityGate().usesRandomness());
    // The gate lets note-offs through even when it dropped their note-ons, so it has nothing to
    // remember. A transposer does, because its setting can change while a note is held.
    EXPECT_FALSE (ProbabilityGate().tracksNoteOffs());
    EXPECT_TRUE (TransposeTransformer().tracksNoteOffs());
    EXPECT_FALSE (TransposeTransformer().usesRandomness());
    EXPECT_FALSE (SetMidiChannel().usesRandomness());
    // The flag belongs to the kind and not to the mode: a default node cycles, as the summary rows
    // show, yet still reports randomness.
    EXPECT_TRUE (MidiRoundRobin().usesRandomness());
}

} // namespace

} // namespace gateTransposeChannelKindsTest
