#pragma once

// A project with a Mixer node for mixer panel tests: sources cabled into Mixer channels with their
// mixer channel plug-ins, a sine source, and offline playing that ticks the panel like the frame
// clock does.

#include "core/project/ConnectionTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "core/control/MidiCCBindingManager.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/RenderTestSupport.h"
#include "ui/mixer/MixerPanel.h"

#include <atomic>
#include <cmath>

namespace orvel::test
{

/** "orvel_test_tone": a sine at a frequency and level on both channels, its phase running on. */
class TonePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_tone";
    explicit TonePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    juce::String getName() const override { return "Tone"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
    void initialise (const engine::PluginInitialisationInfo& info) override { rate = info.sampleRate; }
    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;
        const double hz = frequency.load (std::memory_order_relaxed);
        const float gain = level.load (std::memory_order_relaxed);
        for (int i = 0; i < rc.bufferNumSamples; ++i, ++phase)
        {
            const auto v = gain * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) phase / rate);
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                rc.destBuffer->setSample (ch, rc.bufferStartSample + i, v);
        }
    }
    // Set by the tests on the message thread while a device may be rendering.
    std::atomic<double> frequency { 1000.0 };
    std::atomic<float> level { 1.0f };
    double rate = 44100.0;
    juce::int64 phase = 0;
};

struct MixerProjectFixture : ConnectionTest
{
    MixerProjectFixture() { env.engine.getPluginManager().createBuiltInType<TonePlugin>(); }

    MixerNode* mixer = addMixer();
    MidiCCBindingManager midiLearn;

    /** A source of that plug-in type cabled into a Mixer channel, with its channel plug-in. */
    PluginNode* feed (const juce::String& name, int channel, int sourcePort = 0,
                      const juce::String& type = engine::test::TestSignalPlugin::xmlTypeName)
    {
        auto* node = addPluginNode (name, type);
        plugIn (*node, channel, sourcePort);
        return node;
    }

    PluginNode* feedTone (const juce::String& name, int channel, double frequency, float level)
    {
        auto* node = feed (name, channel, 0, TonePlugin::xmlTypeName);
        auto& tone = dynamic_cast<TonePlugin&> (*node->getPlugin());
        tone.frequency = frequency;
        tone.level = level;
        return node;
    }

    void plugIn (PluginNode& node, int channel, int sourcePort = 0)
    {
        cable (node, sourcePort, *mixer, channel);
        project->ensureMixerChannelPlugin (&node);
        if (auto* plugin = project->getMixerChannelPlugin (&node))
            plugin->setSlotActive (channel, true);
    }

    std::unique_ptr<MixerPanel> makePanel (int width = 1280, int height = 360)
    {
        auto panel = std::make_unique<MixerPanel> (project.get(), &midiLearn);
        panel->setSize (width, height);
        panel->setMixerNode (mixer);
        panel->refresh();
        return panel;
    }

    /** Plays the edit offline for some 60 Hz frames, each followed by a frame of the panel and
        its strips, as the frame clock delivers them while the panel shows. */
    void playFrames (MixerPanel& panel, int frames)
    {
        constexpr int samplesPerFrame = 44100 / 60;
        engine::OfflineRenderer renderer (edit(), engine::test::renderOptions (frames / 60.0 + 0.5, 44100.0, samplesPerFrame));
        ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
        juce::AudioBuffer<float> out (2, samplesPerFrame);
        for (int frame = 0; frame < frames; ++frame)
        {
            renderer.renderNextBlock (out, 0);
            for (int i = 0; i < panel.getNumStrips(); ++i)
                panel.getStrip (i)->uiFrame();
            panel.uiFrame();
        }
    }

    static std::vector<int> stripChannels (const MixerPanel& panel)
    {
        std::vector<int> channels;
        for (int i = 0; i < panel.getNumStrips(); ++i)
            channels.push_back (panel.getStrip (i)->getChannel());
        return channels;
    }
};

} // namespace orvel::test
