// The canvas's view: zoom, fit, centre, and the view kept across a change of size.

#include "ui/canvas/parts/NodeCanvasViewport.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/parts/NodeCanvasFrameTick.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"
#include "ui/canvas/parts/NodeCanvasSelection.h"

#include <cmath>

namespace orvel
{

namespace
{
// Moves the canvas's pan and zoom, under which a canvas point p is shown at p * zoom + pan. Each
// change writes both values as needed and then calls afterViewChange, so that boxes, pill and
// drawing follow. Telling the owner is a separate step that compares the view with the one last
// reported. A change of size works from the user's own view, remembered beside the one shown, and
// waits while a mouse button is down.
constexpr float canvasFitMargin = 120.0f;
constexpr float canvasFitShrink = 0.8f;
constexpr double canvasFitMaxOrdinarySpan = 1.0e6;
} // namespace

// Keeps the canvas point under the anchor where it is. From zoom 1 to 2 with pan (0, 0) and anchor
// (100, 50), the pan becomes (-100, -50), and point (100, 50) is still shown at (100, 50).
void NodeCanvas::Viewport::setZoom (float newZoom, juce::Point<float> anchor)
{
    const float z = juce::jlimit (NodeCanvas::minZoom, NodeCanvas::maxZoom, newZoom);
    if (std::abs (z - canvas.zoom) < 0.001f)
        return;
    // Needs the old zoom, so it must come before the assignment below.
    canvas.pan = anchor - (anchor - canvas.pan) / canvas.zoom * z;
    canvas.zoom = z;
    afterViewChange();
}

void NodeCanvas::Viewport::afterViewChange()
{
    canvas.frameTick->requestFrames();
    canvas.updateNodePositions();
    canvas.overlays->refreshPill();
    canvas.repaint();
}

void NodeCanvas::Viewport::reportViewIfChanged()
{
    const bool changed = std::abs (canvas.pan.x - lastReportedPan.x) > 0.01f || std::abs (canvas.pan.y - lastReportedPan.y) > 0.01f
                      || std::abs (canvas.zoom - lastReportedZoom) > 0.0001f;
    // While a group is viewed or no callback is set, the last reported values stay as they are, so
    // the difference is still there to report at a later call.
    if (changed && canvas.onViewChanged && canvas.viewedGroupId.isEmpty())
    {
        lastReportedPan = canvas.pan;
        lastReportedZoom = canvas.zoom;
        canvas.onViewChanged (getViewCentre(), canvas.zoom);
    }
}

void NodeCanvas::Viewport::fitNodes (bool selectedOnly)
{
    if (selectedOnly && canvas.selection->getBoxes().empty())
        return;

    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (auto& box : canvas.boxes)
    {
        auto* node = box->getNode();
        if (node == nullptr || ! box->isVisible() || (selectedOnly && ! canvas.isSelected (box.get())))
            continue;
        const double x = node->posX, y = node->posY;
        const double r = x + box->getWidth(), b = y + box->getHeight();
        if (! any)
        {
            minX = x; minY = y; maxX = r; maxY = b;
            any = true;
        }
        else
        {
            minX = std::min (minX, x); minY = std::min (minY, y);
            maxX = std::max (maxX, r); maxY = std::max (maxY, b);
        }
    }

    // The tests below are written as negated comparisons so that a NaN span, which fails every
    // comparison, also takes the reset branch.
    const double spanX = maxX - minX, spanY = maxY - minY;
    // Positions restored from a document can be huge or not finite: such a span fits at the
    // smallest zoom rather than making the view maths overflow.
    if (! any || ! (spanX >= 1.0) || ! (spanY >= 1.0))
    {
        canvas.zoom = 1.0f;
        canvas.pan = {};
    }
    else
    {
        const double w = canvas.getWidth(), h = canvas.getHeight();
        // A 1200 x 800 canvas and a 1000 x 500 span give min (1.08, 1.36) * 0.8 = 0.864. A canvas
        // smaller than the margin gives a negative value, which the limit below raises to the
        // floor.
        double z = std::min ((w - canvasFitMargin) / spanX, (h - canvasFitMargin) / spanY) * canvasFitShrink;
        // Fitting stops where box titles would become too small to read: a wider layout is
        // centred at that size and the rest is a scroll away. Spans no layout reaches (damaged
        // positions) still fit at the smallest zoom.
        const bool ordinarySpan = spanX < canvasFitMaxOrdinarySpan && spanY < canvasFitMaxOrdinarySpan;
        const double floor = ordinarySpan ? (double) NodeCanvas::readableFitZoom : (double) NodeCanvas::minZoom;
        z = juce::jlimit (floor, 1.0, std::isfinite (z) ? z : floor);
        canvas.zoom = (float) z;
        // Centres the span: at zoom 0.864 with minX 100, the x pan is (1200 - 864) / 2 - 86.4 =
        // 81.6.
        canvas.pan = { (float) ((w - spanX * z) * 0.5 - minX * z), (float) ((h - spanY * z) * 0.5 - minY * z) };
    }
    afterViewChange();
}

void NodeCanvas::Viewport::resetView()
{
    canvas.zoom = 1.0f;
    canvas.pan = {};
    afterViewChange();
}

// Returns false and leaves the view alone while the canvas has no size, so the caller can try
// again later.
bool NodeCanvas::Viewport::setViewState (juce::Point<float> newPan, float newZoom)
{
    if (canvas.getWidth() < 1 || canvas.getHeight() < 1)
        return false;
    canvas.zoom = juce::jlimit (NodeCanvas::minZoom, NodeCanvas::maxZoom, newZoom);
    canvas.pan = newPan;
    afterViewChange();
    return true;
}

// The inverse of centreOn: an 800 x 600 canvas with pan (0, 0) and zoom 2 has its centre at (200,
// 150).
juce::Point<float> NodeCanvas::Viewport::getViewCentre() const
{
    return { ((float) canvas.getWidth() * 0.5f - canvas.pan.x) / canvas.zoom, ((float) canvas.getHeight() * 0.5f - canvas.pan.y) / canvas.zoom };
}

bool NodeCanvas::Viewport::centreOn (juce::Point<float> canvasPoint, float newZoom)
{
    if (canvas.getWidth() <= 0 || canvas.getHeight() <= 0)
        return false;
    canvas.zoom = juce::jlimit (NodeCanvas::minZoom, NodeCanvas::maxZoom, newZoom);
    canvas.pan = juce::Point<float> ((float) canvas.getWidth() * 0.5f, (float) canvas.getHeight() * 0.5f) - canvasPoint * canvas.zoom;
    afterViewChange();
    return true;
}

void NodeCanvas::Viewport::setViewCentre (juce::Point<float> canvasPoint)
{
    canvas.pan = juce::Point<float> ((float) canvas.getWidth() * 0.5f, (float) canvas.getHeight() * 0.5f) - canvasPoint * canvas.zoom;
    afterViewChange();
}

juce::Point<float> NodeCanvas::Viewport::viewToCanvas (juce::Point<float> q) const
{
    return (q - canvas.pan) / canvas.zoom;
}

juce::Rectangle<float> NodeCanvas::Viewport::getVisibleCanvasArea() const
{
    if (! canvas.laidOut || canvas.getWidth() <= 0 || canvas.getHeight() <= 0)
        return {};
    return { viewToCanvas ({}), viewToCanvas ({ (float) canvas.getWidth(), (float) canvas.getHeight() }) };
}

void NodeCanvas::Viewport::keepBoxesClearOnResize (juce::Point<int> oldSize, juce::Point<int> newSize)
{
    if (oldSize == newSize || oldSize.x <= 0 || oldSize.y <= 0)
        return;
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        // Only the first size of a gesture is kept: going from 1000 to 900 to 800 wide is later
        // handled as one change from 1000.
        if (! pendingResizeFrom.has_value())
            pendingResizeFrom = oldSize;
        return;
    }
    const CanvasView now { canvas.pan, canvas.zoom };
    if (keptView.has_value() && ! (keptView->shown == now))
        keptView.reset(); // the view was changed since: it is the user's now
    // Starting from the user's view, not the adjusted one, keeps successive resizes from adding
    // up: shrinking from 1000 to 800 and then 700 works from 1000 both times.
    const auto user = keptView.has_value() ? keptView->user : now;
    const auto userSize = keptView.has_value() ? keptView->userSize : oldSize;

    auto wanted = user;
    // Once the canvas is at least as large as the user's size both ways, wanted stays the user's
    // view, and the branch below restores it.
    if (newSize.x < userSize.x || newSize.y < userSize.y)
    {
        std::vector<juce::Rectangle<float>> shown;
        for (const auto& box : canvas.boxes)
            if (const auto* node = box->getNode(); node != nullptr && box->isVisible())
                shown.emplace_back (node->posX, node->posY, (float) box->getWidth(), (float) box->getHeight());
        wanted = keepBoxesInView (shown, user, userSize, Overlays::layoutOverlays (userSize.x, userSize.y).pill, newSize,
                                  Overlays::layoutOverlays (newSize.x, newSize.y).pill, NodeCanvas::minZoom);
    }

    if (wanted == user)
    {
        if (keptView.has_value() && ! (user == now))
        {
            canvas.pan = user.pan;
            canvas.zoom = user.zoom;
            afterViewChange();
        }
        keptView.reset();
        return;
    }
    keptView = KeptView { user, userSize, wanted };
    canvas.pan = wanted.pan;
    canvas.zoom = juce::jlimit (NodeCanvas::minZoom, NodeCanvas::maxZoom, wanted.zoom);
    // Records what the canvas really holds after the zoom limit. The next resize compares it
    // exactly, so a value that differed would be taken for a change by the user.
    keptView->shown = { canvas.pan, canvas.zoom };
    afterViewChange();
}

void NodeCanvas::Viewport::applyPendingResize()
{
    if (pendingResizeFrom.has_value() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        const auto from = *pendingResizeFrom;
        // Cleared first, so the wait is over even if the size has returned to where it began and
        // nothing needs to move.
        pendingResizeFrom.reset();
        keepBoxesClearOnResize (from, { canvas.getWidth(), canvas.getHeight() });
    }
}

} // namespace orvel
