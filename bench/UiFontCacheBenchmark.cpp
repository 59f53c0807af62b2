#include "AllocationCounter.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
using LnF = orvel::OrvelLookAndFeel;

// A font request the cache already holds, as paint routines make it. Target: below 1 microsecond
// per call, with no allocation (allocations_per_call reports it).
void BM_GetFontHit (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LnF::loadEmbeddedFonts();
    benchmark::DoNotOptimize (LnF::getFont (2, 12.0f));

    const long before = orvel::bench::threadAllocations();
    for (auto _ : state)
        benchmark::DoNotOptimize (LnF::getFont (2, 12.0f));
    const long allocations = orvel::bench::threadAllocations() - before;
    state.counters["allocations_per_call"] = (double) allocations / (double) state.iterations();
    LnF::releaseEmbeddedFonts();
}
BENCHMARK (BM_GetFontHit);

// A request that is never cached (not a whole quarter pixel): the font is built each time.
void BM_GetFontMiss (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LnF::loadEmbeddedFonts();
    for (auto _ : state)
        benchmark::DoNotOptimize (LnF::getFont (1, 12.3f));
    LnF::releaseEmbeddedFonts();
}
BENCHMARK (BM_GetFontMiss);
} // namespace
