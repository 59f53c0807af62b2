#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "ui/editors/GeneratorEditorPanel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** How long Generate Variations holds the node mutex, which stalls the clock meanwhile: four
    states of 16 beats into a fresh Pattern (the whole call runs under one hold). Target: under 8 ms. */
void BM_GenerateVariationsMutexHold (benchmark::State& state)
{
    juce::CriticalSection graphLock;
    orvel::Generator generator;
    generator.nodeMutex = &graphLock;
    generator.loopLength = 16.0;
    orvel::RhythmRule rhythm;
    rhythm.patternName = "Sixteenths";
    generator.setRhythmRule (rhythm);
    generator.setRandomSeed (17);

    int added = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto target = std::make_unique<orvel::Pattern>();
        target->nodeMutex = &graphLock;
        state.ResumeTiming();

        added = orvel::GeneratorEditorPanel::generateVariations (generator, *target, orvel::GeneratorEditorPanel::variationCount);
        benchmark::DoNotOptimize (added);

        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    if (added != orvel::GeneratorEditorPanel::variationCount)
        state.SkipWithError ("not every variation was added");
}
BENCHMARK (BM_GenerateVariationsMutexHold)->Unit (benchmark::kMillisecond);
} // namespace
