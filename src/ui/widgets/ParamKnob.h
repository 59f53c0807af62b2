#pragma once

#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The rotary knob of the node editors: a rotary slider with a caption under it, an optional
    live value label between them, an optional dot showing that the parameter is modulated and a
    context-menu hook. The owner sets range and value and listens to the slider.

    While the value label shows, the knob registers with the nearest parent that is a Host (which
    refreshes the label from its own timer), or, without one, subscribes to the frame clock at
    15 frames per second. Message thread only. */
class ParamKnob : public juce::Component,
                  public UiFrameClock::Listener
{
public:
    /** A panel that refreshes the value labels of the knobs registered with it. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** Registers a knob; a knob already held is ignored. */
        virtual void addKnob (ParamKnob* knob) = 0;
        virtual void removeKnob (ParamKnob* knob) = 0;
    };

    /** The knob's slider: a pop-up click goes to the knob's context-menu callback when set. */
    class KnobSlider : public juce::Slider
    {
    public:
        explicit KnobSlider (ParamKnob& owner) : knob (owner) {}
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override { juce::Slider::mouseDrag (e); }
        void mouseUp (const juce::MouseEvent& e) override { juce::Slider::mouseUp (e); }

    private:
        ParamKnob& knob;
    };

    /** Rate of the frame-clock subscription of a knob outside a host. */
    static constexpr int framesPerSecond = 15;

    ParamKnob (const juce::String& caption, const juce::String& tooltip);
    ~ParamKnob() override;

    /** Range, interval and default (set without notification); double-click and alt-click return
        to the default; a non-empty tooltip replaces the slider's. */
    void setup (const juce::String& tooltip, double minimum, double maximum, double interval, double defaultValue);
    /** The value a double-click (or alt-click) returns to; the current value stays. */
    void setDefaultValue (double value);
    void setCaption (const juce::String& text);
    /** Shows or hides the live value label; the formatter (empty: none) replaces any earlier one. */
    void setShowValueLabel (bool shouldShow, std::function<juce::String (double)> newFormatter = {});
    bool isValueLabelShown() const noexcept { return showValueLabel; }
    /** Rewrites the value label when it shows and the value changed since the last write. */
    void updateValueLabel();
    /** The modulation dot's colour; a fully transparent colour removes the dot. */
    void setModulationColour (juce::Colour colour);
    bool hasModulationDot() const noexcept { return hasModulationColour; }
    juce::Colour getModulationColour() const noexcept { return modulationColour; }

    Host* getHost() const noexcept { return host; }
    bool isSubscribedToFrameClock() const noexcept { return subscribed; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void uiFrame() override { updateValueLabel(); }
    bool wantsFrame() override { return true; }

    /** Called with the click position on a pop-up click (right button) of the knob or its slider. */
    std::function<void (juce::Point<float>)> onContextMenuRequested;

private:
    void registerForRefreshes();
    void leaveRefreshes();
    void applyLabelColours();

    Host* host = nullptr;
    bool subscribed = false;

public:
    KnobSlider slider { *this };
    juce::Label captionLabel;
    juce::Label valueLabel;

private:
    bool showValueLabel = false;
    double lastShownValue;
    std::function<juce::String (double)> formatter;
    juce::Colour modulationColour;
    bool hasModulationColour = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamKnob)
};

} // namespace orvel
