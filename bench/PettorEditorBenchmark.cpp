// One repaint of the drum sampler editor's pads and waveform preview at 800 x 440, the preview's
// thumbnail already in the shared cache (a second editor of the same kit, or a repaint after the
// first load): eight pads with their cached fonts and the preview's waveform and length.
// Target: under 2 ms.

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "base/FactoryResources.h"
#include "engine/Engine.h"
#include "ui/editors/instruments/PettorEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_PettorPadsAndPreviewPaint (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        engine::Engine engine (std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>());
        registerOwnPluginTypes (engine.getPluginManager());
        OrvelProject project (engine);
        // The default kit's samples come from the built factory content beside the benchmarks.
        resources::setFactoryContentFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                .getParentDirectory().getParentDirectory().getChildFile ("OrvelResources"));
        auto* node = project.loadInternalPluginAsNode ("pettor");
        if (node == nullptr)
        {
            state.SkipWithError ("no drum sampler node");
            return;
        }

        PettorEditorPanel panel (node);
        panel.setBounds (0, 0, 800, 440);
        // The thumbnail is read on the cache's own thread; the paint measured is the warm one.
        const auto& thumbnail = panel.preview.getThumbnail();
        for (int i = 0; i < 5000 && ! (thumbnail.isFullyLoaded() && thumbnail.getTotalLength() > 0.0); ++i)
            juce::Thread::sleep (1);
        if (! (thumbnail.isFullyLoaded() && thumbnail.getTotalLength() > 0.0))
        {
            state.SkipWithError ("the preview did not load");
            return;
        }

        juce::Image target (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (target);
            for (auto& row : panel.rows)
            {
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (row.pad.getPosition());
                row.pad.paintEntireComponent (g, true);
            }
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (panel.preview.getPosition());
            panel.preview.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }
    resources::setFactoryContentFolder ({});
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (BM_PettorPadsAndPreviewPaint)->Unit (benchmark::kMicrosecond);
} // namespace
