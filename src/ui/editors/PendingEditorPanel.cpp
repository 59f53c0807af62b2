/*
 * Passes the node to NodeEditorPanel and names the component after the stood-in editor.
 */
#include "ui/editors/PendingEditorPanel.h"

namespace orvel
{

PendingEditorPanel::PendingEditorPanel (CompositionNode* nodeToShow, juce::String editorClassName)
    : NodeEditorPanel (nodeToShow), standInFor (std::move (editorClassName))
{
    // Reads the member, because the constructor's argument has already been moved from.
    setName (standInFor);
}

} // namespace orvel
