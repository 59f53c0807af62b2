/*
 * Turns a source kind number and a colour into a small icon. drawSourceTypeIcon clips to the area
 * and picks the route: kinds 1 and 5 become point lists that the helpers scale, fill faintly and
 * outline, while other kinds are looked up as a glyph of the icon font. The component's paint
 * passes its kind, colour and bounds on to that function.
 */
#include "ui/modulation/SourceTypeIconComponent.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <initializer_list>

namespace orvel
{

namespace
{
// Maps each fraction of the area to a position: with x 10 and width 20, a fraction of 0.25 lands
// at 15.
juce::Path sourceIconLine (juce::Rectangle<float> area, std::initializer_list<juce::Point<float>> fractions)
{
    juce::Path path;
    bool first = true;
    for (auto f : fractions)
    {
        const juce::Point<float> p { area.getX() + f.x * area.getWidth(), area.getY() + f.y * area.getHeight() };
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
    return path;
}

void drawSourceIconShape (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> area,
                          std::initializer_list<juce::Point<float>> line, std::initializer_list<juce::Point<float>> closing)
{
    const auto stroke = sourceIconLine (area, line);
    // The closing points go into a copy, so the fill gets its lower edges while the outline stays
    // an open line.
    auto filled = stroke;
    for (auto f : closing)
        filled.lineTo (area.getX() + f.x * area.getWidth(), area.getY() + f.y * area.getHeight());
    filled.closeSubPath();

    g.setColour (colour.withAlpha (0.35f));
    g.fillPath (filled);
    g.setColour (colour);
    // The line is 9% of the shorter side but at least 1.4: a side of 20 gives 1.8, a side of 12
    // would give 1.08 and gets 1.4.
    const auto thickness = juce::jmax (1.4f, 0.09f * juce::jmin (area.getWidth(), area.getHeight()));
    g.strokePath (stroke, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

juce::juce_wchar sourceTypeIconGlyph (int kind) noexcept
{
    switch (kind)
    {
        case 0:  return 0xE176; // waves
        case 2:  return 0xE8F3; // view_week
        case 3:  return 0xE043; // shuffle
        case 4:  return 0xE1B8; // graphic_eq
        case 6:  return 0xE429; // tune
        case 7:  return 0xE521; // piano
        case 8:  return 0xE86F; // code
        case 9:  return 0xE63E; // wifi
        case 10: return 0xE922; // timeline
        default: return 0;
    }
}

void drawSourceTypeIcon (juce::Graphics& g, int kind, juce::Colour colour, juce::Rectangle<float> area)
{
    // Written as a negation so that a NaN size also returns here.
    if (! (area.getWidth() > 0.0f && area.getHeight() > 0.0f))
        return;

    // Restores the caller's clip on each return below.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());

    if (kind == 1)
    {
        // An envelope: rise, fall to the sustain level, hold, release. The closing segment of
        // the polygon is the line back to the start.
        drawSourceIconShape (g, colour, area, { { 0.05f, 0.92f }, { 0.25f, 0.10f }, { 0.45f, 0.45f }, { 0.70f, 0.45f }, { 0.95f, 0.92f } }, {});
        return;
    }
    if (kind == 5)
    {
        // A dip: the level ducks while the sidechain is loud.
        drawSourceIconShape (g, colour, area, { { 0.05f, 0.25f }, { 0.30f, 0.25f }, { 0.45f, 0.85f }, { 0.60f, 0.85f }, { 0.95f, 0.25f } },
                             { { 0.95f, 0.95f }, { 0.05f, 0.95f } });
        return;
    }

    if (const auto glyph = sourceTypeIconGlyph (kind); glyph != 0)
    {
        g.setColour (colour);
        g.setFont (OrvelLookAndFeel::getIconFont (juce::jmin (area.getWidth(), area.getHeight())));
        g.drawText (juce::String::charToString (glyph), area, juce::Justification::centred, false);
    }
}

SourceTypeIconComponent::SourceTypeIconComponent()
{
    setInterceptsMouseClicks (false, false);
}

void SourceTypeIconComponent::paint (juce::Graphics& g)
{
    drawSourceTypeIcon (g, kind, colour, getLocalBounds().toFloat());
}

} // namespace orvel
