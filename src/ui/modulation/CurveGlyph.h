#pragma once

#include "composition/modulation/ModulationMatrix.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** Draws a response curve into an area: a faint outline and the curve from the bottom-left to
    the top-right (0 linear, 1 exponential, 2 logarithmic, 3 S-curve; any other value linear).
    Nothing is drawn outside the area, and an empty area draws nothing. */
void drawCurveGlyph (juce::Graphics& g, int curve, juce::Colour colour, juce::Rectangle<float> area);

/** The response-curve picker of a route: shows its curve and, on any mouse press, offers the
    four curves in a menu; choosing a different one calls onCurveChange. Message thread only. */
class CurveGlyph : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    static constexpr int numCurves = 4;

    CurveGlyph();

    /** Stores a different curve (values outside 0..3 are ignored), repaints and, with notify,
        calls onCurveChange; the current curve changes nothing. */
    void setCurve (int newCurve, bool notify);
    CurveType getCurve() const noexcept { return curve; }

    /** The curve menu: "Linear", "Exponential", "Logarithmic", "S-Curve" (ids 1..4 stand for
        curves 0..3), the current one ticked. */
    juce::PopupMenu buildMenu() const;
    /** What a menu result does: 0 (dismissed) nothing, 1..4 setCurve (result - 1) with notify. */
    void applyMenuResult (int result);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (CurveType)> onCurveChange;

    /** The curve's colour; owners set it directly and repaint. */
    juce::Colour colour;

private:
    CurveType curve = CurveType::Linear;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveGlyph)
};

} // namespace orvel
