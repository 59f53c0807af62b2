/*
 * Lays out, animates and draws a cable between two boxes, or from a box to the pointer during a
 * drag. Changing an end runs updateBounds(), which finds both ends, rebuilds the curve if its
 * shape changed, and fits the component around it. The curve is kept starting at (0, 0), with an
 * anchor placing it inside the component, so a plain move reuses the curve, its evenly spaced
 * samples and its stroke outline. The samples carry the moving particle and the arrowhead; a hash
 * of the curve's look tells an owner that draws the curve itself when its picture is out of date.
 */
#include "ui/canvas/ConnectionComponent.h"

#include "ui/canvas/NodeComponent.h"
#include "ui/canvas/parts/ScrollingUnderlay.h"

#include <cmath>

namespace orvel
{

namespace
{
// The share of the whole cable the particle covers per unit of dt, whatever the cable's length: at
// 0.5 a full trip takes a dt total of 2, so the particle moves faster on a longer cable.
float cableSpeedForKind (PortKind k) noexcept
{
    switch (k)
    {
        case PortKind::notes:   return 0.8f;
        case PortKind::audio:   return 0.5f;
        case PortKind::control: return 0.3f;
    }
    return 0.8f;
}

/** A box is drawn scaled about its top-left corner: a point of it lies in its parent at the
    box's position plus this scaled offset. */
juce::Point<float> scaledOffset (const NodeComponent& box, juce::Point<float> local)
{
    const auto& t = box.getTransform();
    return { t.mat00 * local.x + t.mat01 * local.y, t.mat10 * local.x + t.mat11 * local.y };
}
} // namespace

ConnectionComponent::ConnectionComponent()
{
    // The component takes clicks itself, and hitTest() narrows them to the curve.
    setInterceptsMouseClicks (true, false);
}

ConnectionComponent::~ConnectionComponent() = default;

// Does nothing visible until there is also a parent and either a destination or a drag end, since
// updateBounds() gives up without them.
void ConnectionComponent::setSource (NodeComponent* box, int outputPort)
{
    sourceBox = box;
    sourcePort = outputPort;
    updateBounds();
}

// Ends a drag even when the box is null; updateBounds() then finds no end and leaves the last
// curve and bounds in place.
void ConnectionComponent::setDestination (NodeComponent* box, int inputPort)
{
    destinationBox = box;
    destinationPort = inputPort;
    dragging = false;
    updateBounds();
}

void ConnectionComponent::setDragEnd (juce::Point<float> positionInParent)
{
    // While the drag lasts, this point takes precedence over any destination box.
    dragEnd = positionInParent;
    dragging = true;
    updateBounds();
}

void ConnectionComponent::setKind (PortKind newKind)
{
    if (kind != newKind)
    {
        kind = newKind;
        markDrawingStale();
        repaint();
    }
}

// Neither repaints nor refits the bounds, unlike the setters for the ends.
void ConnectionComponent::setZoom (float newZoom)
{
    if (zoom != newZoom)
    {
        zoom = newZoom;
        markDrawingStale();
    }
}

// Does not repaint; the result tells the caller whether the look changed.
bool ConnectionComponent::setHighlightFlags (bool shouldBeDimmed, bool shouldBeHighlighted)
{
    if (dimmed == shouldBeDimmed && highlighted == shouldBeHighlighted)
        return false;
    dimmed = shouldBeDimmed;
    highlighted = shouldBeHighlighted;
    return true;
}

float ConnectionComponent::getStrokeWidth() const noexcept
{
    const bool emphasised = hovered || highlighted || dragging;
    // Never thinner than one pixel: at zoom 0.5 a plain cable would be 0.75 wide and is drawn at
    // 1, while an emphasised one gets 1.1.
    return std::max ((emphasised ? 2.2f : 1.5f) * zoom, 1.0f);
}

//==============================================================================
juce::Path ConnectionComponent::makeCablePath (juce::Point<float> start, juce::Point<float> end,
                                               bool sourceBelow, bool destinationBelow)
{
    const float dx = end.x - start.x, dy = end.y - start.y;
    juce::Point<float> c1, c2;

    if (sourceBelow && destinationBelow)
    {
        // Both control points hang below their ends, so the cable forms a sagging loop. The
        // minimum of 60 keeps it visible between level ports: with dy = 0 it dips 45 at the
        // middle.
        const float h = std::max (0.4f * std::abs (dy), 60.0f);
        c1 = { start.x, start.y + h };
        c2 = { end.x, end.y + h };
    }
    else if (sourceBelow || destinationBelow)
    {
        // One end runs vertically and the other horizontally, so each control point takes its
        // offset from the axis it moves along.
        const float h = std::max (0.4f * std::abs (dy), 60.0f);
        const float u = std::max (0.5f * std::abs (dx), 50.0f);
        if (sourceBelow)
        {
            c1 = { start.x, start.y + h };
            c2 = { end.x - u, end.y };
        }
        else
        {
            c1 = { start.x + u, start.y };
            c2 = { end.x, end.y + h };
        }
    }
    else
    {
        // Leaves the source to the right and enters the destination from the left. From (0, 0) to
        // (200, 100) the control points are (100, 0) and (100, 100); with dx = 40 the minimum of
        // 50 applies, and the curve swings out beyond both ends.
        const float v = std::max (0.5f * std::abs (dx), 50.0f);
        c1 = { start.x + v, start.y };
        c2 = { end.x - v, end.y };
    }

    juce::Path p;
    p.startNewSubPath (start);
    p.cubicTo (c1, c2, end);
    return p;
}

bool ConnectionComponent::computeEnds (juce::Component& frame, juce::Point<int>& origin, juce::Point<float>& start,
                                       juce::Point<float>& end, bool& sourceBelow, bool& destinationBelow) const
{
    if (sourceBox == nullptr)
        return false;

    // Between boxes of the frame the ends are kept relative to the source box's whole-pixel
    // position: moving both boxes by whole pixels (a pan) then leaves every value below exactly
    // as it was, without the rounding that absolute positions would add.
    const bool inFrame = sourceBox->getParentComponent() == &frame;
    const auto sourceLocal = sourceBox->getOutputPortPosition (sourcePort);
    origin = inFrame ? sourceBox->getPosition() : juce::Point<int>();
    start = inFrame ? scaledOffset (*sourceBox, sourceLocal) : frame.getLocalPoint (sourceBox, sourceLocal);
    // A port within the bottom 20 units of its box counts as a bottom port: in a box 100 high, any
    // y above 80.
    sourceBelow = sourceLocal.y > (float) sourceBox->getHeight() - 20.0f;
    destinationBelow = false;

    if (dragging)
    {
        auto* parent = getParentComponent();
        // The drag point is in the parent's coordinates, so it is converted for another frame,
        // then made relative to the same origin as the start.
        end = (parent != nullptr && &frame != parent ? frame.getLocalPoint (parent, dragEnd) : dragEnd) - origin.toFloat();
        return true;
    }
    if (destinationBox == nullptr)
        return false;

    const auto destinationLocal = destinationBox->getInputPortPosition (destinationPort);
    // The whole-pixel positions are subtracted before any float is added. Boxes at x 5000 and 5300
    // give 300, and still exactly 300 after both move by 7.
    if (inFrame && destinationBox->getParentComponent() == &frame)
        end = (destinationBox->getPosition() - origin).toFloat() + scaledOffset (*destinationBox, destinationLocal);
    else
        end = frame.getLocalPoint (destinationBox, destinationLocal) - origin.toFloat();
    destinationBelow = destinationLocal.y > (float) destinationBox->getHeight() - 20.0f;
    return true;
}

void ConnectionComponent::updateBounds()
{
    auto* parent = getParentComponent();
    if (sourceBox == nullptr || parent == nullptr)
        return;

    juce::Point<int> origin;
    juce::Point<float> start, end;
    bool sourceBelow = false, destinationBelow = false;
    if (! computeEnds (*parent, origin, start, end, sourceBelow, destinationBelow))
        return;

    const auto relativeEnd = end - start;
    // Exact float comparison works here because computeEnds() gives identical values when both
    // boxes move together by whole pixels.
    const bool newShape = ! shapeValid || relativeEnd != shapeEnd
                       || sourceBelow != shapeSourceBelow || destinationBelow != shapeDestinationBelow;
    if (newShape)
    {
        shape = makeCablePath ({}, relativeEnd, sourceBelow, destinationBelow);
        shapeBounds = shape.getBounds();
        shapeEnd = relativeEnd;
        shapeSourceBelow = sourceBelow;
        shapeDestinationBelow = destinationBelow;
        shapeValid = true;
        resampleShape();
        markDrawingStale();
    }

    const auto area = shapeBounds + start;
    const float pad = getBoundsMargin();
    const float left = area.getX() - pad, top = area.getY() - pad;
    const float right = area.getRight() + pad, bottom = area.getBottom() + pad;
    // Rounds down, not toward zero, so the corner never lies inside the padded area's left or top
    // edge: -12.3 becomes -13. The anchor below takes up the fraction, which keeps the curve in
    // its exact place.
    const juce::Point<float> corner (std::floor (left), std::floor (top));
    setBounds (origin.x + (int) corner.x, origin.y + (int) corner.y, (int) (right - left) + 1, (int) (bottom - top) + 1);

    // The same curve in own coordinates.
    const auto newAnchor = start - corner;
    // This translated copy serves hitTest(); the stroke is drawn from the untranslated shape and
    // the anchor.
    if (newShape || newAnchor != anchor || path.isEmpty())
    {
        anchor = newAnchor;
        path = shape;
        path.applyTransform (juce::AffineTransform::translation (anchor));
    }
    repaint();
}

void ConnectionComponent::resampleShape()
{
    // Stays false on the early returns below, so a degenerate curve shows neither particle nor
    // arrowhead.
    samplesValid = false;
    if (shape.isEmpty())
        return;

    struct Segment { juce::Point<float> a, b; float length, runningTotal; };
    std::vector<Segment> segments;
    segments.reserve (64);
    float total = 0.0f;
    for (juce::PathFlatteningIterator it (shape, {}, 0.5f); it.next();)
    {
        const juce::Point<float> a (it.x1, it.y1), b (it.x2, it.y2);
        const float length = a.getDistanceFrom (b);
        if (length <= 0.0f)
            continue;
        total += length;
        segments.push_back ({ a, b, length, total });
    }
    if (total <= 0.0f || segments.empty())
        return;

    size_t s = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        // Samples are evenly spaced by length along the curve, which makes the particle's speed
        // constant. With segments of 30 and 10, a distance of 35 falls in the second one at (35 -
        // 30) / 10 = 0.5.
        const float distance = (float) i / (float) (numSamples - 1) * total;
        // Distances only grow, so the search carries on from the previous segment. The size check
        // holds it on the last one if rounding takes the distance past the total.
        while (s + 1 < segments.size() && segments[s].runningTotal < distance)
            ++s;
        const auto& seg = segments[s];
        const float segmentStart = seg.runningTotal - seg.length;
        const float f = seg.length > 0.0f ? juce::jlimit (0.0f, 1.0f, (distance - segmentStart) / seg.length) : 0.0f;
        samples[(size_t) i] = seg.a + (seg.b - seg.a) * f;
    }
    samplesValid = true;
}

juce::Point<float> ConnectionComponent::getPointAlongPath (float t) const
{
    if (! samplesValid)
        return {};
    // A fractional sample index, with t held to 0..1. At t = 1 both neighbours below are the last
    // sample, so nothing is read beyond the array. The anchor makes the result a point in the
    // component's own coordinates.
    const float x = t < 0.0f ? 0.0f : std::min (t, 1.0f) * (float) (numSamples - 1);
    const int i = juce::jlimit (0, numSamples - 1, (int) x);
    const int j = std::min (i, numSamples - 2) + 1;
    return anchor + samples[(size_t) i] + (samples[(size_t) j] - samples[(size_t) i]) * (x - (float) i);
}

// Returns true when dirtyArea has been set and needs repainting. Activity and phase move on even
// when the particle is hidden, so it reappears where it would have been.
bool ConnectionComponent::advanceAnimation (float dt)
{
    if (sourceBox == nullptr || sourceBox->getNode() == nullptr || dragging)
        return false;

    const auto oldPosition = getPointAlongPath (phase);
    const float oldActivity = activity;
    // Eases toward the box's level independently of the frame rate: a dt of 1/30 closes 10% of the
    // gap, and two steps of 1/60 toward a steady level close the same amount.
    activity = oldActivity + (sourceBox->getActivityLevel() - oldActivity) * (1.0f - std::pow (0.9f, 30.0f * dt));
    const float advanced = phase + dt * cableSpeedForKind (kind);
    // Keeps the phase in 0..1, so 1.05 restarts the trip at 0.05.
    phase = advanced - std::floor (advanced);

    // The old activity is tested as well, so the step in which it fades below the threshold still
    // repaints and erases the last particle.
    if (! samplesValid || (oldActivity <= 0.01f && activity <= 0.01f) || (dimmed && ! highlighted && ! hovered))
        return false;

    // One rectangle covers the particle's old and new places, with a margin for its radius and
    // soft edge. When the phase wraps, it stretches between the two ends of the cable.
    const auto newPosition = getPointAlongPath (phase);
    const float m = getParticleRadius() + 2.0f;
    const juce::Rectangle<float> area (std::min (oldPosition.x, newPosition.x) - m,
                                       std::min (oldPosition.y, newPosition.y) - m,
                                       std::abs (oldPosition.x - newPosition.x) + 2.0f * m,
                                       std::abs (oldPosition.y - newPosition.y) + 2.0f * m);
    dirtyArea = area.getSmallestIntegerContainer();
    return true;
}

//==============================================================================
void ConnectionComponent::paintStroke (juce::Graphics& g, juce::Colour colour, float width, bool withArrow)
{
    g.setColour (colour);

    // The outline of the stroke is kept until the curve, the zoom or the width changes: building
    // it (and the dashes of a control cable) costs more than filling it.
    if (dashCacheDirty || width != dashedWidth)
    {
        dashedPath.clear();
        if (kind == PortKind::control)
        {
            // Dash and gap grow with the zoom, so the pattern keeps its proportion to the canvas.
            const float dashes[] = { 6.0f * zoom, 4.0f * zoom };
            juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (dashedPath, shape, dashes, 2);
            ++dashBuilds;
        }
        else
        {
            // Mitred joints: the flattened curve turns by a degree or two per segment, where a
            // mitre looks the same as a round joint and adds no arc points to fill.
            juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded)
                .createStrokedPath (dashedPath, shape);
        }
        dashedWidth = width;
        dashCacheDirty = false;
    }
    // The outline starts at the curve's origin and is moved here, which is why a new anchor does
    // not require rebuilding it.
    g.fillPath (dashedPath, juce::AffineTransform::translation (anchor));

    if (withArrow)
    {
        // Reads the samples without checking them, so withArrow must come from hasArrow(), which
        // requires valid ones. The two points give the cable's direction at the arrowhead.
        const auto tip = anchor + samples[29] + (samples[30] - samples[29]) * 0.14f;
        const auto base = anchor + samples[28] + (samples[29] - samples[28]) * 0.21f;
        const float angle = std::atan2 (tip.y - base.y, tip.x - base.x);
        const float s = getArrowSize();
        juce::Path arrow;
        arrow.startNewSubPath (-s, -0.55f * s);
        arrow.lineTo (0.0f, 0.0f);
        arrow.lineTo (-s, 0.55f * s);
        // The arrow is built pointing right with its tip at (0, 0), so it has to be rotated before
        // it is moved to the tip.
        arrow.applyTransform (juce::AffineTransform::rotation (angle).translated (tip));
        g.strokePath (arrow, juce::PathStrokeType (std::max (zoom, 1.0f)));
    }
}

juce::Colour ConnectionComponent::getCurveColour() const
{
    // Emphasis outranks dimming, so a dimmed cable under the pointer is drawn at full strength.
    const float alpha = isEmphasised() ? 0.95f : (dimmed ? 0.24f : 0.58f);
    return NodeComponent::colourForPortKind (toInt (kind)).withAlpha (alpha);
}

bool ConnectionComponent::hasArrow() const noexcept
{
    return isEmphasised() && ! dragging && destinationBox != nullptr && samplesValid;
}

void ConnectionComponent::paintCurve (juce::Graphics& g)
{
    if (path.isEmpty())
        return;
    paintStroke (g, getCurveColour(), getStrokeWidth(), hasArrow());
    ++curvePaints;
}

std::uint64_t ConnectionComponent::getCurveLook() const noexcept
{
    // Everything the stroke's pixels depend on besides the component's position: the curve
    // (its end relative to its start, the turned ends, its version), where it starts inside the
    // component, the kind, zoom, width, colour and arrowhead.
    using U = ScrollingUnderlay;
    std::uint64_t look = 0xcbf29ce484222325ull;
    look = U::mix (look, drawingVersion);
    // Flags use the low four bits and the kind starts at bit 8, so they cannot overlap. Anything
    // new that affects the stroke must be mixed in too, or an owner comparing looks would keep an
    // outdated picture.
    look = U::mix (look, (std::uint64_t) (path.isEmpty() ? 0 : 1) | (shapeSourceBelow ? 2u : 0u)
                             | (shapeDestinationBelow ? 4u : 0u) | (hasArrow() ? 8u : 0u)
                             | ((std::uint64_t) toInt (kind) << 8));
    for (const float v : { shapeEnd.x, shapeEnd.y, anchor.x, anchor.y, zoom, getStrokeWidth() })
        look = U::mix (look, v);
    // The colour's alpha brings in dimming and emphasis.
    return U::mix (look, (std::uint64_t) getCurveColour().getARGB());
}

void ConnectionComponent::paint (juce::Graphics& g)
{
    if (path.isEmpty())
        return;

    if (! curveDrawnByOwner)
        paintCurve (g);

    const bool emphasised = isEmphasised();
    // Uses the same activity threshold and dimming rule as advanceAnimation(), so a particle is
    // drawn under the conditions that also get it repainted.
    if (samplesValid && activity > 0.01f && ! dragging && (emphasised || ! dimmed))
    {
        // Drawn above the owner's picture, the particle still passes beneath the boxes it joins.
        if (curveDrawnByOwner)
            for (const auto* box : { sourceBox, destinationBox })
                if (box != nullptr && box->getParentComponent() == getParentComponent())
                    g.excludeClipRegion (box->getBoundsInParent() - getPosition());
        const float r = getParticleRadius();
        g.setColour (NodeComponent::colourForPortKind (toInt (kind)).withAlpha (std::min (activity, 0.85f)));
        const auto centre = getPointAlongPath (phase);
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    }
}

bool ConnectionComponent::hitTest (int x, int y)
{
    const float tolerance = getHitTolerance();
    const juce::Point<float> p ((float) x, (float) y);
    // Flattening with the hit tolerance gives few, coarse segments, which is precise enough for a
    // test that allows the same distance.
    for (juce::PathFlatteningIterator it (path, {}, tolerance); it.next();)
    {
        const juce::Line<float> segment (it.x1, it.y1, it.x2, it.y2);
        juce::Point<float> nearest;
        // A segment of no length has no direction, so the distance to its start point is used.
        const float distance = segment.getLength() > 0.0f ? segment.getDistanceFromPoint (p, nearest)
                                                         : p.getDistanceFrom (segment.getStart());
        if (distance < tolerance)
            return true;
    }
    return false;
}

void ConnectionComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ConnectionComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ConnectionComponent::requestRemoval()
{
    // The canvas destroys the cable inside this call; the list stops once the cable is gone.
    listeners.call (*this, [this] (Listener& l) { l.connectionRemoveRequested (this); });
}

void ConnectionComponent::mouseDown (const juce::MouseEvent& e)
{
    // The cable may be destroyed during this call, so nothing may touch its members afterwards.
    if (e.mods.isPopupMenu())
        requestRemoval();
}

void ConnectionComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    requestRemoval();
}

} // namespace orvel
