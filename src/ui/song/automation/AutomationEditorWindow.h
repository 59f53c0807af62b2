#pragma once

#include "composition/modulation/AutomationSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

class AutomationLanePanel;
class ModulationMatrix;
class OrvelProject;

/** A floating window holding a lane editor for one automation source, 800 x 300, centred and
    resizable. It is an ordinary top-level window: on this platform no child-window registry ties
    it to the main window. Its close button deletes it asynchronously. The panel inside watches
    its source, so a source deleted while the window is open leaves a window whose actions do
    nothing. Message thread only. */
class AutomationEditorWindow : public juce::DocumentWindow
{
public:
    /** The matrix (may be null: the project's then) gives the parameter the lane plays. */
    AutomationEditorWindow (AutomationSource* source, OrvelProject* project, ModulationMatrix* matrix = nullptr);
    ~AutomationEditorWindow() override;

    AutomationLanePanel& getLanePanel() const noexcept { return *panel; }

    void closeButtonPressed() override;

private:
    AutomationLanePanel* panel = nullptr;   // owned as the content component

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationEditorWindow)
};

} // namespace orvel
