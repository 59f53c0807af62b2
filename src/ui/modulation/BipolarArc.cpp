/*
 * Turns vertical drags, double-clicks and pop-up clicks into a value and a display flag, and
 * paints both as an arc with a percentage. Drags and double-clicks go through setValue with
 * notification, so they are clamped and compared like an owner's call. A drag needs the press
 * before it, because mouseDown stores the value that mouseDrag counts from.
 */
#include "ui/modulation/BipolarArc.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
// The relative limit shrinks with the values, so the smallest normal float is the limit next to
// zero. Moving from 0 to 0.001 exceeds both and counts as a change.
bool arcValuesAlmostEqual (float a, float b) noexcept
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

BipolarArc::BipolarArc()
    : colour (ThemePalette::getSourceColour (0))
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setViewportIgnoreDragFlag (true);
}

void BipolarArc::setValue (float newValue, bool notify)
{
    // A not-a-number fails every comparison, so jlimit would let it through to be stored.
    if (std::isnan (newValue))
        return;
    newValue = juce::jlimit (-1.0f, 1.0f, newValue);
    if (arcValuesAlmostEqual (newValue, value))
        return;
    value = newValue;
    repaint();
    if (notify && onValueChange)
        onValueChange (value);
}

void BipolarArc::setBipolar (bool shouldBeBipolar)
{
    if (shouldBeBipolar == bipolar)
        return;
    bipolar = shouldBeBipolar;
    repaint();
}

juce::Range<float> BipolarArc::valueAngles (float v, bool isBipolar) noexcept
{
    const auto a = std::abs (v) * halfSweep;
    if (isBipolar)
        return { -a, a };
    // The smaller angle comes first because a range needs its start at or below its end.
    return v >= 0.0f ? juce::Range<float> { 0.0f, 2.0f * a } : juce::Range<float> { -2.0f * a, 0.0f };
}

void BipolarArc::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // Written directly because setBipolar calls nothing, while a user's toggle has to reach
        // onBipolarChange.
        bipolar = ! bipolar;
        repaint();
        if (onBipolarChange)
            onBipolarChange (bipolar);
        return;
    }
    dragStartValue = value;
}

void BipolarArc::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    // Screen y grows downwards, so dragging up gives a negative dy: 40 px up from 0.2 gives 0.2 +
    // 0.5 = 0.7. Counting from the press keeps rounding and clamping from adding up over the drag.
    const auto dy = e.position.y - e.mouseDownPosition.y;
    setValue (dragStartValue - dy / pixelsPerUnit, true);
}

void BipolarArc::mouseUp (const juce::MouseEvent&) {}

void BipolarArc::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    setValue (0.0f, true);
}

void BipolarArc::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto side = juce::jmax (0.0f, juce::jmin (area.getWidth(), area.getHeight()));
    if (side <= 0.0f)
        return;

    const auto radius = side * 0.5f;
    const auto centre = area.getCentre();
    const juce::PathStrokeType stroke (juce::jmax (2.0f, 0.1f * side), juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, -halfSweep, halfSweep, true);
    g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (0.6f));
    g.strokePath (track, stroke);

    const auto angles = valueAngles (value, bipolar);
    g.setColour (colour);
    // At value 0 the range is empty, and just the marker at twelve o'clock shows the colour.
    if (angles.getLength() > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, angles.getStart(), angles.getEnd(), true);
        g.strokePath (arc, stroke);
    }

    const auto d = juce::jmax (1.0f, 0.07f * side);
    g.fillEllipse (centre.x - d, centre.y - radius - d * 0.5f, 2.0f * d, 2.0f * d);

    g.setColour (ThemePalette::getTextColour().withAlpha (0.85f));
    g.setFont (OrvelLookAndFeel::getFont (2, juce::jmax (8.0f, 0.34f * side)));
    g.drawText (juce::String (juce::roundToInt (value * 100.0f)) + "%", area, juce::Justification::centred, false);
}

} // namespace orvel
