// Where the canvas's boxes sit for its view, and which box is under a point.

#include "ui/canvas/parts/NodeCanvasBoxLayout.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/BoxImageCache.h"
#include "ui/canvas/CanvasMaths.h"
#include "ui/canvas/parts/NodeCanvasBoxEvents.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/canvas/boxes/NodeBoxFactory.h"

namespace orvel
{

namespace
{
bool canvasTypeHasBox (int type) noexcept
{
    return type >= 0 && type <= 22 && type != toInt (NodeType::playhead) && type != toInt (NodeType::linkAudioInput);
}
} // namespace

std::unique_ptr<NodeComponent> NodeCanvas::BoxLayout::create (CompositionNode* node)
{
    if (node == nullptr || ! canvasTypeHasBox (node->getNodeType()))
        return nullptr;

    auto box = makeNodeBox (node, canvas.project);
    place (*box);
    box->addListener (canvas.boxEvents.get());
    canvas.addAndMakeVisible (*box);
    box->updateZoomTransform();
    canvas.overlays->toFront();
    canvas.toast.toFront (false);
    return box;
}

void NodeCanvas::BoxLayout::place (NodeComponent& box) const
{
    if (auto* node = box.getNode())
    {
        const BoxImageCache::ScopedMove move (box);
        const auto offset = Viewport::drawnPan (canvas.pan);
        box.setTopLeftPosition (canvasPixel ((double) node->posX * canvas.zoom + offset.x),
                                canvasPixel ((double) node->posY * canvas.zoom + offset.y));
        box.updateZoomTransform();
    }
    // Zoomed out, many boxes are in view and each is small on screen: a box then draws into an
    // image of its on-screen size once and is copied from it until it repaints itself. Zoomed
    // in, few boxes show and images of their size would cost more memory than drawing costs.
    const bool cached = box.getCachedComponentImage() != nullptr;
    if (canvas.zoom <= 1.0f && ! cached)
    {
        // The canvas draws the image into the picture it keeps beneath its overlays.
        auto* cache = new BoxImageCache (box);
        cache->setDrawnByOwner (true);
        box.setCachedComponentImage (cache);
    }
    else if (canvas.zoom > 1.0f && cached)
        box.setCachedComponentImage (nullptr);
}

bool NodeCanvas::BoxLayout::isVisibleInView (const CompositionNode& node) const
{
    if (canvas.viewedGroupId.isNotEmpty())
        return node.groupId == canvas.viewedGroupId;
    return node.getNodeType() == toInt (NodeType::group) || node.groupId.isEmpty();
}

juce::Rectangle<float> NodeCanvas::BoxLayout::screenBoundsOf (const NodeComponent& box)
{
    return box.getLocalBounds().toFloat().transformedBy (box.getTransform().translated ((float) box.getX(), (float) box.getY()));
}

NodeComponent* NodeCanvas::BoxLayout::findBoxAt (juce::Point<float> p) const
{
    for (const auto& box : canvas.boxes)
        if (box->isVisible() && screenBoundsOf (*box).expanded (NodeCanvas::boxPickMargin).contains (p))
            return box.get();
    return nullptr;
}

} // namespace orvel
