// One frame refresh of the built-in effect editor, which runs 15 times a second while the panel
// shows: the equaliser's twelve parameter knobs and the output row compared with the plug-in.
//
//   effectEditorFrameIdle    nothing moved since the last frame: no knob is touched
//   effectEditorFrameMoving  every parameter moved since the last frame: every knob follows
//
// Target: below 20 microseconds per idle frame, below 200 per moving frame.

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "ui/editors/effects/InternalEffectEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace orvel;

void runFrames (benchmark::State& state, bool moving)
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());
    {
        OrvelProject project (engine);
        auto* node = project.loadInternalEffectAsNode ("eq");
        OrvelLookAndFeel lookAndFeel;
        InternalEffectEditorPanel panel (node);
        panel.setLookAndFeel (&lookAndFeel);
        panel.setSize (1000, 352);
        const auto parameters = node->getPlugin()->getAutomatableParameters();

        int frame = 0;
        for (auto _ : state)
        {
            if (moving)
            {
                state.PauseTiming();
                ++frame;
                for (auto* p : parameters)
                    p->setParameter (p->getValueRange().convertFrom0to1 ((float) ((frame % 7) + 1) / 9.0f), juce::dontSendNotification);
                state.ResumeTiming();
            }
            panel.refreshLiveValues();
            benchmark::ClobberMemory();
        }
        panel.setLookAndFeel (nullptr);
    }
}

void BM_EffectEditorFrameIdle (benchmark::State& state) { runFrames (state, false); }
void BM_EffectEditorFrameMoving (benchmark::State& state) { runFrames (state, true); }

BENCHMARK (BM_EffectEditorFrameIdle)->Name ("effectEditorFrameIdle")->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EffectEditorFrameMoving)->Name ("effectEditorFrameMoving")->Unit (benchmark::kMicrosecond);

} // namespace
