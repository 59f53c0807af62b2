/*
 * Times single steps of a PolyrhythmClock driving nodes that do next to no work. Setup points
 * every node at the clock's own state lock, assigns it and runs warm-up steps before anything is
 * measured. Each measured step is then bracketed by the thread's allocation count and two clock
 * reads, and the sorted times give the percentiles.
 */
#include "composition/nodes/CompositionNode.h"
#include "composition/clock/PolyrhythmClock.h"
#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

using orvel::bench::threadAllocations;

namespace
{
/** A node whose tick does almost nothing, so the step's own cost shows. */
class TrivialNode : public orvel::CompositionNode
{
public:
    TrivialNode() : CompositionNode (3) {}
    void tick (double deltaBeats) override { position += deltaBeats; }
    void reset() override { position = 0.0; }
    double position = 0.0;
};

// One clock step (8 ms at 120 BPM) with N trivial nodes: p50 and p99 of single steps, and heap
// allocations per steady-state step (target 0).
void BM_ClockStep (benchmark::State& state)
{
    orvel::PolyrhythmClock clock (120.0);
    juce::CriticalSection& graphLock = clock.getStateLock();

    std::vector<std::unique_ptr<TrivialNode>> nodes;
    for (int i = 0; i < state.range (0); ++i)
    {
        nodes.push_back (std::make_unique<TrivialNode>());
        nodes.back()->nodeMutex = &graphLock;
        clock.assignNode (nodes.back().get(), 0);
    }
    clock.onPreTick = [] (double, double) {};
    clock.onPostTick = [] (double) {};
    state.counters["setup_allocs"] = (double) threadAllocations();   // shows the counter counts

    for (int i = 0; i < 100; ++i)   // warm up
        clock.processTick (0.016);

    std::vector<double> samples;
    samples.reserve (1 << 20);
    long allocations = 0, steps = 0;

    for (auto _ : state)
    {
        const long before = threadAllocations();
        const auto start = std::chrono::steady_clock::now();
        clock.processTick (0.016);
        const auto end = std::chrono::steady_clock::now();
        allocations += threadAllocations() - before;
        ++steps;
        // Nothing is pushed beyond the reserved room of at least 1,048,576 samples, so the vector
        // never grows inside the loop. Later steps still count in steps and allocations.
        if (samples.size() < samples.capacity())
            samples.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    if (! samples.empty())
    {
        std::sort (samples.begin(), samples.end());
        // Whole-number division picks the sorted positions: 1,000 samples give index 500 here and
        // 990 for p99.
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min (samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["allocs_per_step"] = steps > 0 ? (double) allocations / (double) steps : 0.0;
    // front() needs at least one node, so every Arg below must be above zero.
    benchmark::DoNotOptimize (nodes.front()->position);
}
BENCHMARK (BM_ClockStep)->Arg (50)->Arg (200)->Arg (500);
} // namespace
