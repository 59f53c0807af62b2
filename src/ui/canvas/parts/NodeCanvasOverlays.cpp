// Where the canvas's overlays (minimap, zoom pill and toast) sit.

#include "ui/canvas/parts/NodeCanvasOverlays.h"

#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/ZoomPill.h"

#include <algorithm>

namespace orvel
{

namespace
{
// Works out from the canvas's size alone where the zoom pill and the toast go, applies that to the
// components, and keeps the minimap and the pill in front. The minimap and the pill may be absent,
// so they are checked at each use; the toast is always there.
constexpr int narrowCanvasWidth = 490;
} // namespace

NodeCanvas::OverlayLayout NodeCanvas::Overlays::layoutOverlays (int width, int height) noexcept
{
    const bool narrow = width < narrowCanvasWidth;
    // At 490 px the 466 px pill leaves 12 px on both sides; one pixel less switches to the narrow
    // form, 254 px wide, or less once the canvas is under 278 px.
    const int pillWidth = narrow ? std::min (width, 278) - 24 : 466;
    const int pillHeight = narrow ? 72 : 40;
    OverlayLayout layout;
    layout.pill = { width - pillWidth - 12, height - (narrow ? 84 : 52), pillWidth, pillHeight };
    layout.toast = { std::max (12, (width - 620) / 2), height - (narrow ? 122 : 90), std::min (width, 644) - 24, 30 };
    return layout;
}

void NodeCanvas::Overlays::place()
{
    if (canvas.minimap != nullptr)
    {
        canvas.minimap->setTopLeftPosition (8, 8);
        canvas.minimap->toFront (false);
    }
    const auto layout = layoutOverlays (canvas.getWidth(), canvas.getHeight());
    if (canvas.zoomPill != nullptr)
        canvas.zoomPill->setBounds (layout.pill);
    canvas.toast.setBounds (layout.toast);
    // Raised after the minimap, so the pill wins where the two overlap.
    if (canvas.zoomPill != nullptr)
        canvas.zoomPill->toFront (false);
}

void NodeCanvas::Overlays::toFront()
{
    if (canvas.minimap != nullptr)
        canvas.minimap->toFront (false);
    if (canvas.zoomPill != nullptr)
        canvas.zoomPill->toFront (false);
}

void NodeCanvas::Overlays::refreshPill()
{
    if (canvas.zoomPill != nullptr)
        canvas.zoomPill->refresh();
}

} // namespace orvel
