#include "ui/main/MainComponent.h"

#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/framework/PanelSplitter.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/performance/PerformanceView.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

void MainComponent::setupPerformanceView()
{
    performanceViewButton.setEnabled (true);
    performanceViewButton.onClick = [this]
    {
        if (performanceView == nullptr)
            togglePerformanceView();
        else
            layoutPerformanceView();   // the button shows the view's state again
    };
    menuModel->later.performanceView = [this] { togglePerformanceView(); };
    // The Canvas button may have a handler of its own (the Song view's); closing this view is added to it.
    auto previous = std::move (canvasViewButton.onClick);
    canvasViewButton.onClick = [this, previous]
    {
        if (previous != nullptr)
            previous();
        closePerformanceView();
    };
}

void MainComponent::togglePerformanceView()
{
    if (performanceView != nullptr)
    {
        performanceView.reset();
        menuBar->setVisible (true);
    }
    else
    {
        if (songView != nullptr)
            toggleArrangementView();   // one workspace in place of the canvas at a time
        performanceView = std::make_unique<PerformanceView>();
        // The view goes after its back button's click has finished.
        performanceView->onBackToCanvas = [safe = juce::Component::SafePointer<MainComponent> (this)]
        {
            juce::MessageManager::callAsync ([safe]
            {
                if (auto* self = safe.getComponent())
                    self->closePerformanceView();
            });
        };
        // Captures and finished gestures are steps of their own, as the mixer panel's are.
        performanceView->onEdited = [this] (bool committed) { recordEdit (committed); };
        performanceView->setProject (project);
        addAndMakeVisible (*performanceView);
        menuBar->setVisible (false);
    }
    resized();
}

void MainComponent::closePerformanceView()
{
    if (performanceView != nullptr)
        togglePerformanceView();
}

void MainComponent::layoutPerformanceView()
{
    // The view takes the place of everything below the title row; what it covers is hidden so
    // that it neither paints nor follows the frame clock meanwhile.
    const bool open = performanceView != nullptr;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &canvasArea, transportPanel.get(), toolbar.get(),
                                                                          scenePanel.get(), &statusLine.getLabel() })
        if (c != nullptr)
            c->setVisible (! open);
    qwertyStrip->setVisible (! open && qwertyStrip->isActive());
    if (open)
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> { modulationDock.getPanel(),
                                                                              static_cast<juce::Component*> (getModulationSplitter()),
                                                                              getEditorViewport(), getMixerPanel() })
            if (c != nullptr)
                c->setVisible (false);
        if (presetDock != nullptr)
        {
            auto none = juce::Rectangle<int>();
            presetDock->layout (none, false);
        }
        performanceView->setBounds (getLocalBounds().withTrimmedTop (juce::jmin (getHeight(), titleRowHeight)));
        performanceView->toFront (false);
    }
    canvasViewButton.setToggleState (! open && ! songViewButton.getToggleState(), juce::dontSendNotification);
    performanceViewButton.setToggleState (open, juce::dontSendNotification);
}

void MainComponent::detachPerformanceView()
{
    if (performanceView == nullptr || performanceView->getProject() == nullptr)
        return;
    performanceView->setProject (nullptr);
    // Whatever replaces the tracks finishes in this turn of the message loop; the view then
    // shows the project again (sooner when the mixer is refreshed).
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* self = safe.getComponent())
            self->reattachPerformanceView();
    });
}

void MainComponent::reattachPerformanceView()
{
    if (performanceView != nullptr && performanceView->getProject() != project)
        performanceView->setProject (project);
    else if (performanceView != nullptr)
        performanceView->rebuildMixerStrips();
}

bool MainComponent::performanceKeyPressed (const juce::KeyPress& key, const juce::String& command)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) || command == "togglePerformance")
        togglePerformanceView();
    else if (command == "toggleArrangement")
        toggleArrangementView();
    else if (command == "playStop")
        togglePlayback();
    else if (command == "panic")
        getLiveInput().panic();
    else if (command.startsWith ("recallScene"))
    {
        const int n = command.getTrailingIntValue();
        // The view's transition, through the scene strip so that it notices a recall made at once.
        if (n >= 1 && n <= SceneManager::numSlots && project->getSceneManager().hasScene (n - 1) && scenePanel != nullptr)
            scenePanel->recallSlotWithFade (n - 1, performanceView->getTransitionBeats());
    }
    else if (command.startsWith ("saveScene"))
        runSceneKey (command);
    else
        return false;
    return true;
}

} // namespace orvel
