/*
 * Checks the rhythm patterns that are looked up by name and those that are generated: Euclidean,
 * L-system, density curve and nested Euclidean. Expected onsets are mostly written out by hand,
 * and a shared consistency check is applied to many of the results. Oversized, negative and NaN
 * arguments are passed as well, to pin down the caps and the empty results. The last tests cover
 * metric weights and the random helpers, where seeded generators make the draws repeatable.
 */
#include "composition/theory/RhythmPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace rhythmPatternTest
{

using Onsets = std::vector<double>;
using Floats = std::vector<float>;

namespace
{
/** The pattern's steps as a string of 'x' (hit) and '.' (rest); onsets must lie on whole steps. */
std::string stepString (const orvel::RhythmPattern& pattern)
{
    // The length is a double and is cut to whole steps. Onsets index the string without a bounds
    // check, so each must lie at or above 0 and below the length.
    std::string steps ((size_t) pattern.length, '.');
    for (auto onset : pattern.onsets)
        steps[(size_t) onset] = 'x';
    return steps;
}

// Doubling a string makes each of its rotations appear as a substring: "x.." doubled is "x..x..",
// which contains "..x" from index 1. The size check is needed because a shorter b could also be
// found in there.
bool isRotationOf (const std::string& a, const std::string& b)
{
    return a.size() == b.size() && (a + a).find (b) != std::string::npos;
}

// The three vectors run in parallel, one entry per onset, and the size checks come first because
// the loop indexes them together. A failed ASSERT leaves only this helper, so the calling test
// goes on. A pattern without onsets passes whatever its length, even a negative one.
void expectConsistent (const orvel::RhythmPattern& p)
{
    ASSERT_EQ (p.probabilities.size(), p.onsets.size());
    ASSERT_EQ (p.velocities.size(), p.onsets.size());
    EXPECT_TRUE (std::is_sorted (p.onsets.begin(), p.onsets.end()));
    for (size_t i = 0; i < p.onsets.size(); ++i)
    {
        EXPECT_GE (p.onsets[i], 0.0);
        EXPECT_LT (p.onsets[i], p.length);
        EXPECT_GE (p.probabilities[i], 0.0f);
        EXPECT_LE (p.probabilities[i], 1.0f);
        EXPECT_GE (p.velocities[i], 0.0f);
        EXPECT_LE (p.velocities[i], 1.0f);
    }
}
} // namespace

TEST (RhythmLibrary, HoldsTheEightPatterns)
{
    struct Expected
    {
        const char* name;
        Onsets onsets;
        Floats probabilities, velocities;
        double length;
    };
    // Built in a loop as it follows a rule: beats (i = 0, 4, 8, 12) are strongest, the halves
    // between them (i = 2, 6, ...) come next, and the remaining sixteenths are weakest. Step i = 2
    // thus sits at 0.5 with probability 0.6 and velocity 0.7.
    Expected sixteenths { "Sixteenths", {}, {}, {}, 4 };
    for (int i = 0; i < 16; ++i)
    {
        sixteenths.onsets.push_back (i * 0.25);
        sixteenths.probabilities.push_back (i % 4 == 0 ? 1.0f : i % 2 == 0 ? 0.6f : 0.4f);
        sixteenths.velocities.push_back (i % 4 == 0 ? 1.0f : i % 2 == 0 ? 0.7f : 0.5f);
    }

    const Expected expected[] = {
        { "Bossa Nova", { 0, 1.5, 3, 3.5 }, { 1, 0.9f, 1, 0.9f }, { 1, 0.8f, 0.9f, 0.7f }, 4 },
        { "Clave 2-3", { 0, 1, 4, 5.5, 6.5 }, { 1, 1, 1, 1, 1 }, { 1, 0.8f, 0.9f, 0.9f, 0.8f }, 8 },
        { "Clave 3-2", { 0, 1.5, 2.5, 4, 5 }, { 1, 1, 1, 1, 1 }, { 1, 0.9f, 0.9f, 0.9f, 0.8f }, 8 },
        { "Funk",
          { 0, 0.25, 0.75, 1, 1.5, 2, 2.25, 2.75, 3, 3.5 },
          { 1, 0.9f, 0.8f, 0.9f, 0.7f, 1, 0.9f, 0.8f, 0.9f, 0.7f },
          { 1, 0.7f, 0.6f, 0.8f, 0.5f, 0.9f, 0.7f, 0.6f, 0.8f, 0.5f },
          4 },
        sixteenths,
        { "Straight Eighths",
          { 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5 },
          { 1, 0.7f, 1, 0.7f, 1, 0.7f, 1, 0.7f },
          { 1, 0.6f, 0.8f, 0.6f, 0.9f, 0.6f, 0.8f, 0.6f },
          4 },
        { "Straight Quarters", { 0, 1, 2, 3 }, { 1, 1, 1, 1 }, { 1, 0.8f, 0.9f, 0.8f }, 4 },
        { "Swung Eighths",
          { 0, 0.67, 1, 1.67, 2, 2.67, 3, 3.67 },
          { 1, 0.8f, 1, 0.8f, 1, 0.8f, 1, 0.8f },
          { 1, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f },
          4 },
    };

    const auto& library = orvel::getRhythmPatternLibrary();
    ASSERT_EQ (library.size(), std::size (expected));
    // Walks the library in step with the expected list, which tests its order too. The size check
    // above keeps this iterator from passing the end.
    auto entry = library.begin();
    for (const auto& e : expected) // listed in name order, the library's order
    {
        SCOPED_TRACE (e.name);
        EXPECT_EQ (entry->first, e.name);
        const auto& p = orvel::getRhythmPattern (e.name);
        // The lookup must hand out the stored entry itself, so the addresses are compared before
        // the contents.
        EXPECT_EQ (&p, &entry->second);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.onsets, e.onsets);
        EXPECT_EQ (p.probabilities, e.probabilities);
        EXPECT_EQ (p.velocities, e.velocities);
        EXPECT_EQ (p.length, e.length);
        expectConsistent (p);
        ++entry;
    }
}

TEST (RhythmLibrary, UnknownNamesGiveStraightQuarters)
{
    const auto& quarters = orvel::getRhythmPattern ("Straight Quarters");
    // Names must match exactly: "funk" differs from "Funk" only in case, and "Swing Eighths" is
    // one letter away from "Swung Eighths". Equal addresses show that the fallback is the
    // library's own entry.
    for (const char* name : { "Swing Eighths", "funk", "", "Triplets" })
        EXPECT_EQ (&orvel::getRhythmPattern (name), &quarters) << name;
    EXPECT_EQ (orvel::getRhythmPattern ("Funk").size(), 10);
}

TEST (RhythmLibrary, ConcurrentFirstUseBuildsOneTable)
{
    // One slot per thread, sized in advance, so the threads share the vector without touching the
    // same element. The index is captured by value because the loop changes it while threads are
    // running.
    std::vector<const orvel::RhythmPattern*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &orvel::getRhythmPattern ("Funk"); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ (p, &orvel::getRhythmPattern ("Funk"));
}

TEST (EuclideanRhythm, BuildsAndRotates)
{
    struct Case
    {
        int hits, steps, rotation;
        const char* name;
        Onsets onsets;
        Floats velocities;
        double length;
    };
    // Rotation moves onsets earlier and wraps: 2, 5, 7 rotated by 2 become 0, 3, 5. Rotation 10
    // acts as 10 mod 8 = 2, and -1 moves them later to 3, 6 and 8, which wraps to 0. An onset on
    // step 0 has velocity 1, the others 0.8. Counts that cannot work give no onsets, but the name
    // and length still show the numbers passed in.
    const Case cases[] = {
        { 3, 8, 0, "Euclidean 3/8", { 2, 5, 7 }, { 0.8f, 0.8f, 0.8f }, 8 },
        { 3, 8, 2, "Euclidean 3/8", { 0, 3, 5 }, { 1, 0.8f, 0.8f }, 8 },
        { 3, 8, 10, "Euclidean 3/8", { 0, 3, 5 }, { 1, 0.8f, 0.8f }, 8 },
        { 4, 4, 0, "Euclidean 4/4", { 0, 1, 2, 3 }, { 1, 0.8f, 0.8f, 0.8f }, 4 },
        { 1, 1, 0, "Euclidean 1/1", { 0 }, { 1 }, 1 },
        { 5, 3, 0, "Euclidean 5/3", {}, {}, 3 },
        { 0, 8, 0, "Euclidean 0/8", {}, {}, 8 },
        { 3, 0, 0, "Euclidean 3/0", {}, {}, 0 },
        { -2, 8, 0, "Euclidean -2/8", {}, {}, 8 },
        { 2, -4, 0, "Euclidean 2/-4", {}, {}, -4 },
        { 3, 8, -1, "Euclidean 3/8", { 0, 3, 6 }, { 1, 0.8f, 0.8f }, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("%d/%d rotation %d", c.hits, c.steps, c.rotation).toStdString());
        const auto p = orvel::makeEuclideanRhythmPattern (c.hits, c.steps, c.rotation);
        EXPECT_EQ (p.name, c.name);
        EXPECT_EQ (p.onsets, c.onsets);
        EXPECT_EQ (p.velocities, c.velocities);
        EXPECT_EQ (p.probabilities, Floats (c.onsets.size(), 1.0f));
        EXPECT_EQ (p.length, c.length);
    }
}

TEST (EuclideanRhythm, MatchesThePublishedRhythmsUpToRotation)
{
    // The generator may start its cycle elsewhere, so only the necklace is compared. For 3 hits in
    // 8 it builds "..x..x.x", which read from step 7 gives "x..x..x.".
    const std::tuple<int, int, const char*> published[] = {
        { 3, 8, "x..x..x." },         { 5, 8, "x.xx.xx." }, { 7, 16, "x..x.x.x..x.x.x." },
        { 5, 12, "x..x.x..x.x." },    { 2, 5, "x.x.." },    { 3, 4, "x.xx" },
    };
    for (const auto& [hits, steps, rhythm] : published)
    {
        SCOPED_TRACE (rhythm);
        const auto built = stepString (orvel::makeEuclideanRhythmPattern (hits, steps, 0));
        EXPECT_TRUE (isRotationOf (built, rhythm)) << built;

        // Every rotation is the same necklace, and rotating by r moves step r to step 0.
        for (int rotation = 0; rotation < steps; ++rotation)
        {
            const auto rotated = stepString (orvel::makeEuclideanRhythmPattern (hits, steps, rotation));
            // For "..x..x.x" and rotation 2, the tail "x..x.x" comes first and the two leading
            // rests follow, giving "x..x.x..".
            EXPECT_EQ (rotated, built.substr ((size_t) rotation) + built.substr (0, (size_t) rotation));
        }
    }
}

TEST (EuclideanRhythm, SpreadsHitsAsEvenlyAsPossible)
{
    for (int steps = 1; steps <= 32; ++steps)
        for (int hits = 1; hits <= steps; ++hits)
        {
            const auto p = orvel::makeEuclideanRhythmPattern (hits, steps, 0);
            // Must hold before the gaps are measured, as the loop below reads exactly this number
            // of onsets.
            ASSERT_EQ (p.size(), hits);
            expectConsistent (p);

            // Gaps between successive hits (cyclically) differ by at most one step.
            int shortest = steps, longest = 0;
            for (int i = 0; i < hits; ++i)
            {
                // The last hit is measured to the first hit of the next cycle. For 3 in 8 the gaps
                // are 5 - 2 = 3, 7 - 5 = 2 and 2 + 8 - 7 = 3. A single hit is measured against
                // itself one cycle later, so its gap equals steps.
                const double next = i + 1 < hits ? p.onsets[(size_t) i + 1] : p.onsets[0] + steps;
                const int gap = (int) (next - p.onsets[(size_t) i]);
                shortest = std::min (shortest, gap);
                longest = std::max (longest, gap);
            }
            ASSERT_LE (longest - shortest, 1) << hits << "/" << steps;
        }
}

TEST (EuclideanRhythm, AbsurdStepCountsAreCapped)
{
    const auto p = orvel::makeEuclideanRhythmPattern (3, std::numeric_limits<int>::max(), 0);
    EXPECT_EQ (p.length, orvel::maxGeneratedRhythmSteps);
    EXPECT_EQ (p.size(), 3);
    expectConsistent (p);

    // Only the step count is cut down. The hit count is compared as passed, so equal arguments no
    // longer fit each other after the cap.
    const auto all = orvel::makeEuclideanRhythmPattern (std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0);
    EXPECT_TRUE (all.onsets.empty()); // more hits than the capped steps
}

TEST (LSystemRhythm, ReadsHitsOffTheRewrittenString)
{
    struct Case
    {
        const char* preset;
        int iterations, steps;
        Onsets onsets;
    };
    // A and X are hits and B is a rest; a string shorter than the step count is read again from
    // its start. Fibonacci after 3 rewrites is ABAAB, with hits at 0, 2 and 3, and steps 5 to 7
    // reread ABA, which adds 5 and 7. A negative iteration count acts like zero and leaves the
    // axiom. Zero or negative steps give no onsets.
    const Case cases[] = {
        { "Fibonacci", 3, 8, { 0, 2, 3, 5, 7 } },   // ABAAB read as ABAABABA
        { "Thue-Morse", 2, 6, { 0, 3, 4 } },        // ABBA read as ABBAAB
        { "Binary", 2, 4, { 0, 1, 3 } },            // XABX
        { "Koch", 0, 4, { 0, 1, 2, 3 } },           // the axiom A repeats
        { "Koch", -5, 3, { 0, 1, 2 } },
        { "Cantor", 2, 9, { 0, 2, 6, 8 } },         // ABABBBABA
        { "Koch", 2, 16, { 0, 3, 8, 11, 12, 15 } }, // ABBABBBBBBBBABBA
        { "binary", 2, 4, { 0, 1, 3 } },            // unknown names use the Binary rules
        { "Fibonacci", 3, 0, {} },
        { "Fibonacci", 3, -3, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("%s %d iterations %d steps", c.preset, c.iterations, c.steps).toStdString());
        const auto p = orvel::makeLSystemRhythm (c.preset, c.iterations, c.steps);
        // The name repeats the preset as it was asked for, even when an unknown name falls back to
        // the Binary rules.
        EXPECT_EQ (p.name, juce::String ("L-System ") + c.preset);
        EXPECT_EQ (p.onsets, c.onsets);
        EXPECT_EQ (p.length, c.steps);
        EXPECT_EQ (p.probabilities, Floats (c.onsets.size(), 1.0f));
        // Calling front() on an empty vector is undefined, so the cases without onsets skip the
        // velocity check.
        if (! c.onsets.empty())
        {
            EXPECT_EQ (p.velocities.front(), c.onsets.front() == 0 ? 1.0f : 0.8f);
        }
        expectConsistent (p);
    }
}

TEST (LSystemRhythm, AbsurdIterationCountsGiveTheSettledPattern)
{
    // Every preset's string grows from its own start, so many rewrites settle on a fixed prefix:
    // a huge count must answer promptly with the same steps as a handful of rewrites.
    for (const auto& preset : orvel::getLSystemPresetNames())
    {
        SCOPED_TRACE (preset);
        const auto settled = orvel::makeLSystemRhythm (preset, 12, 32);
        const auto huge = orvel::makeLSystemRhythm (preset, std::numeric_limits<int>::max(), 32);
        EXPECT_EQ (huge.onsets, settled.onsets);
        EXPECT_EQ (orvel::makeLSystemRhythm (preset, 1000000, orvel::maxGeneratedRhythmSteps).length,
                   orvel::maxGeneratedRhythmSteps);
    }
    // Each Thue-Morse rewrite doubles the string, so 40 full rewrites would mean 2^40 letters. The
    // generator has to stop growing it once the capped steps are covered.
    const auto capped = orvel::makeLSystemRhythm ("Thue-Morse", 40, std::numeric_limits<int>::max());
    EXPECT_EQ (capped.length, orvel::maxGeneratedRhythmSteps);
    EXPECT_EQ (capped.size(), orvel::maxGeneratedRhythmSteps / 2); // Thue-Morse is balanced on even prefixes
}

TEST (LSystemRhythm, PresetNamesInMenuOrder)
{
    // StringArray compares element by element, so a changed order fails as well as a changed name.
    EXPECT_EQ (orvel::getLSystemPresetNames(), juce::StringArray ({ "Binary", "Fibonacci", "Cantor", "Koch", "Thue-Morse" }));
}

TEST (DensityCurveRhythm, ThinsOutTowardsTheEnd)
{
    const auto half = orvel::makeDensityCurveRhythm (16, 0.5f);
    EXPECT_EQ (half.name, "Density Curve");
    EXPECT_EQ (half.length, 16.0);
    // A step stays while its density is above 0.5. Step 8 gives 1 - 0.5^1.1, about 0.53, and is
    // kept; step 9 gives about 0.47 and is dropped.
    EXPECT_EQ (half.onsets, (Onsets { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ (half.probabilities.front(), 1.0f);
    EXPECT_EQ (half.velocities.front(), 1.0f);
    for (size_t i = 0; i < half.onsets.size(); ++i)
    {
        // The comparison below is exact, so this has to be computed in float with the same
        // exponent, 1.1 for shape 0.5. The same expression in double could round differently.
        const float d = 1.0f - std::pow ((float) i / 16.0f, 1.1f);
        EXPECT_EQ (half.probabilities[i], d);
        EXPECT_EQ (half.velocities[i], d);
        EXPECT_GT (d, 0.5f);
        if (i > 0)
        {
            EXPECT_LT (half.probabilities[i], half.probabilities[i - 1]);
        }
    }
    expectConsistent (half);

    // At shape 1 only the first step survives, however long the cycle is.
    for (int steps : { 1, 16, 100, 1024 })
        EXPECT_EQ (orvel::makeDensityCurveRhythm (steps, 1.0f).onsets, Onsets { 0 }) << steps;

    // Shape 0: the first 72 percent of the cycle.
    const auto flat = orvel::makeDensityCurveRhythm (100, 0.0f);
    EXPECT_EQ (flat.size(), 72);
    EXPECT_EQ (flat.onsets.back(), 71.0);

    EXPECT_TRUE (orvel::makeDensityCurveRhythm (0, 0.5f).onsets.empty());
    EXPECT_TRUE (orvel::makeDensityCurveRhythm (-4, 0.5f).onsets.empty());
}

TEST (DensityCurveRhythm, ShapeOutsideItsRangeIsClamped)
{
    EXPECT_EQ (orvel::makeDensityCurveRhythm (16, 3.0f).onsets, orvel::makeDensityCurveRhythm (16, 1.0f).onsets);
    EXPECT_EQ (orvel::makeDensityCurveRhythm (16, -2.0f).onsets, orvel::makeDensityCurveRhythm (16, 0.0f).onsets);
    // NaN compares false with both limits, so an ordinary clamp can let it through. It is expected
    // to act as the middle shape, 0.5.
    EXPECT_EQ (orvel::makeDensityCurveRhythm (16, std::nanf ("")).onsets, orvel::makeDensityCurveRhythm (16, 0.5f).onsets);
    EXPECT_EQ (orvel::makeDensityCurveRhythm (std::numeric_limits<int>::max(), 0.5f).length, orvel::maxGeneratedRhythmSteps);
}

TEST (NestedEuclideanRhythm, SubdividesEachOuterHit)
{
    const auto p = orvel::makeNestedEuclideanRhythm (2, 4, 2, 4);
    EXPECT_EQ (p.name, "Nested E(2/4,2/4)");
    EXPECT_EQ (p.length, 4.0);
    // The outer 2 in 4 hits beats 1 and 3, and the inner 2 in 4 hits quarters 1 and 3 of each such
    // beat: 1 + 1/4, 1 + 3/4, 3 + 1/4 and 3 + 3/4. No onset falls on 0, so no velocity reaches 1.
    EXPECT_EQ (p.onsets, (Onsets { 1.25, 1.75, 3.25, 3.75 }));
    EXPECT_EQ (p.velocities, Floats (4, 0.8f));
    EXPECT_EQ (p.probabilities, Floats (4, 1.0f));

    // Full inner rhythm: every outer hit beat sounds with all its subdivisions.
    const auto full = orvel::makeNestedEuclideanRhythm (3, 8, 3, 3);
    EXPECT_EQ (full.onsets, (Onsets { 2, 2 + 1.0 / 3, 2 + 2.0 / 3, 5, 5 + 1.0 / 3, 5 + 2.0 / 3, 7, 7 + 1.0 / 3, 7 + 2.0 / 3 }));
    expectConsistent (full);

    EXPECT_EQ (orvel::makeNestedEuclideanRhythm (4, 4, 1, 1).onsets, (Onsets { 0, 1, 2, 3 }));
}

TEST (NestedEuclideanRhythm, InvalidCountsGiveNoOnsets)
{
    // Each tuple breaks one rule at one level: no hits, more hits than steps, or a step count of
    // zero or less. The name must still carry the four numbers unchanged.
    for (const auto& [oh, os, ih, is] : { std::tuple { 0, 4, 2, 4 }, { 2, 4, 0, 4 }, { 5, 4, 1, 2 }, { 2, 4, 3, 2 },
                                          { 2, 0, 1, 1 }, { 2, 4, 1, -1 } })
    {
        const auto p = orvel::makeNestedEuclideanRhythm (oh, os, ih, is);
        EXPECT_TRUE (p.onsets.empty()) << p.name;
        EXPECT_EQ (p.name, juce::String::formatted ("Nested E(%d/%d,%d/%d)", oh, os, ih, is));
    }

    // Without a limit, 4096 outer hits with 4096 inner hits each would make 16,777,216 onsets. The
    // total is held at the cap, and the onsets that remain must still be sorted and inside the
    // length.
    const auto huge = orvel::makeNestedEuclideanRhythm (4096, 1 << 30, 4096, 1 << 30);
    EXPECT_EQ (huge.size(), orvel::maxGeneratedRhythmSteps);
    expectConsistent (huge);
}

TEST (MetricWeight, WeighsPositionsInAFourBeatBar)
{
    // Positions wrap into a bar of four beats, so 5 counts as 1 and -1 as 3. Values 0.0005 off a
    // beat still count as on it, which lets 3.9995 reach the next bar line and its weight of 1.
    // The order is bar start, beat 2, other beats, half beats, then everything else.
    const std::pair<double, float> cases[] = {
        { 0.0, 1.0f },  { 4.0, 1.0f },  { 3.9995, 1.0f }, { 8.0, 1.0f }, { 2.0, 0.8f },   { 1.0, 0.6f },
        { 3.0, 0.6f },  { 0.5, 0.3f },  { 2.5, 0.3f },    { 0.25, 0.1f }, { -1.0, 0.6f }, { 5.0, 0.6f },
        { -0.5, 0.3f }, { 1.0005, 0.6f }, { 1.75, 0.1f }, { 0.67, 0.1f },
    };
    for (const auto& [position, weight] : cases)
        EXPECT_EQ (orvel::getMetricWeight (position), weight) << position;
}

TEST (RandomHelpers, AreDeterministicForASeed)
{
    orvel::NodeRng a (1234), b (1234);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (orvel::randomTimingOffset (a, 0.1, 0.7f), orvel::randomTimingOffset (b, 0.1, 0.7f));
        EXPECT_EQ (orvel::randomizeVelocity (a, 0.6f, 0.5f), orvel::randomizeVelocity (b, 0.6f, 0.5f));
    }
    // After the paired calls both generators must also have advanced equally, so their next raw
    // numbers agree.
    EXPECT_EQ (a(), b());
}

TEST (RandomHelpers, TimingNeverPrecedesTheBaseAndVelocityStaysInRange)
{
    orvel::NodeRng rng (99);
    double timingSum = 0.0;
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i)
    {
        // At amount 1 the added delay is the magnitude of a normal value with sigma 0.03, so it
        // can only be later than 0.25. ASSERT ends the loop at the first bad draw instead of
        // reporting up to 20000 of them.
        const double t = orvel::randomTimingOffset (rng, 0.25, 1.0f);
        ASSERT_GE (t, 0.25);
        timingSum += t - 0.25;

        // A base of 0.95 with an amount above 1 lies close to the upper limit, so the result
        // depends on being clamped.
        const float v = orvel::randomizeVelocity (rng, 0.95f, 2.0f);
        ASSERT_GE (v, 0.0f);
        ASSERT_LE (v, 1.0f);
    }
    // The mean magnitude of a normal value is sigma x sqrt(2 / pi).
    EXPECT_NEAR (timingSum / count, 0.03 * std::sqrt (2.0 / juce::MathConstants<double>::pi), 0.001);
}

TEST (RandomHelpers, ZeroAmountChangesNothingButStillDraws)
{
    orvel::NodeRng rng (5), untouched (5);
    EXPECT_EQ (orvel::randomTimingOffset (rng, 0.125, 0.0f), 0.125);
    EXPECT_EQ (orvel::randomizeVelocity (rng, 0.4f, 0.0f), 0.4f);
    // The clamp to 0 and 1 applies even when there is no randomness to add.
    EXPECT_EQ (orvel::randomizeVelocity (rng, 1.5f, 0.0f), 1.0f);
    EXPECT_EQ (orvel::randomizeVelocity (rng, -0.5f, 0.0f), 0.0f);
    // Both generators began with the same seed, so a different next number shows that the calls
    // above consumed draws although the amount was zero.
    EXPECT_NE (rng(), untouched());
}

} // namespace rhythmPatternTest
