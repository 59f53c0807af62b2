// The compile's own conductor: chord boundaries on the loop's beat, templates, and the seeded walk.

#include "song/compiler/CompileSession.h"
#include "song/compiler/CompilerConductor.h"
#include "song/compiler/SongCompiler.h"

#include "composition/clock/PolyrhythmClock.h"
#include "composition/sources/Generator.h"
#include "composition/theory/ChordProgressions.h"
#include "core/project/playback/ProjectConductor.h"
#include "song/compiler/RecipeGraphFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace compilerConductorTest
{

using namespace orvel;
using namespace orvel::song;

namespace
{
// Builds a bare root carrying the conductor keys and the scale, with no "Nodes" child, since
// `configure` is handed the root alone. A template index of 0 or more picks a fixed list of
// degrees; the tests of the seeded walk pass -1.
juce::ValueTree graphWith (double harmonicRhythm, int progressionTemplate, const juce::String& scale = "Major")
{
    juce::ValueTree graph ("SongRecipeGraph");
    graph.setProperty ("conductorEnabled", true, nullptr);
    graph.setProperty ("conductorHarmonicRhythmBars", harmonicRhythm, nullptr);
    graph.setProperty ("conductorProgressionTemplate", progressionTemplate, nullptr);
    graph.setProperty ("conductorEnergy", 0.75, nullptr);
    graph.setProperty ("masterKeyScale", scale, nullptr);
    return graph;
}

/** (beat, degree) at every change while stepping 0..beats on the compile grid. */
std::vector<std::pair<double, int>> changes (CompilerConductor& conductor, double beats, int beatsPerBar = 4)
{
    // An empty result means the degree held still for the whole run. A boundary that lands on the
    // degree already playing leaves no entry.
    std::vector<std::pair<double, int>> out;
    // Read before the first step, so the starting degree is never listed, only departures from it.
    int previous = conductor.getChordDegree();
    // 1920 steps make one beat and must agree with `SongCompiler::stepBeats`. The end is
    // exclusive: for 24.0 beats the last step lies just before beat 24, so a boundary at 24.0 is
    // not seen.
    const auto steps = (std::int64_t) (beats * 1920.0);
    for (std::int64_t i = 0; i < steps; ++i)
    {
        const double beat = (double) i * SongCompiler::stepBeats;
        // The advance comes before the comparison, so a change is stamped with the beat of the
        // step that caused it.
        conductor.advanceAt (beat, beatsPerBar);
        if (conductor.getChordDegree() != previous)
            out.push_back ({ beat, conductor.getChordDegree() });
        previous = conductor.getChordDegree();
    }
    return out;
}
} // namespace

// Checks a fixed template: one chord per bar of 4 beats, with the entry chosen by the bar's number
// and not by a random draw.
TEST (CompilerConductor, TemplatesPlayTheirListFromTheSecondBoundaryOn)
{
    // Andalusian: 6 5 4 3. Beat 0 keeps degree 1; bar k (k >= 1) plays entry k mod 4.
    CompilerConductor conductor;
    conductor.configure (graphWith (1.0, 4), 1);
    const auto& degrees = getProgressionTemplate (4).degrees;
    // The expected changes are worked out from this list, so stop here if the template table
    // itself holds something else.
    ASSERT_EQ (degrees, (std::vector<int> { 6, 5, 4, 3 }));
    // Bar 1 at beat 4 plays entry 1, degree 5. Bar 4 at beat 16 wraps to entry 4 mod 4 = 0, degree
    // 6, which is the first time the list's opening entry is heard.
    const std::vector<std::pair<double, int>> expected { { 4.0, 5 }, { 8.0, 4 }, { 12.0, 3 }, { 16.0, 6 }, { 20.0, 5 } };
    EXPECT_EQ (changes (conductor, 24.0), expected);
    EXPECT_TRUE (conductor.getConductorSnapshot().enabled);
    EXPECT_FLOAT_EQ (conductor.getConductorSnapshot().energy, 0.75f);
}

TEST (CompilerConductor, AHarmonicRhythmBelowAQuarterBarCountsAsAQuarter)
{
    CompilerConductor conductor;
    // 0.1 bar would be 0.4 beats. Raised to a quarter of a 4-beat bar it is 1 beat, so the chords
    // change at beats 1, 2, 3 and 4, and the run of 4.5 beats ends before a fifth boundary.
    conductor.configure (graphWith (0.1, 4), 1);
    const std::vector<std::pair<double, int>> expected { { 1.0, 5 }, { 2.0, 4 }, { 3.0, 3 }, { 4.0, 6 } };
    EXPECT_EQ (changes (conductor, 4.5), expected);

    // Bar lengths below 2 count as 1.
    CompilerConductor single;
    single.configure (graphWith (1.0, 4), 1);
    // Zero beats per bar is taken as 1, so a harmonic rhythm of one bar puts the first boundary at
    // beat 1, with entry 1 of the template.
    EXPECT_EQ (changes (single, 2.5, 0).front(), (std::pair<double, int> { 1.0, 5 }));
}

TEST (CompilerConductor, TheSeededWalkMatchesItsGoldenList)
{
    // The generator is the standard 64-bit Mersenne Twister (its 10000th output from the default seed).
    NodeRng check;
    // Skipping 9999 outputs makes the next call the 10000th. With this checked first, a failure in
    // the lists below points at the tables or the draw and not at the generator.
    check.discard (9999);
    EXPECT_EQ (check(), 9981545732273789042ull);

    // Recipe seed 0x1234567, so the walk's generator is seeded with 0x1234567 ^ 0xC0FFEE. The
    // lists were worked out once outside this code base, from the transition tables, a separate
    // 64-bit Mersenne Twister and the draw: threshold = (sum of weights) x output / 2^64 in single
    // precision, the first degree whose running sum reaches it. A degree changes on every
    // boundary (no table row leads back to its own degree), so the changes are the walk.
    struct Case
    {
        const char* scale;
        std::vector<std::pair<double, int>> walk;
    };
    // Both scales use one seed. The walks agree up to beat 32 and part at beat 36, where degree 6
    // moves to 4 in Major but to 5 in Dorian, so the pair also shows that the scale selects the
    // table.
    const Case cases[] = {
        { "Major", { { 4.0, 4 }, { 8.0, 5 }, { 12.0, 1 }, { 16.0, 5 }, { 20.0, 1 }, { 24.0, 4 }, { 28.0, 1 }, { 32.0, 6 },
                     { 36.0, 4 }, { 40.0, 5 }, { 44.0, 1 }, { 48.0, 4 }, { 52.0, 5 }, { 56.0, 1 }, { 60.0, 4 }, { 64.0, 7 } } },
        { "Dorian", { { 4.0, 4 }, { 8.0, 5 }, { 12.0, 1 }, { 16.0, 5 }, { 20.0, 1 }, { 24.0, 4 }, { 28.0, 1 }, { 32.0, 6 },
                      { 36.0, 5 }, { 40.0, 1 }, { 44.0, 4 }, { 48.0, 5 }, { 52.0, 1 }, { 56.0, 4 }, { 60.0, 5 }, { 64.0, 4 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        CompilerConductor conductor;
        // Here the mixed seed is passed in directly. The recipe further down carries the plain
        // 0x1234567, so the two walks agree only if the compile does the same mixing.
        conductor.configure (graphWith (1.0, -1, c.scale), 0x1234567ull ^ 0xC0FFEEull);
        // 66 beats take in the sixteenth boundary at beat 64 and stop short of the next at 68.
        EXPECT_EQ (changes (conductor, 66.0), c.walk);

        // The same walk inside a compile of a recipe with that seed.
        test::compiler::RecipeGraphFixture f;
        // The one-note Pattern is there to give the destination a source, because a compile with
        // nothing feeding it is refused.
        const auto destination = f.makeDestination();
        test::compiler::RecipeGraphFixture::connect (f.makePattern ({ test::compiler::note (0.0, 60) }), destination);
        // Only these two keys differ from the fixture's defaults, which already set a rhythm of
        // one bar and template -1. They have to be set before `recipe` is called, as it copies the
        // graph.
        for (const auto& [key, value] : { std::pair<const char*, juce::var> { "conductorEnabled", true },
                                          { "masterKeyScale", c.scale } })
            f.graph.setProperty (key, value, nullptr);
        const auto recipe = f.recipe (66.0, 0x1234567);
        const auto options = f.options();
        CompileSession session (recipe, options, nullptr);
        ASSERT_FALSE (session.prepare().has_value());
        std::vector<std::pair<double, int>> compiled;
        // Advances the session one step at a time. `runSteps` is given the step to stop before, so
        // `i + 1` runs step `i` alone and a change can be dated to that step's beat.
        for (std::int64_t i = 0; i < session.getNumSteps(); ++i)
        {
            const int before = session.getConductor().getChordDegree();
            ASSERT_FALSE (session.runSteps (i + 1).has_value());
            if (session.getConductor().getChordDegree() != before)
                compiled.push_back ({ (double) i * SongCompiler::stepBeats, session.getConductor().getChordDegree() });
        }
        EXPECT_EQ (compiled, c.walk);
    }
}

TEST (CompilerConductor, ADisabledConductorStaysOnItsFirstDegree)
{
    // Everything but the enabled flag matches the Andalusian test, so without it the 16 beats
    // would bring changes at beats 4, 8 and 12.
    auto graph = graphWith (1.0, 4);
    graph.setProperty ("conductorEnabled", false, nullptr);
    CompilerConductor conductor;
    conductor.configure (graph, 1);
    EXPECT_TRUE (changes (conductor, 16.0).empty());
    EXPECT_FALSE (conductor.getConductorSnapshot().enabled);
}

TEST (CompilerConductor, WalksLikeTheProjectConductorFromTheSameSeed)
{
    // The live conductor learns of the minor key through the atomic flag, the compile's conductor
    // through the scale name, so both modes are compared.
    for (const bool minorKey : { false, true })
    {
        SCOPED_TRACE (minorKey);
        PolyrhythmClock clock { 120.0 };
        std::atomic<bool> minor { minorKey };
        ProjectConductor live (clock, minor);
        live.settings.enabled = true;
        // Both conductors take 777 as it is, with no recipe seed mixing in between.
        live.reseed (777);

        CompilerConductor conductor;
        conductor.configure (graphWith (0.5, -1, minorKey ? "Minor" : "Major"), 777);
        // Half a bar is 2 beats. Both sides must have the same rhythm before the first advance,
        // and 0.5 is exact in float as well as in double.
        live.settings.harmonicRhythmBars = 0.5f;

        std::vector<int> ours, theirs;
        for (std::int64_t i = 0; i < 64 * 1920; ++i)
        {
            const double beat = (double) i * SongCompiler::stepBeats;
            conductor.advanceAt (beat, 4);
            live.advanceAt (beat, 4, 0.0);
            // Degrees are collected at every step and not just at changes, so a boundary that came
            // one step early or late would show as a difference.
            ours.push_back (conductor.getChordDegree());
            theirs.push_back (live.settings.chordDegree.load());
        }
        EXPECT_EQ (ours, theirs);
        // Finds the first pair of unequal neighbours. Without this check two conductors stuck on
        // one degree would also pass as equal.
        EXPECT_NE (std::adjacent_find (ours.begin(), ours.end(), std::not_equal_to<>()), ours.end());
    }
}

TEST (CompilerConductor, ACompileLeavesTheLiveProjectConductorAsItWas)
{
    PolyrhythmClock clock { 120.0 };
    std::atomic<bool> minor { false };
    // `twin` gets the same seed and the same advances as `live` but is kept out of the compile, so
    // it shows how `live` would have gone on by itself.
    ProjectConductor live (clock, minor), twin (clock, minor);
    for (auto* c : { &live, &twin })
    {
        c->settings.enabled = true;
        c->reseed (42);
        c->advanceAt (0.0, 4, 0.0);
        c->advanceAt (10.0, 4, 0.0);
    }
    // These two values reveal a direct move of the live conductor. A stray draw could leave both
    // as they were, which is why the walk is also continued at the end.
    const int degreeBefore = live.settings.chordDegree.load();
    const double boundaryBefore = live.getLastBoundary();

    // A recipe whose Generator follows an enabled conductor, compiled while the live one exists.
    test::compiler::RecipeGraphFixture f;
    const auto destination = f.makeDestination();
    auto& generator = f.make<Generator>();
    generator.followConductor = true;
    // The kept node points at the live conductor, while the compile receives the node's saved
    // tree. This is the link through which a leak would reach `live`.
    generator.setConductor (&live);
    test::compiler::RecipeGraphFixture::connect (generator, destination);
    auto recipe = f.recipe (32.0, 5);
    // Set on the recipe's own copy, since the fixture's graph has the conductor switched off.
    recipe.graph.setProperty ("conductorEnabled", true, nullptr);
    const auto result = SongCompiler::compile (recipe, f.options(), nullptr);
    ASSERT_EQ (result.status, CompileStatus::ok) << result.message;

    EXPECT_EQ (live.settings.chordDegree.load(), degreeBefore);
    EXPECT_EQ (live.getLastBoundary(), boundaryBefore);
    // Its generator was not drawn from: it walks on exactly like its untouched twin.
    for (double beat = 12.0; beat < 200.0; beat += 4.0)
    {
        live.advanceAt (beat, 4, 0.0);
        twin.advanceAt (beat, 4, 0.0);
        ASSERT_EQ (live.settings.chordDegree.load(), twin.settings.chordDegree.load()) << beat;
    }
}

TEST (CompilerConductor, APrivateGeneratorFollowsTheRecipesConductor)
{
    test::compiler::RecipeGraphFixture f;
    const auto destination = f.makeDestination();
    auto& generator = f.make<Generator>();
    // No conductor is attached to this node, so the harmony it follows in the compile has to come
    // from the recipe's keys.
    generator.followConductor = true;
    test::compiler::RecipeGraphFixture::connect (generator, destination);

    // Each call takes a new copy of the same graph with the same seed 5, so two results can differ
    // only through the conductor keys passed in.
    auto pitchesWith = [&] (bool enabled, int progressionTemplate)
    {
        auto recipe = f.recipe (32.0, 5);
        recipe.graph.setProperty ("conductorEnabled", enabled, nullptr);
        recipe.graph.setProperty ("conductorProgressionTemplate", progressionTemplate, nullptr);
        const auto result = SongCompiler::compile (recipe, f.options(), nullptr);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
        // vector. Execution goes on after a failure, hence the null check below.
        EXPECT_EQ (result.status, CompileStatus::ok) << result.message;
        std::vector<int> pitches;
        if (result.performance != nullptr)
            for (const auto& row : test::compiler::noteRows (*result.performance))
                if (row.on)
                    pitches.push_back (row.pitch);
        return pitches;
    };

    const auto andalusian = pitchesWith (true, 4);
    ASSERT_FALSE (andalusian.empty());
    // A repeat with equal settings must give equal pitches; only then does the difference from
    // template 0 say anything about the template.
    EXPECT_EQ (andalusian, pitchesWith (true, 4));
    EXPECT_NE (andalusian, pitchesWith (true, 0));
}

} // namespace compilerConductorTest
