#include "ui/main/workspace/PerformanceViewHost.h"

#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "ui/main/workspace/CanvasModeRows.h"
#include "ui/performance/PerformanceView.h"
#include "ui/scenes/ScenePanel.h"

namespace orvel
{

PerformanceViewHost::PerformanceViewHost (Context contextToUse) : context (std::move (contextToUse))
{
}

PerformanceViewHost::~PerformanceViewHost() = default;

void PerformanceViewHost::setUp (std::function<void()>& menuItem)
{
    context.performanceButton.setEnabled (true);
    context.performanceButton.onClick = [this]
    {
        if (performanceView == nullptr)
            toggle();
        else
            layout();   // the button shows the view's state again
    };
    menuItem = [this] { toggle(); };
    // The Canvas button may have a handler of its own (the Song view's); closing this view is added to it.
    auto previous = std::move (context.canvasButton.onClick);
    context.canvasButton.onClick = [this, previous]
    {
        if (previous != nullptr)
            previous();
        close();
    };
}

void PerformanceViewHost::toggle()
{
    if (performanceView != nullptr)
    {
        performanceView.reset();
        context.showMenuBar (true);
    }
    else
    {
        context.closeSongView();   // one workspace in place of the canvas at a time
        performanceView = std::make_unique<PerformanceView>();
        // The view goes after its back button's click has finished; the host lives as long as
        // the window.
        performanceView->onBackToCanvas = [this, safe = juce::Component::SafePointer<juce::Component> (&context.window)]
        {
            juce::MessageManager::callAsync ([this, safe]
            {
                if (safe != nullptr)
                    close();
            });
        };
        // Captures and finished gestures are steps of their own, as the mixer panel's are.
        performanceView->onEdited = [this] (bool committed) { context.recordEdit (committed); };
        performanceView->setProject (context.project);
        context.window.addAndMakeVisible (*performanceView);
        context.showMenuBar (false);
    }
    context.layout();
}

void PerformanceViewHost::close()
{
    if (performanceView != nullptr)
        toggle();
}

void PerformanceViewHost::destroyView()
{
    performanceView.reset();
}

void PerformanceViewHost::layout()
{
    // The view takes the place of everything below the title row; what it covers is hidden so
    // that it neither paints nor follows the frame clock meanwhile.
    const bool open = performanceView != nullptr;
    context.canvasRows.show (! open);
    if (open)
    {
        auto& window = context.window;
        performanceView->setBounds (window.getLocalBounds().withTrimmedTop (juce::jmin (window.getHeight(), context.titleRowHeight)));
        performanceView->toFront (false);
    }
    context.canvasButton.setToggleState (! open && ! context.songButton.getToggleState(), juce::dontSendNotification);
    context.performanceButton.setToggleState (open, juce::dontSendNotification);
}

void PerformanceViewHost::detachFromTracks()
{
    if (performanceView == nullptr || performanceView->getProject() == nullptr)
        return;
    performanceView->setProject (nullptr);
    // Whatever replaces the tracks finishes in this turn of the message loop; the view then
    // shows the project again (sooner when the mixer is refreshed).
    juce::Component::SafePointer<juce::Component> safe (&context.window);
    juce::MessageManager::callAsync ([this, safe]
    {
        if (safe != nullptr)
            reattachToTracks();
    });
}

void PerformanceViewHost::reattachToTracks()
{
    if (performanceView != nullptr && performanceView->getProject() != context.project)
        performanceView->setProject (context.project);
    else if (performanceView != nullptr)
        performanceView->rebuildMixerStrips();
}

bool PerformanceViewHost::keyPressed (const juce::KeyPress& key, const juce::String& command)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) || command == "togglePerformance")
        toggle();
    else if (command == "toggleArrangement")
        context.toggleSongView();
    else if (command == "playStop")
        context.togglePlayback();
    else if (command == "panic")
        context.panic();
    else if (command == "undo")
        context.undo();
    else if (command == "redo")
        context.redo();
    else if (command.startsWith ("recallScene"))
    {
        const int n = command.getTrailingIntValue();
        // The view's transition, through the scene strip so that it notices a recall made at once.
        auto* scenePanel = context.scenes.get();
        if (n >= 1 && n <= SceneManager::numSlots && context.project->getSceneManager().hasScene (n - 1) && scenePanel != nullptr)
            scenePanel->recallSlotWithFade (n - 1, performanceView->getTransitionBeats());
    }
    else if (command.startsWith ("saveScene"))
        context.runSceneKey (command);
    else
        return false;
    return true;
}

} // namespace orvel
