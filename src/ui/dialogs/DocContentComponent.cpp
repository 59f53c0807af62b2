/*
 * Stacks text and image blocks in one column and draws them. The add methods just append;
 * layoutBlocks() then works out positions and heights and sizes the component, and paint() draws
 * from those stored values. So layoutBlocks() has to run after blocks are added or the width
 * changes, before the next paint.
 */
#include "ui/dialogs/DocContentComponent.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

void DocContentComponent::addTextBlock (const juce::String& text)
{
    Block block;
    block.text = text;
    blocks.push_back (std::move (block));
}

// The image must be valid, since layoutBlocks() divides by its height.
void DocContentComponent::addImageBlock (const juce::Image& image)
{
    Block block;
    block.isImage = true;
    block.image = image;
    blocks.push_back (std::move (block));
}

void DocContentComponent::layoutBlocks()
{
    const int width = getWidth() > 0 ? getWidth() : defaultWidth;
    const float column = (float) (width - 2 * margin);
    float y = (float) margin;

    for (auto& block : blocks)
    {
        block.top = y;
        if (block.isImage)
        {
            const float imageWidth = (float) block.image.getWidth();
            const float aspect = imageWidth / (float) block.image.getHeight();
            // Wide images shrink to the column, small ones keep their size. On a 700 pixel page
            // the column is 668, so a 1000 x 500 image is drawn 668 x 334.
            block.displayedWidth = juce::jmin (imageWidth, column);
            block.height = block.displayedWidth / aspect;
            y += block.height + 16.0f;
        }
        else
        {
            juce::AttributedString text;
            text.setWordWrap (juce::AttributedString::byWord);
            text.append (block.text, OrvelLookAndFeel::getFont (1, 13.0f), ThemePalette::getTextColour());
            block.layout = std::make_unique<juce::TextLayout>();
            block.layout->createLayout (text, juce::jmax (1.0f, column));
            block.height = block.layout->getHeight();
            y += block.height + 12.0f;
        }
    }

    // y already includes the gap after the last block: one text block 100 high gives 16 + 100 + 12
    // = 128, and 16 more makes 144.
    const int height = blocks.empty() ? 32 : (int) std::lround (y + 16.0f);
    setSize (width, height);
}

void DocContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
    const float column = (float) (getWidth() - 2 * margin);
    for (const auto& block : blocks)
    {
        if (block.isImage)
            g.drawImage (block.image, juce::Rectangle<float> ((float) margin, block.top, block.displayedWidth, block.height),
                         juce::RectanglePlacement::stretchToFit);
        else if (block.layout != nullptr)
            block.layout->draw (g, { (float) margin, block.top, column, block.height });
    }
}

} // namespace orvel
