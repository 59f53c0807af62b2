#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace orvel
{

/** A page of the documentation viewer: text blocks and pictures, one below the other, in a
    column 16 pixels in from each side. */
class DocContentComponent : public juce::Component
{
public:
    struct Block
    {
        bool isImage = false;
        juce::String text;
        juce::Image image;
        float top = 0.0f;
        float height = 0.0f;
        float displayedWidth = 0.0f;
        std::unique_ptr<juce::TextLayout> layout;   // text blocks, rebuilt at every layout
    };

    static constexpr int margin = 16;
    static constexpr int defaultWidth = 700;

    void clearBlocks() { blocks.clear(); }
    void addTextBlock (const juce::String& text);
    void addImageBlock (const juce::Image& image);
    const std::vector<Block>& getBlocks() const noexcept { return blocks; }

    /** Places the blocks for the current width (700 before it has one) and sets the size. */
    void layoutBlocks();

    void paint (juce::Graphics& g) override;

private:
    std::vector<Block> blocks;
};

} // namespace orvel
