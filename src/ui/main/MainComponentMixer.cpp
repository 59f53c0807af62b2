#include "ui/main/MainComponent.h"

#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/main/MainToolbar.h"
#include "ui/mixer/MixerPanel.h"

namespace orvel
{

static_assert (MainComponent::defaultMixerHeight == MixerPanel::defaultHeight);

namespace
{
/** What the mixer panel shows of the graph: the Mixer, its channel count and the cables into it. */
juce::uint64 mixerWiringSignature (const CompositionNode* mixerNode)
{
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    if (mixerNode == nullptr)
        return h;
    mix (mixerNode->getId().hash());
    if (auto* mixer = dynamic_cast<const MixerNode*> (mixerNode))
        mix ((juce::uint64) (juce::uint32) mixer->channelCount);
    for (const auto& c : mixerNode->getInputs())
    {
        mix (c.sourceId.hash());
        mix ((juce::uint64) (juce::uint32) c.sourcePort << 32 | (juce::uint32) c.targetPort);
    }
    return h;
}

/** The Mixer node while the project still holds it (compared by address only), else null. */
CompositionNode* heldMixerNode (const OrvelProject& project, CompositionNode* mixerNode)
{
    for (const auto& node : project.getNodes())
        if (node.get() == mixerNode)
            return mixerNode;
    return nullptr;
}
} // namespace

void MainComponent::setupMixerPanel()
{
    mixerPanel = std::make_unique<MixerPanel> (project, midiLearnManager.get());
    mixerPanel->setMixerNode (mixerNode);
    addChildComponent (*mixerPanel);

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
    toolbar->onMixer = [this] { toggleMixerPanel(); };
}

void MainComponent::showMixerPanel()
{
    if (mixerPanel == nullptr)
        return;
    dockedPanel = DockedPanel::mixer;
    refreshMixer();
    resized();
}

void MainComponent::toggleMixerPanel()
{
    if (dockedPanel == DockedPanel::mixer)
        setDockedPanel (DockedPanel::none);
    else
        showMixerPanel();
}

void MainComponent::detachMixerFromEdit()
{
    detachPerformanceView();
    if (mixerPanel == nullptr)
        return;
    mixerPanel->detachFromEdit();
    mixerPanel->setMixerNode (nullptr);
    shownMixerWiring = 0;
}

void MainComponent::refreshMixer()
{
    reattachPerformanceView();
    if (mixerPanel == nullptr)
        return;
    auto* mixer = heldMixerNode (*project, mixerNode);
    mixerPanel->setMixerNode (mixer);
    mixerPanel->refresh();
    mixerPanel->rebindMidiLearn();
    shownMixerWiring = mixerWiringSignature (mixer);
}

void MainComponent::refreshMixerIfWiringChanged()
{
    if (mixerPanel == nullptr)
        return;
    auto* mixer = heldMixerNode (*project, mixerNode);
    if (mixerPanel->getMixerNode() != mixer || mixerWiringSignature (mixer) != shownMixerWiring)
        refreshMixer();
}

void MainComponent::layoutMixerPanel (juce::Rectangle<int>& area)
{
    if (mixerPanel == nullptr)
        return;
    const bool show = dockedPanel == DockedPanel::mixer;
    if (show)
    {
        mixerPanel->setBounds (area.removeFromBottom (mixerPanel->getDockedHeight (area.getHeight())));
    }
    mixerPanel->setVisible (show);
}

} // namespace orvel
