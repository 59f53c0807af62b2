#include "ui/main/MainComponent.h"

#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/mixer/MixerPanel.h"

namespace orvel
{

static_assert (MainComponent::defaultMixerHeight == MixerPanel::defaultHeight);

void MainComponent::setupMixerPanel()
{
    panelDock.makeMixerPanel (midiLearnManager.get());
    auto* mixerPanel = panelDock.getMixerPanel();

    // The panel is owned here and goes before this component, so the handlers capture it plainly.
    mixerPanel->onChannelCountChanged = [this] (int)
    {
        if (canvas != nullptr)
        {
            if (auto* box = dynamic_cast<MixerNodeComponent*> (canvas->findComponentForNode (mixerNode)))
                box->updateSizeForChannels();
            canvas->refreshConnections();
        }
        markProjectModified();
    };
    mixerPanel->onMixerEdited = [this] (bool structural)
    {
        if (! structural)
        {
            markProjectChanged();
            return;
        }
        markProjectModified();
        if (canvas != nullptr)
            canvas->repaint();
    };
    mixerPanel->onMasteringChainCreated = [this]
    {
        // The chain opens with its default settings: the state before the first mastering
        // edit holds them, so undoing that edit brings them back.
        flushPendingEdit();
        undoHistory.refreshCurrent (project->saveUndoSnapshot());
    };
    toolbar->onMixer = [this] { toggleMixerPanel(); };
}

void MainComponent::showMixerPanel()
{
    if (getMixerPanel() == nullptr)
        return;
    panelDock.dock (DockedPanel::mixer);
    refreshMixer();
    resized();
}

void MainComponent::toggleMixerPanel()
{
    if (getDockedPanel() == DockedPanel::mixer)
        setDockedPanel (DockedPanel::none);
    else
        showMixerPanel();
}

void MainComponent::detachMixerFromEdit()
{
    detachPerformanceView();
    panelDock.detachMixer();
}

void MainComponent::refreshMixer()
{
    reattachPerformanceView();
    panelDock.refreshMixer();
}

void MainComponent::refreshMixerIfWiringChanged()
{
    panelDock.refreshMixerIfWiringChanged();
}

} // namespace orvel
