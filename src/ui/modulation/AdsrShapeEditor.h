#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** An attack-decay-sustain-release shape with four draggable handles: attack at the top, decay
    at the sustain level, the end of the sustain, and release at the bottom. Owners push values
    in with setValues (no callback) and hear user drags through onValueChange, which is called on
    every drag event with "attack", "decay", "sustain" or "release" and the new value (dragging
    the decay handle reports "decay" and then "sustain"). Times are in the owner's unit, sustain
    is a level 0..1. Message thread only. */
class AdsrShapeEditor : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    /** The widest the shape is drawn unless useFullWidth is set. */
    static constexpr float narrowWidth = 280.0f;

    enum Handle { none = 0, attackHandle, decayHandle, sustainHandle, releaseHandle };

    struct Range
    {
        float minimum = 0.001f, maximum = 5.0f;
    };

    /** Where the shape's points are for the current values and size. */
    struct Geometry
    {
        float drawnWidth, top, bottom, innerWidth, segment;
        float attackX, decayX, sustainY, sustainEndX, releaseX;
        juce::Point<float> handle (int which) const noexcept;
    };

    AdsrShapeEditor();

    /** Stores the values, times clamped to their ranges and sustain to 0..1 (not-a-number gives
        the range's minimum); repaints; calls nothing. */
    void setValues (float newAttack, float newDecay, float newSustain, float newRelease);

    Geometry getGeometry() const noexcept;
    /** The handle under a point (radius 9, tried in the order attack, decay, sustain, release). */
    int hitHandle (juce::Point<float> p) const noexcept;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (const juce::String& name, float value)> onValueChange;

    float attack = 0.05f, decay = 0.2f, sustain = 0.7f, release = 0.3f;
    Range attackRange, decayRange, releaseRange;
    juce::Colour colour;
    bool useFullWidth = false;
    int hoveredHandle = none, draggedHandle = none;

private:
    void dragSustain (float y, const Geometry& geometry);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdsrShapeEditor)
};

} // namespace orvel
