/*
 * Makes the preset browser on first use and switches the main window's docked view to it and back.
 * The panel raises load and save requests through callbacks set in getPanel, which pass them to
 * the preset actions. Opening goes through show, which records the view being replaced so that
 * toggle can bring the editor back. Visibility and bounds are set only in layout; the other
 * methods just change the docked view.
 */
#include "ui/presets/PresetBrowserDock.h"

#include "core/presets/PresetManager.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/MainComponent.h"
#include "ui/presets/NodePresetActions.h"
#include "ui/presets/PresetBrowserPanel.h"

namespace orvel
{

PresetBrowserDock::PresetBrowserDock (MainComponent& owner, PresetManager& presets, NodePresetActions& actions)
    : main (owner), presetManager (presets), presetActions (actions)
{
}

PresetBrowserDock::~PresetBrowserDock()
{
    if (panel == nullptr)
        return;
    if (auto* parent = panel->getParentComponent())
        parent->removeChildComponent (panel.get());
}

PresetBrowserPanel& PresetBrowserDock::getPanel()
{
    if (panel != nullptr)
        return *panel;

    panel = std::make_unique<PresetBrowserPanel> (&presetManager);
    main.addChildComponent (*panel);

    panel->onLoadPreset = [this] (const PresetInfo& preset)
    {
        auto* loadedInto = presetActions.loadPreset (preset);
        if (loadedInto == nullptr)
            return;
        // The editor of that node comes back in the browser's place.
        if (auto* editor = main.getEditorPanel(); editor != nullptr && editor->getNode() == loadedInto)
            main.setDockedPanel (MainComponent::DockedPanel::editor);
    };
    panel->onSaveAsRequested = [this]
    {
        if (auto* node = presetActions.findTargetNode())
            presetActions.savePresetForNode (*node);
        else
            main.setStatusText ("Select a node first to save a preset");
    };
    return *panel;
}

bool PresetBrowserDock::isShowing() const
{
    return main.getDockedPanel() == MainComponent::DockedPanel::presets;
}

void PresetBrowserDock::toggle()
{
    if (isShowing())
    {
        const auto before = (MainComponent::DockedPanel) viewBefore;
        // The editor view comes back only if its panel still exists, as it may have gone while the
        // browser was open.
        const bool editorBack = before == MainComponent::DockedPanel::editor && main.getEditorPanel() != nullptr;
        main.setDockedPanel (editorBack ? before : MainComponent::DockedPanel::none);
        return;
    }
    getPanel().clearFilters();
    panel->refresh();
    show();
}

void PresetBrowserDock::browseForNode (CompositionNode& node)
{
    // Unlike toggle, this keeps the search text, favourites flag and tags; only the category
    // changes.
    const auto category = PresetManager::categoryForNode (&node);
    getPanel().refresh();
    panel->setCategoryFilter (category);
    show();
}

void PresetBrowserDock::show()
{
    // Browsing again while already open must not record the browser as its own predecessor, or
    // toggle could not bring the editor back.
    if (! isShowing())
        viewBefore = (int) main.getDockedPanel();
    main.setDockedPanel (MainComponent::DockedPanel::presets);
}

void PresetBrowserDock::layout (juce::Rectangle<int>& area, bool shown)
{
    // A layout pass before first use must not make the panel, which getPanel would do.
    if (! shown && panel == nullptr)
        return;
    auto& shownPanel = getPanel();
    if (shown)
        shownPanel.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), shownPanel.getLayoutHeight())));
    shownPanel.setVisible (shown);
}

} // namespace orvel
