// One 60 Hz frame of the mixer panel with 16 strips and the spectrum shown: every strip reads its
// meter and analyses a full 1024-frame block waiting in its capture ring (the worst case: at
// 44.1 kHz a frame brings 735 frames, so most frames analyse one block or none), the panel sums
// the spectra, and the whole panel is painted at 1600 x 360. Target: under 4 ms.

#include "audio/MixerChannelPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "audio/SpectrumCapturePlugin.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginRenderContext.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/mixer/MixerPanel.h"
#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
void MixerPanelFrameWithSpectrum (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        engine::Engine engine (std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>());
        registerOwnPluginTypes (engine.getPluginManager());
        OrvelProject project (engine);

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

        MixerPanel panel (&project, nullptr);
        panel.setMixerNode (mixer);
        panel.setBounds (0, 0, 1600, 360);
        panel.refresh();
        panel.setSpectrumVisible (true);

        // A block of a few partials for every capture ring.
        juce::AudioBuffer<float> block (2, SpectrumAnalysis::blockSize);
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double t = i / 44100.0;
            const auto v = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                                    + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 1870.0 * t)
                                    + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 9100.0 * t));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = block.getNumSamples();

        juce::Image target (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            state.PauseTiming();
            for (int i = 0; i < panel.getNumStrips(); ++i)
                if (auto* capture = panel.getStrip (i)->getCapturePlugin())
                    capture->applyToBuffer (rc);
            state.ResumeTiming();

            for (int i = 0; i < panel.getNumStrips(); ++i)
                panel.getStrip (i)->uiFrame();
            panel.uiFrame();
            juce::Graphics g (target);
            panel.paintEntireComponent (g, true);
        }
        state.counters["strips"] = panel.getNumStrips();
        panel.detachFromEdit();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (MixerPanelFrameWithSpectrum)->Unit (benchmark::kMillisecond);
