#include "AllocationCounter.h"
#include "ui/lookandfeel/CachedFont.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <memory>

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

// The framework and the faces are set up once, before the threads of a run start.
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> sharedJuce;

void setUpFonts (const benchmark::State&)
{
    sharedJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    LnF::loadEmbeddedFonts();
    benchmark::DoNotOptimize (orvel::getCachedFont (0, 11.0f));
    benchmark::DoNotOptimize (orvel::getCachedFont (1, 13.0f));
}

void tearDownFonts (const benchmark::State&)
{
    LnF::releaseEmbeddedFonts();
    sharedJuce.reset();
}

// A request the shared table already holds, from paint code on one or several threads at once.
// Target: below 1 microsecond per call, with no allocation (allocations_per_call reports it).
void BM_GetCachedFontHit (benchmark::State& state)
{
    const long before = orvel::bench::threadAllocations();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (orvel::getCachedFont (0, 11.0f));
        benchmark::DoNotOptimize (orvel::getCachedFont (1, 13.0f));
    }
    const long allocations = orvel::bench::threadAllocations() - before;
    // Each thread counts its own; the counter shows their mean.
    state.counters["allocations_per_call"] = benchmark::Counter ((double) allocations / (2.0 * (double) state.iterations()),
                                                                 benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed (2 * state.iterations());
}
BENCHMARK (BM_GetCachedFontHit)->Setup (setUpFonts)->Teardown (tearDownFonts)->Threads (1)->Threads (4);

// The same requests built as a new font each time, which is what the table saves.
void BM_NewFontPerCall (benchmark::State& state)
{
    const auto regular = LnF::getEmbeddedTypeface (1), bold = LnF::getEmbeddedTypeface (4);
    const long before = orvel::bench::threadAllocations();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (juce::Font (regular).withHeight (11.0f));
        benchmark::DoNotOptimize (juce::Font (bold).withHeight (13.0f));
    }
    const long allocations = orvel::bench::threadAllocations() - before;
    // Each thread counts its own; the counter shows their mean.
    state.counters["allocations_per_call"] = benchmark::Counter ((double) allocations / (2.0 * (double) state.iterations()),
                                                                 benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed (2 * state.iterations());
}
BENCHMARK (BM_NewFontPerCall)->Setup (setUpFonts)->Teardown (tearDownFonts)->Threads (1)->Threads (4);
} // namespace
