#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{
class CompositionNode;

namespace song
{
class SongController;
}

/** The Song view's recipe editor: the ordinary node editor panel of a clip recipe's primary
    source, working on a detached copy of that node so that nothing reaches the live graph, with
    every change written back into the recipe. The panel's automation goes to the song's registry
    as automation of that clip occurrence. The editor is shown in a viewport it does not own. A
    refresh keeps the open panel while the clip, its recipe and the recipe's revision are the ones
    it shows (a revision the panel itself caused included), and replaces it otherwise. */
class SongRecipeEditor
{
public:
    static constexpr int minimumWidth = 326;
    static constexpr int sideMargin = 26;

    explicit SongRecipeEditor (juce::Viewport& viewportToShowIn);
    ~SongRecipeEditor();

    /** Opens, replaces or closes the editor for the primary clip. canShow: the editor is
        switched on and the view is showing. Force replaces an open panel even when nothing
        changed. A clip without recipe, primary source or editor panel closes it. */
    void refresh (song::SongController* controller, const juce::Uuid& primaryClipId, bool canShow, bool force);

    /** Empties the viewport, then deletes the panel, then the node. */
    void close();

    bool isOpen() const noexcept { return panel != nullptr; }
    NodeEditorPanel* getPanel() const noexcept { return panel.get(); }
    CompositionNode* getNode() const noexcept { return node.get(); }
    const juce::Uuid& getClipId() const noexcept { return clipId; }

    /** Sizes the panel for a view width: width max(view width, 326) - 26, the larger of the
        panel's preferred and minimum heights. Its height, 0 while closed. */
    int layoutPanel (int viewWidth);

    /** After each change the panel made to the recipe (undoable or not). */
    std::function<void (bool)> onModified;
    std::function<void (const juce::String&)> onStatusMessage;
    /** The panel asks for a new layout (its top edge was dragged). */
    std::function<void()> onLayoutRequest;

private:
    void nodeChanged (bool undoable);

    juce::Viewport& viewport;
    song::SongController* controller = nullptr;
    std::unique_ptr<CompositionNode> node;
    std::unique_ptr<NodeEditorPanel> panel;
    juce::Uuid clipId { juce::Uuid::null() };
    juce::Uuid recipeId { juce::Uuid::null() };
    juce::int64 recipeRevision = 0;

    JUCE_DECLARE_NON_COPYABLE (SongRecipeEditor)
};

} // namespace orvel
