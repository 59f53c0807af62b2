// The strum transformer kind.

#include "composition/transformers/TransformerKindsOneSupport.h"

#include "composition/transformers/time/Strum.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace strumKindTest
{

using namespace orvel;
using namespace orvel::test::kindsone;

namespace
{
const char* strum = Strum::typeName;

// The direction is a plain field that takes any number, which lets the scripts try 7; 0 is up, 1
// down and 2 random.
std::function<void (Transformer&)> strummed (int direction, double spread)
{
    return edit<Strum> ([=] (auto& k) { k.direction = direction; k.setSpread (spread); });
}

/** Ticks of an eighth of a beat, `count` times. */
std::vector<Step> eighths (int count)
{
    return std::vector<Step> ((size_t) count, tick (0.125));
}

std::vector<Step> join (std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

class StrumScript : public ::testing::TestWithParam<KindScript> {};

TEST_P (StrumScript, SendsTheExpectedNotes)
{
    expectScript (GetParam());
}

// Notes are held until the next tick and then strummed in order: in the first script 60, 64 and 67
// leave at 0.125, 0.375 and 0.625, and their note-offs, arriving at beat 1, are late by the same
// offsets of 0, 0.25 and 0.5. A note released before that tick is cancelled together with its
// note-off, so 64 then takes offset 0. Equal pitches keep their arrival order, which puts channel
// 2 before channel 1. A reset drops the notes still to come, and their note-offs pass at once.
const std::vector<KindScript> scripts {
    { "UpSpreadsRisingAndKeepsLengths", strum, strummed (0, 0.25),
      join ({ { on (64), on (67), on (60) }, eighths (8), { off (60), off (64), off (67) }, eighths (8) }),
      { "+60c1@0.125", "+64c1@0.375", "+67c1@0.625", "-60c1@1", "-64c1@1.25", "-67c1@1.5" }, true },
    { "DownSpreadsFalling", strum, strummed (1, 0.25),
      join ({ { on (64), on (67), on (60) }, eighths (5) }), { "+67c1@0.125", "+64c1@0.375", "+60c1@0.625" }, true },
    { "UnknownDirectionKeepsArrivalOrder", strum, strummed (7, 0.25),
      join ({ { on (67), on (60), on (64) }, eighths (5) }), { "+67c1@0.125", "+60c1@0.375", "+64c1@0.625" }, true },
    { "NoSpreadSendsAllWithinTheTick", strum, strummed (1, 0.0),
      join ({ { on (60), on (67), on (64) }, eighths (1) }), { "+67c1@0.125", "+64c1@0.125", "+60c1@0.125" }, true },
    { "ReleasedBeforeTheTickNeverSounds", strum, strummed (0, 0.25),
      join ({ { on (60), on (64), off (60) }, eighths (2), { off (64) } }), { "+64c1@0.125", "-64c1@0.25" }, true },
    { "RepeatedPitchEachNoteOffFollowsItsOwnOffset", strum, strummed (0, 0.25),
      join ({ { on (60), on (60) }, eighths (7), { off (60), off (60) }, eighths (4) }),
      { "+60c1@0.125", "+60c1@0.375", "-60c1@0.875", "-60c1@1.125" }, true },
    { "SamePitchOnTwoChannelsKeptApart", strum, strummed (0, 0.25),
      join ({ { on (60, 2), on (60, 1) }, eighths (1), { off (60, 1), off (60, 2) }, eighths (4) }),
      { "+60c2@0.125", "-60c2@0.125", "+60c1@0.375", "-60c1@0.375" }, true },
    { "NoteOffNeverStrummedGoesAtOnce", strum, strummed (0, 0.25),
      join ({ eighths (1), { off (60) } }), { "-60c1@0.125" }, true },
    { "BypassedWhileStrummingNoteOffsStillWaitForTheirNotes", strum, strummed (0, 0.25),
      join ({ { on (60), on (64), on (67) }, eighths (1), { bypass(), off (60), off (64), off (67) }, eighths (4) }),
      { "+60c1@0.125", "-60c1@0.125", "+64c1@0.375", "-64c1@0.375", "+67c1@0.625", "-67c1@0.625" }, true },
    { "BypassedBeforeTheTickHeldNoteStillCancelled", strum, strummed (0, 0.25),
      join ({ { on (60), bypass(), off (60) }, eighths (4) }), {}, true },
    { "BypassedPassesAtOnce", strum, strummed (0, 0.25),
      join ({ { bypass(), on (64), on (60), off (64) } }), { "+64c1@0", "+60c1@0", "-64c1@0" }, true },
    { "ResetDropsTheNotesStillToCome", strum, strummed (0, 0.25),
      join ({ { on (60), on (64), on (67) }, eighths (1), { positionTransport(), off (60), off (64), off (67) }, eighths (4) }),
      { "+60c1@0.125", "-60c1@0.125", "-64c1@0.125", "-67c1@0.125" }, true },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, StrumScript, ::testing::ValuesIn (scripts), caseName<KindScript>);

//==============================================================================
TEST (TransformerKindsOne, FrozenRandomStrumRepeatsItsOrderAfterEveryReseed)
{
    Strum node;
    NoteLedger ledger (node);
    node.direction = 2;
    // With no spread the whole chord leaves in the first tick, so the order in the ledger is the
    // order drawn.
    node.setSpread (0.0);
    node.setRandomSeed (5);
    node.setFrozen (true);

    const std::vector<int> chord { 60, 62, 64, 65, 67, 69, 71 };
    std::vector<std::vector<int>> orders;

    // A chord every 2 beats, ticked in half beats: the generator is reseeded every second chord.
    for (int round = 0; round < 4; ++round)
    {
        ledger.clear();
        for (const int pitch : chord)
            node.receiveNoteEvent (makeNote (true, pitch, 1));
        // The first tick strums the chord; the other three pass the time towards the reseed, which
        // comes after two rounds, or 4 beats.
        for (int i = 0; i < 4; ++i)
            node.tick (0.5);
        // Releases the chord, since the next round plays the same pitches again.
        for (const int pitch : chord)
            node.receiveNoteEvent (makeNote (false, pitch, 1));

        std::vector<int> order;
        // The releases above are in the ledger too and must not count towards the order.
        for (const auto& e : ledger.events)
            if (e.isNoteOn)
                order.push_back (e.pitch);
        orders.push_back (order);
    }

    EXPECT_TRUE (std::is_permutation (orders[0].begin(), orders[0].end(), chord.begin(), chord.end()));
    EXPECT_TRUE (std::is_permutation (orders[1].begin(), orders[1].end(), chord.begin(), chord.end()));
    // Without this check a strum that used one order for every chord would pass the two
    // comparisons below.
    EXPECT_NE (orders[0], orders[1]);
    // Rounds 0 and 2 are the first chords after a reseed, 1 and 3 the second ones, so they match
    // in pairs.
    EXPECT_EQ (orders[2], orders[0]);
    EXPECT_EQ (orders[3], orders[1]);
}

TEST (TransformerKindsOne, StrumReadsTheModulatedSpread)
{
    Strum node;
    NoteLedger ledger (node);
    node.setSpread (0.25);
    // 0.25 + 0.25 = 0.5, so the second note follows the first by half a beat: 0.125 and 0.625.
    node.setParameterModulation ("spread", 0.25f);

    node.receiveNoteEvent (makeNote (true, 60, 1));
    node.receiveNoteEvent (makeNote (true, 64, 1));
    for (int i = 0; i < 8; ++i)
    {
        // Moves the clock first, so that notes sent in the tick are stamped with its end, like the
        // first note at 0.125.
        ledger.now += 0.125;
        node.tick (0.125);
    }

    EXPECT_EQ (ledger.sentWithBeats(), (std::vector<std::string> { "+60c1@0.125", "+64c1@0.625" }));
    // The summary keeps to the set spread and does not show the 0.5 in use.
    EXPECT_EQ (node.getSummaryText(), "Up 0.25");
}

// The note length tests have a SummaryCase with other members; the unnamed namespace keeps the two
// types apart in one program.
struct SummaryCase
{
    const char* name;
    int direction;
    double spread;
    const char* expected;
};

void PrintTo (const SummaryCase& c, std::ostream* os) { *os << c.name; }

class StrumSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P (StrumSummary, ShowsDirectionAndSpread)
{
    const auto& c = GetParam();
    Strum node;
    node.direction = c.direction;
    node.setSpread (c.spread);
    EXPECT_EQ (node.getSummaryText(), c.expected);
}

// Trailing zeros and a bare decimal point are left out: 0.125 keeps three decimals, 1.0 shows as 1
// and 0.0 as 0. Direction 7 reads as Up here, though the strum itself keeps arrival order for it.
const std::vector<SummaryCase> summaries {
    { "Up", 0, 0.03, "Up 0.03" },
    { "Random", 2, 0.125, "Rnd 0.125" },
    { "DownWithoutSpread", 1, 0.0, "Down 0" },
    { "UnknownDirectionShowsUp", 7, 1.0, "Up 1" },
};

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, StrumSummary, ::testing::ValuesIn (summaries), caseName<SummaryCase>);

} // namespace

} // namespace strumKindTest
