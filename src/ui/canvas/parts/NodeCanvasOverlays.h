#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** Where the canvas's overlays sit: the minimap in the top-left corner, the zoom pill in the
    lower right (two rows on a narrow canvas) and the toast just above it; they stay above the
    boxes, and the pill shows the canvas's state. Part of the canvas; message thread only. */
class NodeCanvas::Overlays
{
public:
    explicit Overlays (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    /** Where the zoom pill and the toast go on a canvas of this size. */
    static OverlayLayout layoutOverlays (int width, int height) noexcept;

    /** Places the overlays for the canvas's size and brings them to the front. */
    void place();
    /** Brings the overlays above the boxes (after a new box and on every layout). */
    void toFront();
    /** The zoom pill shows the zoom, the tools and the selection as they are now. */
    void refreshPill();

private:
    NodeCanvas& canvas;

    JUCE_DECLARE_NON_COPYABLE (Overlays)
};

} // namespace orvel
