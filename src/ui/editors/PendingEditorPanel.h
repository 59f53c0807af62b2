#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

/** The header-only editor of a node kind whose own editor is not part of this build: it shows
    the node's name and freeze toggle and remembers which editor it stands in for. */
class PendingEditorPanel : public NodeEditorPanel
{
public:
    PendingEditorPanel (CompositionNode* nodeToShow, juce::String editorClassName);

    /** The class name of the editor this panel stands in for, e.g. "PatternEditorPanel". */
    const juce::String& getStandInFor() const noexcept { return standInFor; }

private:
    juce::String standInFor;
};

} // namespace orvel
