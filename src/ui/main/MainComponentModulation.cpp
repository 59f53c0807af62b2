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
    ownedModulationPanel = std::make_unique<ModulationMatrixPanel> (&matrix);
    ModulationPanelWiring::Hooks hooks;
    hooks.markProjectModified = [this] { markProjectModified(); };
    hooks.markProjectChanged = [this] { markProjectChanged(); };
    hooks.midiLearnManager = midiLearnManager.get();
    ModulationPanelWiring::connect (*ownedModulationPanel, *project, std::move (hooks));
    modulationView = std::make_unique<MatrixModulationView> (matrix);

    modulationSplitter = std::make_unique<PanelSplitter>();
    modulationSplitter->minSize = minimumModPanelWidth;
    modulationSplitter->maxSize = maximumModPanelWidth;
    modulationSplitter->currentSize = modPanelWidth;
    modulationSplitter->onSizeChanged = [this] (int width) { setModulationPanelWidth (width); };
    addChildComponent (*modulationSplitter);

    // A drift source added from the transport bar shows up in the panel.
    transportPanel->onTempoDriftChanged = [this] (bool sourceAdded)
    {
        if (sourceAdded && ! modPanelVisible)
            toggleModulationPanel();
        ownedModulationPanel->refresh();
        markProjectModified();
    };
    setModulationPanel (ownedModulationPanel.get());
}

} // namespace orvel
