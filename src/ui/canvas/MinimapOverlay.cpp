/*
 * Draws a small map of the node canvas, with its visible boxes and the part now in view, and moves
 * the view when the map is pressed or dragged. One mapping between canvas units and map pixels
 * serves painting, change detection and the mouse. Canvas frames drive the refresh: at a limited
 * rate, the state behind the picture is gathered as a list of numbers, and a repaint follows only
 * if it differs from the list last shown. The map reads boxes and nodes afresh each time and keeps
 * no pointers to them.
 */
#include "ui/canvas/MinimapOverlay.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

MinimapOverlay::MinimapOverlay (NodeCanvas& canvasToMap)
    : canvas (canvasToMap)
{
    // Leaves a content area of 188 x 128 once the 6 pixel margin is taken off each side.
    setSize (200, 140);
    setInterceptsMouseClicks (true, false);
}

juce::Rectangle<float> MinimapOverlay::getContentArea() const
{
    const auto b = getLocalBounds().toFloat();
    return { b.getX() + 6.0f, b.getY() + 6.0f, std::max (b.getWidth() - 12.0f, 0.0f), std::max (b.getHeight() - 12.0f, 0.0f) };
}

// Fits the visible boxes and the current view into the content area with one scale for both axes,
// centred. For a world of 1880 x 640 in 188 x 128 pixels the scale is min (0.1, 0.2) = 0.1; the
// map is then 64 pixels high and starts 32 below the content's top.
MinimapOverlay::Mapping MinimapOverlay::computeMapping() const
{
    Mapping m;
    const auto content = getContentArea();
    const float zoom = canvas.getZoom();
    const auto pan = canvas.getPan();
    // The visible part in canvas units, undoing pan and then zoom: with pan.x 100, zoom 2 and a
    // width of 800 it spans x from -50 to 350. The zoom must not be zero.
    const juce::Rectangle<float> view (juce::Point<float> ((0.0f - pan.x) / zoom, (0.0f - pan.y) / zoom),
                                       juce::Point<float> (((float) canvas.getWidth() - pan.x) / zoom,
                                                           ((float) canvas.getHeight() - pan.y) / zoom));

    // The first visible box sets the extents outright; starting from the zeros would always pull
    // the canvas origin into the map.
    bool any = false;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& box : canvas.getNodeBoxes())
    {
        const auto* node = box->getNode();
        if (node == nullptr || ! box->isVisible())
            continue;
        const float r = node->posX + (float) box->getWidth(), b = node->posY + (float) box->getHeight();
        left = any ? std::min (left, node->posX) : node->posX;
        top = any ? std::min (top, node->posY) : node->posY;
        right = any ? std::max (right, r) : r;
        bottom = any ? std::max (bottom, b) : b;
        any = true;
    }
    if (any)
    {
        // Including the view keeps its frame on the map even when it is scrolled away from the
        // boxes. The border adds a tenth on each side, so a width of 1000 becomes 1200.
        const auto united = juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom).getUnion (view);
        m.world = united.expanded (united.getWidth() * 0.1f, united.getHeight() * 0.1f);
    }

    m.scale = m.world.getWidth() > 0.0f && m.world.getHeight() > 0.0f
                ? std::min (content.getWidth() / m.world.getWidth(), content.getHeight() / m.world.getHeight())
                : 1.0f;
    if (! std::isfinite (m.scale) || m.scale <= 0.0f)
        m.scale = 1.0f; // a world of restored positions near the float limit: no usable map
    m.offset = content.getTopLeft() + (content.getBottomRight() - content.getTopLeft()
                                       - juce::Point<float> (m.world.getWidth(), m.world.getHeight()) * m.scale) * 0.5f;
    m.viewport = juce::Rectangle<float> (m.toMap (view.getTopLeft()), m.toMap (view.getBottomRight())).getIntersection (content);
    return m;
}

// Writes 11 numbers for the mapping, then 7 for each visible box. Whatever paint() reads from the
// canvas or its boxes must also go in here, or a change to it will not trigger a repaint.
void MinimapOverlay::collectShownState (std::vector<float>& state) const
{
    state.clear();
    const auto m = computeMapping();
    for (const auto r : { m.world, m.viewport })
        state.insert (state.end(), { r.getX(), r.getY(), r.getWidth(), r.getHeight() });
    state.insert (state.end(), { m.scale, m.offset.x, m.offset.y });
    for (const auto& box : canvas.getNodeBoxes())
    {
        const auto* node = box->getNode();
        if (node == nullptr || ! box->isVisible())
            continue;
        // A float holds whole numbers exactly only up to 24 bits, so the 32-bit colour is split
        // into two 16-bit halves: 0xff336699 gives 65331 and 26265. Stored whole, two close
        // colours could compare equal.
        const auto argb = box->getAccentColour().getARGB();
        state.insert (state.end(), { node->posX, node->posY, (float) box->getWidth(), (float) box->getHeight(),
                                     (float) (argb >> 16), (float) (argb & 0xffffu), box->isSelected() ? 1.0f : 0.0f });
    }
}

void MinimapOverlay::canvasFrame (double timestampSeconds)
{
    // The 2 ms of slack lets through a frame that arrives slightly early; at a rate of 10 per
    // second, one 98 ms after the last refresh is accepted. A negative last time or a clock that
    // runs backwards also passes.
    const double since = timestampSeconds - lastRefreshSeconds;
    if (lastRefreshSeconds >= 0.0 && since >= 0.0 && since < 1.0 / framesPerSecond - 0.002)
        return;
    lastRefreshSeconds = timestampSeconds;
    // Visible up to a window of its own; isShowing() would also ask the X server whether that
    // window is minimised, a round trip for each refresh, and a minimised window paints nothing.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return;
    if (getPeer() != nullptr)
        refreshIfChanged();
}

void MinimapOverlay::refreshIfChanged()
{
    // Both lists keep their storage between frames: a still canvas costs no allocation and no paint.
    collectShownState (nextState);
    if (nextState == shownState)
        return;
    // The previous list becomes the buffer that the next call clears and refills.
    shownState.swap (nextState);
    repaint();
}

void MinimapOverlay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto fallback = findColour (juce::ResizableWindow::backgroundColourId)
                              .interpolatedWith (findColour (juce::Label::textColourId), 0.04f);
    // The colour is looked up only if the component or its look-and-feel defines it, since JUCE
    // asserts and returns black for an unknown colour ID.
    const auto background = isColourSpecified (OrvelLookAndFeel::surfaceColourId) || getLookAndFeel().isColourSpecified (OrvelLookAndFeel::surfaceColourId)
                              ? findColour (OrvelLookAndFeel::surfaceColourId) : fallback;
    g.setColour (background);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (ThemePalette::getHairlineColour());
    // The half-pixel inset centres the 1 pixel line on whole pixels, keeping it sharp and inside
    // the bounds.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (bounds.getWidth() - 1.0f, 0.0f),
                            std::max (bounds.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto m = computeMapping();
    const bool ownBoxColour = isColourSpecified (OrvelLookAndFeel::secondaryTextColourId)
                           || getLookAndFeel().isColourSpecified (OrvelLookAndFeel::secondaryTextColourId);
    const auto boxColour = (ownBoxColour ? findColour (OrvelLookAndFeel::secondaryTextColourId)
                                         : findColour (juce::Label::textColourId)).withAlpha (0.25f);
    for (const auto& box : canvas.getNodeBoxes())
    {
        const auto* node = box->getNode();
        if (node == nullptr || ! box->isVisible())
            continue;
        // The position goes through the mapping but the size is only scaled, as an offset must not
        // be applied to it.
        const juce::Rectangle<float> r (m.toMap ({ node->posX, node->posY }),
                                        m.toMap ({ node->posX, node->posY }) + juce::Point<float> ((float) box->getWidth(), (float) box->getHeight()) * m.scale);
        g.setColour (boxColour);
        g.fillRoundedRectangle (r, 1.0f);
        g.setColour (box->getAccentColour().withAlpha (0.85f));
        // The accent strip is 2 pixels wide, or the whole box if that is narrower.
        g.fillRect (r.withWidth (juce::jlimit (0.0f, 2.0f, r.getWidth())));
        if (box->isSelected())
        {
            g.setColour (ThemePalette::getSelectionOutlineColour());
            g.drawRoundedRectangle (r, 1.0f, 1.0f);
        }
    }

    const auto bus = ThemePalette::getBusColour();
    g.setColour (bus.withAlpha (0.08f));
    // Drawn after the boxes so that the view's tint and frame lie over them.
    g.fillRect (m.viewport);
    g.setColour (bus.withAlpha (0.6f));
    g.drawRect (m.viewport, 1.0f);
}

bool MinimapOverlay::hitTest (int x, int y)
{
    return getLocalBounds().contains (x, y);
}

void MinimapOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Moving the view can change the world and its scale, so a mapping computed anew for each drag
    // would give the same pointer position a different canvas point and make the view drift.
    dragMapping = computeMapping();
    canvas.setViewCentre (dragMapping.toCanvas (e.position));
}

void MinimapOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // The mapping of the press holds for the whole gesture, although the map follows the view.
    canvas.setViewCentre (dragMapping.toCanvas (e.position));
}

} // namespace orvel
