/*
 * Loads a preset into the node the user is working on and saves a node as a new preset, reporting
 * the outcome in the main window's status text. Loading checks the target and its type before
 * anything changes. Saving asks for a name first and continues in a callback, so it carries the
 * node's id rather than a pointer and looks the node up again.
 */
#include "ui/presets/NodePresetActions.h"

#include "composition/nodes/CompositionNode.h"
#include "core/presets/PresetManager.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/MainComponent.h"

namespace orvel
{

namespace
{
void showNamePrompt (juce::Component& openedFrom, const juce::String& suggestedName, std::function<void (const juce::String&)> answer)
{
    TextPromptOptions options;
    options.title = "Save as Preset";
    options.message = "Name of the new preset:";
    options.text = suggestedName;
    options.fieldLabel = "Name";
    options.acceptText = "Save";
    launchTextPrompt (&openedFrom, options, [answer] (const juce::String& text) { answer (text.trim()); });
}
} // namespace

CompositionNode* NodePresetActions::findTargetNode() const
{
    // The canvas selection comes first; the node in the editor panel is used only when no box is
    // selected.
    if (auto* canvas = main.getCanvas())
        if (auto* box = canvas->getPrimarySelection())
            return box->getNode();
    if (auto* editor = main.getEditorPanel())
        return editor->getNode();
    return nullptr;
}

CompositionNode* NodePresetActions::loadPreset (const PresetInfo& preset)
{
    auto* node = findTargetNode();
    if (node == nullptr)
    {
        main.setStatusText ("Select a node first to load a preset");
        return nullptr;
    }
    if (! PresetManager::isPresetForNode (preset, *node))
    {
        main.setStatusText ("Preset type mismatch  -  select a " + preset.category + " node");
        return nullptr;
    }

    // An edit still waiting for its snapshot is recorded first, so that undo steps back to
    // exactly the node before the preset.
    main.flushPendingEdit();
    manager.applyPreset (preset, node);
    main.markProjectModified();

    // The editor may be showing a node other than the selected one. Setting the same node again
    // makes the panel read the values the preset has just changed.
    if (auto* editor = main.getEditorPanel(); editor != nullptr && editor->getNode() == node)
        editor->setNode (node);
    if (auto* canvas = main.getCanvas())
        canvas->repaint();
    main.setStatusText ("Loaded preset: " + preset.name);
    return node;
}

void NodePresetActions::savePresetForNode (CompositionNode& node)
{
    const auto nodeId = node.getId();
    const auto suggested = node.displayName.isNotEmpty() ? node.displayName : node.name;
    // The weak pointer expires together with this object, so a late answer returns before it
    // touches main or manager.
    auto answer = [this, nodeId, weakAlive = std::weak_ptr<bool> (alive)] (const juce::String& name)
    {
        // The name is trimmed here too, because an answer that comes through askForPresetName has
        // not passed the prompt's own trimming. A blank name saves nothing.
        if (weakAlive.expired() || name.trim().isEmpty())
            return;
        // The node is found again: it may have gone while the prompt was open.
        if (auto* target = main.getProject().findNode (nodeId))
            savePreset (*target, { name.trim(), {}, {}, {} });
    };
    if (askForPresetName != nullptr)
        askForPresetName (suggested, answer);
    else
        showNamePrompt (main, suggested, answer);
}

juce::File NodePresetActions::savePreset (CompositionNode& node, const PresetDetails& details)
{
    const auto category = PresetManager::categoryForNode (&node);
    const auto file = writePresetFile (node, details, category, manager.folderForCategory (category));
    // An empty File means that nothing was written; the presets are then not scanned again and the
    // caller gets an empty File as well.
    if (file == juce::File())
    {
        main.setStatusText ("Could not save the preset " + details.name.trim().quoted());
        return {};
    }
    manager.rescan();
    main.setStatusText ("Saved preset: " + details.name.trim());
    return file;
}

} // namespace orvel
