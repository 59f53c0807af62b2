#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** A two-channel level meter on a 60 dB scale with peak markers: two vertical bars side by side
    (left channel on the left) or two horizontal bars stacked (left channel on top). It draws
    what it is given; holding and decaying peaks is the caller's business. It repaints only on
    changes above 0.001 in linear gain, and a level that is not finite counts as 0. */
class LevelMeter : public juce::Component
{
public:
    static constexpr int vertical = 0, horizontal = 1;
    static constexpr float changeThreshold = 0.001f;
    /** Peaks at or below this (-40 dB) draw no marker. */
    static constexpr float peakMarkerThreshold = 0.01f;

    explicit LevelMeter (int orientationToUse);

    void setLevels (float left, float right);
    void setPeakLevels (float left, float right);

    float getLevel (int channel) const noexcept { return channel == 0 ? levelLeft : levelRight; }
    float getPeakLevel (int channel) const noexcept { return channel == 0 ? peakLeft : peakRight; }

    /** 0 below 0.001, else (20 log10 (gain) + 60) / 60 within 0..1; non-finite gains give 0. */
    static float gainToProportion (float gain) noexcept;

    void paint (juce::Graphics& g) override;

private:
    void paintChannel (juce::Graphics& g, juce::Rectangle<float> area, float level, float peak, bool outerIsLowSide);

    int orientation = vertical;
    float levelLeft = 0.0f, levelRight = 0.0f, peakLeft = 0.0f, peakRight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace orvel
