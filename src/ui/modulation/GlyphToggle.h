#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** A small square button of the source cards that shows a short text (text mode) or one icon
    glyph, filled with its accent colour while on. It never changes its own state: the owner
    sets `on`. onClick is called for a completed click: a release inside the toggle (the right
    and bottom edges excluded) without a drag since the press. Message thread only. */
class GlyphToggle : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    GlyphToggle();

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onClick;

    juce::juce_wchar glyph = 0;
    juce::String text;
    bool textMode = false;
    bool on = false;
    bool hovered = false;
    juce::Colour accent { juce::Colours::grey };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlyphToggle)
};

} // namespace orvel
