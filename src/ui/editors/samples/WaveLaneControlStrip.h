#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace orvel
{

class Waveform;

/** One row of controls for one playhead lane of a Waveform node: on/off, direction, four speed
    presets, level, and a call-out with a free speed, the level and the loop switch.

    A lane switched while another lane plays waits for the node's next whole beat: the switch is
    left pending, the lane button blinks, a second click cancels, and after a second without a
    beat (the clock may be stopped) the strip applies it itself. The node's beat and the strip
    each take the pending switch by compare-and-exchange, so it is applied once. Lane fields are
    atomics written one value at a time; message thread. */
class WaveLaneControlStrip : public juce::Component,
                             private juce::Timer
{
public:
    static constexpr std::array<float, 4> speedRatios { 0.25f, 0.5f, 1.0f, 2.0f };
    /** How long a pending switch waits for a beat before the strip applies it. */
    static constexpr double pendingTimeoutMs = 1000.0;
    /** From this width the lane button reads "Lane n" and the layout widens. */
    static constexpr int wideWidth = 700;

    explicit WaveLaneControlStrip (int laneIndex);
    ~WaveLaneControlStrip() override;

    void setNode (Waveform* node);
    Waveform* getNode() const noexcept { return waveform; }
    int getLaneIndex() const noexcept { return lane; }

    /** Shows the lane in the controls, without notifications. */
    void refresh();
    /** Acts on the lane button and the direction box (their click and change, and the speeds). */
    void controlsChanged();
    /** Opens the call-out with the free speed, level and loop controls (nothing without a node). */
    void showSettingsPopup();

    /** One 8 Hz step of the pending-switch timer (public so tests can step it). */
    void timerCallback() override;
    bool isBlinking() const noexcept { return isTimerRunning(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called after every lane edit made through the strip or its call-out. */
    std::function<void()> onChanged;
    /** The millisecond counter the pending timeout is measured with (replaceable for tests). */
    std::function<double()> nowMs;

    juce::TextButton enableButton;
    juce::ComboBox directionBox;
    std::array<juce::TextButton, 4> speedButtons;
    juce::Slider levelSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::TextButton settingsButton;

private:
    bool isActive() const;
    void setSpeed (float ratio);

    int lane;
    Waveform* waveform = nullptr;
    bool blinkPhase = false;
    double pendingSince = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveLaneControlStrip)
};

} // namespace orvel
