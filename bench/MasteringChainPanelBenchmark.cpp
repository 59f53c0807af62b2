// One 60 Hz frame of the mixer's mastering panel, bound to a project's real mastering chain: the
// controller's update (settings, meters, visuals, session) and then the editor's update, with the
// full editor open on the Chain tab at 1280 x 700. Target: under 1 ms.

#include "audio/OwnPluginTypes.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/editor/MasteringEditorImpl.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/mixer/MasteringChainPanel.h"
#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void MasteringChainPanelFrame (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        engine::Engine engine (std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>());
        registerOwnPluginTypes (engine.getPluginManager());
        OrvelProject project (engine);
        project.ensureMasterTrack();
        auto* chain = project.getMasteringChainPlugin();
        if (chain == nullptr)
        {
            state.SkipWithError ("no mastering chain");
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            return;
        }
        auto settings = chain->getState();
        settings.globalBypassed = false;
        chain->setState (settings);

        MasteringChainPanel panel;
        panel.setProject (&project);
        panel.setBounds (0, 0, 1280, 700);
        panel.setPlugin (chain);
        panel.getEditor().setShowing (true);
        panel.getController().setMeteringActive (true);
        panel.uiFrame();   // the editor builds its Chain tab here, once

        for (auto _ : state)
        {
            panel.uiFrame();
            benchmark::ClobberMemory();
        }
        if (panel.getEditor().implementation().needsRebuild)
            state.SkipWithError ("the frame asked for a rebuild");
        panel.setPlugin (nullptr);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

BENCHMARK (MasteringChainPanelFrame)->Name ("masteringChainPanelFrame")->Unit (benchmark::kMicrosecond);
} // namespace
