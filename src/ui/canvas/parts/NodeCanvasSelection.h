#pragma once

#include "ui/canvas/NodeCanvas.h"

#include <vector>

namespace orvel
{

/** The canvas's selected boxes and its primary one (the last box selected): selecting lights the
    boxes and their cables, refreshes the zoom pill and tells the canvas's listeners. Part of the
    canvas; message thread only. */
class NodeCanvas::Selection
{
public:
    explicit Selection (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    void selectOnly (NodeComponent* box);
    void add (NodeComponent* box);
    void remove (NodeComponent* box);
    void clear();
    bool contains (const NodeComponent* box) const;
    /** Drops a box that is going away, without telling anyone. */
    void forget (NodeComponent* box);
    /** Drops everything, without telling anyone (the canvas is cleared). */
    void reset() noexcept;

    const std::vector<NodeComponent*>& getBoxes() const noexcept { return selection; }
    NodeComponent* getPrimary() const noexcept { return primary; }
    /** True while the selection itself changes a box's selected state. */
    bool isChanging() const noexcept { return selectionChanging; }

private:
    void setBoxSelected (NodeComponent& box, bool shouldBeSelected);
    void sendSelectionChanged (NodeComponent* box);

    NodeCanvas& canvas;
    NodeComponent* primary = nullptr;
    std::vector<NodeComponent*> selection;
    bool selectionChanging = false;

    JUCE_DECLARE_NON_COPYABLE (Selection)
};

} // namespace orvel
