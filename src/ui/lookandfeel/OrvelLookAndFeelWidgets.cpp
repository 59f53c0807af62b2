// Drawing of sliders, combo boxes, the menu bar, labels, scroll bars, tooltips and alerts.
// These widgets take their colours from the current palette directly.

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
// True for a range that is symmetric about zero, whose value is then drawn from the middle instead
// of from the minimum. A range of -1 to 1 passes; -24 to 12 does not, as its ends sum to -12, nor
// does 0 to 1.
bool sliderRangeIsBipolar (const juce::Slider& s) noexcept
{
    const double lo = s.getMinimum(), hi = s.getMaximum();
    return lo < 0.0 && hi > 0.0 && std::abs (hi + lo) < 0.001;
}

float sliderAlpha (const juce::Slider& s) noexcept
{
    return s.isEnabled() ? 1.0f : 0.4f;
}
} // namespace

// The position is a proportion of the travel from 0 to 1, and the angles are in radians, clockwise
// from twelve o'clock. The knob body is painted first, then the track, the value arc over it and
// the pointer.
void OrvelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    // A NaN or infinite position would carry through the value angle into the arc and the pointer,
    // so nothing is drawn.
    if (! std::isfinite (position))
        return;

    const auto& P = ThemePalette::currentPalette();
    const float alpha = sliderAlpha (slider);
    // Leaves a 2 px margin all round for the strokes. A side of 4 px or less gives a radius of
    // zero, and the method returns below.
    const juce::Rectangle<float> area ((float) x + 2.0f, (float) y + 2.0f, (float) std::max (width - 4, 0), (float) std::max (height - 4, 0));
    const float cx = area.getCentreX(), cy = area.getCentreY();
    const float R = std::min (area.getWidth(), area.getHeight()) / 2.0f;
    if (R <= 0.0f)
        return;

    // The body's radius is 0.81 R and the arcs run at 0.94 R, which leaves a gap between them.
    // With R = 20 that is 16.2 and 18.8.
    const float d = std::max (1.62f * R, 0.0f);
    const auto body = juce::Rectangle<float> (d, d).withCentre ({ cx, cy });
    g.setColour (P[69].withMultipliedAlpha (alpha));
    g.fillEllipse (body);
    g.setColour (P[4].withAlpha (slider.isMouseOverOrDragging() ? 0.24f : 0.08f));
    g.drawEllipse (body.reduced (0.5f), 1.0f);

    const float arcRadius = 0.94f * R;
    const juce::PathStrokeType trackStroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    // The track covers the full travel, whatever the value; the value arc is drawn on top of it.
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (P[4].withAlpha (0.12f).withMultipliedAlpha (alpha));
    g.strokePath (track, trackStroke);

    // Maps the proportion linearly onto the travel. From 1.2 pi to 2.8 pi, position 0.5 gives 2
    // pi, which points straight up.
    const float value = startAngle + position * (endAngle - startAngle);
    float from = startAngle, to = value;
    if (sliderRangeIsBipolar (slider))
    {
        // On a symmetric range the arc starts at the middle of the travel and may run either way,
        // so the two ends are sorted. With the angles above, position 0.25 gives 1.6 pi and the
        // arc runs from there to 2 pi.
        const float centre = (startAngle + endAngle) / 2.0f;
        from = std::min (centre, value);
        to = std::max (centre, value);
    }
    // Equal angles leave nothing to fill, as at position 0 of a one-sided range; just the track
    // shows then.
    if (to != from)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, from, to, true);
        g.setColour (P[2].withMultipliedAlpha (alpha));
        g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    juce::Path pointer;
    // The pointer is built upright around the origin, from 0.66 R to 0.40 R above it, which lies
    // inside the body. It must be rotated before it is moved to the centre, or it would swing
    // around the component's corner.
    pointer.addRectangle (-1.0f, -0.66f * R, 2.0f, 0.26f * R);
    pointer.applyTransform (juce::AffineTransform::rotation (value).translated (cx, cy));
    g.setColour (P[2].withMultipliedAlpha (alpha));
    g.fillPath (pointer);
}

// Unlike in the rotary slider, the positions are pixel coordinates along the track, so they are
// used directly as edges. The minimum and maximum positions matter only to the two-value and
// three-value styles.
void OrvelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position, float minPosition,
                                         float maxPosition, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (width < 1 || height < 1 || ! std::isfinite (position))
        return;

    const auto& P = ThemePalette::currentPalette();
    const float alpha = sliderAlpha (slider);
    const bool vertical = slider.isVertical();
    const bool bar = style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;
    const bool bipolar = sliderRangeIsBipolar (slider);
    const juce::Rectangle<float> bounds ((float) x, (float) y, (float) width, (float) height);

    // A bar uses the full bounds as its track; other styles get a 4 px groove through the centre.
    // At 100 x 24 the horizontal groove runs from y = 10 to 14.
    const auto track = vertical ? juce::Rectangle<float> (bar ? (float) width : 4.0f, (float) height).withCentre (bounds.getCentre())
                                : juce::Rectangle<float> ((float) width, bar ? (float) height : 4.0f).withCentre (bounds.getCentre());
    g.setColour (P[70].withMultipliedAlpha (alpha));
    if (bar)
        g.fillRoundedRectangle (track, 3.0f);
    else
        g.fillRoundedRectangle (track.expanded (1.0f), 2.0f);
    // A bar's fill covers its full thickness, where JUCE also shows the value text, and is the
    // fainter one. When disabled, it comes to 0.45 * 0.4 = 0.18.
    const float valueFillAlpha = bar ? 0.45f : 0.8f;

    // A span of the track between two positions along it.
    const auto span = [&] (float a, float b)
    {
        // The ends may come in either order: a vertical fill runs up from the bottom, towards
        // smaller y. Sorting them keeps the width and height from going negative.
        const float lo = std::min (a, b), hi = std::max (a, b);
        return vertical ? juce::Rectangle<float> (track.getX(), lo, track.getWidth(), hi - lo)
                        : juce::Rectangle<float> (lo, track.getY(), hi - lo, track.getHeight());
    };

    const bool twoValue = style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    const bool threeValue = style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    if (twoValue || threeValue)
    {
        // These styles fill the stretch between the two limits and mark both ends. The three-value
        // style adds a third marker of the same shape at the current value.
        g.setColour (P[2].withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (span (minPosition, maxPosition), 2.0f);

        const auto marker = [&] (float at)
        {
            // A marker is 6 px along the track and 14 px across it, centred on its position.
            return vertical ? juce::Rectangle<float> (track.getCentreX() - 7.0f, at - 3.0f, 14.0f, 6.0f)
                            : juce::Rectangle<float> (at - 3.0f, track.getCentreY() - 7.0f, 6.0f, 14.0f);
        };
        g.setColour (P[4].withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (marker (minPosition), 2.0f);
        g.fillRoundedRectangle (marker (maxPosition), 2.0f);
        if (threeValue)
            g.fillRoundedRectangle (marker (position), 2.0f);
    }
    else
    {
        // The fill starts at the minimum, which is the bottom of a vertical slider because y grows
        // downwards, or at the middle of a symmetric range. On a track from y = 0 to 100 with
        // position 30, it covers 30 to 100, or 30 to 50 if symmetric.
        const float anchor = bipolar ? (vertical ? track.getCentreY() : track.getCentreX()) : (vertical ? track.getBottom() : track.getX());
        g.setColour (P[2].withMultipliedAlpha (valueFillAlpha * alpha));
        g.fillRoundedRectangle (span (anchor, position), 2.0f);

        // The thumb is a 4 px line centred on the position. On a bar it spans the full thickness,
        // otherwise it reaches beyond the groove on both sides.
        const auto thumb = vertical ? juce::Rectangle<float> (bar ? track.getX() : track.getCentreX() - 7.0f, position - 2.0f,
                                                              bar ? track.getWidth() : 14.0f, 4.0f)
                                    : juce::Rectangle<float> (position - 2.0f, bar ? track.getY() : track.getCentreY() - 6.0f, 4.0f,
                                                              bar ? track.getHeight() : 12.0f);
        g.setColour (P[4].withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (thumb, 2.0f);
    }

    // Passing true includes child components, so the ring also shows while the slider's text box
    // has the focus.
    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (P[74]);
        g.drawRoundedRectangle (juce::Rectangle<float> ((float) x + 0.5f, (float) y + 0.5f, (float) std::max (width - 1, 0),
                                                        (float) std::max (height - 1, 0)),
                                3.0f, 1.0f);
    }
}

int OrvelLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    // JUCE shortens the travel by this radius at each end, which leaves room for the thumb. A bar
    // returns 0, so that its fill can reach both edges.
    return style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical ? 0 : 7;
}

// The button rectangle that JUCE passes in is ignored: the arrow is placed from the box's own
// size.
void OrvelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto& P = ThemePalette::currentPalette();
    const juce::Rectangle<float> body (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0));
    g.setColour (P[70]);
    g.fillRoundedRectangle (body, 4.0f);
    // Focus is shown by recolouring the 1 px border, so the box needs no extra ring.
    g.setColour (box.hasKeyboardFocus (true) ? P[2] : P[4].withAlpha (0.12f));
    g.drawRoundedRectangle (body, 4.0f, 1.0f);

    // The arrow is centred 10 px from the right edge: in a box 120 px wide it spans x = 106 to
    // 114.
    const float cx = (float) width - 10.0f, cy = (float) height / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath (cx - 4.0f, cy - 2.0f);
    arrow.lineTo (cx, cy + 2.0f);
    arrow.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (P[4]);
    g.strokePath (arrow, juce::PathStrokeType (1.5f));
}

void OrvelLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent& bar)
{
    const auto window = bar.findColour (juce::ResizableWindow::backgroundColourId);
    const auto text = bar.findColour (juce::Label::textColourId);
    // The surface colour is used if the bar or this look-and-feel sets it. Otherwise the window
    // colour is mixed with 4 % of the text colour, the same fallback as for a standard button, so
    // the two match.
    const bool own = bar.isColourSpecified (surfaceColourId) || isColourSpecified (surfaceColourId);
    g.setColour (own ? bar.findColour (surfaceColourId) : window.interpolatedWith (text, 0.04f));
    g.fillRect (0, 0, width, height);
}

void OrvelLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    // Raised before the call below, because the base class works out the item's height from it. A
    // height of 0, JUCE's way of saying that none is given, becomes 22 as well. Separators keep
    // the value passed in.
    if (! isSeparator)
        standardMenuItemHeight = std::max (standardMenuItemHeight, 22);
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

void OrvelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    // While the label is edited, its text editor shows the text, so drawing it here would show it
    // twice. The background is painted in both cases.
    if (label.isBeingEdited())
        return;

    const auto font = getLabelFont (label);
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // As many lines as fit whole, but at least one: an area 40 px high with a 14 px font allows 2.
    // The test on the font height avoids a division by zero.
    const int lines = font.getHeight() > 0.0f ? std::max (1, (int) ((float) area.getHeight() / font.getHeight())) : 1;
    g.drawFittedText (label.getText(), area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

void OrvelLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                                      int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    const auto& P = ThemePalette::currentPalette();
    // The trough is always painted, even when there is no thumb to draw.
    g.setColour (P[1].darker (0.2f));
    g.fillRect (x, y, width, height);

    // The thumb's start and size run along the bar in pixels; across the bar it is inset by 2 px a
    // side, so a 12 px bar has an 8 px thumb.
    const auto thumb = vertical ? juce::Rectangle<int> (x + 2, thumbStart, width - 4, thumbSize)
                                : juce::Rectangle<int> (thumbStart, y + 2, thumbSize, height - 4);
    // Empty when the thumb has no length, or when the bar is 4 px or less across.
    if (thumb.isEmpty())
        return;
    auto colour = P[1].brighter (0.3f);
    // Pressed is tested first, since the mouse is usually over the thumb as well while it is
    // pressed.
    if (isMouseDown)
        colour = colour.brighter (0.2f);
    else if (isMouseOver)
        colour = colour.brighter (0.1f);
    g.setColour (colour);
    g.fillRoundedRectangle (thumb.toFloat(), 4.0f);
}

void OrvelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& P = ThemePalette::currentPalette();
    g.setColour (P[1].brighter (0.15f));
    g.fillRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height), 4.0f);
    g.setColour (P[2].withAlpha (0.5f));
    // Offset by half a pixel so that the 1 px border falls on whole pixels inside the tooltip.
    g.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0)), 4.0f,
                            1.0f);
    g.setColour (P[4]);
    g.setFont (getFont (1, 12.0f));
    // The text keeps 6 px at the sides and 4 px above and below. It wraps to at most three lines;
    // the clamps cover a tooltip smaller than its margins.
    g.drawFittedText (text, juce::Rectangle<int> (6, 4, std::max (width - 12, 0), std::max (height - 8, 0)),
                      juce::Justification::centredLeft, 3);
}

// The requested icon type is dropped and NoIcon passed on, so alerts show no icon whatever the
// caller asks for. All other arguments reach the base class unchanged.
juce::AlertWindow* OrvelLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                        const juce::String& button1, const juce::String& button2,
                                                        const juce::String& button3, juce::MessageBoxIconType,
                                                        int numButtons, juce::Component* associatedComponent)
{
    return LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, juce::MessageBoxIconType::NoIcon,
                                              numButtons, associatedComponent);
}

} // namespace orvel
