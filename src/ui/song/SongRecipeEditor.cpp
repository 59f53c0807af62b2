/*
 * Keeps a node editor panel open on a detached node made from a clip's recipe. refresh compares
 * the clip, recipe and revision with those recorded when the panel was opened, and rebuilds node
 * and panel when they differ. Changes made in the panel come back through nodeChanged, which saves
 * them to the recipe before telling the owner.
 */
#include "ui/song/SongRecipeEditor.h"

#include "composition/nodes/CompositionNode.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"

#include <algorithm>

namespace orvel
{

SongRecipeEditor::SongRecipeEditor (juce::Viewport& viewportToShowIn)
    : viewport (viewportToShowIn)
{
}

SongRecipeEditor::~SongRecipeEditor()
{
    close();
}

void SongRecipeEditor::close()
{
    // The viewport does not own the panel, so it must let go of it before the panel is deleted.
    // The panel in turn was created for the node and goes before it.
    viewport.setViewedComponent (nullptr, false);
    panel.reset();
    node.reset();
    clipId = juce::Uuid::null();
    recipeId = juce::Uuid::null();
    recipeRevision = 0;
}

void SongRecipeEditor::refresh (song::SongController* songController, const juce::Uuid& primaryClipId, bool canShow, bool force)
{
    const song::SongClip* clip = nullptr;
    const song::SongRecipe* recipe = nullptr;
    if (songController != nullptr && ! primaryClipId.isNull())
    {
        const auto& document = songController->getDocument();
        clip = document.findClip (primaryClipId);
        recipe = clip != nullptr ? document.findRecipe (clip->recipeId) : nullptr;
    }
    if (recipe == nullptr || ! canShow)
    {
        close();
        return;
    }
    // A recipe is only found through a clip, so clip is not null from here on.
    if (! force && songController == controller && clipId == clip->id && recipeId == recipe->id && recipeRevision == recipe->revision)
        return;

    close();
    controller = songController;
    node = controller->createRecipeEditorNode (clip->id);
    // The recorded ids are still null after close, so the next refresh tries again.
    if (node == nullptr)
        return;
    clipId = clip->id;
    recipeId = recipe->id;
    recipeRevision = recipe->revision;

    panel = NodeEditorPanel::createForNode (node.get());
    if (panel == nullptr)
    {
        close();
        return;
    }
    panel->project = nullptr;
    panel->songAutomation = &controller->getParameterRegistry();
    panel->songOccurrenceId = clipId;
    panel->onNodeChanged = [this] (bool undoable) { nodeChanged (undoable); };
    panel->onStatusMessage = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };
    panel->onResizeRequested = [this]
    {
        if (onLayoutRequest)
            onLayoutRequest();
    };
    viewport.setViewedComponent (panel.get(), false);
}

int SongRecipeEditor::layoutPanel (int viewWidth)
{
    if (panel == nullptr)
        return 0;
    const int height = std::max (panel->getPreferredHeight(), panel->getMinimumHeight());
    // A view 500 wide gives a panel of 474, and a view of 326 or less gives 300.
    panel->setSize (std::max (viewWidth, minimumWidth) - sideMargin, height);
    return height;
}

void SongRecipeEditor::nodeChanged (bool undoable)
{
    if (controller == nullptr || node == nullptr)
        return;
    controller->saveRecipeNodeState (clipId, *node);
    const auto& document = controller->getDocument();
    // Saving can change the recipe's revision, so the current one is recorded before onModified is
    // called. A refresh made from that callback then finds nothing new and keeps the panel the
    // user is working in.
    if (const auto* clip = document.findClip (clipId))
        if (const auto* recipe = document.findRecipe (clip->recipeId))
        {
            recipeId = recipe->id;
            recipeRevision = recipe->revision;
        }
    if (onModified)
        onModified (undoable);
}

} // namespace orvel
