#include "ui/main/MainComponent.h"

#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/scenes/ScenePanel.h"

namespace orvel
{

void MainComponent::setupScenePanel()
{
    scenePanel = std::make_unique<ScenePanel>();
    addAndMakeVisible (*scenePanel);
    scenePanel->setProject (project);

    // The strip is owned here and goes before this component, so the handlers capture it plainly.
    scenePanel->onSceneRecalled = [this]
    {
        // A scene rewrites node values behind the shown editor's back: it reads its node again.
        if (auto* shown = getEditorPanel(); shown != nullptr)
            shown->setNode (shown->getNode());
        if (canvas != nullptr)
            canvas->repaint();
        refreshMixer();
    };
    scenePanel->onRecalledAtOnce = [this] (int)
    {
        setStatusText ("Scene recalled (instant - topology changed)");
    };
    scenePanel->onScenesEdited = [this] { markProjectModified(); };
}

} // namespace orvel
