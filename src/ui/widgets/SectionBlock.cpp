/*
 * Draws a group's title and the hairline that closes its header, both clipped to a component that
 * may be lower than the header.
 */
#include "ui/widgets/SectionBlock.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

SectionBlock::SectionBlock (const juce::String& titleToShow) : title (titleToShow)
{
}

void SectionBlock::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    repaint();
}

void SectionBlock::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // Leaves at least one pixel below the header: a height of 10 gives a header of 9.
    const float header = std::max (0.0f, std::min ((float) headerHeight, h - 1.0f));

    g.setFont (OrvelLookAndFeel::getFont (3, 12.0f));
    g.setColour (ThemePalette::getTextColour().withAlpha (0.85f));
    g.drawText (title, juce::Rectangle<float> (x + 8.5f, y + 0.5f, std::max (0.0f, w - 17.0f), header),
                juce::Justification::centredLeft, true);

    g.setColour (ThemePalette::getHairlineColour());
    // At full height this is (int) 22.5 - 1 = 21, the last pixel row of the header.
    const int row = (int) (y + 0.5f + header) - 1;
    g.drawHorizontalLine (row, x + 6.5f, x + w - 6.5f);
}

} // namespace orvel
