#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The titled header of a group of controls in an editor: the title in a 22-pixel header with a
    hairline under it. The owning editor places its controls below the header. */
class SectionBlock : public juce::Component
{
public:
    static constexpr int headerHeight = 22;

    explicit SectionBlock (const juce::String& titleToShow);

    void setTitle (const juce::String& newTitle);
    const juce::String& getTitleText() const noexcept { return title; }

    void paint (juce::Graphics& g) override;

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionBlock)
};

} // namespace orvel
