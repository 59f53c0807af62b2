/*
 * Checks the parameter knob: the text of its value label, who refreshes that label, the
 * double-click target, the modulation dot and the routing of right clicks. A knob that shows its
 * label registers with a ParamKnob::Host found above it in the component tree; with a parent but
 * no host it subscribes to the shared frame clock instead. Label and registration are linked, so
 * hiding the label also ends the registration. The click test needs a display and a real window
 * because it sends synthetic mouse events; the other tests need neither.
 */
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/widgets/ParamKnob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orvel::test::paramKnobTest
{

/** A panel that hosts knobs the way the node editors do. */
struct HostPanel : juce::Component, ParamKnob::Host
{
    // Takes a knob only once, so a repeated registration cannot leave two entries in the list.
    void addKnob (ParamKnob* knob) override
    {
        if (std::find (knobs.begin(), knobs.end(), knob) == knobs.end())
            knobs.push_back (knob);
    }
    // Erase-remove also accepts a knob that is not listed and then changes nothing.
    void removeKnob (ParamKnob* knob) override { knobs.erase (std::remove (knobs.begin(), knobs.end(), knob), knobs.end()); }
    // Raw pointers the panel does not own; a knob has to be taken out before it is destroyed.
    std::vector<ParamKnob*> knobs;
};

TEST (ParamKnob, ValueLabelUsesDecimalsOfTheIntervalAndTheSuffix)
{
    struct Case
    {
        double minimum, maximum, interval, value;
        const char* suffix;
        const char* expected;
    };
    // The number of decimals comes from the interval, not from the value: with 0.1 the value -3
    // reads "-3.0", and with 0.001 the value 0.05 reads "0.050". An interval of 1 gives no
    // decimals. The suffix is added after the number.
    const Case cases[] = {
        { 0, 10000, 1, 4000, "", "4000" },
        { -10, 10, 0.1, -3, "", "-3.0" },
        { 0, 1, 0.01, 0.3, "", "0.30" },
        { 0, 1, 0.001, 0.05, "", "0.050" },
        { 20, 20000, 1, 440, " Hz", "440 Hz" },
        { -60, 6, 0.1, -6, " dB", "-6.0 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        ParamKnob knob ("Cut", {});
        knob.slider.setTextValueSuffix (c.suffix);
        knob.setup ({}, c.minimum, c.maximum, c.interval, c.value);
        knob.setShowValueLabel (true);
        EXPECT_EQ (knob.valueLabel.getText(), juce::String (c.expected));
    }
}

TEST (ParamKnob, FormatterAndSliderTextFunctionTakePrecedence)
{
    ParamKnob knob ("Mix", {});
    knob.setup ({}, 0, 1, 0.01, 0.5);
    // By its interval of 0.01 the value would read "0.50"; the slider's own text function wins
    // over that.
    knob.slider.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100)) + " %"; };
    knob.setShowValueLabel (true);
    EXPECT_EQ (knob.valueLabel.getText(), "50 %");

    // A formatter passed here wins over the slider's function, which is still set.
    knob.setShowValueLabel (true, [] (double v) { return v > 0.4 ? juce::String ("wet") : juce::String ("dry"); });
    EXPECT_EQ (knob.valueLabel.getText(), "wet");

    // The label only follows the value when refreshed, and only while it shows.
    knob.slider.setValue (0.2, juce::dontSendNotification);
    EXPECT_EQ (knob.valueLabel.getText(), "wet");
    knob.updateValueLabel();
    EXPECT_EQ (knob.valueLabel.getText(), "dry");
    knob.setShowValueLabel (false);
    // Hiding takes the label out of the component tree instead of only making it invisible.
    EXPECT_EQ (knob.valueLabel.getParentComponent(), nullptr);
}

TEST (ParamKnob, RegistersWithAHostElseTheFrameClockAndWithoutAParentNowhere)
{
    auto& clock = UiFrameClock::Pump::instance();
    // The clock is one shared instance that may already hold entries, so later counts are compared
    // with this one and not with zero.
    const int entriesBefore = clock.getNumEntries();

    HostPanel host;
    juce::Component plain;
    {
        ParamKnob knob ("Rate", {});
        // Asking for the label is not enough to register: without a parent the knob joins neither
        // a host nor the clock.
        knob.setShowValueLabel (true);
        EXPECT_EQ (knob.getHost(), nullptr);
        EXPECT_FALSE (knob.isSubscribedToFrameClock());
        EXPECT_EQ (clock.getNumEntries(), entriesBefore);

        // A host further up the hierarchy counts too.
        juce::Component inner;
        host.addAndMakeVisible (inner);
        inner.addAndMakeVisible (knob);
        EXPECT_EQ (knob.getHost(), &host);
        EXPECT_EQ (host.knobs, std::vector<ParamKnob*> { &knob });
        EXPECT_FALSE (knob.isSubscribedToFrameClock());

        // Adding the knob to another parent first takes it out of the old one. It must leave the
        // host and, finding none above it now, subscribe to the clock; staying in both would
        // refresh it twice.
        plain.addAndMakeVisible (knob);
        EXPECT_EQ (knob.getHost(), nullptr);
        EXPECT_TRUE (host.knobs.empty());
        EXPECT_TRUE (knob.isSubscribedToFrameClock());
        EXPECT_EQ (clock.getNumEntries(), entriesBefore + 1);

        knob.setShowValueLabel (false);
        EXPECT_FALSE (knob.isSubscribedToFrameClock());
        EXPECT_EQ (clock.getNumEntries(), entriesBefore);

        host.addAndMakeVisible (knob);
        EXPECT_TRUE (host.knobs.empty()) << "a knob without value label registers nowhere";
        // The knob already sits in the host, so showing the label has to register it without any
        // change of parent.
        knob.setShowValueLabel (true);
        EXPECT_EQ (host.knobs.size(), 1u);
        host.removeChildComponent (&knob);
        inner.getParentComponent()->removeChildComponent (&inner);
    }
    // The destructor leaves what it joined.
    EXPECT_TRUE (host.knobs.empty());
    EXPECT_EQ (clock.getNumEntries(), entriesBefore);
}

TEST (ParamKnob, DefaultValueChangesTheDoubleClickTargetOnly)
{
    ParamKnob knob ("Gain", "Node gain");
    knob.setup ({}, -60, 6, 0.1, -12);
    // Only the value a double click returns to moves to 0; the current -12 stays.
    knob.setDefaultValue (0);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), -12.0);
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), 0.0);
    // The second constructor argument ends up as the slider's tooltip.
    EXPECT_EQ (knob.slider.getTooltip(), "Node gain");
}

TEST (ParamKnob, ModulationDotFollowsTheColour)
{
    ParamKnob knob ("Cut", {});
    EXPECT_FALSE (knob.hasModulationDot());
    knob.setModulationColour (juce::Colours::orange);
    EXPECT_TRUE (knob.hasModulationDot());
    knob.setModulationColour (juce::Colours::transparentBlack);
    EXPECT_FALSE (knob.hasModulationDot());
    // Alpha alone decides: this colour still has its orange components but is fully transparent,
    // so it counts as no dot.
    knob.setModulationColour (juce::Colours::orange.withAlpha (0.0f));
    EXPECT_FALSE (knob.hasModulationDot());
}

TEST (ParamKnob, DotIsDrawnAtTheSliderCorner)
{
    OrvelLookAndFeel lookAndFeel;
    ParamKnob knob ("Cut", {});
    knob.setLookAndFeel (&lookAndFeel);
    knob.setSize (60, 80);
    knob.setModulationColour (juce::Colour (0xff00ff00));
    const auto slider = knob.slider.getBounds();
    const auto image = knob.createComponentSnapshot (knob.getLocalBounds());
    // Centre of the 6 x 6 dot at (x + width - 8, y + 2).
    EXPECT_EQ (image.getPixelAt (slider.getRight() - 5, slider.getY() + 5).getARGB(), 0xff00ff00u);
    knob.setLookAndFeel (nullptr);
}

TEST (ParamKnob, PopupClicksReachTheCallbackElseTheSlider)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    window.setBounds (100, 100, 200, 200);
    ParamKnob knob ("Cut", {});
    knob.setup ({}, 0, 100, 1, 50);
    knob.setBounds (20, 20, 80, 100);
    window.addAndMakeVisible (knob);
    // Gives the component a native window without any style flags, so that mouse events have
    // somewhere to arrive.
    window.addToDesktop (0);
    window.setVisible (true);
    // Lets the window appear before the first event is sent.
    pumpUiMessages (30);

    const auto right = juce::ModifierKeys::rightButtonModifier;
    const auto body = juce::Point<float> (40.0f, 92.0f); // on the caption, which lets clicks through to the knob
    const auto onSlider = knob.slider.getBounds().getCentre().toFloat();

    // Without a callback nothing happens on the body; the slider keeps its own handling.
    sendMouseEvent (knob, body, right);
    // With no button held this call ends the press. Without it the next press would look like the
    // same button still being held.
    sendMouseEvent (knob, body, {});
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 50.0);

    std::vector<juce::Point<float>> requests;
    knob.onContextMenuRequested = [&] (juce::Point<float> p) { requests.push_back (p); };
    sendMouseEvent (knob, body, right);
    sendMouseEvent (knob, body, {});
    sendMouseEvent (knob, onSlider, right);
    sendMouseEvent (knob, onSlider, {});
    // One request for each right click, on the body and on the slider; the release adds none.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].roundToInt(), body.roundToInt());
    // A click on the slider is reported in the slider's own coordinates, while one on the body
    // uses the knob's. Code that places a menu from this point has to allow for that.
    EXPECT_EQ (requests[1].roundToInt(), knob.slider.getLocalPoint (&knob, onSlider).roundToInt());

    // A plain left click on the body does nothing.
    sendMouseEvent (knob, body, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (knob, body, {});
    EXPECT_EQ (requests.size(), 2u);

    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}

} // namespace orvel::test::paramKnobTest
