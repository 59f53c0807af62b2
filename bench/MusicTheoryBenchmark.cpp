/*
 * Times rhythm builders, pitch helpers and scale lookup in separate loops, passing each result to
 * DoNotOptimize so the compiler can't drop the call.
 */
#include "composition/theory/RhythmPattern.h"
#include "composition/theory/ScaleLibrary.h"

#include <benchmark/benchmark.h>

// The Generator rebuilds its generated rhythm on every clock tick and runs the pitch helpers for
// every note, so these costs sit on the clock thread.

void BM_LSystemRhythm16Steps (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (orvel::makeLSystemRhythm ("Fibonacci", (int) state.range (0), 16));
}
// The step count stays 16 for all three arguments, so differences between the rows come from the
// argument alone.
BENCHMARK (BM_LSystemRhythm16Steps)->Arg (3)->Arg (6)->Arg (1000000);

void BM_NestedEuclideanRhythm (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (orvel::makeNestedEuclideanRhythm (16, 16, 16, 16));
}
BENCHMARK (BM_NestedEuclideanRhythm);

void BM_DensityCurveRhythm32Steps (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (orvel::makeDensityCurveRhythm (32, 0.5f));
}
BENCHMARK (BM_DensityCurveRhythm32Steps);

void BM_PitchHelpersPerNote (benchmark::State& state)
{
    // Looked up once before the loop, so the timing leaves out the search by name.
    const auto& intervals = orvel::getScaleIntervals ("Bebop Dominant");
    int pitch = 0;
    for (auto _ : state)
    {
        // 7 and 128 share no factor, so pitch visits all of 0 to 127 before repeating; 126 wraps
        // to 5.
        pitch = (pitch + 7) % 128;
        benchmark::DoNotOptimize (orvel::quantizeToScale (intervals, pitch, 3));
        benchmark::DoNotOptimize (orvel::nearestChordTone (pitch, 3, intervals, 0, 127));
        // The degree runs from -64 to 63, so negative degrees are timed too.
        benchmark::DoNotOptimize (orvel::degreeToPitch (intervals, pitch - 64, 3, 4));
    }
}
BENCHMARK (BM_PitchHelpersPerNote);

void BM_ScaleLookupByName (benchmark::State& state)
{
    // Built outside the loop to keep string construction out of the timing.
    const juce::String name ("Phrygian Dominant");
    for (auto _ : state)
        benchmark::DoNotOptimize (&orvel::getScaleIntervals (name));
}
BENCHMARK (BM_ScaleLookupByName);
