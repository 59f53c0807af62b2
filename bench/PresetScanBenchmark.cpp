/*
 * Times PresetManager::scan over a generated tree of small preset files. The tree is written
 * before the timed loop and shared by all calls of the benchmark function, so only the scanning is
 * measured, and the preset count is checked once the loop is done.
 */
#include "core/presets/PresetManager.h"

#include <benchmark/benchmark.h>

namespace
{
/** 5,000 small presets in 50 category folders, made once and removed at exit. Target: one scan
    of them under 200 ms. */
struct PresetScanBenchFiles
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orvel_bench_presets_" + juce::String (juce::Random::getSystemRandom().nextInt64()));

    PresetScanBenchFiles()
    {
        for (int c = 0; c < 50; ++c)
        {
            const auto category = "Category " + juce::String (c);
            const auto sub = folder.getChildFile (category);
            sub.createDirectory();
            for (int i = 0; i < 100; ++i)
                sub.getChildFile ("Preset " + juce::String (i) + ".ovp")
                    .replaceWithText ("<OrvelPreset><Metadata name=\"Preset " + juce::String (i) + "\" category=\"" + category
                                      + "\" author=\"Bench\" tags=\"warm, dark, wide\" nodeType=\"4\" internalType=\"tidwel\"/>"
                                        "<NodeState type=\"4\" internalType=\"tidwel\" name=\"Tidwel 1\" nodeGainDb=\"-3\"/></OrvelPreset>");
        }
    }

    ~PresetScanBenchFiles() { folder.deleteRecursively(); }
};

void presetScanOf5000 (benchmark::State& state)
{
    static PresetScanBenchFiles files;
    // One manager serves every iteration, so each scan after the first runs on a manager that has
    // already scanned the folder.
    orvel::PresetManager manager (files.folder);
    for (auto _ : state)
    {
        manager.scan();
        benchmark::DoNotOptimize (manager.getPresets().size());
    }
    // 50 folders of 100 files make 5,000. The exact comparison also fails if repeated scans added
    // to the list instead of replacing it.
    if (manager.getPresets().size() != 5000u)
        state.SkipWithError ("not every preset was listed");
}
BENCHMARK (presetScanOf5000)->Unit (benchmark::kMillisecond);
} // namespace
