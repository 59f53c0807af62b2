// Where the canvas places its overlays (minimap, zoom pill and toast), and the calls that name
// what it draws beneath its children, handed on to its backdrop.

#include "ui/canvas/NodeCanvas.h"

#include "ui/canvas/parts/NodeCanvasBackdrop.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"

namespace orvel
{

NodeCanvas::GridOpacities NodeCanvas::gridOpacities (float zoomToUse) noexcept { return Backdrop::gridOpacities (zoomToUse); }

void NodeCanvas::collectGridDots (float zoomToUse, juce::Point<float> panToUse, int width, int height,
                                  juce::RectangleList<float>& minorDots, juce::RectangleList<float>& majorDots)
{
    Backdrop::collectGridDots (zoomToUse, panToUse, width, height, minorDots, majorDots);
}

juce::String NodeCanvas::getGroupBannerText() const            { return backdrop->getGroupBannerText(); }
juce::Rectangle<float> NodeCanvas::getGroupBannerArea() const   { return backdrop->getGroupBannerArea(); }
void NodeCanvas::paint (juce::Graphics& g)                      { backdrop->paint (g); }

NodeCanvas::OverlayLayout NodeCanvas::layoutOverlays (int width, int height) noexcept { return Overlays::layoutOverlays (width, height); }

void NodeCanvas::resized()
{
    laidOut = true;
    const juce::Point<int> size (getWidth(), getHeight());
    viewport->keepBoxesClearOnResize (laidOutSize, size);
    laidOutSize = size;
    overlays->place();
    refreshConnections();
}

} // namespace orvel
