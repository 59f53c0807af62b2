/*
 * Checks that transformers are made only from their exact type names, that a saved tree yields an
 * equal node again, and that frozen random kinds repeat themselves every four beats. One table
 * lists the expected traits of seven kinds and drives the make, save and restore test. Another
 * drives the freezing test: each row builds a node and feeds it, playFrozen runs it for twelve
 * beats and stores each event as text under its beat, and describePeriod joins four beats into a
 * list that can be compared. Nodes are seeded and frozen before any note goes in.
 */
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/TransformerFactory.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace transformerFactoryTest
{

using orvel::createTransformerOfType;
using orvel::Transformer;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
struct KindCase
{
    const char* name;
    const char* typeName;
    bool usesRandomness;
    bool tracksNoteOffs;
    int noteInputs;
};

void PrintTo (const KindCase& c, std::ostream* os) { *os << c.name; }

const std::vector<KindCase> kindCases {
    { "Arpeggiator", "Arpeggiator", true, false, 1 },
    { "EuclideanRhythm", "Euclidean Rhythm", false, false, 1 },
    { "Humanize", "Humanize", true, false, 1 },
    { "ScaleQuantizer", "Scale Quantizer", false, true, 1 },
    { "RandomTranspose", "Random Transpose", true, true, 1 },
    { "MarkovChain", "Markov Chain", true, true, 1 },
    { "StyleLearner", "Style Learner", true, true, 2 },
};

class TransformerFactoryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P (TransformerFactoryKind, MakesTheKindAndItsSavedTreeMakesItAgain)
{
    const auto& c = GetParam();
    auto made = createTransformerOfType (c.typeName);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->transformerType, c.typeName);
    EXPECT_EQ (made->name, c.typeName);
    EXPECT_EQ (made->getNodeType(), 3);
    EXPECT_EQ (made->usesRandomness(), c.usesRandomness);
    EXPECT_EQ (made->tracksNoteOffs(), c.tracksNoteOffs);
    EXPECT_EQ (made->numNoteInputs, c.noteInputs);
    EXPECT_TRUE (orvel::getKnownTransformerTypes().contains (c.typeName));

    made->enabled = false;
    // The new name differs from the type name, so the type check after restoring shows that the
    // two are kept apart.
    made->name = "Renamed";
    const auto saved = orvel::test::throughXml (made->saveState());

    auto remade = createTransformerOfType (saved.getProperty ("transformerType").toString());
    ASSERT_NE (remade, nullptr);
    remade->restoreState (saved);
    EXPECT_EQ (remade->transformerType, c.typeName);
    EXPECT_EQ (remade->getId(), made->getId());
    EXPECT_FALSE (remade->enabled);
    // Comparing the whole text catches a property lost or altered on the way without listing each
    // kind's settings here.
    EXPECT_EQ (remade->saveState().toXmlString(), saved.toXmlString());
}

INSTANTIATE_TEST_SUITE_P (TransformerFactory, TransformerFactoryKind, ::testing::ValuesIn (kindCases),
                          orvel::test::caseName<KindCase>);

TEST (TransformerFactory, NamesAreMatchedExactly)
{
    // Wrong case, a trailing space and an empty string must all give null and not the nearest
    // kind. The quotes in the message make a stray space visible.
    for (const char* typeName : { "arpeggiator", "STYLE LEARNER", "Markov chain", "Humanize ", "", "Nonsense" })
        EXPECT_EQ (createTransformerOfType (typeName), nullptr) << "'" << typeName << "'";
}

TEST (TransformerFactory, MakesAllEighteenKinds)
{
    const char* const allKinds[] = { "Probability Gate", "Transpose", "Velocity Scaler", "Set MIDI Channel",
                                     "MIDI Round Robin", "Note Delay", "Gate Length", "Latch", "Strum",
                                     "Note Filter", "Chord Generator", "Arpeggiator", "Euclidean Rhythm",
                                     "Humanize", "Scale Quantizer", "Random Transpose", "Markov Chain",
                                     "Style Learner" };

    const auto known = orvel::getKnownTransformerTypes();
    // The count and the list work together: eighteen different names, all found among eighteen
    // known ones, leave no room for an extra type. A new kind needs both changed.
    EXPECT_EQ (known.size(), 18);
    for (const char* typeName : allKinds)
    {
        auto made = createTransformerOfType (typeName);
        ASSERT_NE (made, nullptr) << typeName;
        EXPECT_EQ (made->transformerType, typeName);
        EXPECT_TRUE (known.contains (typeName)) << typeName;
    }
}

//==============================================================================
// Frozen kinds: the generator is reseeded every 4 ticked beats, so with the same input in each
// 4-beat period the output repeats exactly.
constexpr int ticksPerBeat = 64;   // 1/64 beat is exact in binary, so beat sums stay exact

struct FrozenCase
{
    const char* name;
    std::function<std::unique_ptr<Transformer>()> make;
    /** Feeds the notes of one beat (numbered from 1) before it is ticked. */
    std::function<void (Transformer&, int beat)> feed;
    /** Compare pitch steps instead of pitches, for kinds that move on from their last note. */
    bool relativePitch = false;
};

void PrintTo (const FrozenCase& c, std::ostream* os) { *os << c.name; }

/** Each output event of beats first..first+3: "<tick in period> <on/off> <pitch> <velocity> <duration>". */
std::vector<std::string> describePeriod (const std::vector<std::vector<std::string>>& beats, int first)
{
    // Beats are renumbered from 0 so that two periods can be compared: beat 5 and beat 9 both
    // become "0:". The highest value passed as first is 9, and 9 + 3 = 12 is the last beat stored.
    std::vector<std::string> period;
    for (int b = first; b < first + 4; ++b)
        for (const auto& text : beats[(size_t) b])
            period.push_back (std::to_string (b - first) + ":" + text);
    return period;
}

std::vector<std::vector<std::string>> playFrozen (const FrozenCase& c, bool frozen)
{
    auto node = c.make();
    // Both runs use the same seed, so freezing is the only difference between them.
    node->setRandomSeed (20260);
    node->setFrozen (frozen);

    // Thirteen entries let beats 1 to 12 be used as indexes directly; entry 0 stays empty.
    std::vector<std::vector<std::string>> beats (13);
    int currentBeat = 0, currentTick = 0, lastOnPitch = 60;
    // The callback reads the beat and tick by reference, which is why the loops below count with
    // these outer variables.
    node->onNoteEvent = [&] (const orvel::NoteEvent& e)
    {
        // With relative pitch a note is written as its distance from the last note-on: after 60, a
        // 62 reads 2, its note-off then reads 0, and a following 61 reads -1.
        const int pitch = c.relativePitch ? e.pitch - lastOnPitch : e.pitch;
        if (e.isNoteOn)
            lastOnPitch = e.pitch;
        beats[(size_t) currentBeat].push_back (std::to_string (currentTick) + (e.isNoteOn ? " on " : " off ")
                                               + std::to_string (pitch) + " " + juce::String (e.velocity, 4).toStdString()
                                               + " " + juce::String (e.duration, 4).toStdString());
    };

    for (currentBeat = 1; currentBeat <= 12; ++currentBeat)
    {
        // Tick 0 marks events sent while the notes are fed in; those sent from tick carry 1 to 64.
        currentTick = 0;
        c.feed (*node, currentBeat);
        for (currentTick = 1; currentTick <= ticksPerBeat; ++currentTick)
            node->tick (1.0 / ticksPerBeat);
    }
    return beats;
}

/** A note each beat, the pitches repeating every 4 beats; each ends as the next begins. */
void noteEachBeat (Transformer& node, int beat)
{
    // Beat 5 ends pitch 50 + 4 % 4 = 50, started at beat 4, and then starts 51; beat 9 does the
    // same, so both periods get equal input.
    if (beat > 1)
        node.receiveNoteEvent (makeNote (false, 50 + (beat - 1) % 4));
    node.receiveNoteEvent (makeNote (true, 50 + beat % 4));
}

juce::ValueTree markovTable()
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("mode", orvel::MarkovChain::generate, nullptr);
    juce::ValueTree matrix ("TransitionMatrix");
    juce::ValueTree context ("Context");
    context.setProperty ("pitches", "60", nullptr);
    for (int p = 60; p < 72; ++p)
    {
        juce::ValueTree t ("T");
        t.setProperty ("p", p, nullptr);
        t.setProperty ("c", 1 + p % 4, nullptr);
        context.appendChild (t, nullptr);
    }
    matrix.appendChild (context, nullptr);
    tree.appendChild (matrix, nullptr);
    return tree;
}

juce::ValueTree styleProfile()
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("mode", orvel::StyleLearner::generate, nullptr);
    tree.setProperty ("commonDurations", "0.25,0.5,1", nullptr);
    tree.setProperty ("durationWeights", "1,2,1", nullptr);
    tree.setProperty ("accentProbability", 0.3, nullptr);
    juce::ValueTree transitions ("StyleTransitions");
    juce::ValueTree context ("Context");
    context.setProperty ("pitchClasses", "0,0", nullptr);
    for (const int iv : { -2, -1, 1, 2 })
    {
        juce::ValueTree e ("E");
        // Adding 12 first keeps the remainder from going negative, as -2 % 12 is -2 in C++: -2
        // gives 10 and 2 gives 2.
        e.setProperty ("pc", (iv + 12) % 12, nullptr);
        e.setProperty ("iv", iv, nullptr);
        e.setProperty ("cnt", 2 + iv, nullptr);
        context.appendChild (e, nullptr);
    }
    transitions.appendChild (context, nullptr);
    tree.appendChild (transitions, nullptr);
    return tree;
}

// The arpeggio gets its chord at beat 1 and never a note-off, so the chord stays held for the
// whole run. The style learner is fed nothing and plays by itself; a reseed repeats its steps but
// not its pitches, which is why it alone is compared by relative pitch.
const std::vector<FrozenCase> frozenCases {
    { "RandomArpeggio",
      [] { auto a = std::make_unique<orvel::Arpeggiator>(); a->pattern = orvel::Arpeggiator::randomPick; a->octaveRange = 2; return a; },
      [] (Transformer& node, int beat) { if (beat == 1) for (const int p : { 60, 63, 67, 70 }) node.receiveNoteEvent (makeNote (true, p)); } },
    { "Humanize",
      [] { auto h = createTransformerOfType ("Humanize"); h->setParameterValue ("timing", 1.0f); h->setParameterValue ("velocity", 1.0f); return h; },
      noteEachBeat },
    { "RandomTranspose", [] { return createTransformerOfType ("Random Transpose"); }, noteEachBeat },
    { "MarkovChain",
      [] { auto m = createTransformerOfType ("Markov Chain"); m->restoreState (markovTable()); return m; },
      noteEachBeat },
    { "StyleLearner",
      [] { auto s = createTransformerOfType ("Style Learner"); s->restoreState (styleProfile()); return s; },
      [] (Transformer&, int) {}, true },
};

class FrozenTransformer : public ::testing::TestWithParam<FrozenCase> {};

TEST_P (FrozenTransformer, RepeatsItsOutputEveryFourBeats)
{
    const auto frozen = playFrozen (GetParam(), true);
    // The first period is left out because its input differs: beat 1 has no note to end, and the
    // arpeggio's chord arrives there.
    const auto period = describePeriod (frozen, 5);
    // Two silent periods would compare equal, so silence has to fail first.
    ASSERT_FALSE (period.empty());
    EXPECT_EQ (describePeriod (frozen, 9), period);

    // Unfrozen, the same input does not repeat: the repetition comes from freezing.
    const auto free = playFrozen (GetParam(), false);
    EXPECT_NE (describePeriod (free, 9), describePeriod (free, 5));
}

INSTANTIATE_TEST_SUITE_P (TransformerFactory, FrozenTransformer, ::testing::ValuesIn (frozenCases),
                          orvel::test::caseName<FrozenCase>);

} // namespace

} // namespace transformerFactoryTest
