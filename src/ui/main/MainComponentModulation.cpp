/*
 * Builds the modulation matrix panel over the project's matrix and hands its edits back to the
 * main component through hooks. The transport's drift callback is bound to that same panel, so
 * both report project changes to one place.
 */
#include "ui/main/MainComponent.h"

#include "core/project/OrvelProject.h"
#include "ui/framework/PanelSplitter.h"
#include "ui/modulation/MatrixModulationView.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/modulation/ModulationPanelWiring.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

void MainComponent::setupModulationPanel()
{
    auto& matrix = project->getModulationMatrix();
    auto& panel = modulationDock.makeMatrixPanel (matrix);
    ModulationPanelWiring::Hooks hooks;
    hooks.markProjectModified = [this] { markProjectModified(); };
    hooks.markProjectChanged = [this] { markProjectChanged(); };
    hooks.midiLearnManager = midiLearnManager.get();
    ModulationPanelWiring::connect (panel, *project, std::move (hooks));

    // A drift source added from the transport bar shows up in the panel.
    transportPanel->onTempoDriftChanged = [this, &panel] (bool sourceAdded)
    {
        // The toggle is reached only while the panel is hidden; on a visible one it would hide it.
        if (sourceAdded && ! isModulationPanelVisible())
            toggleModulationPanel();
        panel.refresh();
        markProjectModified();
    };
    setModulationPanel (&panel);
}

} // namespace orvel
