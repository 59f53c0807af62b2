/*
 * Checks how a node learns which pitch follows a run of recent pitches, replaces incoming notes
 * with successors drawn from those counts, and saves and reloads them. Notes go in through
 * receiveNoteEvent, and results are read from an attached NoteSink or from the table itself. Where
 * a test needs known counts, tableTree builds a saved state, which avoids learning them note by
 * note. The recent pitches carry over from one note to the next until reset, so tests that need
 * independent runs reset in between. Random choices are checked as shares over many draws with a
 * fixed seed.
 */
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace markovChainTest
{

using orvel::MarkovChain;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
// Each note is released before the next begins, so no two notes are held together and the pitches
// form one plain sequence.
void play (MarkovChain& chain, std::initializer_list<int> pitches)
{
    for (const int p : pitches)
    {
        chain.receiveNoteEvent (makeNote (true, p));
        chain.receiveNoteEvent (makeNote (false, p));
    }
}

/** A saved tree whose table holds, under each context, the given successors. */
juce::ValueTree tableTree (const std::vector<std::pair<juce::String, std::vector<std::pair<int, int>>>>& entries,
                           int order = 1)
{
    // Follows the layout that saveState writes: one Context per known run of pitches, with a T
    // child for each successor holding its pitch p and count c. Runs longer than one pitch are
    // written with commas, such as "1,2".
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("order", order, nullptr);
    juce::ValueTree matrix ("TransitionMatrix");
    for (const auto& [pitches, successors] : entries)
    {
        juce::ValueTree context ("Context");
        context.setProperty ("pitches", pitches, nullptr);
        for (const auto& [p, c] : successors)
        {
            juce::ValueTree t ("T");
            t.setProperty ("p", p, nullptr);
            t.setProperty ("c", c, nullptr);
            context.appendChild (t, nullptr);
        }
        matrix.appendChild (context, nullptr);
    }
    tree.appendChild (matrix, nullptr);
    return tree;
}

//==============================================================================
TEST (MarkovChain, FirstNotePassesAndTheSecondComesBackAsTheOnlyKnownSuccessor)
{
    MarkovChain chain;
    NoteSink sink (chain);
    chain.receiveNoteEvent (makeNote (true, 60));
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 60 }));
    // The first note has no predecessor, so there is nothing to count yet.
    EXPECT_TRUE (chain.getTable().empty());

    chain.receiveNoteEvent (makeNote (true, 67));
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 60, 67 }));
    // The outer key is the context, and the inner map goes from successor to count: 67 has
    // followed 60 once.
    const MarkovChain::TransitionTable expected { { { 60 }, { { 67, 1 } } } };
    EXPECT_EQ (chain.getTable(), expected);
}

TEST (MarkovChain, NoteOffReleasesTheGeneratedPitch)
{
    MarkovChain chain;
    chain.mode = MarkovChain::generate;
    // Nothing has been played, so the context is the padding value 60. That matches the stored
    // entry, and the incoming 50 is therefore replaced by 72.
    chain.restoreState (tableTree ({ { "60", { { 72, 1 } } } }));
    NoteSink sink (chain);
    chain.receiveNoteEvent (makeNote (true, 50, 2));
    chain.receiveNoteEvent (makeNote (false, 50, 2));
    // The note-off arrives for 50 but has to be sent for 72, on the same channel. Sending it for
    // 50 would leave 72 sounding.
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+72c2", "-72c2" }));
}

struct ModeCase
{
    const char* name;
    // A plain int, so that a row can hold a value outside the known modes.
    int mode;
    bool preloaded;
    bool expectChanged;
    bool expectLearned;
};

void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ModeCase> modeCases {
    { "LearnOnlyNeverChangesPitches", MarkovChain::learn, true, false, true },
    { "GenerateWithEmptyTablePasses", MarkovChain::generate, false, false, false },
    { "GenerateDoesNotLearn", MarkovChain::generate, true, true, false },
    { "BothLearnsAndGenerates", MarkovChain::learnAndGenerate, true, true, true },
    { "UnknownModeDoesNeither", 7, true, false, false },
};

class MarkovChainMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P (MarkovChainMode, LearnsAndGeneratesAsTheModeSays)
{
    const auto& c = GetParam();
    MarkovChain chain;
    // The stored context 90 never occurs in the notes played below. A generating chain therefore
    // has to fall back on this entry and send 100, which makes the change easy to detect.
    if (c.preloaded)
        chain.restoreState (tableTree ({ { "90", { { 100, 1 } } } }));
    chain.mode = c.mode;
    // Declared with auto, this is a copy of the table, so what is learned below cannot alter it.
    const auto before = chain.getTable();
    NoteSink sink (chain);

    play (chain, { 40, 41, 42 });
    const bool changed = sink.noteOnPitches() != std::vector<int> { 40, 41, 42 };
    EXPECT_EQ (changed, c.expectChanged);
    EXPECT_EQ (chain.getTable() != before, c.expectLearned);
}

INSTANTIATE_TEST_SUITE_P (MarkovChain, MarkovChainMode, ::testing::ValuesIn (modeCases),
                          orvel::test::caseName<ModeCase>);

TEST (MarkovChain, ContextIsTheLastPitchesPaddedWith60)
{
    MarkovChain chain;
    chain.order = 3;
    chain.mode = MarkovChain::learn;
    EXPECT_EQ (chain.getContext(), (MarkovChain::Context { 60, 60, 60 }));
    play (chain, { 48, 50 });
    // The context runs from oldest to newest and is padded at the front. After 48 and 50 it is 60,
    // 48, 50; after 52 and 53 the oldest pitches have dropped out and 50, 52, 53 remain.
    EXPECT_EQ (chain.getContext(), (MarkovChain::Context { 60, 48, 50 }));
    play (chain, { 52, 53 });
    EXPECT_EQ (chain.getContext(), (MarkovChain::Context { 50, 52, 53 }));
    chain.reset();
    EXPECT_EQ (chain.getContext(), (MarkovChain::Context { 60, 60, 60 }));
}

//==============================================================================
struct TemperatureCase
{
    const char* name;
    float temperature;
    double lowestShare;    // of the successor counted 3 against 1
    double highestShare;
};

void PrintTo (const TemperatureCase& c, std::ostream* os) { *os << c.name; }

// Weights 3^e : 1 with e = 100 (3^100 overflows to infinity: always the first), about 2 just
// below 0.5 (9 : 1), 0.51 at 0.5 (about 64 %) and 0.01 at 1 (nearly even).
const std::vector<TemperatureCase> temperatureCases {
    { "ZeroAlwaysTheFrequentOne", 0.0f, 1.0, 1.0 },
    { "JustBelowHalfSquares", 0.49f, 0.87, 0.93 },
    { "HalfFlattens", 0.5f, 0.60, 0.68 },
    { "OneNearlyEven", 1.0f, 0.46, 0.54 },
};

class MarkovChainTemperature : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P (MarkovChainTemperature, WeightsSuccessorsByCountAndTemperature)
{
    const auto& c = GetParam();
    MarkovChain chain;
    chain.restoreState (tableTree ({ { "60", { { 64, 3 }, { 67, 1 } } } }));
    chain.setParameterValue ("temperature", c.temperature);
    // A fixed seed gives the same sequence of draws on each run, so the share cannot pass one time
    // and fail the next.
    chain.setRandomSeed (11);

    constexpr int draws = 4000;
    int frequent = 0;
    for (int i = 0; i < draws; ++i)
    {
        const int p = chain.generateNext();
        ASSERT_TRUE (p == 64 || p == 67);
        frequent += p == 64 ? 1 : 0;
    }
    // With 4000 draws the standard deviation of a share near one half is about 0.008, so the bands
    // of 0.04 either side leave roughly five deviations of room.
    const double share = frequent / (double) draws;
    EXPECT_GE (share, c.lowestShare);
    EXPECT_LE (share, c.highestShare);
}

INSTANTIATE_TEST_SUITE_P (MarkovChain, MarkovChainTemperature, ::testing::ValuesIn (temperatureCases),
                          orvel::test::caseName<TemperatureCase>);

TEST (MarkovChain, UnknownContextDrawsFromALearnedOne)
{
    MarkovChain chain;
    chain.restoreState (tableTree ({ { "10", { { 20, 1 } } }, { "11", { { 21, 1 } } } }));
    chain.setRandomSeed (3);
    int seen20 = 0, seen21 = 0;
    for (int i = 0; i < 200; ++i)
    {
        const int p = chain.generateNext();   // context 60 is unknown
        seen20 += p == 20 ? 1 : 0;
        seen21 += p == 21 ? 1 : 0;
    }
    // The two counts adding up to 200 shows that each draw returned a stored successor and none
    // fell back to some other pitch. Both being above zero shows that the choice is not tied to a
    // single context.
    EXPECT_EQ (seen20 + seen21, 200);
    EXPECT_GT (seen20, 0);
    EXPECT_GT (seen21, 0);
}

//==============================================================================
TEST (MarkovChain, FullTableOpensNoNewContextButKnownOnesKeepCounting)
{
    MarkovChain chain;
    chain.order = 2;
    chain.mode = MarkovChain::learn;

    // Each run of three notes learns one context: (a, b) followed by 0.
    for (int i = 0; i < (int) MarkovChain::maxContexts; ++i)
    {
        // Splitting i into i / 64 and i % 64 gives each run a different pair of pitches. The
        // second pitch never exceeds 63, so the pair 100, 100 used later is certain to be new.
        play (chain, { i / 64, i % 64, 0 });
        // Without the reset the next run would continue from this one and also learn contexts that
        // span both, so the table would fill sooner than one entry per run.
        chain.reset();
    }
    ASSERT_EQ (chain.getTable().size(), MarkovChain::maxContexts);

    // A new context arriving at a full table is dropped, and no existing entry is evicted to make
    // room.
    play (chain, { 100, 100, 5 });
    chain.reset();
    EXPECT_EQ (chain.getTable().size(), MarkovChain::maxContexts);
    EXPECT_EQ (chain.getTable().count ({ 100, 100 }), 0u);

    // The pair 0, 0 was learned in the first run (i = 0) with successor 0. It is still counted, so
    // 5 joins it with a count of 1.
    play (chain, { 0, 0, 5 });
    EXPECT_EQ (chain.getTable().at ({ 0, 0 }), (std::map<int, int> { { 0, 1 }, { 5, 1 } }));
}

TEST (MarkovChain, ClearModelEmptiesTheTableUntilSomethingIsLearnedAgain)
{
    MarkovChain chain;
    play (chain, { 60, 62, 64, 65 });
    ASSERT_FALSE (chain.getTable().empty());

    chain.clearTable();
    EXPECT_TRUE (chain.getTable().empty());
    // The summary gives the order, the temperature with two decimals and the number of contexts.
    EXPECT_EQ (chain.getSummaryText(), "o1 t0.50  0 ctx");
    NoteSink sink (chain);
    chain.receiveNoteEvent (makeNote (true, 70));
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 70 })) << "nothing learned, so unchanged";
}

//==============================================================================
TEST (MarkovChain, SavedTableHasOneContextPerEntryAndReloadsIdentically)
{
    MarkovChain original;
    original.mode = MarkovChain::learn;
    // Three notes make two steps, 60 to 62 and 62 to 60, hence the two contexts checked below.
    play (original, { 60, 62, 60 });
    original.setParameterValue ("temperature", 0.25f);
    EXPECT_EQ (original.getSummaryText(), "o1 t0.25  2 ctx");

    const auto tree = original.saveState();
    const auto matrix = tree.getChildWithName ("TransitionMatrix");
    ASSERT_EQ (matrix.getNumChildren(), 2);
    EXPECT_EQ (matrix.getChild (0).getProperty ("pitches").toString(), "60");
    ASSERT_EQ (matrix.getChild (0).getNumChildren(), 1);
    EXPECT_EQ ((int) matrix.getChild (0).getChild (0).getProperty ("p"), 62);
    EXPECT_EQ ((int) matrix.getChild (0).getChild (0).getProperty ("c"), 1);
    EXPECT_EQ (matrix.getChild (1).getProperty ("pitches").toString(), "62");
    EXPECT_EQ ((int) matrix.getChild (1).getChild (0).getProperty ("p"), 60);

    MarkovChain restored;
    // Going through XML turns the properties into text, so this also checks that numbers are read
    // back from strings.
    restored.restoreState (orvel::test::throughXml (tree));
    EXPECT_EQ (restored.getTable(), original.getTable());
    EXPECT_EQ (restored.mode, MarkovChain::learn);
    EXPECT_FLOAT_EQ (restored.findParameter ("temperature")->getValue(), 0.25f);
    // Comparing the whole saved text also catches a property that the single checks above do not
    // name.
    EXPECT_EQ (restored.saveState().toXmlString(), tree.toXmlString());
}

TEST (MarkovChain, RestoredTableIsCutToWhatLearningCanReach)
{
    std::vector<std::pair<juce::String, std::vector<std::pair<int, int>>>> entries;
    for (int i = 0; i < 5000; ++i)
        entries.push_back ({ juce::String (i / 128) + "," + juce::String (i % 128), { { 60, 1 } } });
    entries.push_back ({ "1,2,3,4,5", { { 60, 1 } } });              // longer than any order
    entries.push_back ({ "", { { 200, 1 }, { -1, 1 }, { 61, 0 } } });   // no MIDI pitch, no count

    auto tree = tableTree (entries, 99);
    tree.setProperty ("temperature", 4.0, nullptr);

    MarkovChain chain;
    chain.restoreState (tree);
    EXPECT_EQ (chain.getTable().size(), MarkovChain::maxContexts);
    EXPECT_EQ (chain.getTable().count ({ 1, 2, 3, 4, 5 }), 0u);
    EXPECT_EQ (chain.getTable().count ({}), 0u);
    // Out-of-range settings are pulled to the nearest limit and not rejected: order 99 becomes
    // maxOrder and temperature 4 becomes 1.
    EXPECT_EQ (chain.order, MarkovChain::maxOrder);
    EXPECT_FLOAT_EQ (chain.temperature, 1.0f);
}

} // namespace

} // namespace markovChainTest
