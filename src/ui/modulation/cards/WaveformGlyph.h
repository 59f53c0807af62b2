#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel::sourceCardKinds
{

/** One waveform button of the LFO card: a small drawing of the shape. */
class WaveformGlyph : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    explicit WaveformGlyph (int waveformNumber);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The shape's outline inside a box, in straight segments. */
    static juce::Path makeShape (int waveformNumber, juce::Rectangle<float> box);

    void paint (juce::Graphics& g) override;

    std::function<void()> onClick;
    const int waveform;
    bool selected = false;
    bool hovered = false;
    juce::Colour colour { juce::Colours::grey };
};

} // namespace orvel::sourceCardKinds
