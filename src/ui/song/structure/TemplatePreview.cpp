/*
 * Draws a song template as a row of coloured blocks. setTemplate only stores a pointer and asks
 * for a repaint; paint does the measuring afresh each time, first adding up the bars to get a
 * scale and then walking the sections from left to right with it. Nothing is cached between
 * paints, so the pointer is the one piece of state.
 */
#include "ui/song/structure/TemplatePreview.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

namespace
{
/** Text areas are placed on whole pixels, cut toward zero. */
juce::Rectangle<int> cutToPixels (float x, float y, float w, float h)
{
    // In a narrow block w - 4 goes below zero; the limit turns that into an empty area.
    return { (int) x, (int) y, std::max (0, (int) w), std::max (0, (int) h) };
}
} // namespace

void TemplatePreview::setTemplate (const ArrangementGenerator::Template* templateToShow)
{
    shown = templateToShow;
    repaint();
}

juce::Colour TemplatePreview::sectionTypeColour (int sectionType)
{
    using AG = ArrangementGenerator;
    switch (sectionType)
    {
        case AG::intro:
        case AG::outro: return ThemePalette::getSourceColour (11);
        case AG::verse:
        case AG::a: return ThemePalette::getSourceColour (0);
        case AG::preChorus:
        case AG::buildup:
        case AG::b: return ThemePalette::getSourceColour (1);
        case AG::chorus:
        case AG::drop:
        case AG::c: return ThemePalette::getSourceColour (10);
        case AG::bridge: return ThemePalette::getSourceColour (3);
        case AG::breakdown:
        case AG::breakSection: return ThemePalette::getSourceColour (4);
        case AG::d: return ThemePalette::getSourceColour (6);
        case AG::e:
        case AG::variation: return ThemePalette::getSourceColour (2);
        case AG::loop: return ThemePalette::getSourceColour (8);
        default: return ThemePalette::getSecondaryTextColour();
    }
}

void TemplatePreview::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getFieldBackgroundColour());
    if (shown == nullptr || shown->sections.empty())
        return;

    double totalBars = 0.0;
    // Negative bar counts are taken as 0 here and in the drawing loop alike, so the steps add up
    // to the whole width.
    for (const auto& section : shown->sections)
        totalBars += std::max (0, section.bars);
    // Ends here when no section has any length, since the scale below divides by this sum.
    if (totalBars <= 0.0)
        return;

    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const float width = std::max (0.0f, area.getWidth());
    const float height = std::max (0.0f, area.getHeight());
    const float top = area.getY();
    const float bottom = top + height;
    // Sections of 8, 16 and 8 bars on 320 pixels give 10 pixels per bar, hence steps of 80, 160
    // and 80.
    const float pixelsPerBar = (float) (width / totalBars);
    const auto nameFont = OrvelLookAndFeel::getFont (1, 11.0f);
    const auto barsFont = OrvelLookAndFeel::getFont (1, 9.0f);
    const auto text = ThemePalette::getTextColour();

    float x = area.getX();
    for (const auto& section : shown->sections)
    {
        const float w = (float) std::max (0, section.bars) * pixelsPerBar;
        const auto colour = sectionTypeColour (section.type);

        const juce::Rectangle<float> block (x, top, std::max (0.0f, w - 1.0f), height);
        g.setColour (colour.withAlpha (0.5f));
        g.fillRoundedRectangle (block, 2.0f);
        g.setColour (colour);
        g.drawRoundedRectangle (block, 2.0f, 1.0f);

        // Energy 1 fills the lower 30 percent: at height 40, energy 0.5 gives a bar 6 pixels high.
        const float energy = section.energy * height * 0.3f;
        g.setColour (colour.withAlpha (0.3f));
        g.fillRect (x + 1.0f, bottom - energy, std::max (0.0f, w - 3.0f), energy);

        g.setColour (text);
        g.setFont (nameFont);
        g.drawText (ArrangementGenerator::sectionTypeName (section.type),
                    cutToPixels (x + 2.0f, top, w - 4.0f, 0.6f * height),
                    juce::Justification::centred, true);

        g.setColour (text.withAlpha (0.6f));
        g.setFont (barsFont);
        g.drawText (juce::String (section.bars) + "b",
                    cutToPixels (x + 2.0f, top + 0.5f * height, w - 4.0f, 0.4f * height),
                    juce::Justification::centred, true);
        // Advances by the full width; the pixel taken off the block is only the gap to the next
        // one.
        x += w;
    }
}

} // namespace orvel
