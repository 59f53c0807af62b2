#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** Draws the small icon of a modulation source kind into an area: the envelope (1) and the
    audio sidechain (5) as filled paths, the other kinds 0..10 as one glyph of the icon font;
    any other kind, or an empty area, draws nothing. */
void drawSourceTypeIcon (juce::Graphics& g, int kind, juce::Colour colour, juce::Rectangle<float> area);

/** The icon font's code point of a kind drawn as a glyph, 0 for the path kinds and unknown kinds. */
juce::juce_wchar sourceTypeIconGlyph (int kind) noexcept;

/** The type icon of a source card or route pill. The owner sets kind and colour directly and
    repaints. It takes no mouse clicks, so clicks reach the card or pill below it. */
class SourceTypeIconComponent : public juce::Component
{
public:
    SourceTypeIconComponent();

    void paint (juce::Graphics& g) override;

    int kind = 0;
    juce::Colour colour { juce::Colours::white };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceTypeIconComponent)
};

} // namespace orvel
