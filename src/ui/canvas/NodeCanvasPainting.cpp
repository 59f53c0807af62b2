// Where the canvas places its overlays (minimap, zoom pill and toast), and the calls that name
// what it draws beneath its children, handed on to its backdrop.

#include "ui/canvas/NodeCanvas.h"

#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/parts/NodeCanvasBackdrop.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/canvas/ZoomPill.h"

#include <algorithm>

namespace orvel
{

namespace
{
constexpr int narrowCanvasWidth = 490;
} // namespace

NodeCanvas::GridOpacities NodeCanvas::gridOpacities (float zoomToUse) noexcept { return Backdrop::gridOpacities (zoomToUse); }

void NodeCanvas::collectGridDots (float zoomToUse, juce::Point<float> panToUse, int width, int height,
                                  juce::RectangleList<float>& minorDots, juce::RectangleList<float>& majorDots)
{
    Backdrop::collectGridDots (zoomToUse, panToUse, width, height, minorDots, majorDots);
}

juce::String NodeCanvas::getGroupBannerText() const            { return backdrop->getGroupBannerText(); }
juce::Rectangle<float> NodeCanvas::getGroupBannerArea() const   { return backdrop->getGroupBannerArea(); }
void NodeCanvas::paint (juce::Graphics& g)                      { backdrop->paint (g); }

NodeCanvas::OverlayLayout NodeCanvas::layoutOverlays (int width, int height) noexcept
{
    const bool narrow = width < narrowCanvasWidth;
    const int pillWidth = narrow ? std::min (width, 278) - 24 : 466;
    const int pillHeight = narrow ? 72 : 40;
    OverlayLayout layout;
    layout.pill = { width - pillWidth - 12, height - (narrow ? 84 : 52), pillWidth, pillHeight };
    layout.toast = { std::max (12, (width - 620) / 2), height - (narrow ? 122 : 90), std::min (width, 644) - 24, 30 };
    return layout;
}

void NodeCanvas::resized()
{
    laidOut = true;
    const juce::Point<int> size (getWidth(), getHeight());
    viewport->keepBoxesClearOnResize (laidOutSize, size);
    laidOutSize = size;
    if (minimap != nullptr)
    {
        minimap->setTopLeftPosition (8, 8);
        minimap->toFront (false);
    }
    const auto layout = layoutOverlays (getWidth(), getHeight());
    if (zoomPill != nullptr)
        zoomPill->setBounds (layout.pill);
    toast.setBounds (layout.toast);
    if (zoomPill != nullptr)
        zoomPill->toFront (false);
    refreshConnections();
}

} // namespace orvel
