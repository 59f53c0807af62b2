// Rebuilding the modulation panel: it makes every card and pill anew after each structural edit,
// each load and each undo step. A project with 16 sources of every kind and 64 routes.
// Target: under 10 ms.

#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/modulation/ModulationMatrixPanel.h"

#include <benchmark/benchmark.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{

void ModulationPanelRefresh (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        ModulationMatrix matrix;
        for (int i = 0; i < 32; ++i)
        {
            const auto id = "node" + juce::String (i / 8) + ":param" + juce::String (i % 8);
            matrix.registerTarget (std::make_shared<ModTarget> (id, "Node " + juce::String (i / 8) + ":Param " + juce::String (i % 8),
                                                                0.0f, 1.0f, 0.5f));
        }

        ModulationMatrixPanel panel (&matrix);
        panel.setBounds (0, 0, 520, 900);
        // 16 sources through the panel's own "+ Add" menu, kinds 0..10 and then 0..4 again.
        const auto menu = panel.buildAddMenu();
        std::vector<std::function<void()>> addActions;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            addActions.push_back (it.getItem().action);
        for (int i = 0; i < 16; ++i)
            addActions[(size_t) (i % (int) addActions.size())]();
        for (int r = 0; r < 64; ++r)
            matrix.addRoute (matrix.getSource (r % 16)->id, "node" + juce::String ((r / 8) % 4) + ":param" + juce::String (r % 8),
                             0.5f);
        state.SetLabel (std::to_string (matrix.getNumSources()) + " sources, " + std::to_string (matrix.getRoutes().size()) + " routes");

        for (auto _ : state)
        {
            panel.refresh();
            benchmark::DoNotOptimize (panel.getRoutePills().data());

            // The cards and pills of the rebuild before go in a later message: not measured.
            state.PauseTiming();
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
            state.ResumeTiming();
        }
    }
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace

BENCHMARK (ModulationPanelRefresh)->Unit (benchmark::kMillisecond);
