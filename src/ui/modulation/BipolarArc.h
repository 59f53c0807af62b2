#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The depth control of a route: an arc of 306 degrees over which a value in -1..1 is shown,
    spreading both ways from twelve o'clock when bipolar, or clockwise (positive) or
    anticlockwise (negative) from it otherwise, with the value in percent in the middle.
    Dragging up 80 px adds 1; a double-click returns to 0; a pop-up click (the right button)
    toggles bipolar display. Owners push values in with setValue without notification and hear
    user changes through the callbacks. Message thread only. */
class BipolarArc : public juce::Component
{
public:
    /** Half the arc's sweep in radians (153 degrees), measured clockwise from twelve o'clock. */
    static constexpr float halfSweep = 2.670354f;
    /** Pixels of vertical drag per unit of value. */
    static constexpr float pixelsPerUnit = 80.0f;

    BipolarArc();

    /** Clamps to -1..1 (not-a-number is ignored); a value approximately equal to the current one
        changes nothing; otherwise stores, repaints and, with notify, calls onValueChange. */
    void setValue (float newValue, bool notify);
    float getValue() const noexcept { return value; }
    /** Stores a different flag and repaints; calls nothing. */
    void setBipolar (bool shouldBeBipolar);
    bool isBipolar() const noexcept { return bipolar; }

    /** The value arc's start and end angles in radians for a value and display. */
    static juce::Range<float> valueAngles (float value, bool bipolar) noexcept;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (float)> onValueChange;
    std::function<void (bool)> onBipolarChange;

    /** The arc's colour; owners set it directly and repaint. */
    juce::Colour colour;

private:
    float value = 0.5f;
    bool bipolar = true;
    float dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BipolarArc)
};

} // namespace orvel
