/*
 * Small helpers for components: they tag buttons with a drawing role, anchor popup menus, measure
 * text and paint preview backgrounds.
 */
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

const juce::Identifier& buttonRolePropertyId()
{
    static const juce::Identifier id ("orvelButtonRole");
    return id;
}

void setButtonRole (juce::Component& component, int role)
{
    component.getProperties().set (buttonRolePropertyId(), role);
    // Changing a property does not redraw a component, so the new role would otherwise stay
    // invisible until the next repaint.
    component.repaint();
}

void setButtonRole (juce::Component& component, ButtonRole role)
{
    setButtonRole (component, (int) role);
}

juce::PopupMenu::Options menuOptionsFor (juce::Component& component)
{
    return juce::PopupMenu::Options().withTargetComponent (&component).withDeletionCheck (component);
}

juce::Rectangle<float> measureText (const juce::Font& font, const juce::String& text)
{
    // Empty text gives a rectangle of zero size without laying out glyphs.
    if (text.isEmpty())
        return {};
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 takes in all glyphs from the first one on.
    return glyphs.getBoundingBox (0, -1, true);
}

void drawPreviewBackground (juce::Graphics& g, const juce::Component& component, juce::Rectangle<int> bounds)
{
    const auto& lookAndFeel = component.getLookAndFeel();
    auto colourOf = [&] (int id, juce::Colour fallback)
    {
        // The test comes first because findColour, asked for an id that nobody has set, yields
        // black instead of the fallback.
        return component.isColourSpecified (id) || lookAndFeel.isColourSpecified (id) ? component.findColour (id) : fallback;
    };
    // The ids of OrvelLookAndFeel, read by number so that any look-and-feel can draw a preview.
    constexpr int fieldBackgroundId = 0x2F01001, hairlineId = 0x2F01004;

    const auto area = bounds.toFloat();
    g.setColour (colourOf (fieldBackgroundId, component.findColour (juce::ResizableWindow::backgroundColourId)));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (colourOf (hairlineId, component.findColour (juce::Label::textColourId).withAlpha (0.12f)));
    // For bounds 100 wide starting at 0, the line runs from 8 to 92.
    g.drawHorizontalLine ((int) area.getCentreY(), area.getX() + 8.0f, area.getRight() - 8.0f);
}

} // namespace orvel
