#include "ui/canvas/parts/ScrollingUnderlay.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
/** A window's worth of kept picture (1920 x 1080, drawn once: a background and a few hundred
    rounded boxes) painted again into the window each frame with nothing changed, inside a clip
    of the window's repaint region. */
struct UnderlayBenchScene
{
    UnderlayBenchScene()
    {
        juce::Graphics g (target);
        paint (g);
    }

    void paint (juce::Graphics& g)
    {
        const orvel::ScrollingUnderlay::View view { { 0, 0 }, { width, height }, 1, true };
        underlay.paint (g, view, items, {}, [] (juce::Graphics& area, const juce::RectangleList<int>&)
        {
            area.fillAll (juce::Colours::darkslategrey);
            area.setColour (juce::Colours::lightsteelblue);
            for (int i = 0; i < 300; ++i)
                area.fillRoundedRectangle ((float) (i % 20) * 96.0f + 8.0f, (float) (i / 20) * 72.0f + 8.0f, 80.0f, 56.0f, 6.0f);
        });
    }

    static constexpr int width = 1920, height = 1080;
    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::ScrollingUnderlay underlay;
    std::vector<orvel::ScrollingUnderlay::Item> items;
    juce::Image target { juce::Image::RGB, width, height, true, juce::SoftwareImageType() };
};

// A frame while playing: the picture is unchanged and the window repaints only small parts
// spread over it (a meter row here, a playhead or an activity dot there), the argument's number
// of 24 x 64 parts over the window; with 0 the window repaints whole.
void BM_ScrollingUnderlayFrame (benchmark::State& state)
{
    UnderlayBenchScene scene;
    const int parts = (int) state.range (0);
    juce::RectangleList<int> clip;
    for (int i = 0; i < parts; ++i)
        clip.addWithoutMerging ({ 40 + (i * 397) % 1840, 30 + (i * 211) % 980, 24, 64 });
    if (parts == 0)
        clip.add ({ 0, 0, UnderlayBenchScene::width, UnderlayBenchScene::height });
    for (auto _ : state)
    {
        juce::Graphics g (scene.target);
        g.reduceClipRegion (clip);
        scene.paint (g);
    }
    if (scene.underlay.getLastRedrawnArea() != 0)
        state.SkipWithError ("the unchanged picture was drawn again");
    state.SetLabel (parts == 0 ? "whole window" : juce::String (parts).toStdString() + " parts");
}
BENCHMARK (BM_ScrollingUnderlayFrame)->Arg (0)->Arg (4)->Arg (16)->Arg (48)->Unit (benchmark::kMicrosecond);
} // namespace
