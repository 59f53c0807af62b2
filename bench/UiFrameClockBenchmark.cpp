#include "AllocationCounter.h"
#include "ui/framework/UiFrameClock.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
/** A hidden animated component: it declines every frame. */
struct UiFrameClockBenchHiddenListener final : orvel::UiFrameClock::Listener
{
    void uiFrame() override { ++frames; }
    bool wantsFrame() override
    {
        ++asked;
        return false;
    }
    int frames = 0;
    int asked = 0;
};

// One tick of the frame clock with 1,000 listeners at 60 frames per second, all hidden, so
// every one is due and asked. Target: below 50 microseconds per tick, with no allocation
// (allocations_per_tick reports it).
void BM_UiFrameClockTickThousandHiddenListeners (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<UiFrameClockBenchHiddenListener> listeners (1000);
    orvel::UiFrameClock::Pump pump;
    for (auto& listener : listeners)
        pump.subscribe (&listener, 60);
    pump.timerCallback();

    const long before = orvel::bench::threadAllocations();
    for (auto _ : state)
        pump.timerCallback();
    const long allocations = orvel::bench::threadAllocations() - before;
    state.counters["allocations_per_tick"] = (double) allocations / (double) state.iterations();

    if (listeners.front().frames != 0 || listeners.back().asked != (int) state.iterations() + 1)
        state.SkipWithError ("the listeners were not asked on every tick");
    for (auto& listener : listeners)
        pump.unsubscribe (&listener);
}
BENCHMARK (BM_UiFrameClockTickThousandHiddenListeners)->Unit (benchmark::kMicrosecond);
} // namespace
