/*
 * Keeps the mixer's mastering button in step with the mastering chain and opens or closes the
 * mastering editor inside the panel. The chain's own bypass flag decides what the button shows: a
 * click changes the chain, and the button is then set from it again. Both switching on the editor
 * and toggling can create the chain through ensureMasterTrack; the state itself is kept in the
 * MixerPanel.
 */
#include "ui/mixer/MixerMasteringSwitch.h"

#include "core/project/OrvelProject.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "ui/mixer/MixerPanel.h"

namespace orvel
{

// Runs on every frame, so it writes only what differs. Without a chain the button reads as on.
void MixerMasteringSwitch::updateMasteringButton()
{
    panel.powerButton.setEnabled (panel.project != nullptr);
    auto* chain = panel.project != nullptr ? panel.project->getMasteringChainPlugin() : nullptr;
    const bool lit = chain == nullptr || ! chain->isChainBypassed();
    if (panel.powerButton.getToggleState() != lit)
        panel.powerButton.setToggleState (lit, juce::dontSendNotification);
    const auto text = juce::String (lit ? "Mastering On" : "Mastering Off");
    if (panel.powerButton.getButtonText() != text)
        panel.powerButton.setButtonText (text);
}

void MixerMasteringSwitch::toggleMastering()
{
    if (panel.project == nullptr)
    {
        // The click has already flipped the button, so it is set back here.
        updateMasteringButton();
        return;
    }
    if (panel.project->getMasteringChainPlugin() == nullptr)
        panel.project->ensureMasterTrack();
    if (auto* chain = panel.project->getMasteringChainPlugin())
    {
        // The whole state is read, changed and written back, so the other settings stay as they
        // were.
        auto settings = chain->getState();
        settings.globalBypassed = ! settings.globalBypassed;
        chain->setState (settings);
    }
    updateMasteringButton();
    panel.report (true);
}

void MixerMasteringSwitch::quietMastering()
{
    if (panel.masteringPanel == nullptr)
        return;
    auto& controller = panel.masteringPanel->getController();
    controller.setPreviewMode (mastering::PreviewMode::off);
    controller.setMeteringActive (false);
}

void MixerMasteringSwitch::setMasteringVisible (bool visible)
{
    panel.masteringVisible = visible;
    if (visible)
    {
        if (panel.project != nullptr)
        {
            // Only a chain that this call made is announced, not one that was there before.
            const bool hadChain = panel.project->getMasteringChainPlugin() != nullptr;
            panel.project->ensureMasterTrack();
            if (! hadChain && panel.project->getMasteringChainPlugin() != nullptr && panel.onMasteringChainCreated != nullptr)
                panel.onMasteringChainCreated();
        }
        if (panel.masteringPanel == nullptr)
        {
            panel.masteringPanel = std::make_unique<MasteringChainPanel>();
            panel.masteringPanel->onEdited = [this] (bool committed) { panel.report (committed); };
            panel.masteringPanel->onCloseRequested = [this] { setMasteringVisible (false); };
            panel.addChildComponent (*panel.masteringPanel);
        }
        panel.masteringPanel->setProject (panel.project);
        panel.masteringPanel->setAutomationOwnerId (panel.mixerNode != nullptr ? panel.mixerNode->getId() : juce::Uuid::null());
        if (panel.project != nullptr)
            panel.masteringPanel->setPlugin (panel.project->getMasteringChainPlugin());
        panel.masteringPanel->setVisible (true);
        panel.masteringPanel->getEditor().setShowing (true);
        // Hiding the spectrum cannot lead back here: setSpectrumVisible closes the editor only
        // when it shows the spectrum.
        if (panel.spectrumVisible)
        {
            panel.spectrumButton.setToggleState (false, juce::dontSendNotification);
            panel.setSpectrumVisible (false);
        }
    }
    else if (panel.masteringPanel != nullptr)
    {
        quietMastering();
        panel.masteringPanel->setVisible (false);
    }
    panel.updateControlVisibility();
    panel.layoutParent();
    // Called directly because JUCE calls resized by itself only when the size changes.
    panel.resized();
    panel.repaint();
}

} // namespace orvel
