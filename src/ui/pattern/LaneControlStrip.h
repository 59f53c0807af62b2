#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace orvel
{

class Pattern;

/** One row of controls for one playhead lane of a Pattern: on/off, direction, octave shift,
    speed and a button that opens the lane's settings call-out.

    A lane switched on or off while another lane runs does not switch at once: the switch is left
    pending for the Pattern to apply at its next whole beat; meanwhile the lane button blinks, a
    second click cancels, and the strip applies the switch itself when the Pattern has not done so
    within a second (the clock may be stopped). Every lane write holds the node mutex. */
class LaneControlStrip : public juce::Component,
                         private juce::Timer
{
public:
    /** The width of a text in a font; the layout's text measure, replaceable for tests. */
    using TextMeasure = std::function<float (const juce::Font&, const juce::String&)>;

    explicit LaneControlStrip (int laneIndex);
    ~LaneControlStrip() override;

    /** Called after every lane edit made through the strip or its popup. */
    std::function<void()> onChange;

    void setPattern (Pattern* newPattern);
    Pattern* getPattern() const noexcept { return pattern; }
    int getLaneIndex() const noexcept { return lane; }

    /** Brings the controls up to date with the lane, without callbacks. */
    void refreshControls();
    /** Acts on the lane button's toggle state and the direction list (their click and selection). */
    void applyControls();
    /** Opens the lane settings call-out at the settings button (nothing without a Pattern). */
    void showSettingsPopup();
    void shiftOctave (int direction);
    void setSpeed (float ratio);

    /** Width of a speed button's text in the strip's font: the measured width rounded up, at least 8. */
    static int speedTextWidth (const juce::String& text, const TextMeasure& measure);
    /** The width that shows every control: 254 plus the four speed texts' widths. */
    static int getPreferredWidth (const TextMeasure& measure = {});
    void setTextMeasure (TextMeasure measure);

    /** One 8 Hz step of the pending-switch timer (public so tests can step it). */
    void timerCallback() override;
    bool isTimerRunningForTest() const noexcept { return isTimerRunning(); }
    bool getBlinkPhase() const noexcept { return blinkPhase; }

    /** How long a pending switch waits for the Pattern before the strip applies it itself. */
    static constexpr double pendingTimeoutMs = 1000.0;
    static constexpr std::array<float, 4> speedRatios { 0.25f, 0.5f, 1.0f, 2.0f };

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton laneButton;
    juce::ComboBox directionList;
    juce::TextButton octaveUpButton, octaveDownButton;
    std::array<juce::TextButton, 4> speedButtons;
    juce::TextButton settingsButton;

    /** The millisecond counter the pending timeout is measured with (replaceable for tests). */
    std::function<double()> nowMs;

private:
    bool isLit() const;

    int lane;
    Pattern* pattern = nullptr;
    bool blinkPhase = false;
    double pendingSince = 0.0;
    TextMeasure textMeasure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneControlStrip)
};

} // namespace orvel
