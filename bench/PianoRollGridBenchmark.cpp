#include "composition/sources/Pattern.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/pattern/PianoRollGrid.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** A 1600 x 800 piano roll showing 96 rows of a 64-beat state holding 5,000 notes. */
struct PianoRollBenchScene
{
    PianoRollBenchScene()
    {
        grid = std::make_unique<orvel::PianoRollGrid> (frames);
        grid->setLookAndFeel (&lookAndFeel);
        grid->setSize (1600, 800);

        pattern.states[0].length = 64.0;
        pattern.states[0].loopStart = 8.0;
        pattern.states[0].loopEnd = 56.0;
        juce::Random random (17);
        std::vector<orvel::PatternNote> notes;
        for (int i = 0; i < 5000; ++i)
        {
            orvel::PatternNote n;
            n.start = random.nextInt (64 * 4) * 0.25;
            n.duration = 0.25 * (1 + random.nextInt (8));
            n.pitch = 16 + random.nextInt (96);
            notes.push_back (n);
        }
        std::sort (notes.begin(), notes.end(), [] (auto& a, auto& b) { return a.start < b.start; });
        pattern.states[0].notes = std::move (notes);
        pattern.lanes[1].enabled = true;

        grid->setPattern (&pattern);
        grid->setPitchView (96, 16);
        for (int i = 0; i < 40; ++i)
            grid->selectedNotes.insert (i * 100);
    }

    ~PianoRollBenchScene() { grid->setLookAndFeel (nullptr); }

    /** Paints the grid through a clip, as one window repaint does. */
    void paint (const juce::RectangleList<int>& clip)
    {
        juce::Graphics g (target);
        g.reduceClipRegion (clip);
        grid->paintEntireComponent (g, false);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelLookAndFeel lookAndFeel;
    orvel::Pattern pattern;
    orvel::UiFrameClock::Pump frames;
    std::unique_ptr<orvel::PianoRollGrid> grid;
    juce::Image target { juce::Image::ARGB, 1600, 800, true, juce::SoftwareImageType() };
};

// A paint of the whole grid, which draws the static content (rows, beat lines, loop, 5,000
// notes) into the cache again and blits it.
void BM_PianoRollCacheRender (benchmark::State& state)
{
    PianoRollBenchScene scene;
    const juce::RectangleList<int> whole (scene.grid->getLocalBounds());
    const int before = scene.grid->getCacheRenderCount();
    for (auto _ : state)
        scene.paint (whole);
    state.counters["cache_renders_per_paint"] = (double) (scene.grid->getCacheRenderCount() - before) / (double) state.iterations();
}
BENCHMARK (BM_PianoRollCacheRender)->Unit (benchmark::kMillisecond);

// One 30 Hz playhead frame with two lanes moving far apart: the frame reads the playheads and
// asks for four narrow columns, and the paint that follows is served from the cache.
// Target: under 1 ms.
void BM_PianoRollPlayheadFrame (benchmark::State& state)
{
    PianoRollBenchScene scene;
    scene.paint (juce::RectangleList<int> (scene.grid->getLocalBounds()));
    const int before = scene.grid->getCacheRenderCount();

    const auto area = scene.grid->getGridArea().toNearestInt();
    double beat = 8.0;
    for (auto _ : state)
    {
        beat = beat >= 56.0 ? 8.0 : beat + 0.05;
        scene.pattern.lanes[0].position = beat;
        scene.pattern.lanes[1].position = 64.0 - beat;
        scene.grid->uiFrame();

        juce::RectangleList<int> columns;
        for (const double b : { beat, beat - 0.05, 64.0 - beat, 64.0 - beat + 0.05 })
        {
            const int x = (int) scene.grid->xForBeat (b);
            columns.add ({ x - 2, area.getY(), 4, area.getHeight() });
        }
        scene.paint (columns);
    }
    state.counters["cache_renders_per_frame"] = (double) (scene.grid->getCacheRenderCount() - before) / (double) state.iterations();
}
BENCHMARK (BM_PianoRollPlayheadFrame)->Unit (benchmark::kMicrosecond);

} // namespace
