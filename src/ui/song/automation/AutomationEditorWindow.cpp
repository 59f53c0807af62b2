/*
 * Builds a top-level window around one lane panel, passes the project and matrix through, and puts
 * off its own deletion when it is closed.
 */
#include "ui/song/automation/AutomationEditorWindow.h"

#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/song/automation/AutomationLanePanel.h"

namespace orvel
{

AutomationEditorWindow::AutomationEditorWindow (AutomationSource* source, OrvelProject* project, ModulationMatrix* matrix)
    : juce::DocumentWindow ("Automation: " + (source != nullptr ? source->name : juce::String()),
                            ThemePalette::getBackgroundColour(),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    panel = new AutomationLanePanel (source, matrix);
    panel->setProject (project);
    // The window owns the panel from here; false stops it resizing itself to the panel, so the
    // size comes from centreWithSize.
    setContentOwned (panel, false);
    centreWithSize (800, 300);
    CmdClickResetListener::attachTo (*this);
}

AutomationEditorWindow::~AutomationEditorWindow()
{
    clearContentComponent();
}

void AutomationEditorWindow::closeButtonPressed()
{
    juce::Component::SafePointer<AutomationEditorWindow> safe (this);
    // Deleting at once would destroy the window inside its own close button's callback.
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* window = safe.getComponent())
            delete window;
    });
}

} // namespace orvel
