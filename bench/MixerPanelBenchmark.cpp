// One 60 Hz frame of the mixer panel with 16 strips and the spectrum shown: every strip reads its
// meter and analyses a full 1024-frame block waiting in its capture ring (the worst case: at
// 44.1 kHz a frame brings 735 frames, so most frames analyse one block or none), the panel sums
// the spectra, and the whole panel is painted at 1600 x 360. Beside it the same frame while the
// panel plays, painting what the frame repaints (the meters and the spectrum), as the window does.
// Target: under 4 ms.

#include "audio/MixerChannelPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "audio/SpectrumCapturePlugin.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginRenderContext.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/mixer/MixerPanel.h"
#include "BenchEngineSupport.h"
#include "../tests/support/RepaintRecorder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
/** A project with a Mixer of 16 channels, each fed by a source on its own track, and the docked
    panel on it at 1600 x 360 with the spectrum shown. */
struct MixerScene
{
    MixerScene()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        orvel::registerOwnPluginTypes (engine.getPluginManager());
        using namespace orvel;
        auto* mixer = static_cast<MixerNode*> (project.addNode (std::make_unique<MixerNode>()));
        mixer->channelCount = 16;
        for (int channel = 0; channel < 16; ++channel)
        {
            auto node = std::make_unique<PluginNode>();
            node->name = "Source " + juce::String (channel + 1);
            auto* track = project.getEdit()->insertNewAudioTrack();
            track->setName (node->name);
            node->setTrack (track);
            auto* source = project.addNode (std::move (node));
            const NodeConnection c { source->getId(), mixer->getId(), 0, channel };
            source->addOutputConnection (c);
            mixer->addInputConnection (c);
            project.ensureMixerChannelPlugin (source);
            if (auto* plugin = project.getMixerChannelPlugin (source))
                plugin->setSlotActive (channel, true);
        }

        panel = std::make_unique<MixerPanel> (&project, nullptr);
        panel->setMixerNode (mixer);
        panel->setBounds (0, 0, 1600, 360);
        panel->refresh();
        panel->setSpectrumVisible (true);

        // A block of a few partials for every capture ring.
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double t = i / 44100.0;
            const auto v = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                                    + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 1870.0 * t)
                                    + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 9100.0 * t));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
    }

    ~MixerScene()
    {
        panel->detachFromEdit();
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Hands every strip's capture ring (and, with a level, its channel plug-in's meter) a block. */
    void feedStrips (float level = 0.0f)
    {
        scaled.makeCopyOf (block, true);
        if (level > 0.0f)
            scaled.applyGain (level);
        orvel::engine::PluginRenderContext rc;
        rc.destBuffer = &scaled;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = scaled.getNumSamples();
        for (int i = 0; i < panel->getNumStrips(); ++i)
        {
            auto* strip = panel->getStrip (i);
            if (level > 0.0f)
                if (auto* channel = strip->getMixerChannelPlugin())
                    channel->applyToBuffer (rc);
            if (auto* capture = strip->getCapturePlugin())
                capture->applyToBuffer (rc);
        }
    }

    void frame()
    {
        for (int i = 0; i < panel->getNumStrips(); ++i)
            panel->getStrip (i)->uiFrame();
        panel->uiFrame();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelLookAndFeel lookAndFeel;
    orvel::engine::Engine engine { std::make_unique<orvel::bench::TempStorage>(), nullptr, std::make_unique<orvel::bench::NoDevices>() };
    orvel::OrvelProject project { engine };
    std::unique_ptr<orvel::MixerPanel> panel;
    juce::AudioBuffer<float> block { 2, orvel::SpectrumAnalysis::blockSize }, scaled { 2, orvel::SpectrumAnalysis::blockSize };
    juce::Image target { juce::Image::ARGB, 1600, 360, true, juce::SoftwareImageType() };
};

void MixerPanelFrameWithSpectrum (benchmark::State& state)
{
    MixerScene scene;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.feedStrips();
        state.ResumeTiming();

        scene.frame();
        juce::Graphics g (scene.target);
        scene.panel->paintEntireComponent (g, true);
    }
    state.counters["strips"] = scene.panel->getNumStrips();
}

void MixerPanelFramePlaying (benchmark::State& state)
{
    MixerScene scene;
    scene.panel->setVisible (true);
    auto* repainted = new orvel::test::RepaintRecorder (*scene.panel);
    scene.panel->setCachedComponentImage (repainted);
    double pixels = 0.0;
    int frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The level moves from frame to frame, as music does.
        scene.feedStrips (0.45f + 0.4f * std::sin ((float) frames * 0.7f));
        repainted->areas.clear();
        state.ResumeTiming();

        scene.frame();
        juce::Graphics g (scene.target);
        if (g.reduceClipRegion (repainted->areas))
            scene.panel->paintEntireComponent (g, true);

        state.PauseTiming();
        for (const auto& r : repainted->areas)
            pixels += (double) r.getWidth() * r.getHeight();
        ++frames;
        state.ResumeTiming();
    }
    if (frames == 0 || pixels <= 0.0)
        state.SkipWithError ("the playing frames repainted nothing");
    else
        state.counters["repainted_px_per_frame"] = pixels / frames;
}
} // namespace

BENCHMARK (MixerPanelFrameWithSpectrum)->Unit (benchmark::kMillisecond);
BENCHMARK (MixerPanelFramePlaying)->Unit (benchmark::kMillisecond);
