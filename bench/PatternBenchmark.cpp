#include "AllocationCounter.h"
#include "composition/sources/Pattern.h"
#include "composition/clock/PolyrhythmClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr int numPatterns = 200;
constexpr int notesPerPattern = 64;
constexpr double stepBeats = 0.016;   // one 8 ms clock step at 120 BPM
constexpr int stepsPerSecond = 125;

/** A busy Pattern: 64 notes over four beats, all four lanes playing at different speeds and
    directions, every fourth note delayed by a timing offset. */
std::unique_ptr<orvel::Pattern> makeBusyPattern (int seed, bool mutating, long& eventCount)
{
    auto p = std::make_unique<orvel::Pattern>();
    for (int i = 0; i < notesPerPattern; ++i)
    {
        orvel::PatternNote n;
        n.start = i * (4.0 / notesPerPattern);
        n.duration = 0.05 + (i % 7) * 0.1;
        n.pitch = 36 + (i * 5 + seed) % 60;
        n.velocity = 0.4f + 0.1f * (float) (i % 6);
        n.timingOffset = i % 4 == 0 ? 0.02 : 0.0;
        p->addNote (n);
    }

    const float speeds[] = { 1.0f, 2.0f, 0.5f, 4.0f };
    const int directions[] = { 0, 1, 2, 0 };
    for (size_t l = 0; l < 4; ++l)
    {
        p->lanes[l].enabled = true;
        p->lanes[l].speedRatio = speeds[l];
        p->lanes[l].direction = directions[l];
        p->lanes[l].pitchOffset = (int) l * 3;
    }

    if (mutating)
    {
        auto& s = p->states[0];
        s.loopEnd = 1.0;   // lane 1 wraps twice a second
        s.mutation = { true, 0.3f, 0.2f, 0.2f, 0.1f, 0.2f, 0.0f, 7 };
        p->setRandomSeed ((std::uint64_t) seed);
    }

    p->onNoteEvent = [&eventCount] (const orvel::NoteEvent&) { ++eventCount; };
    return p;
}

// One second of music for 200 Patterns driven by the clock, in 8 ms steps: time per step (mean,
// p50, p99) and heap allocations per steady-state step (target 0).
void BM_PatternsOneSecond (benchmark::State& state)
{
    const bool mutating = state.range (0) != 0;
    orvel::PolyrhythmClock clock (120.0);
    juce::CriticalSection& graphLock = clock.getStateLock();

    long events = 0;
    std::vector<std::unique_ptr<orvel::Pattern>> patterns;
    for (int i = 0; i < numPatterns; ++i)
    {
        patterns.push_back (makeBusyPattern (i, mutating, events));
        patterns.back()->nodeMutex = &graphLock;
        clock.assignNode (patterns.back().get(), 0);
    }

    for (int i = 0; i < 4 * stepsPerSecond; ++i)   // warm up: held lists and spare note lists reach size
        clock.processTick (stepBeats);

    std::vector<double> samples;
    samples.reserve (1 << 20);
    long allocations = 0, steps = 0;
    double totalMicros = 0.0;
    events = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < stepsPerSecond; ++i)
        {
            const long before = orvel::bench::threadAllocations();
            const auto start = std::chrono::steady_clock::now();
            clock.processTick (stepBeats);
            const auto end = std::chrono::steady_clock::now();
            allocations += orvel::bench::threadAllocations() - before;
            ++steps;

            const double micros = std::chrono::duration<double, std::micro> (end - start).count();
            totalMicros += micros;
            if (samples.size() < samples.capacity())
                samples.push_back (micros);
        }
    }

    if (! samples.empty())
    {
        std::sort (samples.begin(), samples.end());
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min (samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["mean_us_per_step"] = steps > 0 ? totalMicros / (double) steps : 0.0;
    state.counters["allocs_per_step"] = steps > 0 ? (double) allocations / (double) steps : 0.0;
    state.counters["events_per_step"] = steps > 0 ? (double) events / (double) steps : 0.0;
}
BENCHMARK (BM_PatternsOneSecond)->ArgName ("mutating")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
