/*
 * Shows a text or an icon in a rounded box and reports completed clicks. Hovering affects just the
 * fill of the off state, and a click leaves `on` as it is, so the look changes once the owner sets
 * the flag and repaints.
 */
#include "ui/modulation/GlyphToggle.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

GlyphToggle::GlyphToggle()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void GlyphToggle::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void GlyphToggle::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void GlyphToggle::mouseUp (const juce::MouseEvent& e)
{
    if (! onClick || e.mouseWasDraggedSinceMouseDown())
        return;
    // A release is delivered to the component that was pressed, even when the pointer has left it,
    // so the position is tested here. At a width of 20, x = 19.9 counts and x = 20 does not.
    const auto p = e.position;
    if (p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 0.0f && p.y < (float) getHeight())
        onClick();
}

void GlyphToggle::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto w = juce::jmax (0.0f, area.getWidth()), h = juce::jmax (0.0f, area.getHeight());
    if (w <= 0.0f || h <= 0.0f)
        return;
    const juce::Rectangle<float> box { area.getX(), area.getY(), w, h };

    juce::Colour textColour;
    if (on)
    {
        g.setColour (accent.withAlpha (0.85f));
        textColour = ThemePalette::getBackgroundColour();
    }
    else
    {
        g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (hovered ? 0.5f : 0.25f));
        textColour = ThemePalette::getTextColour();
    }
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (textColour);
    // Text mode wins even when a glyph is set; glyph 0 leaves the bare box.
    if (textMode)
    {
        // A box 20 px high gets 11 px text, and the size stops growing at 14.
        g.setFont (OrvelLookAndFeel::getFont (3, juce::jmin (14.0f, 0.55f * h)));
        g.drawText (text, box, juce::Justification::centred, false);
    }
    else if (glyph != 0)
    {
        g.setFont (OrvelLookAndFeel::getIconFont (juce::jmin (18.0f, 0.7f * h)));
        g.drawText (juce::String::charToString (glyph), box, juce::Justification::centred, false);
    }
}

} // namespace orvel
