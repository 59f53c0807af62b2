// The preset browser filtering 5,000 tagged presets: one refreshList with a search text and a
// selected tag, as a keystroke in the search field runs it (search, filters, list update, tag
// chips, info label). Target: under 10 ms.

#include "core/presets/PresetManager.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/presets/PresetBrowserPanel.h"

#include <benchmark/benchmark.h>

namespace
{
/** 5,000 presets in 20 category folders with six tags each, made once and removed at exit. */
struct PresetBrowserBenchFiles
{
    // The random suffix gives each run its own folder, so the recursive delete in the destructor
    // does not reach another run's presets.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orvel_bench_browser_" + juce::String (juce::Random::getSystemRandom().nextInt64()));

    PresetBrowserBenchFiles()
    {
        const juce::StringArray tagPool { "warm", "dark", "wide", "bright", "soft", "pad", "lead", "bass", "keys", "pluck",
                                          "evolving", "short", "long", "vintage", "modern", "glassy" };
        for (int c = 0; c < 20; ++c)
        {
            const auto category = "Category " + juce::String (c);
            const auto sub = folder.getChildFile (category);
            sub.createDirectory();
            for (int i = 0; i < 250; ++i)
            {
                juce::StringArray tags;
                // The steps 0, 3, 6, 9, 12 and 15 stay distinct modulo the 16 pool entries, so no
                // preset gets a tag twice. With i and c both 0 the tags are warm, bright, lead,
                // pluck, long and glassy. About three presets in eight carry "warm", the tag
                // selected below.
                for (int t = 0; t < 6; ++t)
                    tags.add (tagPool[(i + c + t * 3) % tagPool.size()]);
                sub.getChildFile ("Preset " + juce::String (i) + ".ovp")
                    .replaceWithText ("<OrvelPreset><Metadata name=\"Preset " + juce::String (i) + "\" category=\"" + category
                                      + "\" author=\"Bench\" description=\"A bench preset\" tags=\"" + tags.joinIntoString (", ")
                                      + "\" favorite=\"" + juce::String (i % 3 == 0 ? 1 : 0) + "\"/>"
                                        "<NodeState type=\"4\" internalType=\"tidwel\"/></OrvelPreset>");
            }
        }
    }

    ~PresetBrowserBenchFiles() { folder.deleteRecursively(); }
};

void presetBrowserRefreshListOf5000Tagged (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        // Static because the benchmark library may call this function several times while it
        // settles the iteration count; the files are written on the first call only.
        static PresetBrowserBenchFiles files;
        PresetManager manager (files.folder);
        manager.scan();
        PresetBrowserPanel panel (&manager);
        panel.setSize (1600, 300);
        // The false argument sends no change message, so the explicit refreshList below is what
        // applies the text.
        panel.searchField.setText ("preset", false);
        panel.refreshList();
        // The synchronous notification runs the chip's handler here, before the timed loop starts.
        if (auto* chip = panel.findChip ("warm"))
            chip->setToggleState (true, juce::sendNotificationSync);   // selects the tag
        for (auto _ : state)
        {
            panel.refreshList();
            benchmark::DoNotOptimize (panel.getListedPresets().size());
        }
        // 20 folders of 250 files make 5,000. The second test catches a search and tag that
        // together leave nothing, which would time an empty list.
        if (manager.getPresets().size() != 5000u || panel.getListedPresets().empty())
            state.SkipWithError ("the presets were not all listed");
    }
    // The inner scope has already destroyed the panel, and the default must be cleared before the
    // local lookAndFeel goes away.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (presetBrowserRefreshListOf5000Tagged)->Unit (benchmark::kMillisecond);
} // namespace
