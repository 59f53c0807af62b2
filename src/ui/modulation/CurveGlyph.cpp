/*
 * Draws response curves as small glyphs and lets the user pick one from a menu. A press opens the
 * menu built by buildMenu, its result goes through applyMenuResult to setCurve, and setCurve
 * stores, repaints and notifies. The drawing is a free function, so it can be used without the
 * component.
 */
#include "ui/modulation/CurveGlyph.h"

#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{
// Each curve maps 0 to 0 and 1 to 1, so the glyphs share their end points. At t = 0.25 curves 1, 2
// and 3 give 0.0625, 0.5 and about 0.156.
float curveGlyphShape (int curve, float t) noexcept
{
    switch (curve)
    {
        case 1:  return t * t;
        case 2:  return std::sqrt (t);
        case 3:  return t * t * (3.0f - 2.0f * t);
        default: return t;
    }
}

// The position is the curve number that buildMenu and setCurve use, so the order must match
// curveGlyphShape and CurveType.
constexpr const char* curveGlyphNames[CurveGlyph::numCurves] = { "Linear", "Exponential", "Logarithmic", "S-Curve" };
} // namespace

void drawCurveGlyph (juce::Graphics& g, int curve, juce::Colour colour, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Written as a negation so that a not-a-number size is turned away too.
    if (! (w > 0.0f && h > 0.0f))
        return;
    // In an area narrower or lower than the curve's 2 px margins the curve would leave it.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());

    g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (0.4f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 2.0f, 1.0f);

    juce::Path path;
    path.startNewSubPath (x + 2.0f, y + h - 2.0f);
    // The start point stands for t = 0, and i = 19 gives exactly t = 1, the top-right end.
    for (int i = 1; i <= 19; ++i)
    {
        const auto t = (float) i / 19.0f;
        path.lineTo (x + 2.0f + t * (w - 4.0f), y + h - 2.0f - curveGlyphShape (curve, t) * (h - 4.0f));
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

CurveGlyph::CurveGlyph()
    : colour (ThemePalette::getSourceColour (0))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Response curve  -  click to change");
}

void CurveGlyph::setCurve (int newCurve, bool notify)
{
    // The range check comes before the cast, so curve holds a number from 0 to 3.
    if (newCurve < 0 || newCurve >= numCurves || newCurve == (int) curve)
        return;
    curve = (CurveType) newCurve;
    repaint();
    if (notify && onCurveChange)
        onCurveChange (curve);
}

juce::PopupMenu CurveGlyph::buildMenu() const
{
    juce::PopupMenu menu;
    // Ids start at 1 because the menu reports 0 when it is dismissed.
    for (int i = 0; i < numCurves; ++i)
        menu.addItem (i + 1, curveGlyphNames[i], true, i == (int) curve);
    return menu;
}

void CurveGlyph::applyMenuResult (int result)
{
    if (result > 0)
        setCurve (result - 1, true);
}

void CurveGlyph::mouseDown (const juce::MouseEvent&)
{
    // The menu outlives this call, and the glyph may be deleted while it is open; the safe pointer
    // is then null.
    buildMenu().showMenuAsync (menuOptionsFor (*this).withMinimumWidth (140),
                               [safeThis = juce::Component::SafePointer<CurveGlyph> (this)] (int result)
                               {
                                   if (safeThis != nullptr)
                                       safeThis->applyMenuResult (result);
                               });
}

void CurveGlyph::paint (juce::Graphics& g)
{
    const auto area = juce::Rectangle<float> (1.0f, 1.0f, juce::jmax (0.0f, (float) getWidth() - 2.0f),
                                              juce::jmax (0.0f, (float) getHeight() - 2.0f));
    drawCurveGlyph (g, (int) curve, colour, area);
}

} // namespace orvel
