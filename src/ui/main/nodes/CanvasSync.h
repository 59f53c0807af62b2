#pragma once

#include "ui/main/nodes/NodeActionsPart.h"

#include <vector>

namespace orvel
{

/** Keeps the canvas showing the project's graph: rebuilt only when its nodes or cables differ
    from what it shows, the selection kept by node id across a rebuild, the saved view restored
    once the canvas has a size, a new box moved into view. Also answers the canvas's selection,
    background click and double click. Message thread only. */
class CanvasSync : private NodeActionsPart
{
public:
    CanvasSync (NodeActions& owner, NodeActionsContext& context);

    /** Shows the project's graph again when its nodes or cables differ from what the canvas
        shows (after a load, an undo step or a structural edit); keeps the selection by node id.
        With the same graph, a resting canvas wakes so that its boxes show the edit. */
    void refresh (bool evenIfUnchanged = false);
    /** Restores the project's saved view (or fits everything) once the canvas has a size;
        until then the restore waits for the next layout. */
    void restoreViewport();
    /** The waiting restore, at a layout. */
    void restoreViewportIfPending();
    /** Notes the canvas selection by node id and empties the canvas, before nodes are replaced. */
    void detachFromNodes();
    /** Drops the selection noted by detachFromNodes (a new project keeps none). */
    void forgetKeptSelection() { keptSelection.clear(); }
    /** Notes that the canvas already shows the project's cables (after the canvas made or
        removed one itself), so the next refresh keeps its boxes. */
    void noteInStep();
    /** Makes a node just added to the canvas visible: off any box it would cover exactly (it moves
        down and right in steps until no other node sits at its position), and, when the view does
        not hold its whole box, the view centred on it. */
    void showAddedNode (CompositionNode& node);

    void selectionChanged (CompositionNode* node);
    void canvasBackgroundClicked();
    /** A group opens its view, a hosted plug-in its window, any other node its editor. */
    void nodeDoubleClicked (CompositionNode* node);

private:
    juce::uint64 shownGraphSignature = 0;
    std::vector<juce::Uuid> keptSelection;   // node ids, primary last
    bool viewportPending = false;
};

} // namespace orvel
