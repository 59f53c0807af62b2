#include "composition/CompositionNode.h"
#include "composition/PolyrhythmClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

// Heap allocations made by the calling thread, counted by the replaced global operator new
// (other threads of the benchmark program, such as a logger's writer, do not count).
namespace
{
thread_local long threadAllocations = 0;
}

void* operator new (std::size_t size)
{
    ++threadAllocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

// The pairing is right (malloc in new, free in delete); GCC cannot see that once it inlines both.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#pragma GCC diagnostic pop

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
    state.counters["setup_allocs"] = (double) threadAllocations;   // shows the counter counts

    for (int i = 0; i < 100; ++i)   // warm up
        clock.processTick (0.016);

    std::vector<double> samples;
    samples.reserve (1 << 20);
    long allocations = 0, steps = 0;

    for (auto _ : state)
    {
        const long before = threadAllocations;
        const auto start = std::chrono::steady_clock::now();
        clock.processTick (0.016);
        const auto end = std::chrono::steady_clock::now();
        allocations += threadAllocations - before;
        ++steps;
        if (samples.size() < samples.capacity())
            samples.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    if (! samples.empty())
    {
        std::sort (samples.begin(), samples.end());
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min (samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["allocs_per_step"] = steps > 0 ? (double) allocations / (double) steps : 0.0;
    benchmark::DoNotOptimize (nodes.front()->position);
}
BENCHMARK (BM_ClockStep)->Arg (50)->Arg (200)->Arg (500);
} // namespace
