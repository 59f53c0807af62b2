#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The about box: the application icon, name, version and two lines of the maker's text.
    380 x 300; owns its children. */
class AboutContent : public juce::Component
{
public:
    static constexpr int defaultWidth = 380;
    static constexpr int defaultHeight = 300;

    AboutContent();
    ~AboutContent() override;

private:
    void addAboutLabel (const juce::String& text, juce::Colour colour, juce::Rectangle<int> bounds, bool bold, float height);

    juce::OwnedArray<juce::Component> children;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutContent)
};

} // namespace orvel
