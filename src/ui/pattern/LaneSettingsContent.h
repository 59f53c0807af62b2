#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

class Pattern;

/** The call-out content of a Pattern lane: its speed ratio, pitch offset, velocity scale,
    inversion and looping. Every change writes all five fields into the live lane under the node
    mutex and calls the change callback. */
class LaneSettingsContent : public juce::Component
{
public:
    LaneSettingsContent (Pattern* patternToEdit, int laneIndex, std::function<void()> changeCallback);
    ~LaneSettingsContent() override;

    /** Shows the lane's values in the controls without triggering their callbacks. */
    void refreshFromLane();
    /** Writes the five controls' values (clamped) into the lane, then calls the change callback. */
    void applyToLane();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label speedLabel, pitchLabel, velocityLabel;
    juce::Slider speedSlider, pitchSlider, velocitySlider;
    juce::ToggleButton invertedToggle { "Inverted" }, loopToggle { "Loop" };

private:
    Pattern* pattern;
    int lane;
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneSettingsContent)
};

} // namespace orvel
