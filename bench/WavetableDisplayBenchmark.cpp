#include "audio/instruments/WavetableBank.h"
#include "ui/editors/instruments/TidwelEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{

// One paint of an oscillator's wavetable display, 300 px wide as the editor lays it out at
// 1100 px, into a software image: its background and a 276-point curve blended between two
// frames. Target: below 1 ms per paint.
void BM_WavetableDisplayPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orvel::OrvelLookAndFeel lookAndFeel;
    orvel::TidwelEditorPanel::WavetableDisplay display;
    display.setLookAndFeel (&lookAndFeel);
    display.setSize (300, 90);
    display.refresh (&orvel::getWavetableBanks(), 3, 0.37f);

    juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        display.paint (g);
        benchmark::ClobberMemory();
    }
    display.setLookAndFeel (nullptr);
}
BENCHMARK (BM_WavetableDisplayPaint)->Unit (benchmark::kMicrosecond);

} // namespace
