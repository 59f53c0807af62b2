/*
 * Measures how long one clock step takes across 100 Generators and how often it allocates. Each
 * iteration builds a new set with timing paused, ticks it through the whole run while timing every
 * step separately, then destroys it untimed. Step times, allocations and notes add up over all
 * iterations and become counters after the loop.
 */
#include "AllocationCounter.h"
#include "composition/sources/Generator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
/** 100 Generators with varied rules: every rhythm source, chord progressions, humanizing and contours. */
std::vector<std::unique_ptr<orvel::Generator>> makeGenerators (long& notesOut)
{
    std::vector<std::unique_ptr<orvel::Generator>> generators;
    // The remainders mix the settings differently from one index to the next: i = 5 gives source
    // 1, "Funk", a chord progression in mode 1 with template 5, contour 5 and humanize 0.
    for (int i = 0; i < 100; ++i)
    {
        auto g = std::make_unique<orvel::Generator>();
        orvel::RhythmRule rhythm;
        rhythm.source = i % 4;
        rhythm.patternName = (i / 4) % 2 == 0 ? "Sixteenths" : "Funk";
        g->setRhythmRule (rhythm);

        orvel::HarmonyRule harmony;
        harmony.useChordProgression = i % 3 != 0;
        harmony.progressionMode = i % 2;
        harmony.templateIndex = i % 8;
        harmony.chordToneBias = 0.4f;
        g->setHarmonyRule (harmony);

        orvel::ContourRule contour;
        contour.shape = i % 7;
        g->setContourRule (contour);

        g->setParameterValue ("humanize", (float) (i % 5) * 0.25f);
        g->setRandomSeed ((std::uint64_t) i + 1);
        // Captures the caller's counter by reference, so that counter must outlive the returned
        // Generators.
        g->onNoteEvent = [&notesOut] (const orvel::NoteEvent& e) { notesOut += e.isNoteOn ? 1 : 0; };
        g->reset();
        generators.push_back (std::move (g));
    }
    return generators;
}

// 60 s of music at 120 BPM in 1 ms steps (0.002 beats), each step ticking all 100 Generators:
// p50 and p99 of one step, and heap allocations per step after the first second.
void BM_HundredGenerators (benchmark::State& state)
{
    constexpr int stepsPerRun = 60000;
    constexpr int warmUpSteps = 1000;
    constexpr double beatsPerStep = 120.0 / 60.0 / 1000.0;

    long notes = 0, allocations = 0, countedSteps = 0;
    std::vector<double> samples;
    samples.reserve ((size_t) stepsPerRun * 4);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto generators = makeGenerators (notes);
        state.ResumeTiming();

        for (int step = 0; step < stepsPerRun; ++step)
        {
            // Read before the clock starts, so that reading the counter is not part of the step's
            // time.
            const long before = orvel::bench::threadAllocations();
            const auto start = std::chrono::steady_clock::now();
            for (auto& g : generators)
                g->tick (beatsPerStep);
            const auto end = std::chrono::steady_clock::now();

            if (step >= warmUpSteps)
            {
                // Taken before the push_back below, so the difference covers the ticks and not the
                // benchmark's own bookkeeping.
                allocations += orvel::bench::threadAllocations() - before;
                ++countedSteps;
            }
            // Stopping at the reserved capacity keeps the vector from reallocating; three
            // iterations give 180000 samples, below the 240000 reserved.
            if (samples.size() < samples.capacity())
                samples.push_back (std::chrono::duration<double, std::micro> (end - start).count());
        }

        state.PauseTiming();
        // Without this, the Generators would be destroyed at the end of the scope, after timing
        // has resumed.
        generators.clear();
        state.ResumeTiming();
    }

    std::sort (samples.begin(), samples.end());
    if (! samples.empty())
    {
        state.counters["p50_step_us"] = samples[samples.size() / 2];
        state.counters["p99_step_us"] = samples[std::min (samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["allocs_per_step"] = countedSteps > 0 ? (double) allocations / (double) countedSteps : 0.0;
    state.counters["notes_per_run"] = (double) notes / (double) std::max<benchmark::IterationCount> (1, state.iterations());
}
BENCHMARK (BM_HundredGenerators)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
