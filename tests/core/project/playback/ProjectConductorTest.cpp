/*
 * Drives a ProjectConductor by hand, passing beat, beats per bar and elapsed seconds to advanceAt,
 * and reads the chord degree and energy it leaves in its settings. Each fixture starts with an
 * enabled conductor sharing a clock and a minor-key flag with the test. The first step after
 * construction or a reset only records the current harmonic span, so a degree changes from the
 * second step on, when a later span is entered. Templates are checked by boundary index, and the
 * random walk against a seeded std::mt19937_64, so reseeding and resetting must come before a walk
 * is compared.
 */
#include "composition/clock/PolyrhythmClock.h"
#include "composition/theory/ChordProgressions.h"
#include "core/project/playback/ProjectConductor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace orvel::test::projectConductorTest
{

struct ProjectConductorTest : ::testing::Test
{
    // The clock and the flag are declared before the conductor because its constructor takes them;
    // members are built in this order and destroyed in reverse.
    PolyrhythmClock clock { 120.0 };
    std::atomic<bool> minor { false };
    ProjectConductor conductor { clock, minor };

    ProjectConductorTest() { conductor.settings.enabled = true; }

    /** Steps from beat `from` to `to` in steps of `step` beats; the degree after each step. */
    std::vector<std::pair<double, int>> run (double from, double to, double step, int beatsPerBar = 4)
    {
        std::vector<std::pair<double, int>> degrees;
        // Repeated addition can overshoot `to` by a rounding error, so the small tolerance keeps
        // the last step in the run.
        for (double beat = from; beat <= to + 1.0e-9; beat += step)
        {
            conductor.advanceAt (beat, beatsPerBar, 0.001);
            degrees.push_back ({ beat, conductor.settings.chordDegree.load() });
        }
        return degrees;
    }

    static int degreeAt (const std::vector<std::pair<double, int>>& degrees, double beat)
    {
        // Beats are accumulated sums, so they are matched within a tolerance. A beat that was
        // never stepped is reported as a failure and yields 0, which is not a scale degree.
        for (const auto& [b, d] : degrees)
            if (std::abs (b - beat) < 1.0e-9)
                return d;
        ADD_FAILURE() << "no step at beat " << beat;
        return 0;
    }
};

TEST_F (ProjectConductorTest, ATemplateChangesTheDegreeAtEachBoundaryCountedFromBeatZero)
{
    conductor.settings.progressionTemplate = 0; // I-IV-V-I
    ASSERT_EQ (getProgressionTemplate (0).degrees, (std::vector<int> { 1, 4, 5, 1 }));
    conductor.settings.chordDegree = 3;         // so that staying put is visible

    // A boundary falls every 4 beats here, and its index picks the template entry: beat 4 is index
    // 1 (degree 4), beat 8 index 2 (degree 5), beat 12 index 3 (degree 1). Beat 16 is index 4,
    // which wraps to entry 0, degree 1 again.
    const auto degrees = run (0.0, 17.0, 0.25);
    EXPECT_EQ (degreeAt (degrees, 0.0), 3) << "the first step only records where it is";
    EXPECT_EQ (degreeAt (degrees, 3.75), 3);
    EXPECT_EQ (degreeAt (degrees, 4.0), 4);
    EXPECT_EQ (degreeAt (degrees, 7.75), 4);
    EXPECT_EQ (degreeAt (degrees, 8.0), 5);
    EXPECT_EQ (degreeAt (degrees, 12.0), 1);
    EXPECT_EQ (degreeAt (degrees, 16.0), 1);

    // Backwards or within the same span: nothing changes until a new boundary is passed.
    conductor.advanceAt (5.0, 4, 0.001);
    // The run ended near beat 17, so beat 5 lies behind the recorded span. Had the step counted,
    // entry 1 would have given degree 4.
    EXPECT_EQ (conductor.settings.chordDegree.load(), 1);
    conductor.resetHarmonicBoundary();
    conductor.advanceAt (5.0, 4, 0.001);
    EXPECT_EQ (conductor.settings.chordDegree.load(), 1) << "after a reset the first step records only";
    // Beat 5 was recorded as span 1, so beat 8 enters span 2 and takes the third entry, degree 5.
    conductor.advanceAt (8.0, 4, 0.001);
    EXPECT_EQ (conductor.settings.chordDegree.load(), 5);
}

TEST_F (ProjectConductorTest, HarmonicRhythmsBelowAQuarterBarCountAsAQuarterBar)
{
    conductor.settings.progressionTemplate = 0;
    std::vector<std::vector<std::pair<double, int>>> walks;
    // 0.25 bars of 4 beats is one beat per chord. The smaller, zero and negative values must all
    // produce the same walk as that first one.
    for (float bars : { 0.25f, 0.1f, 0.0f, -2.0f })
    {
        conductor.settings.harmonicRhythmBars = bars;
        conductor.settings.chordDegree = 1;
        // Without the reset the previous walk's last boundary would still be held, and this run
        // from beat 0 would not begin by recording its own.
        conductor.resetHarmonicBoundary();
        walks.push_back (run (0.0, 4.0, 0.5));
    }
    EXPECT_EQ (degreeAt (walks[0], 1.0), 4) << "with 4 beats per bar the degree changes every beat";
    EXPECT_EQ (degreeAt (walks[0], 2.0), 5);
    EXPECT_EQ (degreeAt (walks[0], 3.0), 1);
    for (size_t i = 1; i < walks.size(); ++i)
        EXPECT_EQ (walks[i], walks[0]) << i;

    conductor.settings.harmonicRhythmBars = std::numeric_limits<float>::quiet_NaN();
    conductor.resetHarmonicBoundary();
    EXPECT_NO_THROW (run (0.0, 8.0, 1.0));
    // With a rhythm that is not a number no particular walk is expected, only that stepping
    // doesn't throw and the degree stays within 1..7.
    EXPECT_GE (conductor.settings.chordDegree.load(), 1);
    EXPECT_LE (conductor.settings.chordDegree.load(), 7);
}

TEST_F (ProjectConductorTest, EnergyGlidesTowardItsTarget)
{
    struct Case
    {
        float energy, target;
        double seconds;
        float expected;
    };
    // The glide covers seconds / 2 of the remaining distance, at most all of it: 0.1 s moves 0.05
    // of 0.6, from 0.2 to 0.23, and 1 s moves half of -0.8, from 0.9 to 0.5. From 2 s on the
    // target is reached exactly, while zero or a NaN time leaves the energy as it was.
    const Case cases[] = { { 0.2f, 0.8f, 0.1, 0.23f }, { 0.2f, 0.8f, 2.0, 0.8f }, { 0.2f, 0.8f, 30.0, 0.8f },
                           { 0.9f, 0.1f, 1.0, 0.5f }, { 0.4f, 0.6f, 0.0, 0.4f },
                           { 0.4f, 0.6f, std::numeric_limits<double>::quiet_NaN(), 0.4f } };
    for (const auto& c : cases)
    {
        conductor.settings.energy = c.energy;
        conductor.setTargetEnergy (c.target);
        // The beat stays at 0, so the elapsed time alone drives the change.
        conductor.advanceAt (0.0, 4, c.seconds);
        EXPECT_NEAR (conductor.settings.energy.load(), c.expected, 1.0e-6) << c.energy << " for " << c.seconds << " s";
    }

    // Targets are kept within 0..1; one that is not a number is the middle.
    struct TargetCase
    {
        float given, stored;
    };
    // Infinity is treated like NaN and becomes 0.5; it is not clamped to 1 as the finite 3 is.
    for (const auto c : { TargetCase { 3.0f, 1.0f }, TargetCase { -1.0f, 0.0f },
                          TargetCase { std::numeric_limits<float>::quiet_NaN(), 0.5f },
                          TargetCase { std::numeric_limits<float>::infinity(), 0.5f } })
    {
        conductor.setTargetEnergy (c.given);
        EXPECT_FLOAT_EQ (conductor.getTargetEnergy(), c.stored) << c.given;
    }
}

TEST_F (ProjectConductorTest, NothingMovesWhileDisabled)
{
    conductor.settings.enabled = false;
    conductor.settings.progressionTemplate = 0;
    conductor.settings.energy = 0.2f;
    conductor.setTargetEnergy (0.8f);
    run (0.0, 16.0, 1.0);
    EXPECT_EQ (conductor.settings.chordDegree.load(), 1);
    EXPECT_FLOAT_EQ (conductor.settings.energy.load(), 0.2f);
    // -1 means no boundary is recorded, so a disabled conductor doesn't even track where it is.
    EXPECT_DOUBLE_EQ (conductor.getLastBoundary(), -1.0);
}

TEST_F (ProjectConductorTest, WeightedPicksTakeTheFirstRunningSumReachingTheDraw)
{
    const std::vector<ChordTransition> zero { { 3, 0.0f }, { 6, 0.0f } };
    // The running sums are 0.25, 0.75 and 1.0, so a draw above 0.25 and up to 0.75 picks degree 5.
    const std::vector<ChordTransition> row { { 2, 0.25f }, { 5, 0.5f }, { 7, 0.25f } };
    struct Case
    {
        const std::vector<ChordTransition>* list;
        std::uint64_t output;
        int expected;
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The generator output is scaled by its full range: max / 2 is about 0.5 and picks 5, and
    // three quarters plus an eighth is about 0.875 and picks 7.
    const Case cases[] = { { &zero, 0, 3 }, { &zero, max, 3 },                // zero weights: the first entry
                           { &row, 0, 2 }, { &row, max / 4, 2 },              // r = 0.25: the first reaches it
                           { &row, max / 2, 5 }, { &row, max / 4 * 3 + (max / 8), 7 },
                           { &row, max, 7 } };                                // rounds up to the total
    for (const auto& c : cases)
        EXPECT_EQ (ProjectConductor::pickWeighted (*c.list, c.output), c.expected) << c.output;
    EXPECT_EQ (ProjectConductor::pickWeighted ({}, 0), 0) << "an empty list picks nothing";
}

TEST_F (ProjectConductorTest, TheRandomWalkFollowsTheReferenceGeneratorFromItsSeed)
{
    // The generator is MT19937-64 with its published parameters and seeding rule: the 10000th
    // output for seed 5489 is the published check value, and these are the first outputs for
    // the conductor's seed from an independent implementation of the reference algorithm.
    std::mt19937_64 reference;
    // A default-constructed engine uses seed 5489; dropping 9999 outputs makes the next call the
    // 10000th.
    reference.discard (9999);
    EXPECT_EQ (reference(), 9981545732273789042ull);
    std::mt19937_64 seeded (ProjectConductor::defaultSeed);
    EXPECT_EQ (ProjectConductor::defaultSeed, 1592614637u);
    EXPECT_EQ (seeded(), 7090392361162978728ull);
    EXPECT_EQ (seeded(), 16563534141566478799ull);
    EXPECT_EQ (seeded(), 13657529692677218509ull);

    // The walk from degree 1, one boundary per bar, worked out with that reference generator and
    // the transition tables in single precision.
    struct Case
    {
        bool minorKey;
        std::vector<int> degrees;
    };
    const Case cases[] = { { false, { 5, 3, 2, 5, 4, 7, 1, 6, 1, 5, 6, 2, 1, 2, 7, 1 } },
                           { true, { 5, 4, 7, 1, 3, 7, 1, 5, 4, 1, 6, 4, 2, 1, 5, 1 } } };
    for (const auto& c : cases)
    {
        minor = c.minorKey;
        // Both cases must start from the same generator state; without reseeding, the minor walk
        // would go on from where the major one left the generator.
        conductor.reseed (ProjectConductor::defaultSeed);
        conductor.resetHarmonicBoundary();
        conductor.settings.chordDegree = 1;
        conductor.settings.progressionTemplate = 8; // past the templates: the walk
        std::vector<int> walked;
        conductor.advanceAt (0.0, 4, 0.001);
        for (int bar = 1; bar <= 16; ++bar)
        {
            // Bar 1 is stepped at beats 5 and 6, never on the boundary at 4: entering the span is
            // what triggers the draw, and a second draw in it would shift the rest of the walk.
            conductor.advanceAt (bar * 4.0 + 1.0, 4, 0.001);
            conductor.advanceAt (bar * 4.0 + 2.0, 4, 0.001); // same span: no draw
            walked.push_back (conductor.settings.chordDegree.load());
        }
        EXPECT_EQ (walked, c.degrees) << (c.minorKey ? "minor" : "major");
    }

    // The same seed walks the same way again; -1 walks as any index outside the templates does.
    minor = false;
    conductor.reseed (ProjectConductor::defaultSeed);
    conductor.resetHarmonicBoundary();
    conductor.settings.chordDegree = 1;
    conductor.settings.progressionTemplate = -1;
    conductor.advanceAt (0.0, 4, 0.001);
    conductor.advanceAt (4.0, 4, 0.001);
    conductor.advanceAt (8.0, 4, 0.001);
    // Two boundaries, at beats 4 and 8, give the first two degrees of the major walk, 5 and then
    // 3.
    EXPECT_EQ (conductor.settings.chordDegree.load(), 3);
}

} // namespace orvel::test::projectConductorTest
