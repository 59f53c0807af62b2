/*
 * Paints one module's tile from its public members and the button's toggle state. innerArea() and
 * padlockCentre() hold the geometry that paintButton() draws with, so the padlock and the text
 * stay aligned when the tile is resized.
 */
#include "mastering/editor/ModuleTile.h"

#include "mastering/MasteringState.h"
#include "mastering/editor/EditorLook.h"

namespace orvel::mastering
{
namespace
{
/** The rectangle inset by dx at the sides and dy at top and bottom, never negative. */
juce::Rectangle<float> tileInset (juce::Rectangle<float> r, float dx, float dy)
{
    // The offset stops at half the size, so a rectangle too small for the inset shrinks to its
    // centre: 10 wide with dx 9 gives width 0 at x + 5.
    const float w = std::max (0.0f, r.getWidth() - 2.0f * dx);
    const float h = std::max (0.0f, r.getHeight() - 2.0f * dy);
    return { r.getX() + std::min (dx, r.getWidth() * 0.5f), r.getY() + std::min (dy, r.getHeight() * 0.5f), w, h };
}
} // namespace

ModuleTile::ModuleTile() : juce::Button ({}) {}

juce::String ModuleTile::positionText() const
{
    return juce::String (position + 1).paddedLeft ('0', 2);
}

juce::Rectangle<float> ModuleTile::innerArea() const
{
    return tileInset (tileInset (getLocalBounds().toFloat(), 3.0f, 1.0f), 9.0f, 6.0f);
}

juce::Point<float> ModuleTile::padlockCentre() const
{
    const auto inner = innerArea();
    // The 15 pixels are the height of the first text line in paintButton(); the two must change
    // together for the padlock to stay centred on that line.
    return { inner.getRight() - 8.0f, inner.getY() + std::min (inner.getHeight(), 15.0f) * 0.5f };
}

void ModuleTile::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto textColour = editorLook::labelText (*this);
    const auto accent = editorLook::accent (*this);
    const auto secondary = editorLook::secondaryText (*this);
    const auto window = editorLook::windowBackground (*this);
    const bool selected = getToggleState();

    const auto area = tileInset (getLocalBounds().toFloat(), 3.0f, 1.0f);
    // The window colour mixed with a little text colour is the fallback passed for each fill, 10%
    // when selected and 4% otherwise.
    const auto fill = selected ? editorLook::colourOr (*this, editorLook::toggleFillColourId, window.interpolatedWith (textColour, 0.10f))
                               : editorLook::colourOr (*this, editorLook::surfaceColourId, window.interpolatedWith (textColour, 0.04f));
    g.setColour (fill);
    g.fillRoundedRectangle (area, 4.0f);

    // Selection decides the outline colour even under the mouse, so hovering changes only
    // unselected tiles.
    if (selected || highlighted)
    {
        g.setColour (selected ? accent : editorLook::hairline (*this));
        g.drawRoundedRectangle (tileInset (area, 0.5f, 0.5f), 4.0f, 1.0f);
    }

    auto inner = innerArea();
    auto firstLine = inner.removeFromTop (std::min (inner.getHeight(), 15.0f));

    g.setFont (editorLook::font (false, 10.0f));
    g.setColour (secondary);
    // Cutting up to 20 pixels off firstLine leaves the rest for "ON" or "OFF", so the number has
    // to be drawn first.
    g.drawText (positionText(), firstLine.removeFromLeft (std::min (firstLine.getWidth(), 20.0f)), juce::Justification::centredLeft, false);
    g.setColour (on ? accent : secondary);
    g.drawText (on ? "ON" : "OFF", firstLine, juce::Justification::centredLeft, false);

    if (locked)
    {
        const auto centre = padlockCentre();
        g.setColour (secondary);
        g.drawRoundedRectangle (centre.x - 3.0f, centre.y - 6.0f, 6.0f, 7.0f, 2.0f, 1.0f);
        g.fillRoundedRectangle (centre.x - 4.0f, centre.y - 2.0f, 8.0f, 6.0f, 1.0f);
    }

    // A module that is off keeps its name readable but dimmed to 55%.
    g.setColour (textColour.withMultipliedAlpha (on ? 1.0f : 0.55f));
    g.setFont (editorLook::font (selected, getWidth() < 110 ? 11.0f : 13.0f));
    g.drawText (moduleLabel (static_cast<unsigned int> (module)), inner, juce::Justification::centredLeft, true);
}

} // namespace orvel::mastering
