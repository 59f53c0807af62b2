// The mastering editor's per-frame costs.
//
//   masteringEditorLayout     the layout function over 1,000 editor sizes and states (one iteration)
//   masteringDeckRefreshIdle  one refresh of a control deck of 30 rows when nothing changed; the
//                             editor refreshes at 60 Hz. Target: below 0.2 ms.

#include "mastering/editor/ControlDeck.h"
#include "mastering/editor/MasteringEditorLayout.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace orvel;
using namespace orvel::mastering;

// One iteration makes 1,000 layout calls, so a result in microseconds reads directly as
// nanoseconds per layout: 250 us means 250 ns each.
void BM_MasteringEditorLayout (benchmark::State& state)
{
    for (auto _ : state)
    {
        int sum = 0;
        for (int i = 0; i < 1000; ++i)
        {
            MasteringEditorLayout::Input in;
            // The multipliers share no factor with the moduli, so no width or height repeats
            // within the sweep. Widths stay within 300 to 1999 and heights within 200 to 1199; i =
            // 50 gives 450 x 850.
            in.width = 300 + (i * 37) % 1700;
            in.height = 200 + (i * 53) % 1000;
            // The flags and indices below use different periods, so their combinations repeat only
            // after 420 steps. Tab and cancel flag are tied, though: cancelShown is true only for
            // tabs 0 and 2.
            in.editorOpen = (i % 3) != 0;
            in.currentTab = i % 4;
            in.selectedModule = i % 7;
            in.proposalPreview = (i % 5) == 0;
            in.cancelShown = (i % 2) == 0;
            in.scrollBarThickness = 8;
            const auto layout = MasteringEditorLayout::compute (in);
            // Gives every layout a use, so the compiler cannot drop the calls.
            sum += layout.deckViewport.bounds.getHeight();
        }
        benchmark::DoNotOptimize (sum);
    }
}

void BM_MasteringDeckRefreshIdle (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvelLookAndFeel lookAndFeel;
    ControlDeck deck;
    deck.setLookAndFeel (&lookAndFeel);
    deck.setSize (960, 10);
    // The slider rows read these by reference. Nothing writes to them, which keeps every refresh
    // idle.
    std::array<float, 12> values {};
    juce::StringArray formats { "WAV 16-bit", "WAV 24-bit", "WAV 32-bit float", "MP3" };
    // The rows add up to 30: 12 sliders, 6 toggles, 4 choices, 3 strips, 3 notes, a report and an
    // action.
    for (int i = 0; i < 12; ++i)
        deck.slider ("Slider " + juce::String (i), 0.0, 10.0, 0.01, " dB", [&values, i] { return values[(size_t) i]; },
                     [] (float, bool) {}, i % 3 == 0, [] { return true; }, {});
    for (int i = 0; i < 6; ++i)
        deck.toggle ("Toggle " + juce::String (i), [i] { return i % 2 == 0; }, [] (bool) {}, {}, [] { return true; });
    for (int i = 0; i < 4; ++i)
        deck.choice ("Choice " + juce::String (i), [&formats] { return formats; }, [i] { return i; }, [] (int) {}, [] { return true; });
    for (int i = 0; i < 3; ++i)
        deck.choices ("Strip " + juce::String (i), [&formats] { return formats; }, [] { return 1; }, [] (int) {}, {});
    for (int i = 0; i < 3; ++i)
        deck.note ([] { return juce::String ("A note that does not change"); }, 30);
    deck.report ("Report", [] { return juce::String ("Integrated -14.0 LUFS\nTrue peak -1.0 dBTP\nVerified."); }, 80);
    deck.action ("Render", [] {}, [] { return true; }, 1);
    deck.layoutRows();
    // An untimed first refresh takes the one-off cost of bringing the new rows up to date, so the
    // loop sees only unchanged values.
    deck.refreshRows();

    for (auto _ : state)
    {
        deck.refreshRows();
        benchmark::ClobberMemory();
    }
    deck.setLookAndFeel (nullptr);
}

BENCHMARK (BM_MasteringEditorLayout)->Name ("masteringEditorLayout")->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MasteringDeckRefreshIdle)->Name ("masteringDeckRefreshIdle")->Unit (benchmark::kMicrosecond);
} // namespace
