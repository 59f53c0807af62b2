/*
 * Checks the gate in front of a built-in preset load: with a plug-in and an index in range, the
 * load callback runs, the panel reads the plug-in back once and one commit is reported; otherwise
 * nothing happens.
 */
#include "ui/editors/InstrumentEditorPanel.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::instrumentPresetLoadTest
{

/** An instrument editor without a node that counts its read-backs and reports. */
class CountingPanel : public InstrumentEditorPanel
{
public:
    CountingPanel() : InstrumentEditorPanel (nullptr, { "test", nullptr, 0, "Test portrait" })
    {
        onNodeChanged = [this] (bool commit) { reports.push_back (commit); };
    }
    void syncFromPlugin() override { ++reads; }
    void showPresets() override {}
    int getPreferredHeight() override { return 300; }

    void load (bool hasPlugin, int index, int numPresets)
    {
        // The callback notes the index instead of loading anything, so a refused load leaves the
        // list empty.
        loadBuiltInPreset (hasPlugin, index, numPresets, [this, index] { loaded.push_back (index); });
    }

    std::vector<int> loaded;
    std::vector<bool> reports;
    int reads = 0;
};

TEST (InstrumentPresetLoad, APresetInRangeLoadsReadsBackAndCommits)
{
    struct Case
    {
        bool hasPlugin;
        int index, numPresets;
        bool loads;
    };
    // Of 12 presets the valid indices are 0 to 11, so 12 and -1 are refused. With 0 presets even
    // index 0 is out of range.
    const Case cases[] = {
        { true, 0, 12, true }, { true, 11, 12, true }, { true, 12, 12, false }, { true, -1, 12, false },
        { false, 3, 12, false }, { true, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.index) + " of " + juce::String (c.numPresets) + (c.hasPlugin ? "" : " without a plug-in"));
        CountingPanel panel;
        // Comparing against this count leaves out read-backs made during construction.
        const int readsBefore = panel.reads;
        panel.load (c.hasPlugin, c.index, c.numPresets);
        EXPECT_EQ (panel.loaded, c.loads ? std::vector<int> { c.index } : std::vector<int> {});
        EXPECT_EQ (panel.reads - readsBefore, c.loads ? 1 : 0);
        EXPECT_EQ (panel.reports, c.loads ? std::vector<bool> { true } : std::vector<bool> {});
    }
}

} // namespace orvel::test::instrumentPresetLoadTest
