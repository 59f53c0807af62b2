/*
 * Draws one node box back to front: drag shadow, body, header, activity dot, outline, ports with
 * halos, the kind's own body and, while a port is hovered, a strip with its label. paint()
 * computes the body rectangle and hands it to the helpers, which read the box's state for
 * themselves. Several parts are first tested against the clip, so repainting a small area skips
 * the rest. Two things are written back to the box: the output badge, refreshed before the header
 * reads it, and the stroked outline, cached for later paints.
 */
#include "ui/canvas/NodeComponentPainter.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvel
{

namespace
{
constexpr float nodeBoxHeaderHeight = 24.0f;
constexpr float nodeBoxCorner = 6.0f;

/** Whether any pixel a drawing inside the area may touch (a pixel of antialiasing around it
    included) is inside the clip: a part of the box drawn again (a playhead, a meter) skips
    what lies wholly elsewhere, leaving every pixel as drawing it would. */
bool touchesClip (const juce::Graphics& g, juce::Rectangle<float> area)
{
    // Rounding outwards and then adding a unit can only err towards drawing. An area from 2.5 to
    // 6.2 is tested as 1 to 8, so a part may be drawn needlessly but is not dropped for a
    // fractional edge.
    return g.clipRegionIntersects (area.getSmallestIntegerContainer().expanded (1));
}
} // namespace

juce::Colour NodeComponentPainter::bodyFillColour() const
{
    // The fallback is the background moved 4 % towards the text colour, which sets the box off on
    // dark and light themes alike. The body and the port label strip share this colour, so the
    // strip blends into the box.
    return box.findColourOr (OrvelLookAndFeel::surfaceColourId,
                             ThemePalette::getBackgroundColour().interpolatedWith (box.findColour (juce::Label::textColourId), 0.04f));
}

// Places a pill at the right end of the free span that starts at x and is w wide, then shrinks w
// so that the next pill or the title ends to its left; x stays as it is. With w = 100 and a text
// 32 wide, the pill is 40 wide and starts at x + 60, and w becomes 60, then 56 after the gap.
void NodeComponentPainter::paintPill (juce::Graphics& g, const juce::String& text, float& x, float& w, float top,
                                      juce::Colour fill, juce::Colour textColour)
{
    const auto font = OrvelLookAndFeel::getFont (2, 9.0f);
    const float t = font.getStringWidthFloat (text);
    const float pillWidth = t + 8.0f;
    const float q = std::min (pillWidth, w);
    // When the pill is wider than the span, q is the whole span and the negative half difference
    // centres the pill over it, so it sticks out equally on both sides.
    const juce::Rectangle<float> pill (x + w - q + (q - pillWidth) * 0.5f, top + 5.0f, pillWidth, 14.0f);
    g.setColour (fill);
    g.fillRoundedRectangle (pill, 3.0f);
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (text, pill, juce::Justification::centred, false);
    w -= q;
    // The gap is capped at what is left, so w ends at 0 and not below, which the later width
    // calculations rely on.
    w -= std::min (4.0f, w);
}

// Shares out one row from both ends: the accent bar takes the left, the marks are stacked inwards
// from the right, and the title gets the rest. The order of the blocks is therefore the order of
// the marks from right to left: frozen, missing, bypass, output badge.
void NodeComponentPainter::paintHeader (juce::Graphics& g, juce::Rectangle<float> b, juce::Colour accent, bool frozen,
                                        juce::Colour labelText)
{
    // The span is inset by 9 units on each side. For a body 196 wide starting at 2, w is 178 and x
    // is 11; the bar and the gap take 5 each, leaving 168 from x = 21.
    float w = std::max (0.0f, b.getWidth() - 18.0f);
    float x = b.getX() + 9.0f;
    const float s = std::min (5.0f, w);
    g.setColour (accent);
    g.fillRoundedRectangle (x + (s - 3.0f) * 0.5f, b.getY() + 6.5f, 3.0f, 11.0f, 1.5f);
    x += s;
    w -= s;
    const float gap = std::min (5.0f, w);
    x += gap;
    w -= gap;

    if (frozen)
    {
        const float iw = std::min (16.0f, w);
        g.setColour (ThemePalette::getDefaultSourceColour());
        g.setFont (OrvelLookAndFeel::getIconFont (13.0f));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0xEB3B),
                    juce::Rectangle<float> (x + w - iw, b.getY(), iw, nodeBoxHeaderHeight), juce::Justification::centred, false);
        // The icon takes its space without an extra gap, unlike the pills, which also remove up to
        // 4 units.
        w -= iw;
    }

    if (box.missingText.isNotEmpty())
    {
        const auto e = ThemePalette::getErrorColour();
        paintPill (g, "MISSING", x, w, b.getY(), e.withAlpha (0.25f), e);
    }

    if (box.isNodeBypassed (box.node))
    {
        const auto a = ThemePalette::getAccentColour();
        paintPill (g, "BYPASS", x, w, b.getY(), a.withAlpha (0.25f), a);
    }

    if (box.outputBadgeText.isNotEmpty())
        paintPill (g, box.outputBadgeText, x, w, b.getY(),
                   box.findColourOr (OrvelLookAndFeel::toggleFillColourId,
                                 ThemePalette::getBackgroundColour().interpolatedWith (labelText, 0.1f)),
                   box.findColourOr (OrvelLookAndFeel::secondaryTextColourId, labelText.withAlpha (0.65f)));

    // Drawn last among the texts because only now is w final; a title too long for it ends in an
    // ellipsis. Without a node the header keeps its bar and hairline but has no title.
    if (box.node != nullptr)
    {
        g.setColour (labelText);
        g.setFont (OrvelLookAndFeel::getFont (3, 13.0f));
        g.drawText (box.titleForNode (box.node), juce::Rectangle<float> (x, b.getY(), w, nodeBoxHeaderHeight),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (box.findColourOr (OrvelLookAndFeel::hairlineColourId, labelText.withAlpha (0.12f)));
    g.drawHorizontalLine (juce::roundToInt (b.getY() + nodeBoxHeaderHeight), b.getX() + 10.0f, b.getRight() - 10.0f);
}

bool NodeComponentPainter::touchesOutline (const juce::Graphics& g, juce::Rectangle<float> b)
{
    // The outline's strokes lie within 3 units of the body's edges and its corner arcs within
    // the corner squares; a part drawn again inside all of that leaves the outline as it is.
    constexpr float edge = 3.0f, corner = nodeBoxCorner + 1.0f;
    // Four edge strips and four corner squares. The corner squares are needed because the arc runs
    // inside the strips: an outline inset by 1 with a radius of 6 bends until 7 units from the
    // edge, hence the corner size.
    const juce::Rectangle<float> pieces[] = { b.withHeight (edge), b.withTrimmedTop (b.getHeight() - edge),
                                              b.withWidth (edge), b.withTrimmedLeft (b.getWidth() - edge),
                                              b.withSize (corner, corner), b.withSize (corner, corner).withRightX (b.getRight()),
                                              b.withSize (corner, corner).withBottomY (b.getBottom()),
                                              b.withSize (corner, corner).withBottomY (b.getBottom()).withRightX (b.getRight()) };
    return std::any_of (std::begin (pieces), std::end (pieces), [&g] (juce::Rectangle<float> r) { return touchesClip (g, r); });
}

// Selection outranks the missing mark, which outranks the plain look, so a selected box with a
// missing plug-in shows the selection colour. Each rectangle is inset by half the stroke's
// thickness, which puts the stroke's outer edge exactly on the body's edge.
void NodeComponentPainter::paintOutline (juce::Graphics& g, juce::Rectangle<float> b)
{
    if (box.selected)
    {
        g.setColour (ThemePalette::getSelectionOutlineColour());
        strokeOutline (g, b.reduced (1.0f), 2.0f);
    }
    else if (box.missingText.isNotEmpty())
    {
        g.setColour (ThemePalette::getErrorColour().withAlpha (box.hovered ? 1.0f : 0.8f));
        strokeOutline (g, b.reduced (0.5f), 1.0f);
    }
    else
    {
        g.setColour (box.hovered ? ThemePalette::getDividerColour() : ThemePalette::getHairlineColour());
        strokeOutline (g, b.reduced (0.5f), 1.0f);
    }
}

void NodeComponentPainter::strokeOutline (juce::Graphics& g, juce::Rectangle<float> area, float thickness)
{
    // The stroke's outline is kept on the box: making it is most of the cost of drawing it,
    // and a box drawn again each frame (a playhead, a meter) keeps its size. It is made as the
    // framework strokes a path, at the context's pixel scale, so the pixels are the same.
    auto& kept = box.outlineStroke;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The three values are everything the shape depends on, the corner radius being constant. A
    // change of colour on hover reuses the path, while selecting the box changes area and
    // thickness and builds it anew. The initial thickness of 0 makes the first paint build it.
    if (kept.area != area || kept.thickness != thickness || kept.scale != scale)
    {
        juce::Path outline;
        outline.addRoundedRectangle (area, nodeBoxCorner);
        kept.path.clear();
        juce::PathStrokeType (thickness).createStrokedPath (kept.path, outline, {}, scale);
        kept.area = area;
        kept.thickness = thickness;
        kept.scale = scale;
    }
    // Filled with the colour current in the context, so callers set it before calling.
    g.fillPath (kept.path);
}

void NodeComponentPainter::paint (juce::Graphics& g)
{
    const auto labelText = box.findColour (juce::Label::textColourId);
    // The margin of 2 units leaves room for the drag shadow, which is the body shifted down by 2
    // and so ends exactly at the box's lower edge. A box smaller than 4 units gets an empty body,
    // not a negative one.
    const juce::Rectangle<float> b (2.0f, 2.0f, std::max (0.0f, (float) box.getWidth() - 4.0f),
                                    std::max (0.0f, (float) box.getHeight() - 4.0f));
    const float z = box.getCanvasZoom();
    const bool frozen = box.node != nullptr && box.node->isFrozen();
    const auto accent = frozen ? ThemePalette::getDefaultSourceColour() : box.getAccentColour();

    if (box.dragMoved)
    {
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        g.fillRoundedRectangle (b.translated (0.0f, 2.0f), nodeBoxCorner);
    }

    g.setColour (bodyFillColour());
    g.fillRoundedRectangle (b, nodeBoxCorner);

    // The header: the accent bar, the pills, the title and the hairline beneath them.
    box.updateOutputBadge();
    // The 2 units beyond the header's height take in the hairline drawn at its lower edge.
    if (touchesClip (g, b.withHeight (std::min (b.getHeight(), nodeBoxHeaderHeight + 2.0f))))
        paintHeader (g, b, accent, frozen, labelText);

    // The dot ends 4 units short of the body's right and bottom edges. Its opacity follows the
    // activity level, so a level of 0.5 gives 0.425.
    if (const juce::Rectangle<float> dot (b.getRight() - 7.0f, b.getBottom() - 7.0f, 3.0f, 3.0f);
        box.activityLevel > NodeComponent::activityFloor && touchesClip (g, dot))
    {
        g.setColour (accent.withAlpha (box.activityLevel * 0.85f));
        g.fillEllipse (dot);
    }

    if (touchesOutline (g, b))
        paintOutline (g, b);

    const auto ring = ThemePalette::getBackgroundColour();
    // The ring is drawn half a unit inside the dot's edge, so ring and dot both stay within r and
    // one clip test covers them.
    const auto drawDot = [&g, ring] (juce::Point<float> p, float diameter, juce::Colour c)
    {
        const auto r = juce::Rectangle<float> (diameter, diameter).withCentre (p);
        if (! touchesClip (g, r))
            return;
        g.setColour (c);
        g.fillEllipse (r);
        g.setColour (ring);
        g.drawEllipse (r.reduced (0.5f), 1.0f);
    };


    // Below a zoom of 1 the halo grows in box units to stay 11 pixels in radius on screen: at 0.5
    // it is 22 units. Above 1 it stays at 11 units and grows with the box.
    const float haloRadius = 11.0f / std::min (z, 1.0f);
    for (int i = 0; i < box.getNumInputs(); ++i)
    {
        const auto p = box.getInputPortPosition (i);
        const auto c = box.getInputPortColour (i);
        float dot = 12.0f;
        const bool compatible = std::find (box.compatibleInputs.begin(), box.compatibleInputs.end(), i) != box.compatibleInputs.end();
        // The highlighted port wins over the hovered one, and both over a merely compatible one,
        // which gets the faint halo but keeps the normal dot size. The halo is filled first so
        // that the dot lies on top.
        if (i == box.highlightedInputPort)
        {
            g.setColour (c.withAlpha (0.22f));
            g.fillEllipse (juce::Rectangle<float> (haloRadius * 2.0f, haloRadius * 2.0f).withCentre (p));
            dot = 14.0f;
        }
        else if (i == box.hoveredInputPort || compatible)
        {
            g.setColour (c.withAlpha (0.12f));
            g.fillEllipse (juce::Rectangle<float> (haloRadius * 2.0f, haloRadius * 2.0f).withCentre (p));
            dot = i == box.hoveredInputPort ? 14.0f : 12.0f;
        }
        drawDot (p, dot, c);
    }

    const int type = box.node != nullptr ? box.node->getNodeType() : -1;
    // Lane colours are used only when a pattern or waveform node has several outputs. Lanes have
    // four colours, so output 4 and above fall back to the port's own colour.
    const bool laneColoured = (type == toInt (NodeType::pattern) || type == toInt (NodeType::waveform)) && box.getNumOutputs() > 1;
    for (int i = 0; i < box.getNumOutputs(); ++i)
    {
        const auto p = box.getOutputPortPosition (i);
        const auto c = laneColoured && i < 4 ? box.getLaneColour (i) : box.getOutputPortColour (i);
        float dot = 12.0f;
        if (i == box.hoveredOutputPort)
        {
            g.setColour (c.withAlpha (0.3f));
            g.fillEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (p));
            dot = 14.0f;
        }
        if (box.isOutputPortAvailable (i))
        {
            drawDot (p, dot, c);
        }
        else
        {
            // An unavailable output is drawn hollow, filled with the ring colour and outlined in
            // its faded port colour, but it still takes part in hovering and its halo.
            const auto r = juce::Rectangle<float> (dot, dot).withCentre (p);
            g.setColour (ring);
            g.fillEllipse (r);
            g.setColour (c.withAlpha (0.55f));
            g.drawEllipse (r.reduced (0.5f), 1.0f);
        }
    }

    const float h = std::min (b.getHeight(), nodeBoxHeaderHeight);
    // The kind's body starts 4 units below the header and ends 4 above the body's edge: a body 96
    // high gives 96 - 24 - 8 = 64. It is painted after the ports, so it covers them where they
    // overlap.
    box.paintBody (g, { b.getX() + 8.0f, b.getY() + h + 4.0f, std::max (0.0f, b.getWidth() - 16.0f),
                    std::max (0.0f, b.getHeight() - h - 8.0f) });

    // Painted last so that its opaque fill hides whatever the kind drew beneath the label. An
    // input takes precedence if both sides report a hovered port, and the text is aligned to the
    // left for inputs and to the right for outputs.
    if (box.hoveredInputPort >= 0 || box.hoveredOutputPort >= 0)
    {
        const bool isInput = box.hoveredInputPort >= 0;
        const auto text = box.getPortLabel (isInput, isInput ? box.hoveredInputPort : box.hoveredOutputPort);
        const float stripHeight = std::min (b.getHeight(), 19.0f);
        const juce::Rectangle<float> strip (b.getX() + 8.0f, b.getBottom() - stripHeight,
                                            std::max (0.0f, b.getWidth() - 16.0f), stripHeight);
        g.setColour (bodyFillColour());
        g.fillRoundedRectangle (strip, 3.0f);
        g.setColour (labelText);
        g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        g.drawText (text, strip, isInput ? juce::Justification::centredLeft : juce::Justification::centredRight, true);
    }
}

} // namespace orvel
