// The mastering editor's refresh, as the mixer's mastering panel runs it 60 times a second.
//
//   masteringEditorUpdateChain  one MasteringEditor::update with the full editor open on the Chain
//                               tab (EQ selected, its 13 rows and display fed) when nothing asks for
//                               a rebuild. Target: below 0.5 ms.

#include "MasteringBenchSupport.h"

#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/editor/MasteringEditorImpl.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace orvel;
using namespace orvel::mastering;

void BM_MasteringEditorUpdateChain (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvelLookAndFeel lookAndFeel;

    // A host holding the settings in memory: the controller polls it as it polls the chain.
    auto settings = defaultState();
    settings.globalBypassed = false;
    bench::setBusyEqBands (settings);
    MeterSnapshot meters;
    meters.shortTermLufs = -12.0f;
    MasteringEditor::EngineCallbacks host;
    host.getState = [&settings] { return settings; };
    host.setState = [&settings] (const MasteringState& s) { settings = s; };
    host.getMeters = [&meters] { return meters; };
    host.getVisuals = [] { return MasteringVisualSnapshot(); };

    MasteringController controller;
    controller.connect (host);
    MasteringEditor editor (controller);
    editor.setLookAndFeel (&lookAndFeel);
    editor.setSize (1000, 700);
    editor.setShowing (true);
    controller.update();
    editor.update(); // the rebuild happens here, once

    for (auto _ : state)
    {
        editor.update();
        benchmark::ClobberMemory();
    }
    if (editor.implementation().needsRebuild)
        state.SkipWithError ("the refresh asked for a rebuild");
    editor.setLookAndFeel (nullptr);
}

BENCHMARK (BM_MasteringEditorUpdateChain)->Name ("masteringEditorUpdateChain")->Unit (benchmark::kMicrosecond);
} // namespace
