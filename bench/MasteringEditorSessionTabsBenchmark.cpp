// The mastering editor's refresh on its Takes, Compare and Deliver tabs, as the mixer's mastering
// panel runs it 60 times a second.
//
//   masteringEditorUpdateTakes/1    one MasteringEditor::update on the Takes tab (1), the Compare tab
//   masteringEditorUpdateTakes/2    (2) or the Deliver tab (3) with 50 takes listed, when
//   masteringEditorUpdateTakes/3    nothing asks for a rebuild. Target: below 0.5 ms.

#include "mastering/MasteringSession.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/editor/MasteringEditorImpl.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace orvel;
using namespace orvel::mastering;

void BM_MasteringEditorUpdateSessionTab (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvelLookAndFeel lookAndFeel;
    juce::TemporaryFile workFolderName;
    const auto workFolder = workFolderName.getFile();

    // 50 takes in the saved session; their files are never read by a refresh.
    std::vector<MasteringTake> takes;
    for (int i = 0; i < 50; ++i)
    {
        MasteringTake take;
        take.id = juce::String::toHexString (0x1000 + i).paddedLeft ('0', 32);
        take.name = "Performance " + juce::String (i + 1);
        take.file = takesFolder (workFolder).getChildFile ("Take-" + juce::String (i + 1) + ".wav");
        take.sampleRate = 48000.0;
        take.channels = 2;
        take.frames = 48000 * 180;
        takes.push_back (take);
    }
    auto session = sessionToValueTree ({ takes, {}, 49, -1 });

    auto settings = defaultState();
    settings.globalBypassed = false;
    MasteringEditor::EngineCallbacks host;
    host.getState = [&settings] { return settings; };
    host.setState = [&settings] (const MasteringState& s) { settings = s; };
    host.getMeters = [] { return MeterSnapshot(); };
    host.getVisuals = [] { return MasteringVisualSnapshot(); };
    host.getSession = [&session] { return session; };
    host.setSession = [&session] (const juce::ValueTree& tree) { session = tree.createCopy(); };
    host.workFolder = workFolder;

    MasteringController controller;
    controller.connect (host);
    MasteringEditor editor (controller);
    editor.setLookAndFeel (&lookAndFeel);
    editor.setSize (1000, 700);
    editor.setShowing (true);
    controller.update();
    editor.update();
    editor.implementation().selectTab ((int) state.range (0));
    editor.update(); // the rebuild happens here, once

    if (controller.view().takes.size() != 50)
        state.SkipWithError ("the session did not list 50 takes");
    if (editor.implementation().deck.getRows().size() < 10)
        state.SkipWithError ("the tab's rows were not built");
    for (auto _ : state)
    {
        editor.update();
        benchmark::ClobberMemory();
    }
    if (editor.implementation().needsRebuild)
        state.SkipWithError ("the refresh asked for a rebuild");
    editor.setLookAndFeel (nullptr);
}

BENCHMARK (BM_MasteringEditorUpdateSessionTab)
    ->Name ("masteringEditorUpdateTakes")
    ->Arg (1)
    ->Arg (2)
    ->Arg (3)
    ->Unit (benchmark::kMicrosecond);
} // namespace
