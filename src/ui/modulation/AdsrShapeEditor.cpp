/*
 * Draws an envelope as a line through four handles and lets the mouse drag them to set attack,
 * decay, sustain and release. getGeometry works out the positions from the current values and the
 * component's size on each call, so painting, hit testing and dragging use the same layout.
 * mouseDown chooses a handle, mouseDrag turns the pointer's position into a value and reports it
 * through onValueChange, and mouseUp lets go. setValues clamps and repaints but does not call
 * onValueChange.
 */
#include "ui/modulation/AdsrShapeEditor.h"

#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
constexpr float margin = 6.0f;
// Nine pixels squared, so that distances can be compared without a square root.
constexpr float hitRadiusSquared = 81.0f;

float clampTo (float value, float low, float high) noexcept
{
    // The comparisons in jlimit are false for NaN, which would pass through unchanged.
    if (std::isnan (value))
        return low;
    return juce::jlimit (low, high, value);
}

// The fraction of a range's maximum a value stands for, 0..1.
float fraction (float value, const AdsrShapeEditor::Range& range) noexcept
{
    return range.maximum > 0.0f ? clampTo (value / range.maximum, 0.0f, 1.0f) : 0.0f;
}

// Reverses the mapping of fraction: with a segment of 50 pixels and a maximum of 4, a dx of 25
// gives 2. The outer clamp lifts small results to the minimum. The segment must be above 0.
float valueAt (float dx, float segment, const AdsrShapeEditor::Range& range) noexcept
{
    return clampTo (clampTo (dx / segment, 0.0f, 1.0f) * range.maximum, range.minimum, range.maximum);
}
} // namespace

juce::Point<float> AdsrShapeEditor::Geometry::handle (int which) const noexcept
{
    switch (which)
    {
        case attackHandle:  return { attackX, top };
        case decayHandle:   return { decayX, sustainY };
        case sustainHandle: return { sustainEndX, sustainY };
        case releaseHandle: return { releaseX, bottom };
        default:            return {};
    }
}

AdsrShapeEditor::AdsrShapeEditor()
    : colour (ThemePalette::getSourceColour (0))
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // Keeps a surrounding Viewport from scrolling when a handle is dragged.
    setViewportIgnoreDragFlag (true);
}

void AdsrShapeEditor::setValues (float newAttack, float newDecay, float newSustain, float newRelease)
{
    attack = clampTo (newAttack, attackRange.minimum, attackRange.maximum);
    decay = clampTo (newDecay, decayRange.minimum, decayRange.maximum);
    sustain = clampTo (newSustain, 0.0f, 1.0f);
    release = clampTo (newRelease, releaseRange.minimum, releaseRange.maximum);
    repaint();
}

AdsrShapeEditor::Geometry AdsrShapeEditor::getGeometry() const noexcept
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    Geometry g {};
    g.drawnWidth = juce::jmax (0.0f, useFullWidth ? w : juce::jmin (w, narrowWidth));
    g.top = margin;
    g.bottom = h - margin;
    g.innerWidth = g.drawnWidth - 2.0f * margin;
    // The three timed segments share 78 % of the inner width and the sustain plateau takes 22 %. A
    // drawn width of 212 leaves 200 inside: segments of 52 and a plateau of 44, so with all times
    // at maximum the release handle sits at 206, exactly on the right margin.
    g.segment = 0.78f * g.innerWidth / 3.0f;
    g.attackX = margin + fraction (attack, attackRange) * g.segment;
    // Each position builds on the one before, so a longer attack also moves the later handles to
    // the right.
    g.decayX = g.attackX + fraction (decay, decayRange) * g.segment;
    g.sustainY = g.bottom - sustain * (g.bottom - g.top);
    g.sustainEndX = g.decayX + 0.22f * g.innerWidth;
    g.releaseX = g.sustainEndX + fraction (release, releaseRange) * g.segment;
    return g;
}

int AdsrShapeEditor::hitHandle (juce::Point<float> p) const noexcept
{
    const auto g = getGeometry();
    // The first match wins, so where handles overlap the earlier stage is grabbed.
    for (int which = attackHandle; which <= releaseHandle; ++which)
        if (p.getDistanceSquaredFrom (g.handle (which)) < hitRadiusSquared)
            return which;
    return none;
}

void AdsrShapeEditor::mouseMove (const juce::MouseEvent& e)
{
    const int hit = hitHandle (e.position);
    if (hit == hoveredHandle)
        return;
    hoveredHandle = hit;
    setMouseCursor (hit != none ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void AdsrShapeEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto g = getGeometry();
    // When the component is wider than the drawn shape, a press beside the shape grabs nothing and
    // mouseDrag returns at once.
    if (e.position.x > g.drawnWidth)
    {
        draggedHandle = none;
        return;
    }
    draggedHandle = hitHandle (e.position);
    // A press away from the handles takes the one that ends the segment under the pointer.
    if (draggedHandle == none)
        draggedHandle = e.position.x < g.attackX      ? attackHandle
                        : e.position.x < g.decayX     ? decayHandle
                        : e.position.x < g.sustainEndX ? sustainHandle
                                                       : releaseHandle;
    repaint();
}

void AdsrShapeEditor::dragSustain (float y, const Geometry& g)
{
    // Negative in normal sizes, because y grows downwards: with top 6, bottom 106 and y 31 the
    // sustain is -75 / -100 = 0.75. The jmax below keeps the limits in order when the height is
    // less than two margins.
    const float span = g.top - g.bottom;
    sustain = span != 0.0f ? clampTo ((juce::jlimit (g.top, juce::jmax (g.top, g.bottom), y) - g.bottom) / span, 0.0f, 1.0f) : 0.0f;
    if (onValueChange)
        onValueChange ("sustain", sustain);
}

void AdsrShapeEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedHandle == none)
        return;
    // Taken before the value changes. The start points used below do not depend on the value being
    // dragged, so they stay put during the drag.
    const auto g = getGeometry();
    // At least one pixel, as valueAt divides by it and a very narrow component gives zero or less.
    const float segment = juce::jmax (g.segment, 1.0f);
    const auto p = e.position;
    switch (draggedHandle)
    {
        case attackHandle:
            attack = valueAt (p.x - margin, segment, attackRange);
            if (onValueChange)
                onValueChange ("attack", attack);
            break;
        case decayHandle:
            decay = valueAt (p.x - g.attackX, segment, decayRange);
            if (onValueChange)
                onValueChange ("decay", decay);
            // The decay handle moves both ways, so one drag event can report decay and then
            // sustain.
            dragSustain (p.y, g);
            break;
        case sustainHandle:
            dragSustain (p.y, g);
            break;
        case releaseHandle:
            release = valueAt (p.x - g.sustainEndX, segment, releaseRange);
            if (onValueChange)
                onValueChange ("release", release);
            break;
        default:
            break;
    }
    repaint();
}

void AdsrShapeEditor::mouseUp (const juce::MouseEvent&)
{
    draggedHandle = none;
    repaint();
}

void AdsrShapeEditor::paint (juce::Graphics& gr)
{
    const auto g = getGeometry();
    const auto h = (float) getHeight();
    if (g.drawnWidth <= 0.0f || h <= 0.0f)
        return;

    gr.setColour (ThemePalette::getModulationPanelBackgroundColour().withAlpha (0.7f));
    gr.fillRoundedRectangle (0.0f, 0.0f, g.drawnWidth, h, 4.0f);

    const juce::Point<float> points[] = { { margin, g.bottom }, g.handle (attackHandle), g.handle (decayHandle),
                                          g.handle (sustainHandle), g.handle (releaseHandle) };
    juce::Path line;
    line.startNewSubPath (points[0]);
    for (size_t i = 1; i < std::size (points); ++i)
        line.lineTo (points[i]);
    // Copied before closing: the fill is closed along the bottom, while the stroked line stays
    // open there.
    auto area = line;
    area.closeSubPath();
    gr.setColour (colour.withAlpha (0.25f));
    gr.fillPath (area);
    gr.setColour (colour);
    gr.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    gr.setColour (ThemePalette::getModulationOutlineColour().withAlpha (0.4f));
    const float dashes[] = { 2.0f, 3.0f };
    for (float x : { g.attackX, g.decayX, g.sustainEndX })
        gr.drawDashedLine ({ x, g.top, x, g.bottom }, dashes, 2, 1.0f);

    // Handles are drawn last to lie above the line. The background disc, one pixel larger in
    // radius, leaves a gap around each coloured one.
    for (int which = attackHandle; which <= releaseHandle; ++which)
    {
        const float radius = (which == hoveredHandle || which == draggedHandle) ? 6.0f : 4.5f;
        const auto centre = g.handle (which);
        gr.setColour (ThemePalette::getBackgroundColour());
        gr.fillEllipse (juce::Rectangle<float> (2.0f * (radius + 1.0f), 2.0f * (radius + 1.0f)).withCentre (centre));
        gr.setColour (colour);
        gr.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    }
}

} // namespace orvel
