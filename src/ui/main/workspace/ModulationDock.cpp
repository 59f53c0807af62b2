/*
 * Keeps a side panel with its width and toggled state, and takes room for it from the right of the
 * area it is given. Changes of panel, toggle or width store the value and ask the window for a new
 * layout; showAsToggled then decides what is visible and layout sets the bounds. The matrix panel
 * made here is docked only once it is passed to setPanel.
 */
#include "ui/main/workspace/ModulationDock.h"

#include "ui/framework/PanelSplitter.h"
#include "ui/modulation/MatrixModulationView.h"
#include "ui/modulation/ModulationMatrixPanel.h"

namespace orvel
{

ModulationDock::ModulationDock (Context contextToUse) : context (std::move (contextToUse))
{
}

ModulationDock::~ModulationDock() = default;

ModulationMatrixPanel& ModulationDock::makeMatrixPanel (ModulationMatrix& matrix)
{
    ownedPanel = std::make_unique<ModulationMatrixPanel> (&matrix);
    modulationView = std::make_unique<MatrixModulationView> (matrix);

    splitter = std::make_unique<PanelSplitter>();
    splitter->minSize = minimumWidth;
    splitter->maxSize = maximumWidth;
    splitter->currentSize = width;
    splitter->onSizeChanged = [this] (int newWidth) { setWidth (newWidth); };
    context.window.addChildComponent (*splitter);
    return *ownedPanel;
}

void ModulationDock::destroyMatrixPanel()
{
    // If this was the docked panel, the safe pointer to it turns null too. The splitter and the
    // modulation view stay.
    ownedPanel.reset();
}

void ModulationDock::setPanel (juce::Component* newPanel)
{
    if (panel != nullptr)
        context.window.removeChildComponent (panel.getComponent());
    panel = newPanel;
    if (panel != nullptr)
        context.window.addChildComponent (panel.getComponent());
    context.layout();
}

void ModulationDock::toggle()
{
    shown = ! shown;
    context.layout();
}

void ModulationDock::setWidth (int newWidth)
{
    width = newWidth;
    if (splitter != nullptr)
        splitter->currentSize = newWidth;
    context.layout();
}

bool ModulationDock::showAsToggled()
{
    const bool showPanel = shown && panel != nullptr;
    if (panel != nullptr)
        panel->setVisible (showPanel);
    if (splitter != nullptr)
        splitter->setVisible (showPanel);
    return showPanel;
}

void ModulationDock::layout (juce::Rectangle<int>& area)
{
    if (! shown || panel == nullptr)
        return;

    // setWidth and restoreWidth store widths unchecked, so the limits apply here. A narrow area
    // shrinks the bounds but not the stored width, which returns when there is room.
    width = juce::jlimit (minimumWidth, maximumWidth, width);
    panel->setBounds (area.removeFromRight (juce::jmin (area.getWidth(), width)));
    const auto splitterArea = area.removeFromRight (juce::jmin (6, area.getWidth()));
    if (splitter != nullptr)
    {
        splitter->setBounds (splitterArea);
        splitter->currentSize = width;
    }
}

} // namespace orvel
