/*
 * Exercises a node that builds a style profile from notes and uses it to reshape incoming notes or
 * to generate new ones. The profile holds a pitch-class histogram, durations, velocity and
 * transitions. It is filled by live notes, by a whole melody through learnFromNotes or by a saved
 * tree, and the effect is read from a NoteSink or from getProfile. Notes at input 0 go through
 * receiveNoteEvent, while observe stands for input 1, whose notes are learned and change how input
 * 0 is treated until reset. Generation is driven by ticks measured in beats. The last test loads
 * profiles on one thread while another ticks.
 */
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <ostream>
#include <thread>

namespace styleLearnerTest
{

using orvel::PatternNote;
using orvel::StyleLearner;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
// Lays the notes end to end, each starting where the previous one stops, all with velocity 0.7. A
// test that needs other values changes the returned notes.
std::vector<PatternNote> melody (std::initializer_list<int> pitches, double duration = 0.5)
{
    std::vector<PatternNote> notes;
    double t = 0.0;
    for (const int p : pitches)
    {
        PatternNote n;
        n.start = t;
        n.duration = duration;
        n.pitch = p;
        n.velocity = 0.7f;
        notes.push_back (n);
        t += duration;
    }
    return notes;
}

void play (StyleLearner& learner, std::initializer_list<int> pitches, float velocity = 0.8f)
{
    for (const int p : pitches)
    {
        auto on = makeNote (true, p, 1, velocity);
        // The duration travels on the note-on, so it is known before the note-off arrives. The
        // density test below depends on it, expecting generated notes to last 0.5 beats as well.
        on.duration = 0.5;
        learner.receiveNoteEvent (on);
        learner.receiveNoteEvent (makeNote (false, p));
    }
}

// Serves as a counter of learned notes: learning one note raises the sum by 1, whatever its pitch.
float histogramSum (const StyleLearner& learner)
{
    const auto h = learner.getProfile().pitchHistogram;
    return std::accumulate (h.begin(), h.end(), 0.0f);
}

/** A saved profile whose histogram holds only C, with one transition so reshaping runs. */
juce::ValueTree onlyCProfile (int mode, float similarity, double velocityMean)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("mode", mode, nullptr);
    tree.setProperty ("similarity", similarity, nullptr);
    // Only the first of the twelve classes has any weight, so each pitch is drawn towards a C and
    // the expected result can be worked out by hand.
    tree.setProperty ("pitchHistogram", "4,0,0,0,0,0,0,0,0,0,0,0", nullptr);
    tree.setProperty ("velocityMean", velocityMean, nullptr);
    juce::ValueTree transitions ("StyleTransitions");
    juce::ValueTree context ("Context");
    context.setProperty ("pitchClasses", "0,0", nullptr);
    // The entry carries no properties because only its presence matters here; a profile without
    // transitions leaves notes as they are.
    context.appendChild (juce::ValueTree ("E"), nullptr);
    transitions.appendChild (context, nullptr);
    tree.appendChild (transitions, nullptr);
    return tree;
}

//==============================================================================
TEST (StyleLearner, NewNodeHasTwoInputsAndTheDefaultSummary)
{
    StyleLearner learner;
    EXPECT_EQ (learner.numNoteInputs, 2);
    EXPECT_EQ (learner.getSummaryText(), "o2 t0.50  0 ctx");
    // Note-offs have to be tracked because a reshaped note may leave at another pitch than the one
    // it came in with.
    EXPECT_TRUE (learner.tracksNoteOffs());
}

TEST (StyleLearner, LearnsTwoNotesThenReshapesFromTheThird)
{
    StyleLearner learner;
    NoteSink sink (learner);
    play (learner, { 60, 62, 64, 65 }, 0.2f);

    // Four notes give four on/off pairs, so even indices are note-ons and index 4 is the third
    // note, the first one that can be reshaped.
    ASSERT_EQ (sink.events.size(), 8u);
    EXPECT_EQ (sink.sent[0], "+60c1");
    EXPECT_EQ (sink.sent[2], "+62c1");
    EXPECT_FLOAT_EQ (sink.events[0].velocity, 0.2f);
    EXPECT_FLOAT_EQ (sink.events[2].velocity, 0.2f);
    EXPECT_GT (sink.events[4].velocity, 0.3f) << "pulled towards the learned mean";
    EXPECT_GT (sink.events[6].velocity, 0.3f);
    // With order 2 a transition needs two earlier notes. Four notes therefore give two keys: 60,
    // 62 leading to 64, and 62, 64 leading to 65.
    EXPECT_EQ (learner.getNumTransitionKeys(), 2);

    // Each note-off releases exactly the pitch its note-on became.
    for (size_t i = 0; i < sink.events.size(); i += 2)
        EXPECT_EQ (sink.events[i + 1].pitch, sink.events[i].pitch);
}

struct ModeCase
{
    const char* name;
    int mode;
    bool afterInput1;   // a note-on has arrived at input 1 since the last reset
    bool expectReshaped;
    bool expectLearned;
};

void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

// Without a note at input 1 the mode decides, and generate leaves input 0 alone. Once input 1 has
// been heard, each of the four known modes reshapes input 0 and stops learning from it, since the
// style then comes from the other input.
const std::vector<ModeCase> modeCases {
    { "Learn", StyleLearner::learn, false, false, true },
    { "Generate", StyleLearner::generate, false, false, false },
    { "Transform", StyleLearner::transformOnly, false, true, false },
    { "Both", StyleLearner::learnAndTransform, false, true, true },
    { "UnknownMode", 9, false, false, false },
    { "LearnAfterInput1", StyleLearner::learn, true, true, false },
    { "GenerateAfterInput1", StyleLearner::generate, true, true, false },
    { "TransformAfterInput1", StyleLearner::transformOnly, true, true, false },
    { "BothAfterInput1", StyleLearner::learnAndTransform, true, true, false },
};

class StyleLearnerMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P (StyleLearnerMode, LearnsAndReshapesInputZeroAsTheModeSays)
{
    const auto& c = GetParam();
    StyleLearner learner;
    // Gives the learner enough transitions to reshape with. Its velocity of 0.7 is far from the
    // 0.1 sent below, so a pull is bound to show.
    learner.learnFromNotes (melody ({ 60, 62, 64, 65, 67, 69, 71, 72 }));
    learner.mode = c.mode;
    learner.setParameterValue ("similarity", 1.0f);
    if (c.afterInput1)
        learner.observe (makeNote (true, 60));

    NoteSink sink (learner);
    // Taken after observe, which adds a note to the histogram itself. Measured any earlier, the
    // AfterInput1 rows would look as if input 0 had been learned.
    const float before = histogramSum (learner);
    learner.receiveNoteEvent (makeNote (true, 61, 1, 0.1f));

    ASSERT_EQ (sink.events.size(), 1u);
    // Velocity is the sign of reshaping, because a reshaped pitch can happen to stay the same. The
    // exact comparison works since an untouched note keeps its velocity bit for bit.
    EXPECT_EQ (sink.events[0].velocity != 0.1f, c.expectReshaped);
    EXPECT_EQ (histogramSum (learner) > before, c.expectLearned);
}

INSTANTIATE_TEST_SUITE_P (StyleLearner, StyleLearnerMode, ::testing::ValuesIn (modeCases),
                          orvel::test::caseName<ModeCase>);

TEST (StyleLearner, ResetLetsInputZeroLearnAgain)
{
    StyleLearner learner;
    learner.mode = StyleLearner::learn;
    learner.observe (makeNote (true, 60));
    learner.observe (makeNote (false, 60));   // note-offs at input 1 are ignored
    // Only the note-on was counted, so the pair sent to input 1 adds 1 and not 2.
    EXPECT_FLOAT_EQ (histogramSum (learner), 1.0f);
    EXPECT_EQ (learner.getActivityCount(), 1);

    play (learner, { 62 });
    // The sum stays at 1 because input 0 is not learned once input 1 has been heard.
    EXPECT_FLOAT_EQ (histogramSum (learner), 1.0f);

    // Reset forgets that input 1 was heard but keeps the profile, so the next note brings the sum
    // from 1 to 2.
    learner.reset();
    play (learner, { 62 });
    EXPECT_FLOAT_EQ (histogramSum (learner), 2.0f);
}

//==============================================================================
struct PullCase
{
    const char* name;
    float similarity;
    int pitch;
    float velocity;
    // The target is the C in the octave of the incoming pitch, even when the C above is nearer: 59
    // aims at 48, not 60. Similarity sets how much of the way is covered, and the result is then
    // rounded. At 0.75, 59 moves by 8.25 to 50.75, which gives 51. At 0.5, 61 lands on 60.5, which
    // rounds up to 61 again.
    int expectedPitch;
    float expectedVelocity;
};

void PrintTo (const PullCase& c, std::ostream* os) { *os << c.name; }

// Velocity mean 0.6: the velocity becomes (1 - s/2) v + s x 0.3.
const std::vector<PullCase> pullCases {
    { "SimilarityZeroLeavesTheNote", 0.0f, 59, 0.4f, 59, 0.4f },
    { "BelowCGoesToTheCOfItsOctave", 1.0f, 59, 0.4f, 48, 0.5f },
    { "AboveCGoesDown", 1.0f, 61, 0.4f, 60, 0.5f },
    { "HalfwayRoundsAwayFromZero", 0.5f, 61, 0.4f, 61, 0.45f },
    { "PartlyPulled", 0.75f, 59, 0.0f, 51, 0.225f },
    { "TopClamped", 1.0f, 127, 1.0f, 120, 0.8f },
};

class StyleLearnerPull : public ::testing::TestWithParam<PullCase> {};

TEST_P (StyleLearnerPull, PullsPitchAndVelocityBySimilarity)
{
    const auto& c = GetParam();
    StyleLearner learner;
    // The transform-only mode does not learn, so the note sent below cannot shift the mean of 0.6
    // on which the expected velocities are based.
    learner.restoreState (onlyCProfile (StyleLearner::transformOnly, c.similarity, 0.6));
    NoteSink sink (learner);

    learner.receiveNoteEvent (makeNote (true, c.pitch, 1, c.velocity));
    ASSERT_EQ (sink.events.size(), 1u);
    EXPECT_EQ (sink.events[0].pitch, c.expectedPitch);
    // Compared with a tolerance because the table holds decimals while the node computes in
    // floats.
    EXPECT_NEAR (sink.events[0].velocity, std::max (c.expectedVelocity, 0.01f), 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (StyleLearner, StyleLearnerPull, ::testing::ValuesIn (pullCases),
                          orvel::test::caseName<PullCase>);

struct NearestCase
{
    const char* name;
    // Weights separated by commas, starting at C. A list shorter than twelve leaves the remaining
    // classes at zero.
    const char* histogram;
    int pitch;
    int expected;
};

void PrintTo (const NearestCase& c, std::ostream* os) { *os << c.name; }

// For 62 the classes C and E are both two semitones away with equal weight, and the upper one
// wins, giving 64. For 61 both C and D are one semitone away, so the weight of 5 against 1 decides
// for 60. The chosen class is placed in the octave of the given pitch: with only B present, 60
// becomes 71 although 59 is nearer.
const std::vector<NearestCase> nearestCases {
    { "OwnClassWins", "1,0,1,0,1,0,0,0,0,0,0,0", 64, 64 },
    { "EqualNeighboursPreferUp", "1,0,0,0,1", 62, 64 },
    { "StrongerFartherClassWins", "5,0,1", 61, 60 },
    { "PlacedInThePitchesOctave", "0,0,0,0,0,0,0,0,0,0,0,1", 60, 71 },
    { "EmptyHistogramKeepsThePitch", "", 66, 66 },
};

class StyleLearnerNearest : public ::testing::TestWithParam<NearestCase> {};

TEST_P (StyleLearnerNearest, ChoosesTheLikelyClassNearby)
{
    const auto& c = GetParam();
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("pitchHistogram", c.histogram, nullptr);
    StyleLearner learner;
    learner.restoreState (tree);
    // Asks for the choice directly, without sending a note, so no transitions or similarity are
    // needed here.
    EXPECT_EQ (learner.nearestLikelyPitch (c.pitch), c.expected);
}

INSTANTIATE_TEST_SUITE_P (StyleLearner, StyleLearnerNearest, ::testing::ValuesIn (nearestCases),
                          orvel::test::caseName<NearestCase>);

//==============================================================================
TEST (StyleLearner, GenerateModePlaysAtTheLearnedDensityWithNoteOffs)
{
    StyleLearner learner;
    learner.mode = StyleLearner::learn;
    play (learner, { 60, 62, 64, 65 });
    learner.mode = StyleLearner::generate;
    // Clears the playing state left by the learning phase, so that the beats counted below start
    // from a fresh position, while the learned profile stays.
    learner.reset();
    // Learning raises the activity count too, so only the increase after this point belongs to
    // generated notes.
    const int activityBefore = learner.getActivityCount();

    NoteSink sink (learner);
    sink.tickRepeatedly (8, 0.25);   // density 2: a note every 0.5 beats
    // One step as long as the whole gap between notes must still produce its note. Together with
    // the eight steps of 0.25 it brings the clock to 2.5 beats.
    sink.tick (0.5);

    std::vector<double> onBeats, offBeats;
    for (size_t i = 0; i < sink.events.size(); ++i)
    {
        const auto& e = sink.events[i];
        EXPECT_GE (e.pitch, 0);
        EXPECT_LE (e.pitch, 127);
        EXPECT_EQ (e.channel, 1);
        (e.isNoteOn ? onBeats : offBeats).push_back (sink.beats[i]);
    }
    // Exact comparison of doubles is fine here, because multiples of 0.25 are represented without
    // rounding. The fifth note starts at 2.5 and would end at 3.0, beyond the last tick, hence
    // five note-ons but four note-offs.
    EXPECT_EQ (onBeats, (std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5 }));
    EXPECT_EQ (offBeats, (std::vector<double> { 1.0, 1.5, 2.0, 2.5 })) << "0.5 beats after each note-on";
    EXPECT_EQ (learner.getActivityCount() - activityBefore, 5);
}

TEST (StyleLearner, GenerateModeIsSilentWithoutTransitions)
{
    StyleLearner learner;
    learner.mode = StyleLearner::generate;
    NoteSink sink (learner);
    // Eight beats are plenty of time for a note to appear, so the silence comes from the empty
    // profile and not from a short wait.
    sink.tick (8.0);
    EXPECT_TRUE (sink.events.empty());
}

struct TemperatureCase
{
    const char* name;
    float temperature;
    double lowestShare;
    double highestShare;
};

void PrintTo (const TemperatureCase& c, std::ostream* os) { *os << c.name; }

const std::vector<TemperatureCase> temperatureCases {
    { "ZeroAlwaysTheFrequentOne", 0.0f, 1.0, 1.0 },
    { "OneNearlyEven", 1.0f, 0.46, 0.54 },
};

class StyleLearnerTemperature : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P (StyleLearnerTemperature, WeightsContinuationsByCountAndTemperature)
{
    const auto& c = GetParam();
    juce::ValueTree tree ("CompositionNode");
    juce::ValueTree transitions ("StyleTransitions");
    juce::ValueTree context ("Context");
    // The key for a learner that has heard nothing: with order 2, both missing classes are filled
    // with 0.
    context.setProperty ("pitchClasses", "0,0", nullptr);
    // Class 2 is counted three times and class 9 once, so the possible pitches are 48 + 2 = 50 and
    // 48 + 9 = 57.
    for (const auto& [pc, cnt] : { std::pair { 2, 3 }, std::pair { 9, 1 } })
    {
        juce::ValueTree e ("E");
        e.setProperty ("pc", pc, nullptr);
        e.setProperty ("cnt", cnt, nullptr);
        context.appendChild (e, nullptr);
    }
    transitions.appendChild (context, nullptr);
    tree.appendChild (transitions, nullptr);
    tree.setProperty ("temperature", c.temperature, nullptr);

    StyleLearner learner;
    learner.restoreState (tree);
    learner.setRandomSeed (17);

    constexpr int draws = 4000;
    int frequent = 0;
    for (int i = 0; i < draws; ++i)
    {
        // Without the reset each generated pitch would become part of the recent notes, and later
        // draws would start from another context and octave.
        learner.reset();   // no recent notes: the pitch is base octave 4 x 12 + the class
        const int p = learner.generateNextPitch();
        ASSERT_TRUE (p == 50 || p == 57) << p;
        frequent += p == 50 ? 1 : 0;
    }
    const double share = frequent / (double) draws;
    EXPECT_GE (share, c.lowestShare);
    EXPECT_LE (share, c.highestShare);
}

INSTANTIATE_TEST_SUITE_P (StyleLearner, StyleLearnerTemperature, ::testing::ValuesIn (temperatureCases),
                          orvel::test::caseName<TemperatureCase>);

//==============================================================================
TEST (StyleLearner, ClearRequestIsCarriedOutByTheNextEventAtInputZero)
{
    StyleLearner learner;
    learner.learnFromNotes (melody ({ 60, 62, 64, 65, 67 }));
    const int keys = learner.getNumTransitionKeys();
    ASSERT_GT (keys, 0);

    // Only leaves a request behind. The profile stays as it is until an event at input 0 carries
    // the request out.
    learner.requestClear();
    learner.observe (makeNote (true, 70));
    // At least as many and not exactly as many, because the observed note may itself add a
    // transition.
    EXPECT_GE (learner.getNumTransitionKeys(), keys) << "input 1 does not clear";

    learner.receiveNoteEvent (makeNote (false, 12));   // an untracked note-off clears too
    EXPECT_EQ (learner.getNumTransitionKeys(), 0);
    EXPECT_FLOAT_EQ (histogramSum (learner), 0.0f);

    NoteSink sink (learner);
    learner.receiveNoteEvent (makeNote (true, 61, 1, 0.3f));
    EXPECT_FLOAT_EQ (sink.events.at (0).velocity, 0.3f) << "a fresh profile reshapes nothing";
}

TEST (StyleLearner, SummaryCountsTransitionKeys)
{
    StyleLearner learner;
    learner.mode = StyleLearner::learn;
    play (learner, { 60, 62, 64, 65, 67, 69, 71 });
    // Seven notes less the two that fill the first context leave five transitions, and their
    // contexts all differ.
    EXPECT_EQ (learner.getSummaryText(), "o2 t0.50  5 ctx");
}

//==============================================================================
TEST (StyleLearner, SavedProfileReloadsIdentically)
{
    StyleLearner original;
    auto notes = melody ({ 60, 64, 67, 72, 67, 64, 60, 62, 65, 69 });
    // Uneven durations and velocities give the profile more than one value of each to save; a
    // uniform melody could hide a field that is lost on the way.
    notes[3].duration = 2.0;
    notes[6].duration = 0.25;
    notes[8].velocity = 1.0f;
    original.learnFromNotes (notes);
    play (original, { 61, 63, 66 }, 0.45f);
    original.setParameterValue ("similarity", 0.3f);
    // Changed after learning, so the saved order no longer matches the length of the keys already
    // learned. Both have to survive the reload.
    original.order = 3;

    const auto saved = original.saveState();
    ASSERT_GT (saved.getChildWithName ("StyleTransitions").getNumChildren(), 0);

    StyleLearner restored;
    restored.restoreState (orvel::test::throughXml (saved));
    EXPECT_EQ (restored.saveState().toXmlString(), saved.toXmlString());

    // The text comparison above covers everything that is saved. These checks look at the restored
    // profile itself and show which part differs.
    const auto a = original.getProfile(), b = restored.getProfile();
    EXPECT_EQ (b.transitions.size(), a.transitions.size());
    EXPECT_EQ (b.commonDurations, a.commonDurations);
    EXPECT_FLOAT_EQ (b.velocityMean, a.velocityMean);
    EXPECT_EQ (b.pitchMin, a.pitchMin);
    EXPECT_EQ (restored.order, 3);
    EXPECT_FLOAT_EQ (restored.similarity, 0.3f);
}

TEST (StyleLearner, ShortSavedListsFillWhatTheyHold)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("pitchHistogram", "1,2,3", nullptr);
    tree.setProperty ("commonDurations", "0.25,0.5,1", nullptr);
    // One weight for three durations. The missing ones become 1, so the two lists keep the same
    // length, whereas missing histogram classes become 0.
    tree.setProperty ("durationWeights", "2", nullptr);

    StyleLearner learner;
    learner.restoreState (tree);
    const auto p = learner.getProfile();
    EXPECT_EQ (p.pitchHistogram, (std::array<float, 12> { 1, 2, 3 }));
    EXPECT_EQ (p.commonDurations, (std::vector<double> { 0.25, 0.5, 1.0 }));
    EXPECT_EQ (p.durationWeights, (std::vector<float> { 2.0f, 1.0f, 1.0f }));
}

TEST (StyleLearner, RestoredProfileIsCutToWhatLearningCanMake)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("order", 50, nullptr);
    tree.setProperty ("commonDurations", "1,1,1,1,1,1,1,1,1,1", nullptr);
    tree.setProperty ("pitchHistogram", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", nullptr);

    juce::ValueTree transitions ("StyleTransitions");
    // Adds one saved context with the given key and number of entries, so each call below can
    // break a single rule of the key.
    const auto addKey = [&transitions] (const char* classes, int interval, int bucket, int entries)
    {
        juce::ValueTree context ("Context");
        context.setProperty ("pitchClasses", classes, nullptr);
        context.setProperty ("lastInterval", interval, nullptr);
        context.setProperty ("durationBucket", bucket, nullptr);
        for (int i = 0; i < entries; ++i)
        {
            juce::ValueTree e ("E");
            // These two lines step through the 12 x 5 = 60 combinations of pitch class and
            // duration class, then start again. Of the 1000 entries only 60 can differ, which is
            // the size expected below.
            e.setProperty ("pc", i % 12, nullptr);
            e.setProperty ("db", (i / 12) % 5, nullptr);
            // Far outside the range of an interval, to show that the value is limited to 127 while
            // the entry itself is kept.
            e.setProperty ("iv", 1'000'000, nullptr);
            context.appendChild (e, nullptr);
        }
        transitions.appendChild (context, nullptr);
    };
    addKey ("1,2", 3, 1, 1000);     // kept, entries cut
    addKey ("1,2,3,4", 0, 0, 1);    // longer than any order
    addKey ("15", 0, 0, 1);         // not a pitch class
    addKey ("1", 40, 0, 1);         // interval beyond an octave
    addKey ("1", 0, 9, 1);          // no such duration class

    juce::ValueTree badEntries ("Context");
    badEntries.setProperty ("pitchClasses", "4", nullptr);
    // Each row breaks one limit: a pitch class of 12, a duration class of 5 and a count of zero.
    // The key itself is valid, so the context stays and only its entries go.
    for (const auto& [pc, db, cnt] : { std::tuple { 12, 0, 1 }, std::tuple { 0, 5, 1 }, std::tuple { 0, 0, 0 } })
    {
        juce::ValueTree e ("E");
        e.setProperty ("pc", pc, nullptr);
        e.setProperty ("db", db, nullptr);
        e.setProperty ("cnt", cnt, nullptr);
        badEntries.appendChild (e, nullptr);
    }
    transitions.appendChild (badEntries, nullptr);
    tree.appendChild (transitions, nullptr);

    StyleLearner learner;
    learner.restoreState (tree);
    EXPECT_EQ (learner.order, StyleLearner::maxOrder);

    const auto p = learner.getProfile();
    EXPECT_EQ (p.commonDurations.size(), 5u);
    // Two of the six contexts remain: the one with the long entry list and the one whose entries
    // are all invalid.
    ASSERT_EQ (p.transitions.size(), 2u);
    // The map is sorted by key, so the context 1,2 comes first and the context 4 last. The two
    // lookups below depend on that order.
    const auto& kept = p.transitions.begin()->second;
    EXPECT_EQ (kept.size(), 60u);
    EXPECT_EQ (kept.front().iv, 127);
    EXPECT_TRUE (std::prev (p.transitions.end())->second.empty()) << "entries that learning cannot make are left out";

    // The restored profile generates without trouble.
    learner.mode = StyleLearner::generate;
    // Generating from what is left shows that a context without entries does not stop playback.
    NoteSink sink (learner);
    sink.tick (4.0);
    EXPECT_FALSE (sink.events.empty());
}

//==============================================================================
TEST (StyleLearner, LoadingAProfileWhileTheClockGeneratesIsSafe)
{
    StyleLearner learner;
    learner.learnFromNotes (melody ({ 60, 62, 64, 65, 67 }));
    learner.mode = StyleLearner::generate;
    std::atomic<int> generated { 0 };
    // Counts note-ons only, as each of them is one generated note.
    learner.onNoteEvent = [&generated] (const orvel::NoteEvent& e) { generated += e.isNoteOn ? 1 : 0; };

    std::atomic<bool> done { false };
    std::thread editor ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            // The pitches change from round to round, so the transitions are rebuilt while the
            // other thread may be drawing from them.
            learner.learnFromNotes (melody ({ 48 + i % 12, 55, 60, 62 + i % 5, 67 }));
            learner.requestClear();
        }
        done = true;
    });

    // The ticks go on for as long as the editor thread works, so that loading, clearing and
    // generating overlap. Nothing is checked inside the loop, because the number of notes depends
    // on the timing of the threads.
    while (! done)
        learner.tick (0.5);
    // The thread has to be joined before it goes out of scope, since destroying a running
    // std::thread ends the program. It also refers to learner and done, which must outlive it.
    editor.join();

    // The rounds above end with a clear request, so a profile is loaded once more to give the last
    // tick something to play.
    learner.learnFromNotes (melody ({ 60, 62, 64 }));
    learner.tick (1.0);
    EXPECT_GT (generated.load(), 0);
}

} // namespace

} // namespace styleLearnerTest
