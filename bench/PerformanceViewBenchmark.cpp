// One frame of the performance view at 1280 x 800 with its 16 scene pads (half of them holding a
// scene, one active), 8 macro sliders and 16 mixer strips whose meters have fresh levels: the
// frame callback (header, macros, meters and faders) and a paint of the whole view.
// Target: under 8 ms.

#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "engine/Engine.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/performance/PerformanceView.h"
#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Setup and teardown stay outside the timed loop. The inner block ends the view, the project and
// the engine, in that order, while the look and feel and JUCE are still alive.
void PerformanceViewFrame (benchmark::State& state)
{
    using namespace orvel;
    // Declared first so that it is destroyed last, after every component and image that relies on
    // JUCE.
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        engine::Engine engine (std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>());
        OrvelProject project (engine);
        project.getClock().setUsesTimerThread (false);

        // The project takes ownership, so the mixer is reached through the returned pointer from
        // here on.
        auto* mixer = static_cast<MixerNode*> (project.addNode (std::make_unique<MixerNode>()));
        mixer->channelCount = 16;
        std::vector<engine::LevelMeasurer*> measurers;
        for (int channel = 0; channel < 16; ++channel)
        {
            auto node = std::make_unique<PluginNode>();
            node->name = "Source " + juce::String (channel + 1);
            auto* track = project.getEdit()->insertNewAudioTrack();
            track->setName (node->name);
            node->setTrack (track);
            if (auto* meter = track->getPluginList().getLevelMeterPlugin())
                measurers.push_back (&meter->measurer);
            // The move leaves node empty, so the returned pointer is used instead. The same
            // connection is recorded at both ends: the fourth source, for example, goes from its
            // output 0 to mixer channel 3.
            auto* source = project.addNode (std::move (node));
            const NodeConnection c { source->getId(), mixer->getId(), 0, channel };
            source->addOutputConnection (c);
            mixer->addInputConnection (c);
        }
        // The knobs are spread from 0.0 to 0.7 in steps of 0.1.
        for (int i = 0; i < 8; ++i)
            project.getModulationMatrix().addMacroKnobSource ("Macro " + juce::String (i + 1))->setKnobValue (0.1f * (float) i);
        // Fills the even slots 0 to 14 and leaves the odd ones without a scene.
        for (int slot = 0; slot < 16; slot += 2)
            project.getSceneManager().saveScene (slot, project);

        PerformanceView view;
        view.setBounds (0, 0, 1280, 800);
        view.setProject (&project);
        project.getClock().start();

        // A software image keeps the drawing on the CPU and in memory, and reusing it keeps its
        // allocation out of the timing.
        juce::Image target (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
        int frame = 0;
        for (auto _ : state)
        {
            // Feeding the meters and moving the clock are not part of the measured frame.
            state.PauseTiming();
            // Every strip's meter moves this frame, so every column is repainted.
            const float level = (frame++ % 2) == 0 ? 0.8f : 0.3f;
            const float peaks[] = { level, level * 0.9f };
            for (auto* measurer : measurers)
                measurer->processPeaks (peaks, 2);
            // The level line has already incremented frame, so the first pass sets 0.25 with level
            // 0.8 and the second 0.5 with level 0.3.
            project.getClock().setPosition (0.25 * frame);
            state.ResumeTiming();

            // Called by hand before the paint, so that the paint draws what this frame has just
            // read.
            view.uiFrame();
            juce::Graphics g (target);
            view.paintEntireComponent (g, true);
        }
        // Read while the project is still attached, as the view is detached from it below.
        state.counters["strips"] = view.getNumStrips();
        state.counters["macros"] = view.getNumMacroControls();
        project.getClock().stop();
        view.setProject (nullptr);
    }
    // JUCE holds only a raw pointer to the local look and feel, so it is cleared before that
    // object goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (PerformanceViewFrame)->Unit (benchmark::kMillisecond);
