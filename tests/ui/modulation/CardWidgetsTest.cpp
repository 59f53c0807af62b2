/*
 * Tests two small controls, a toggle drawn as a glyph or text and a rotary knob with a caption, by
 * sending mouse events to them and drawing them into images. A helper template gives each control
 * a window of its own for as long as a case runs. The toggle only reports clicks and leaves its
 * state to its owner, while the knob passes value changes to the handler given at set-up.
 * Resetting the knob by Ctrl-click also needs a listener registered with the desktop for the
 * length of the test.
 */
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::cardWidgetsTest
{

/** A component in a window of its own at (100, 100), removed from the desktop at the end. */
template <typename ComponentType>
struct Shown
{
    // The size comes first and whatever follows goes to the component's own constructor, so the
    // same helper serves a toggle without arguments and a knob with a caption and a tooltip.
    template <typename... Args>
    explicit Shown (int w, int h, Args&&... args) : component (std::forward<Args> (args)...)
    {
        tolerateXErrors();
        component.setBounds (100, 100, w, h);
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~Shown() { component.removeFromDesktop(); }

    ComponentType component;
};

TEST (GlyphToggle, OnlyAReleaseInsideWithoutADragClicks)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        const char* what;
        juce::Point<float> press, release;
        bool clicks;
    };
    // The toggle is 40 by 20; moves under 4 px are not drags.
    const Case cases[] = {
        { "inside", { 20.0f, 10.0f }, { 21.0f, 11.0f }, true },
        { "near the right edge", { 38.0f, 10.0f }, { 39.5f, 10.0f }, true },
        { "on the right edge", { 38.0f, 10.0f }, { 40.0f, 10.0f }, false },
        { "on the bottom edge", { 20.0f, 18.0f }, { 20.0f, 20.0f }, false },
        { "left of it", { 1.0f, 10.0f }, { -1.0f, 10.0f }, false },
        { "dragged out and released outside", { 20.0f, 10.0f }, { 80.0f, 10.0f }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Shown<GlyphToggle> shown (40, 20);
        int clicks = 0;
        shown.component.onClick = [&clicks] { ++clicks; };
        // Keeps the press from being counted together with one from the previous case as a double
        // click.
        startNewClickSequence();
        sendMouseEvent (shown.component, c.press, {});
        sendMouseEvent (shown.component, c.press, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (shown.component, c.release, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (shown.component, c.release, {});
        EXPECT_EQ (clicks, c.clicks ? 1 : 0);
        EXPECT_FALSE (shown.component.on) << "the owner sets the state";
    }

    // Dragged out and back in before the release: a drag, not a click.
    Shown<GlyphToggle> shown (40, 20);
    int clicks = 0;
    shown.component.onClick = [&clicks] { ++clicks; };
    startNewClickSequence();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // Press and release are at the same point here, so comparing those two positions would not
    // reveal the drag. The 70 px excursion in between has to be remembered.
    sendMouseEvent (shown.component, { 20.0f, 10.0f }, left);
    sendMouseEvent (shown.component, { 90.0f, 10.0f }, left);
    sendMouseEvent (shown.component, { 20.0f, 10.0f }, left);
    sendMouseEvent (shown.component, { 20.0f, 10.0f }, {});
    EXPECT_EQ (clicks, 0);

    // Without a handler a click does nothing at all.
    shown.component.onClick = nullptr;
    startNewClickSequence();
    EXPECT_TRUE (clickComponent (shown.component));
}

TEST (GlyphToggle, HoverAndStateChooseTheFill)
{
    ASSERT_TRUE (displayAvailable());
    Shown<GlyphToggle> shown (40, 24);
    auto& toggle = shown.component;
    toggle.textMode = true;
    toggle.text = "S";
    toggle.accent = juce::Colour (0xFF00C0FF);
    const auto outline = ThemePalette::getModulationOutlineColour();
    struct Case
    {
        bool on, hover;
        juce::Colour fill;
    };
    // Hovering doubles the opacity of the outline colour while the toggle is off. When it is on,
    // the accent colour is used instead.
    const Case cases[] = {
        { false, false, outline.withAlpha (0.25f) },
        { false, true, outline.withAlpha (0.5f) },
        { true, true, toggle.accent.withAlpha (0.85f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.on) + " " + juce::String ((int) c.hover));
        // The pointer is sent outside the 40 by 24 toggle for the case without hover, so a hover
        // left by an earlier case would be noticed.
        sendMouseEvent (toggle, c.hover ? juce::Point<float> (4.0f, 4.0f) : juce::Point<float> (200.0f, 200.0f), {});
        EXPECT_EQ (toggle.hovered, c.hover);
        toggle.on = c.on;
        const auto image = renderComponent (toggle);
        // The fill is translucent, so the expected colour is the fill blended over the background.
        // The pixel at (4, 4) lies near the corner, away from the letter.
        EXPECT_TRUE (pixelNear (image, 4, 4, over (drawingBackground(), c.fill)));
        EXPECT_TRUE (pixelNear (image, 0, 0, drawingBackground())) << "a 1 px margin";
    }
}

TEST (CaptionedKnob, TheCaptionTakesTheBottomTwelvePixelsOrAllOfALowKnob)
{
    struct Case
    {
        int height;
        juce::Rectangle<int> caption, slider;
    };
    // The caption gets the smaller of 12 and the height. The slider gets the rest less 2 px on
    // each side: at height 60 that is 60 - 12 - 4 = 44. At height 12 the sum is -4 and the slider
    // height stops at 0.
    const Case cases[] = {
        { 60, { 0, 48, 50, 12 }, { 2, 2, 46, 44 } },
        { 12, { 0, 0, 50, 12 }, { 2, 2, 46, 0 } },
        { 10, { 0, 0, 50, 10 }, { 2, 2, 46, 0 } },
        { 0, { 0, 0, 50, 0 }, { 2, 2, 46, 0 } },
    };
    CaptionedKnob knob ("Rate", "How fast");
    EXPECT_EQ (knob.caption.getText(), "Rate");
    EXPECT_EQ (knob.slider.getTooltip(), "How fast");
    // Both start as true so that the check proves the call has set them to false. Mouse events
    // over the caption then go to what lies behind it.
    bool self = true, children = true;
    knob.caption.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        knob.setSize (50, c.height);
        EXPECT_EQ (knob.caption.getBounds(), c.caption);
        EXPECT_EQ (knob.slider.getHeight(), c.slider.getHeight());
        // For a slider without height only the height is compared, as its position has no visible
        // effect.
        if (! c.slider.isEmpty())
        {
            EXPECT_EQ (knob.slider.getBounds(), c.slider);
        }
    }
}

TEST (CaptionedKnob, DoubleClickAndCtrlClickWriteTheDefaultThroughTheChangeHandler)
{
    ASSERT_TRUE (displayAvailable());
    CmdClickResetListener resetter;
    // The desktop keeps a pointer to this local object, so it must be removed before the test
    // returns. An ASSERT inside the loop below would leave the function early and skip that
    // removal.
    juce::Desktop::getInstance().addGlobalMouseListener (&resetter);
    struct Case
    {
        const char* gesture;
        double start;
        std::vector<float> written;
    };
    // Starting at the default of 0.25, a reset changes nothing and the handler must stay silent.
    // From any other value it is called once with 0.25.
    const Case cases[] = {
        { "double", 0.8, { 0.25f } },
        { "double", 0.25, {} },
        { "ctrl", 0.6, { 0.25f } },
        { "ctrl", 0.25, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gesture) + " from " + juce::String (c.start));
        Shown<CaptionedKnob> shown (60, 72, "Depth", "");
        std::vector<float> written;
        shown.component.setupStandard (0.0, 1.0, 0.01, c.start, 0.25, "How deep", [&written] (float v) { written.push_back (v); });
        EXPECT_EQ (shown.component.slider.getTooltip(), "How deep");
        EXPECT_EQ (shown.component.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (shown.component.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (written.empty()) << "the set-up value is not written back";

        auto& slider = shown.component.slider;
        const auto centre = slider.getLocalBounds().toFloat().getCentre();
        const auto left = juce::ModifierKeys::leftButtonModifier;
        startNewClickSequence();
        const int clicks = juce::String (c.gesture) == "double" ? 2 : 1;
        // commandModifier is the Ctrl key on Linux and Windows and the Cmd key on macOS.
        const auto mods = clicks == 2 ? juce::ModifierKeys (left) : juce::ModifierKeys (left | juce::ModifierKeys::commandModifier);
        for (int i = 0; i < clicks; ++i)
        {
            // Move, press and release share one point, so no drag can alter the value and any
            // change comes from the reset.
            sendMouseEvent (slider, centre, {});
            sendMouseEvent (slider, centre, mods);
            sendMouseEvent (slider, centre, {});
        }
        EXPECT_EQ (written, c.written);
        EXPECT_DOUBLE_EQ (slider.getValue(), c.written.empty() ? c.start : 0.25);
    }
    juce::Desktop::getInstance().removeGlobalMouseListener (&resetter);
}

} // namespace orvel::test::cardWidgetsTest
