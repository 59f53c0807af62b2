/*
 * Runs a seeded Generator tick by tick and checks the notes it sends: repeatability, rhythm,
 * pitch, dynamics, motive development and progress. The usual path is to set rules and parameters,
 * seed, reset, run for some beats with a recorder attached, and then compare the recorded events
 * with bounds or with values worked out in the test. Seeding has to come before reset, because
 * reset already draws the motive. Tests that count random outcomes mostly rest on fixed seeds, so
 * a change in the order of draws can move their numbers.
 */
#include "composition/sources/GeneratorTestSupport.h"

#include "composition/theory/ChordProgressions.h"
#include "composition/theory/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace generatorGenerationTest
{

using orvel::Generator;
using orvel::NoteEvent;
using orvel::test::NoteRecorder;
using orvel::test::makePitchesPlain;
using orvel::test::runFor;

namespace
{
// Not exact in binary, so sums drift: 300 ticks end just under 3 and an onset there is met one
// tick late, at about 3.01. Time checks therefore allow one tick plus a small margin.
constexpr double tickSize = 0.01;

/** A seeded Generator rewound as the transport does it. */
void seedAndReset (Generator& generator, std::uint64_t seed)
{
    generator.setRandomSeed (seed);
    generator.reset();
}

bool sameEvent (const NoteEvent& a, const NoteEvent& b)
{
    // Floats are compared exactly: equal seeds run the same arithmetic, so not even the last bit
    // may differ.
    return a.time == b.time && a.duration == b.duration && a.pitch == b.pitch && a.velocity == b.velocity
        && a.channel == b.channel && a.timingOffset == b.timingOffset && a.pressure == b.pressure
        && a.slide == b.slide && a.pitchBend == b.pitchBend && a.isNoteOn == b.isNoteOn
        && a.sourcePosition == b.sourcePosition && a.outputIndex == b.outputIndex;
}

std::vector<NoteEvent> eventsOf (Generator& generator, double beats)
{
    NoteRecorder recorder;
    recorder.attach (generator);
    runFor (generator, beats, tickSize);
    // The recorder is local and about to go, while the generator lives on, so the sink has to be
    // taken off first.
    generator.onNoteEvent = nullptr;
    return recorder.events;
}

/** Every chord tone pitch class of the triad on a degree of C major. */
std::set<int> triadOf (int degree)
{
    const auto& major = orvel::getScaleIntervals ("Major");
    std::set<int> classes;
    // Takes every second scale step from the degree, which counts from 1. Degree 5 takes steps 4,
    // 6 and 8, in C major G, B and the D of the next octave, so the classes are 7, 11 and 2.
    for (int step : { 0, 2, 4 })
        classes.insert (orvel::degreeToPitch (major, degree - 1 + step, 0, 0) % 12);
    return classes;
}

// The generator keeps a pointer to it and reads the snapshot while ticking, so a test changes the
// chord or the energy by writing to snapshot between runs. It has to outlive the generator, so it
// must be declared before it.
struct FakeConductor : orvel::ConductorSource
{
    orvel::ConductorSnapshot snapshot;
    orvel::ConductorSnapshot getConductorSnapshot() const noexcept override { return snapshot; }
};
} // namespace

//==============================================================================
TEST (GeneratorDeterminism, SameSeedGivesTheSameEventsAlsoAfterSaveAndRestore)
{
    // Switches on humanize, chord progression, contour and expression ranges, so that these rules
    // take part in the comparison as well.
    auto configure = [] (Generator& g)
    {
        g.setParameterValue ("humanize", 0.6f);
        orvel::HarmonyRule harmony;
        harmony.useChordProgression = true;
        harmony.chordToneBias = 0.5f;
        g.setHarmonyRule (harmony);
        orvel::ContourRule contour;
        contour.shape = 3;
        g.setContourRule (contour);
        orvel::DynamicsRule dynamics;
        dynamics.pressureMax = 0.5f;
        dynamics.pitchBendMin = -0.3f;
        g.setDynamicsRule (dynamics);
    };

    Generator first, second;
    configure (first);
    configure (second);
    seedAndReset (first, 1234);
    seedAndReset (second, 1234);

    // Taken after the rewind and before the first tick. The restored generator below is never
    // given a seed, so the state has to carry it.
    const auto savedBeforeRunning = second.saveState().toXmlString();
    const auto a = eventsOf (first, 64.0);
    const auto b = eventsOf (second, 64.0);
    ASSERT_GT (a.size(), 50u);
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE (sameEvent (a[i], b[i])) << "event " << i;

    Generator restored;
    restored.restoreState (juce::ValueTree::fromXml (savedBeforeRunning));
    restored.reset();
    const auto c = eventsOf (restored, 64.0);
    ASSERT_EQ (a.size(), c.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE (sameEvent (a[i], c[i])) << "event " << i;

    Generator other;
    configure (other);
    seedAndReset (other, 1235);
    const auto d = eventsOf (other, 64.0);
    // A different count settles it; the loop runs only with equal counts, so d[i] stays in range.
    bool differs = d.size() != a.size();
    for (size_t i = 0; ! differs && i < a.size(); ++i)
        differs = ! sameEvent (a[i], d[i]);
    EXPECT_TRUE (differs);
}

TEST (GeneratorDeterminism, GoldenFirstNotesOfASeededGenerator)
{
    // Pins the draw order: any change to which values are drawn, or when, changes these notes.
    Generator generator;
    seedAndReset (generator, 42);
    const auto events = eventsOf (generator, 8.0);

    struct Expected { double time; int pitch; float velocity; double duration; };
    // Times are the playhead at the end of the tick that met the onset, hence 0.01 for the onset
    // at beat 0. The one at 2 is met at once, the one at 3 a tick late, since the summed ticks
    // fall short of 3 by then.
    const Expected expected[] = {
        { 0.01, 41, 0.987761497f, 1.0695156969273487 },
        { 1.0000000000000007, 49, 0.559234142f, 0.20453408545405463 },
        { 2.0000000000000013, 54, 0.551741362f, 1.037285152054132 },
        { 3.0099999999999798, 50, 0.567513704f, 0.47256772035357342 },
        { 4.0099999999999589, 49, 0.789521933f, 1.909394444937994 },
        { 5.0099999999999376, 52, 0.799811065f, 0.85351505893663326 }
    };

    std::vector<NoteEvent> ons;
    for (const auto& e : events)
        if (e.isNoteOn)
            ons.push_back (e);

    ASSERT_GE (ons.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_NEAR (ons[i].time, expected[i].time, 1e-9) << i;
        EXPECT_EQ (ons[i].pitch, expected[i].pitch) << i;
        EXPECT_NEAR (ons[i].velocity, expected[i].velocity, 1e-6) << i;
        EXPECT_NEAR (ons[i].duration, expected[i].duration, 1e-9) << i;
    }
}

TEST (GeneratorDeterminism, FirstNoteFollowsTheDrawOrderStepByStep)
{
    // The default rules worked through by hand from seed 42, with the same draws in the same order.
    orvel::NodeRng rng (42);
    const auto& major = orvel::getScaleIntervals ("Major");
    const std::vector<int> degrees { 0, 1, 2, 3, 4, 5, 6 };
    const std::vector<float> baseWeights { 1.0f, 0.5f, 0.7f, 0.6f, 0.6f, 0.8f, 0.5f };

    // reset: a motive of four entries starting from degree 0.
    std::vector<orvel::MotiveNote> motive;
    int prev = 0;
    for (int j = 0; j < 4; ++j)
    {
        auto weights = baseWeights;
        // Leaps of three steps or more lose weight: a distance of 3 keeps 0.75 of it, 4 keeps 0.5,
        // 5 keeps 0.25 and 6 the floor of 0.05. From degree 0, degree 3 goes from 0.6 to 0.45.
        for (int k = 0; k < 7; ++k)
            if (std::abs (k - prev) >= 3)
                weights[(size_t) k] *= std::max (1.0f - 0.25f * (float) (std::abs (k - prev) - 2), 0.05f);
        const int picked = orvel::pickWeighted (degrees, weights, rng, 0);
        orvel::MotiveNote entry;
        // The duration is drawn before the velocity, and entry 0 has a fixed velocity factor
        // without a draw. A draw too many or too few here would shift all later values.
        entry.durationFactor = 0.75 + 0.5 * orvel::drawUniformDouble (rng);
        entry.velocityFactor = j == 0 ? 1.1f : 0.85f + orvel::drawUniform (rng) * (1.05f - 0.85f);
        entry.degreeOffset = picked;
        motive.push_back (entry);
        prev = picked;
    }

    // First tick: the onset at beat 0 with probability 0.8, then the note.
    const bool sounds = 0.8f > orvel::drawUniform (rng);
    const int octave = orvel::drawInt (rng, 3, 5);
    const int pitch = orvel::degreeToPitch (major, motive[0].degreeOffset, 0, octave);
    const double duration = orvel::pickWeighted (std::vector<double> { 0.25, 0.5, 1.0, 2.0 },
                                                 { 0.2f, 0.3f, 0.4f, 0.1f }, rng, 0.0) * motive[0].durationFactor;
    // The declarators are evaluated left to right, so u1 is the first draw: it spreads the
    // velocity by up to 0.15 around 0.8, and u2 below 0.1 adds an accent of 0.2.
    const float u1 = orvel::drawUniform (rng), u2 = orvel::drawUniform (rng);
    float velocity = 0.8f + (2.0f * u1 - 1.0f) * 0.3f * 0.5f + (u2 < 0.1f ? 0.2f : 0.0f);
    velocity = orvel::randomizeVelocity (rng, velocity, 0.0f);
    // Held to 1 before and after the motive factor: an accented 1.05 becomes 1, times 1.1 gives
    // 1.1, held to 1 again.
    velocity = std::clamp (std::clamp (velocity, 0.0f, 1.0f) * 1.1f, 0.0f, 1.0f);

    Generator generator;
    seedAndReset (generator, 42);
    ASSERT_EQ (generator.getMotive().size(), 4u);
    for (size_t j = 0; j < 4; ++j)
    {
        EXPECT_EQ (generator.getMotive()[j].degreeOffset, motive[j].degreeOffset);
        EXPECT_EQ (generator.getMotive()[j].durationFactor, motive[j].durationFactor);
        EXPECT_EQ (generator.getMotive()[j].velocityFactor, motive[j].velocityFactor);
    }

    NoteRecorder recorder;
    recorder.attach (generator);
    generator.tick (tickSize);
    ASSERT_TRUE (sounds);   // seed 42 plays its first onset
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (recorder.events[0].pitch, pitch);
    EXPECT_EQ (recorder.events[0].duration, duration);
    EXPECT_EQ (recorder.events[0].velocity, velocity);   // times the onset's velocity weight 1
}

TEST (GeneratorDeterminism, AFrozenGeneratorRepeatsEachLoop)
{
    Generator generator;
    // With register stability a pitch would depend on the average of the notes before it, which
    // need not be the same in each pass.
    generator.setParameterValue ("registerStability", 0.0f);
    generator.setParameterValue ("developmentProb", 1.0f);   // develop, never replace from the last degree
    generator.setRandomSeed (99);
    generator.setFrozen (true);
    generator.reset();

    NoteRecorder recorder;
    recorder.attach (generator);
    // An eighth of a beat is exact in binary, so the loop lines at 4, 8 and 12 fall on ticks.
    runFor (generator, 16.0, 0.125);

    std::vector<NoteEvent> passes[4];
    // A note reported exactly on a loop line goes to the pass that ends there: 8.0 gives floor
    // (1.99...) = 1 and 8.125 gives 2.
    for (const auto& e : recorder.noteOns())
        passes[std::min (3, (int) std::floor ((e.time - 1e-9) / 4.0))].push_back (e);

    // Pass 1 is the reference; the first pass starts from the rewind and is left out.
    ASSERT_FALSE (passes[1].empty());
    for (int pass : { 2, 3 })
    {
        ASSERT_EQ (passes[pass].size(), passes[1].size()) << pass;
        for (size_t i = 0; i < passes[1].size(); ++i)
        {
            EXPECT_EQ (passes[pass][i].pitch, passes[1][i].pitch);
            EXPECT_EQ (passes[pass][i].velocity, passes[1][i].velocity);
            EXPECT_EQ (passes[pass][i].duration, passes[1][i].duration);
            EXPECT_DOUBLE_EQ (passes[pass][i].time - 4.0 * (pass - 1), passes[1][i].time);
        }
    }
}

//==============================================================================
TEST (GeneratorRhythm, DefaultRulesPlayOnlyOnTheQuarterBeats)
{
    Generator generator;
    seedAndReset (generator, 5);
    const auto events = eventsOf (generator, 400.0);

    std::set<long> beatsPlayed;
    int ons = 0;
    for (const auto& e : events)
    {
        EXPECT_EQ (e.channel, 1);
        EXPECT_EQ (e.outputIndex, 0);
        if (! e.isNoteOn)
            continue;
        ++ons;
        // The 1e-9 counts a time just under a whole beat as that beat, giving a value slightly
        // below 0 instead of nearly 1.
        const double intoBeat = e.time - std::floor (e.time + 1e-9);
        EXPECT_LT (intoBeat, tickSize + 1e-9) << e.time;
        EXPECT_EQ (e.timingOffset, 0.0);
        EXPECT_DOUBLE_EQ (e.sourcePosition, e.time);   // emitted in the tick that created it
        beatsPlayed.insert (std::lround (std::floor (e.time + 1e-9)));
    }

    EXPECT_EQ ((int) beatsPlayed.size(), ons);        // at most one note per beat
    // 400 draws at 0.8 spread by about 8 around 320, so both limits lie more than three spreads
    // away.
    EXPECT_GT (ons, 290);                             // 0.8 of 400 beats = 320
    EXPECT_LT (ons, 350);
}

TEST (GeneratorRhythm, EveryRhythmSourceDrivesTheOnsets)
{
    struct Case { int source; const char* patternName; orvel::RhythmPattern expected; bool allSound; };
    // The expected patterns are built from the same default fields that the generator gets, so
    // only source and pattern name differ between the cases.
    orvel::RhythmRule base;
    const Case cases[] = {
        { 0, "Clave 3-2", orvel::getRhythmPattern ("Clave 3-2"), true },
        { 1, "", orvel::makeLSystemRhythm (base.lSystemPreset, base.lSystemIterations, 16), true },
        { 2, "", orvel::makeDensityCurveRhythm (base.densitySteps, base.densityCurveShape), false },
        { 3, "", orvel::makeNestedEuclideanRhythm (base.outerHits, base.outerSteps, base.innerHits, base.innerSteps), true },
    };

    for (const auto& c : cases)
    {
        Generator generator;
        generator.setParameterValue ("density", 1.0f);
        auto rule = base;
        rule.source = c.source;
        if (*c.patternName != 0)
            rule.patternName = c.patternName;
        generator.setRhythmRule (rule);
        seedAndReset (generator, 11);

        const double cycle = c.expected.length;
        ASSERT_GT (cycle, 0.0);
        // Two ticks short of four cycles, so the onset that opens the fifth cycle is not counted
        // and four times the pattern is exact.
        const auto events = eventsOf (generator, cycle * 4 - 2 * tickSize);

        std::multiset<long> heard;   // onsets in hundredths of a beat within the cycle
        for (const auto& e : events)
        {
            if (! e.isNoteOn)
                continue;
            const double inCycle = std::fmod (e.time + 1e-9, cycle);
            bool atOnset = false;
            // An onset is met in the tick that reaches it, up to one tick late and not early,
            // hence the window to one side.
            for (double onset : c.expected.onsets)
                atOnset = atOnset || (inCycle - onset >= -1e-6 && inCycle - onset < tickSize + 1e-6);
            EXPECT_TRUE (atOnset) << "source " << c.source << " note at " << e.time;
            heard.insert (std::lround (std::floor (inCycle / tickSize)));
        }

        // The density curve may leave onsets out even at density 1, so that case only asks for
        // more notes than one cycle has.
        if (c.allSound)
            EXPECT_EQ (heard.size(), c.expected.onsets.size() * 4) << "source " << c.source;
        else
            EXPECT_GT (heard.size(), c.expected.onsets.size()) << "source " << c.source;
    }
}

TEST (GeneratorRhythm, ThePatternIsBuiltOnceWhileItsInputsStay)
{
    Generator generator;
    orvel::RhythmRule rule;
    rule.source = 3;
    generator.setRhythmRule (rule);
    runFor (generator, 20.0);
    EXPECT_EQ (generator.getRhythmPatternBuildCount(), 1);

    rule.innerHits = 2;
    generator.setRhythmRule (rule);
    runFor (generator, 20.0);
    // innerHits goes into the nested pattern, so the next run builds once more, and just once.
    EXPECT_EQ (generator.getRhythmPatternBuildCount(), 2);

    rule.patternName = "Funk";   // not read by source 3
    generator.setRhythmRule (rule);
    runFor (generator, 1.0);
    EXPECT_EQ (generator.getRhythmPatternBuildCount(), 2);
}

TEST (GeneratorRhythm, DensityZeroIsSilentAndRestsFollowPhrases)
{
    Generator silent;
    silent.setParameterValue ("density", 0.0f);
    EXPECT_TRUE (eventsOf (silent, 40.0).empty());

    Generator generator;
    generator.setParameterValue ("density", 1.0f);
    orvel::HarmonyRule harmony;
    harmony.useChordProgression = true;
    harmony.progressionMode = 1;
    harmony.templateIndex = 0;   // I-IV-V-I
    generator.setHarmonyRule (harmony);
    // Phrase rule has no setter: it comes from a restored tree.
    auto tree = generator.saveState();
    // ValueTree children share their data with the parent, so writing to phrase changes tree as
    // well.
    auto phrase = tree.getChildWithName ("States").getChild (0).getChildWithName ("PhraseRule");
    phrase.setProperty ("phraseEndBehavior", 1, nullptr);
    phrase.setProperty ("restBetweenPhrases", 2.0, nullptr);
    generator.restoreState (tree);
    // Comes after restoreState, which brings its own seed, so that the run starts from seed 3.
    seedAndReset (generator, 3);

    // Ticks of an eighth of a beat add up exactly, so phrase and rest boundaries fall on ticks.
    NoteRecorder recorder;
    recorder.attach (generator);
    runFor (generator, 4.5, 0.125);
    EXPECT_TRUE (generator.isResting());
    EXPECT_EQ (generator.getState (0).harmony.currentChordDegree, 4);   // changed at the bar line while resting
    runFor (generator, 24.0 - 4.5, 0.125);

    // Phrases of 4 beats, each followed by 2 beats of rest: 0-4 play, 4-6 rest, 6-10 play, ...
    int ons = 0;
    for (const auto& e : recorder.noteOns())
    {
        ++ons;
        // Exact ticks matter here: a note at 6 gives 0 and counts as played, while one at 4 would
        // fall in the rest.
        const double inCycle = std::fmod (e.time, 6.0);
        EXPECT_FALSE (inCycle > 4.0 - 1e-9 && inCycle < 6.0 + 1e-9) << e.time;
    }
    EXPECT_GT (ons, 10);
}

TEST (GeneratorRhythm, LoopCompletedFiresOnceAtEachWrapButNotOnTheFirstTick)
{
    Generator generator;
    int calls = 0;
    generator.onLoopCompleted = [&] { ++calls; };

    generator.tick (4.5);   // the first tick from 0 does not count as a wrap
    EXPECT_EQ (calls, 0);

    generator.reset();
    // 3.99 + 0.02 crosses the loop line at 4, and the 8 beats after it, up to 12.01, cross 8 and
    // 12: three calls in all.
    generator.tick (3.99);
    generator.tick (0.02);
    EXPECT_EQ (calls, 1);
    runFor (generator, 8.0);
    EXPECT_EQ (calls, 3);
}

//==============================================================================
TEST (GeneratorPitch, NotesStayInTheScaleAndOctaveRange)
{
    struct Case { const char* scale; int root; int baseOctave; int octaveRange; };
    // The range is spread around the base octave: 2 allows one octave to each side, 0 only the
    // base and 4 two to each side. An unknown scale name goes through the same lookup in the test,
    // so the notes are held against the intervals that lookup gives.
    const Case cases[] = { { "Dorian", 62, 4, 2 }, { "Pentatonic Minor", 57, 5, 0 }, { "Harmonic Minor", 64, 3, 4 },
                           { "no such scale", 60, 4, 2 } };

    for (const auto& c : cases)
    {
        Generator generator;
        makePitchesPlain (generator);
        orvel::ScaleRule scale;
        scale.scaleName = c.scale;
        scale.rootNote = c.root;
        scale.baseOctave = c.baseOctave;
        scale.octaveRange = c.octaveRange;
        generator.setScaleRule (scale);
        seedAndReset (generator, 17);

        const auto& intervals = orvel::getScaleIntervals (c.scale);
        std::set<int> octaves;
        int ons = 0;
        for (const auto& e : eventsOf (generator, 200.0))
        {
            if (! e.isNoteOn)
                continue;
            ++ons;
            EXPECT_GE (orvel::getScaleDegree (intervals, e.pitch, c.root % 12), 0) << c.scale << " " << e.pitch;
            // Octaves run from root to root, not from C. With root 62, class 2, pitch 60 gives 58
            // / 12 = 4 and pitch 62 gives 5.
            const int octave = (e.pitch - c.root % 12) / 12;
            EXPECT_GE (octave, c.baseOctave - c.octaveRange / 2) << c.scale;
            EXPECT_LE (octave, c.baseOctave + c.octaveRange / 2) << c.scale;
            octaves.insert (octave);
        }
        EXPECT_GT (ons, 100);
        EXPECT_EQ ((int) octaves.size(), c.octaveRange / 2 * 2 + 1) << c.scale;
    }
}

TEST (GeneratorPitch, FullRegisterStabilityKeepsEachNoteNearTheRecentAverage)
{
    Generator generator;
    makePitchesPlain (generator);
    generator.setParameterValue ("registerStability", 1.0f);
    orvel::ScaleRule scale;
    scale.octaveRange = 4;
    generator.setScaleRule (scale);
    seedAndReset (generator, 19);

    std::vector<int> recent;
    int checked = 0;
    for (const auto& e : eventsOf (generator, 200.0))
    {
        if (! e.isNoteOn)
            continue;
        if (! recent.empty())
        {
            int sum = 0;
            for (int p : recent)
                sum += p;
            // Octaves of a pitch class lie 12 apart, so one of them is at most 6 from any average.
            const int average = sum / (int) recent.size();
            // The nearest octave of the note's pitch class, unless even the lowest lies above the average.
            EXPECT_TRUE (std::abs (e.pitch - average) <= 6 || (e.pitch < 12 && e.pitch > average))
                << e.time << ": " << e.pitch << " against " << average;
            ++checked;
        }
        // Added after the check, so a note is measured only against the ones before it, at most
        // the last eight.
        recent.push_back (e.pitch);
        if (recent.size() > 8)
            recent.erase (recent.begin());
    }
    EXPECT_GT (checked, 100);
}

TEST (GeneratorPitch, ContourShapesSteerTheMelody)
{
    // Counts rising and falling steps; a repeated pitch is neither. The seed is the same for each
    // shape, so only the contour rule differs.
    auto countSteps = [] (int shape)
    {
        Generator generator;
        makePitchesPlain (generator);
        generator.setParameterValue ("developmentProb", 0.0f);   // a fresh motive at every motive end
        generator.setParameterValue ("density", 1.0f);
        orvel::ScaleRule scale;
        // One octave only, so a step up or down comes from the degree and not from an octave draw.
        scale.octaveRange = 0;
        generator.setScaleRule (scale);
        orvel::ContourRule contour;
        contour.shape = shape;
        contour.strength = 1.0f;
        generator.setContourRule (contour);
        seedAndReset (generator, 23);

        int up = 0, down = 0, previous = -1;
        for (const auto& e : eventsOf (generator, 400.0))
        {
            if (! e.isNoteOn)
                continue;
            if (previous >= 0 && e.pitch > previous)
                ++up;
            else if (previous >= 0 && e.pitch < previous)
                ++down;
            previous = e.pitch;
        }
        return std::pair { up, down };
    };

    const auto [freeUp, freeDown] = countSteps (0);
    const auto [ascUp, ascDown] = countSteps (1);
    const auto [descUp, descDown] = countSteps (2);

    // Measured on the notes: the shape shifts the share of rising steps against the free melody.
    const auto share = [] (int up, int down) { return (double) up / (double) std::max (1, up + down); };
    // With a free share of 0.5 the ascending shape has to exceed 0.55 and the descending one to
    // stay under 0.45.
    EXPECT_GT (share (ascUp, ascDown), share (freeUp, freeDown) + 0.05);
    EXPECT_LT (share (descUp, descDown), share (freeUp, freeDown) - 0.05);
}

TEST (GeneratorPitch, ATemplateProgressionWithFullChordToneBiasPlaysChordTones)
{
    Generator generator;
    makePitchesPlain (generator);
    generator.setParameterValue ("density", 1.0f);
    orvel::HarmonyRule harmony;
    harmony.useChordProgression = true;
    harmony.progressionMode = 1;
    harmony.templateIndex = 0;   // I-IV-V-I
    harmony.chordToneBias = 1.0f;
    generator.setHarmonyRule (harmony);
    seedAndReset (generator, 31);

    // Each note is a tone of the chord current when it is made; the chord moves along the template
    // at the bar lines.
    std::vector<int> chordsHeard;
    int ons = 0;
    generator.onNoteEvent = [&] (const NoteEvent& e)
    {
        if (! e.isNoteOn)
            return;
        ++ons;
        // Read inside the callback, because after the run the degree would be that of the last
        // chord.
        const int degree = generator.getState (0).harmony.currentChordDegree;
        // Only changes are stored, so two bars in a row with the same chord give one entry.
        if (chordsHeard.empty() || chordsHeard.back() != degree)
            chordsHeard.push_back (degree);
        EXPECT_EQ (triadOf (degree).count (e.pitch % 12), 1u) << "degree " << degree << " pitch " << e.pitch;
    };
    runFor (generator, 32.0 - 2 * tickSize);
    EXPECT_GT (ons, 20);
    // Eight bars of I-IV-V-I are 1 4 5 1 1 4 5 1; the two 1s in the middle merge, which leaves
    // seven entries.
    EXPECT_EQ (chordsHeard, (std::vector<int> { 1, 4, 5, 1, 4, 5, 1 }));
}

TEST (GeneratorPitch, AConductorChordChangePullsTheNextTwoNotes)
{
    FakeConductor conductor;
    conductor.snapshot.enabled = true;
    conductor.snapshot.chordDegree = 1;

    Generator generator;
    makePitchesPlain (generator);
    generator.setParameterValue ("voiceLeadingStrength", 1.0f);
    generator.setParameterValue ("density", 1.0f);
    auto tree = generator.saveState();
    // Behaviour 1 is what gives rests in the phrase test; here a note is needed on each beat for
    // the count of two below, so it is set to 0.
    tree.getChildWithName ("States").getChild (0).getChildWithName ("PhraseRule").setProperty ("phraseEndBehavior", 0, nullptr);
    generator.restoreState (tree);
    generator.setParameterValue ("voiceLeadingStrength", 1.0f);
    generator.followConductor = true;
    generator.setConductor (&conductor);
    seedAndReset (generator, 77);

    NoteRecorder recorder;
    recorder.attach (generator);
    runFor (generator, 8.0);     // the first degree seen also counts as a change; both pulls are used up
    EXPECT_EQ (generator.getPendingVoiceLeading(), 0);

    conductor.snapshot.chordDegree = 5;
    runFor (generator, 0.5);     // 8.0 .. 8.5: the onset at 8 fires before the change is seen
    // No note has come since the change, so both pulls are still waiting.
    EXPECT_EQ (generator.getPendingVoiceLeading(), 2);

    // Drops the notes up to the one at 8, so what is left are the onsets at 9 and 10.
    recorder.events.clear();
    runFor (generator, 2.0);
    const auto ons = recorder.noteOns();
    ASSERT_EQ (ons.size(), 2u);
    for (const auto& e : ons)
        EXPECT_EQ (triadOf (5).count (e.pitch % 12), 1u) << e.pitch;
    EXPECT_EQ (generator.getPendingVoiceLeading(), 0);

    // A disabled conductor is not followed.
    conductor.snapshot.enabled = false;
    conductor.snapshot.chordDegree = 2;
    runFor (generator, 1.0);
    EXPECT_EQ (generator.getPendingVoiceLeading(), 0);
    EXPECT_FALSE (generator.isFollowingConductor());
}

TEST (GeneratorPitch, ConductorEnergyScalesTheDensity)
{
    auto countNotes = [] (float energy)
    {
        FakeConductor conductor;
        conductor.snapshot.enabled = true;
        conductor.snapshot.energy = energy;
        Generator generator;
        generator.followConductor = true;
        generator.setConductor (&conductor);
        seedAndReset (generator, 8);
        int ons = 0;
        for (const auto& e : eventsOf (generator, 400.0))
            ons += e.isNoteOn ? 1 : 0;
        return ons;
    };

    // density 0.8 x (energy x 0.8 + 0.4): 0.32 at energy 0 (128 of 400 beats), 0.96 at energy 1 (384).
    const int low = countNotes (0.0f), high = countNotes (1.0f);
    EXPECT_GT (low, 100);
    EXPECT_LT (low, 160);
    EXPECT_GT (high, 365);
}

//==============================================================================
TEST (GeneratorDynamics, VelocitiesStayInTheirRange)
{
    struct Case { float base, range, accentProbability, accentAmount; };
    // Accents have probability 0 or 1, so they hit none or all of the notes and the bounds stay
    // plain sums. The largest possible value, 0.8 x 1.1 = 0.88, stays under 1, so clamping does
    // not blur them.
    const Case cases[] = { { 0.5f, 0.2f, 0.0f, 0.0f }, { 0.4f, 0.0f, 1.0f, 0.3f }, { 0.6f, 0.4f, 0.0f, 0.0f } };
    const float patternWeights[] = { 1.0f, 0.8f, 0.9f, 0.8f };   // "Straight Quarters"

    for (const auto& c : cases)
    {
        Generator generator;
        generator.setParameterValue ("velocity", c.base);
        generator.setParameterValue ("density", 1.0f);
        orvel::DynamicsRule dynamics;
        dynamics.velocityRange = c.range;
        dynamics.accentProbability = c.accentProbability;
        dynamics.accentAmount = c.accentAmount;
        generator.setDynamicsRule (dynamics);
        orvel::MotiveRule motive;
        motive.developmentMode = 0;   // repeat: the motive's velocity factors stay within 0.85..1.1
        generator.setMotiveRule (motive);
        seedAndReset (generator, 4);

        // First case: (0.5 - 0.1) x 0.85 = 0.34 and (0.5 + 0.1) x 1.1 = 0.66. Second case: the
        // accent lifts 0.4 to 0.7, giving 0.595 to 0.77.
        const float low = (c.base - c.range / 2 + c.accentAmount * c.accentProbability) * 0.85f;
        const float high = (c.base + c.range / 2 + c.accentAmount * c.accentProbability) * 1.1f;
        float seenLow = 1.0f, seenHigh = 0.0f;
        for (const auto& e : eventsOf (generator, 200.0))
        {
            if (! e.isNoteOn)
                continue;
            const int beat = (int) std::lround (std::floor (e.time + 1e-9)) % 4;
            // Divides the pattern's weight for the beat out again, as the bounds are worked out
            // without it.
            const float plain = e.velocity / patternWeights[beat];
            EXPECT_GE (plain, low - 1e-5f);
            EXPECT_LE (plain, high + 1e-5f);
            seenLow = std::min (seenLow, plain);
            seenHigh = std::max (seenHigh, plain);
        }
        // Staying inside the bounds is not enough; a constant velocity would do that too.
        EXPECT_GT (seenHigh - seenLow, (high - low) * 0.5f);
    }
}

TEST (GeneratorDynamics, HumanizeDelaysNoteOnsByTheirTimingOffset)
{
    Generator generator;
    generator.setParameterValue ("humanize", 1.0f);
    generator.setParameterValue ("density", 1.0f);
    seedAndReset (generator, 6);

    const auto events = eventsOf (generator, 100.0);
    int delayed = 0, ons = 0, offs = 0;
    for (const auto& e : events)
    {
        if (! e.isNoteOn)
        {
            ++offs;
            continue;
        }
        ++ons;
        // time is where the note was made and sourcePosition the playhead when it was sent: a note
        // at 5.01 with offset 0.05 goes out between 5.06 and 5.07.
        EXPECT_GE (e.timingOffset, 0.0);
        EXPECT_LT (e.timingOffset, 0.2);
        // Sent once the playhead reaches the delayed start, within one tick.
        EXPECT_GE (e.sourcePosition, e.time + e.timingOffset - 1e-9);
        EXPECT_LT (e.sourcePosition, e.time + e.timingOffset + tickSize + 1e-9);
        delayed += e.timingOffset > 0.0 ? 1 : 0;
    }
    EXPECT_GT (ons, 80);
    EXPECT_EQ (delayed, ons);
    // Notes still held when the run ends have no note-off yet, so the activity count makes up the
    // difference.
    EXPECT_GE (offs, ons - generator.getActivityCount());
}

TEST (GeneratorDynamics, ExpressionValuesComeFromTheirRanges)
{
    Generator generator;
    orvel::DynamicsRule dynamics;
    dynamics.pressureMin = 0.2f;
    dynamics.pressureMax = 0.6f;
    dynamics.pitchBendMin = -0.5f;
    dynamics.pitchBendMax = 0.5f;
    generator.setDynamicsRule (dynamics);
    seedAndReset (generator, 2);

    // There is no filter on isNoteOn: note-offs have to stay in the ranges too.
    for (const auto& e : eventsOf (generator, 40.0))
    {
        EXPECT_GE (e.pressure, 0.2f);
        EXPECT_LE (e.pressure, 0.6f);
        EXPECT_EQ (e.slide, 0.0f);   // empty range: no draw, 0
        EXPECT_GE (e.pitchBend, -0.5f);
        EXPECT_LE (e.pitchBend, 0.5f);
    }
}

TEST (GeneratorDynamics, NoteOffsFollowDurationsAndAnEmptyDurationListGivesZeroLengths)
{
    Generator generator;
    generator.setParameterValue ("density", 1.0f);
    orvel::RhythmRule rhythm;
    // Both lists are emptied together, as a weight belongs to the duration at its index; with
    // nothing to pick from, the duration falls back to 0.
    rhythm.durations.clear();
    rhythm.durationWeights.clear();
    generator.setRhythmRule (rhythm);
    seedAndReset (generator, 1);

    const auto events = eventsOf (generator, 20.0);
    ASSERT_FALSE (events.empty());
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (! events[i].isNoteOn)
            continue;
        EXPECT_EQ (events[i].duration, 0.0);
        if (i + 1 == events.size())
            break;   // made in the last tick
        // Onsets lie a beat apart, so nothing can come between a note and its release one tick
        // later.
        EXPECT_FALSE (events[i + 1].isNoteOn);   // released at the next tick
        EXPECT_EQ (events[i + 1].pitch, events[i].pitch);
        EXPECT_NEAR (events[i + 1].sourcePosition, events[i].sourcePosition + tickSize, 1e-9);
    }
}

TEST (GeneratorDynamics, WithoutASinkExpiredNotesAreDropped)
{
    Generator generator;
    generator.setParameterValue ("density", 1.0f);
    // About 200 notes are made, each lasting 2.5 beats at most (2 x 1.25), so held notes must be
    // removed by time even when nobody receives their note-offs.
    runFor (generator, 200.0);
    EXPECT_LT (generator.getHeldNotes().size(), 8u);
}

//==============================================================================
TEST (GeneratorMotive, DevelopmentsReshapeTheMotive)
{
    Generator generator;
    generator.setParameterValue ("motiveLength", 5.0f);
    generator.setRandomSeed (12);
    generator.generateMotive();
    const auto original = generator.getMotive();
    ASSERT_EQ (original.size(), 5u);
    EXPECT_FLOAT_EQ (original[0].velocityFactor, 1.1f);

    // Seeding again before each mode brings back the same starting motive, so the results can be
    // compared with original. The motive is returned as a copy, since the next call overwrites it.
    auto developed = [&] (int mode)
    {
        generator.setRandomSeed (12);
        generator.generateMotive();
        generator.developMotive (mode);
        return generator.getMotive();
    };

    const auto inverted = developed (2);
    const auto reversed = developed (3);
    const auto augmented = developed (4);
    const auto diminished = developed (5);
    const auto repeated = developed (0);
    // Inversion flips the sign, reversal reads from the other end, so entry 0 gets the offset of
    // entry 4, and modes 4 and 5 scale the durations by 1.5 and 0.667.
    for (size_t i = 0; i < original.size(); ++i)
    {
        EXPECT_EQ (inverted[i].degreeOffset, -original[i].degreeOffset);
        EXPECT_EQ (reversed[i].degreeOffset, original[original.size() - 1 - i].degreeOffset);
        EXPECT_DOUBLE_EQ (augmented[i].durationFactor, original[i].durationFactor * 1.5);
        EXPECT_DOUBLE_EQ (diminished[i].durationFactor, original[i].durationFactor * 0.667);
        EXPECT_EQ (repeated[i].degreeOffset, original[i].degreeOffset);
    }

    generator.setRandomSeed (12);
    generator.generateMotive();
    const int before = generator.getTransposition();
    generator.developMotive (1);   // after a fresh motive the repetition count is 0 (even): downwards
    const int shift = generator.getTransposition() - before;
    EXPECT_GE (shift, -3);
    EXPECT_LE (shift, -1);
    // The shift goes into the entries too: with -2 an offset of 4 becomes 2.
    for (size_t i = 0; i < original.size(); ++i)
        EXPECT_EQ (generator.getMotive()[i].degreeOffset, original[i].degreeOffset + shift);

    // Mode 6 varies by this amount; 0 must leave degrees, durations and velocities as they were.
    generator.setParameterValue ("variationAmount", 0.0f);
    const auto unvaried = developed (6);
    for (size_t i = 0; i < original.size(); ++i)
    {
        EXPECT_EQ (unvaried[i].degreeOffset, original[i].degreeOffset);
        EXPECT_DOUBLE_EQ (unvaried[i].durationFactor, original[i].durationFactor);
        EXPECT_FLOAT_EQ (unvaried[i].velocityFactor, original[i].velocityFactor);
    }
}

TEST (GeneratorMotive, MotiveLengthFollowsTheParameterAndFactorsTheirRanges)
{
    // The length is cut to a whole number: 5.7 gives five entries.
    for (float length : { 2.0f, 5.7f, 8.0f })
    {
        Generator generator;
        generator.setParameterValue ("motiveLength", length);
        generator.setRandomSeed ((std::uint64_t) length);
        generator.generateMotive();
        const auto& motive = generator.getMotive();
        ASSERT_EQ (motive.size(), (size_t) length);
        // Starts at 1, because entry 0 has the fixed factor 1.1, outside this range.
        for (size_t j = 1; j < motive.size(); ++j)
        {
            EXPECT_GE (motive[j].velocityFactor, 0.85f);
            EXPECT_LE (motive[j].velocityFactor, 1.05f);
        }
        for (const auto& entry : motive)
        {
            EXPECT_GE (entry.durationFactor, 0.75);
            EXPECT_LE (entry.durationFactor, 1.25);
        }
    }
}

TEST (GeneratorProgress, ProgressFollowsTheLibraryPatternCycle)
{
    Generator generator;
    orvel::RhythmRule rhythm;
    rhythm.patternName = "Clave 3-2";   // 8 beats
    generator.setRhythmRule (rhythm);
    generator.tick (6.0);
    // 6 of 8 beats; after 3 more the playhead is at 9, 1 beat into the second cycle, so 1 / 8.
    EXPECT_DOUBLE_EQ (generator.getPlayheadProgress().second, 0.75);
    generator.tick (3.0);
    EXPECT_DOUBLE_EQ (generator.getPlayheadProgress().second, 0.125);
}

} // namespace generatorGenerationTest
