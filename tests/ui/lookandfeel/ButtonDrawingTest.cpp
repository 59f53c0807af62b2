/*
 * Renders buttons through OrvelLookAndFeel into software images and checks single pixels, or the
 * bounds of the drawn ink, against colours worked out from the current palette. RoleButton ties
 * one button to its own look-and-feel for the role tests, while the tick box and tiny button tests
 * build theirs in place. Expected fills are stacked in painting order, starting from
 * drawingBackground(). The theme is global state, so a test that depends on palette colours holds
 * a ScopedTheme for its whole body and reads the palette only after creating it.
 */
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::buttonDrawingTest
{

using LnF = OrvelLookAndFeel;

// Input for RoleButton. The tests fill it with brace lists, so the field order role, width, on,
// enabled must stay as it is.
struct RoleCase
{
    int role;
    int width;
    bool on;
    bool enabled;
};

// Text for SCOPED_TRACE, so that a failing pixel inside the nested loops names its case, for
// example "role 4, 60 px, on, enabled".
std::string describe (const RoleCase& c)
{
    return "role " + std::to_string (c.role) + ", " + std::to_string (c.width) + " px, " + (c.on ? "on" : "off") + ", "
           + (c.enabled ? "enabled" : "disabled");
}

/** One text button drawn by role, 28 px high, over the known background. */
struct RoleButton
{
    explicit RoleButton (const RoleCase& c, const juce::String& text = "Loop")
    {
        // The button refers to the look-and-feel without owning it, which is why the destructor
        // detaches it again.
        button.setLookAndFeel (&lookAndFeel);
        button.setButtonText (text);
        button.setSize (c.width, 28);
        setButtonRole (button, c.role);
        // The state is set without a notification, so no click or state callback runs while the
        // fixture is being built.
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);
    }
    ~RoleButton() { button.setLookAndFeel (nullptr); }

    juce::Image render() { return renderComponent (button); }

    // Declared before the button, so it is built first and destroyed last and outlives the
    // component that points to it.
    LnF lookAndFeel;
    juce::TextButton button;
};

// The fill at (3, 8), and the bottom-bar row at (40, 26), for every role and state.
TEST (ButtonDrawing, RoleFillsBarsAndUnderlinesFollowTheTable)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    const auto B = drawingBackground();
    const auto accent = P[2];

    // Role 4 runs at 60 and 120 px and skips 80, while the other seven roles run at 80 px only.
    // With two toggle and two enabled states that gives 7 x 4 + 2 x 4 = 36 drawings.
    for (int role = 0; role < 8; ++role)
        for (bool on : { false, true })
            for (bool enabled : { true, false })
                for (int width : { 80, 60, 120 })
                {
                    // Role 4 at 60 px is a boxed toggle, at 120 px (65 and more) a switch.
                    if ((role == 4) == (width == 80))
                        continue;
                    const RoleCase c { role, width, on, enabled };
                    SCOPED_TRACE (describe (c));
                    RoleButton fixture (c);
                    const auto image = fixture.render();
                    // A disabled button is expected to have its own layers at 0.4 of their normal
                    // alpha.
                    const float a = enabled ? 1.0f : 0.4f;
                    // Paints one more layer over an already computed colour. The alphas multiply:
                    // the 0.15 tint of a disabled button ends at 0.15 x 0.4 = 0.06. Nested calls
                    // must follow the painting order, bottom layer innermost.
                    const auto layer = [&] (juce::Colour under, juce::Colour colour, float alpha = 1.0f)
                    { return under.overlaidWith (colour.withMultipliedAlpha (alpha * a)); };

                    switch (role)
                    {
                        case 0:
                        case 7:
                        {
                            const auto fill = layer (B, P[1]);
                            // Role 7 shares the fill of role 0 but shows neither tint nor bar when
                            // on.
                            const bool barShown = on && role == 0;
                            EXPECT_TRUE (pixelNear (image, 3, 8, barShown ? layer (fill, accent, 0.15f) : fill));
                            // Row 26 lies in the bottom bar, so when the bar is shown the accent
                            // comes on top of fill and tint. With the button enabled and an opaque
                            // accent, the accent alone remains.
                            EXPECT_TRUE (pixelNear (image, 40, 26, barShown ? layer (layer (fill, accent, 0.15f), accent) : fill));
                            break;
                        }
                        case 1:
                            // Role 1 is filled with the accent at both points whether it is on or
                            // off.
                            EXPECT_TRUE (pixelNear (image, 3, 8, layer (B, accent)));
                            EXPECT_TRUE (pixelNear (image, 40, 26, layer (B, accent)));
                            break;
                        case 2:
                            // Role 2 paints no background in any state, so the untouched backdrop
                            // must show at both points.
                            EXPECT_TRUE (pixelNear (image, 3, 8, B));
                            EXPECT_TRUE (pixelNear (image, 40, 26, B));
                            break;
                        case 3:
                            EXPECT_TRUE (pixelNear (image, 3, 8, B));
                            // Row 24 must still be bare, which keeps the line and underline of
                            // role 3 down at the bottom edge.
                            EXPECT_TRUE (pixelNear (image, 40, 24, B));
                        {
                            // Row 26 holds half of the hairline; the underline covers it.
                            const auto hairline = B.overlaidWith (P[4].withAlpha (0.13f * 0.5f));
                            // The hairline is computed without the factor a, so disabling the
                            // button dims the underline but not the hairline. Its half-covered row
                            // has the alpha 0.13 x 0.5 = 0.065.
                            EXPECT_TRUE (pixelNear (image, 40, 26, on ? layer (hairline, accent) : hairline, 4));
                        }
                            // The underline leaves 6 px free at each end; the hairline does not.
                            EXPECT_TRUE (pixelNear (image, 3, 26, B.overlaidWith (P[4].withAlpha (0.13f * 0.5f)), 4));
                            break;
                        case 4:
                            if (width == 120)
                            {
                                // The switch: pill from x 5.5, knob left when off, right when on.
                                const auto pill = on ? layer (B, accent) : layer (B, P[69]);
                                // The pill is sampled at the end the knob has left: x 11 when on,
                                // x 22 when off. The next check reads the knob at the opposite x.
                                EXPECT_TRUE (pixelNear (image, on ? 11 : 22, 14, pill));
                                EXPECT_TRUE (pixelNear (image, on ? 22 : 11, 14, on ? layer (pill, P[0]) : layer (pill, P[5])));
                                EXPECT_TRUE (pixelNear (image, 40, 26, B)); // no bar, no box
                                EXPECT_TRUE (pixelNear (image, 3, 8, B));
                            }
                            else
                            {
                                // The boxed form is drawn like role 0 when on, with tint and bar,
                                // but has no fill of its own when off.
                                EXPECT_TRUE (pixelNear (image, 3, 8, on ? layer (B, accent, 0.15f) : B));
                                EXPECT_TRUE (pixelNear (image, 40, 26, on ? layer (layer (B, accent, 0.15f), accent) : B));
                            }
                            break;
                        case 5:
                            EXPECT_TRUE (pixelNear (image, 40, 26, B));
                            break;
                        case 6:
                            EXPECT_TRUE (pixelNear (image, 3, 8, layer (B, on ? P[69] : P[70])));
                            // x 0 is the outermost column at mid height. The wide tolerance of 60
                            // per channel allows for a softened edge and rejects only a clearly
                            // different colour there.
                            EXPECT_TRUE (pixelNear (image, 0, 14, layer (B, on ? P[69] : P[70]), 60)); // no outline
                            break;
                        default:
                            break;
                    }
                }
}

// Finds the smallest rectangle around the pixels that differ from the background by more than 30
// in some channel, and returns an empty one if there are none. Over the backdrop value 0x40 = 64,
// a channel at 94 is still background and one at 95 is ink. The area must lie inside the image:
// outside it getPixelAt gives transparent black, which would count as ink on this backdrop.
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! colourNear (image.getPixelAt (x, y), background, 30))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                // The first ink pixel starts the rectangle and later ones extend it.
                ink = any ? ink.getUnion (pixel) : pixel;
                any = true;
            }
    return ink;
}

TEST (ButtonDrawing, DisclosureChevronPointsRightWhenClosedAndDownWhenOpen)
{
    ScopedTheme dark (0);
    for (bool on : { false, true })
    {
        RoleButton fixture ({ 5, 100, on, true }, "");
        // The empty text leaves the chevron as the only ink expected in this area, which spans x 2
        // to 15 and y 4 to 23.
        const auto ink = inkBounds (fixture.render(), { 2, 4, 14, 20 }, drawingBackground());
        ASSERT_FALSE (ink.isEmpty());
        if (on)
            EXPECT_GT (ink.getWidth(), ink.getHeight()) << ink.toString();
        else
            EXPECT_GT (ink.getHeight(), ink.getWidth()) << ink.toString();
        // Both directions must be centred on the same x, so the chevron does not shift sideways
        // when it is toggled.
        EXPECT_NEAR (ink.getCentreX(), 8, 1);
    }
}

TEST (ButtonDrawing, TextColoursFollowRoleStateAndTheme)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    struct Case
    {
        int role;
        bool on;
        bool enabled;
        juce::Colour expected;
    };
    // Role 9 lies outside the roles 0 to 7 drawn above and must get the same text colour as role
    // 0.
    const Case cases[] = {
        { 0, false, true, P[4] },
        { 0, true, true, P[4] },
        { 1, false, true, juce::Colour (0xFF10191C) }, // the Dark accent is bright
        { 1, false, false, juce::Colour (0xFF10191C).withMultipliedAlpha (0.42f) },
        { 2, false, true, P[5] },
        { 3, false, true, P[5] },
        { 3, true, true, P[4] },
        { 5, true, true, P[4] },
        { 6, true, false, P[4].withMultipliedAlpha (0.42f) },
        { 7, false, true, ThemePalette::contrastAdjustedErrorColour (P) },
        { 9, false, true, P[4] },
    };
    for (const auto& c : cases)
    {
        RoleButton fixture ({ c.role, 80, c.on, c.enabled });
        EXPECT_EQ (LnF::getRoleButtonTextColour (fixture.button, c.role), c.expected) << "role " << c.role << (c.on ? " on" : " off");
    }

    // The dark scope is still open here. Both destructors select theme 0, so the nesting ends in
    // Dark in either case.
    ScopedTheme light (1);
    RoleButton destructive ({ 7, 80, false, true });
    destructive.lookAndFeel.applyThemeColours();
    EXPECT_EQ (LnF::getRoleButtonTextColour (destructive.button, 7), juce::Colour (0xFFC82E2E));
}

TEST (ButtonDrawing, AButtonsOwnColoursOverrideTheTheme)
{
    ScopedTheme dark (0);
    const auto B = drawingBackground();
    const juce::Colour own (0xFF2050A0);

    // A standard button with its own on colour: that fill, no tint and no bar.
    RoleButton standard ({ 0, 80, true, true });
    // Set on the button itself, not on the look-and-feel, because only a button's own colour may
    // replace the themed fill.
    standard.button.setColour (juce::TextButton::buttonOnColourId, own);
    auto image = standard.render();
    EXPECT_TRUE (pixelNear (image, 3, 8, own));
    // Row 26 would show the accent bar if the themed on state were still drawn.
    EXPECT_TRUE (pixelNear (image, 40, 26, own));
    EXPECT_EQ (LnF::getRoleButtonTextColour (standard.button, 0), juce::Colours::white); // dark custom fill

    // A toggle tints its on state with its own slider-thumb colour.
    RoleButton toggle ({ 4, 60, true, true });
    // At 60 px the toggle is drawn in its boxed form, so the colour appears twice: in full in the
    // bar and at 0.15 alpha in the tint.
    toggle.button.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    image = toggle.render();
    EXPECT_TRUE (pixelNear (image, 40, 26, juce::Colours::red));
    EXPECT_TRUE (pixelNear (image, 3, 8, B.overlaidWith (juce::Colours::red.withAlpha (0.15f))));
}

// Without an explicit role, a radio group gives 6, click toggling gives 4 and neither gives 0. A
// role set by hand wins over this, and setting it again replaces the earlier one.
TEST (ButtonDrawing, DefaultRolesComeFromRadioGroupAndClickToggling)
{
    juce::TextButton plain, toggling, radio;
    toggling.setClickingTogglesState (true);
    radio.setRadioGroupId (3);
    EXPECT_EQ (LnF::getButtonRole (plain), 0);
    EXPECT_EQ (LnF::getButtonRole (toggling), 4);
    EXPECT_EQ (LnF::getButtonRole (radio), 6);

    setButtonRole (radio, ButtonRole::primary);
    EXPECT_EQ (LnF::getButtonRole (radio), 1);
    setButtonRole (radio, 7);
    EXPECT_EQ (LnF::getButtonRole (radio), 7);
    // The role is kept as an integer in the component's properties under this name, so renaming
    // the key would break whatever reads it there.
    EXPECT_EQ ((int) radio.getProperties()["orvelButtonRole"], 7);
}

TEST (ButtonDrawing, TickBoxesAreSizedByTheButtonHeight)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    const auto B = drawingBackground();
    const auto boxFill = B.overlaidWith (P[1].brighter (0.12f));

    struct Case
    {
        int height;
        int boxSize; // the tick box, before its 1 px inset
    };
    // The two heights give boxes of 8 and 18 px, one for a very low button and one for a tall one.
    for (const auto& c : { Case { 10, 8 }, Case { 40, 18 } })
        for (bool ticked : { false, true })
        {
            SCOPED_TRACE ("height " + std::to_string (c.height) + (ticked ? " ticked" : ""));
            LnF lookAndFeel;
            juce::ToggleButton toggle ("Snap to grid");
            toggle.setLookAndFeel (&lookAndFeel);
            toggle.setSize (160, c.height);
            toggle.setToggleState (ticked, juce::dontSendNotification);
            const auto image = renderComponent (toggle);
            toggle.setLookAndFeel (nullptr);

            // The box is centred vertically: (10 - 8) / 2 = 1 for the small case and (40 - 18) / 2
            // = 11 for the large one.
            const int top = (c.height - c.boxSize) / 2;
            const int inner = c.boxSize - 2; // the drawn box
            // The drawn box starts at x 3. At height 40 it is 16 px wide, so this reads (10, 13)
            // and the next check reads (21, 20), just past the right edge.
            EXPECT_TRUE (pixelNear (image, 3 + inner / 2 - 1, top + 2, boxFill, 6)); // inside, under the top edge
            EXPECT_TRUE (pixelNear (image, 3 + inner + 2, c.height / 2, B));         // right of the box
            // The text starts at the box size + 8 and not before.
            const int x0 = c.boxSize + 8;
            // The gap between box and text must be free of ink. At height 40 it runs from x 21 up
            // to, but not including, x 26.
            EXPECT_TRUE (inkBounds (image, { 3 + inner + 2, 0, x0 - (3 + inner + 2), c.height }, B).isEmpty());
            EXPECT_FALSE (inkBounds (image, { x0, 0, 160 - x0, c.height }, B).isEmpty());

            if (c.boxSize == 18)
            {
                // On the long stroke of the tick.
                const auto mark = image.getPixelAt (12, 19);
                if (ticked)
                    EXPECT_FALSE (colourNear (mark, boxFill, 25));
                else
                    EXPECT_TRUE (colourNear (mark, boxFill, 3));
            }
        }
}

TEST (ButtonDrawing, TinyAndEmptyButtonsDrawWithoutText)
{
    ScopedTheme dark (0);
    // Height 0 still gives a 1 px high image, because renderComponent raises both sizes to at
    // least 1. The loop puts empty, plain and non-ASCII labels through the painting code at sizes
    // with hardly any room.
    for (int height : { 0, 1, 4, 5 })
        for (const auto* text : { "", "Play", "\xee\x80\xb7", "\xee\x80\xb7 Save" })
        {
            LnF lookAndFeel;
            juce::TextButton button (juce::String::fromUTF8 (text));
            button.setLookAndFeel (&lookAndFeel);
            button.setSize (30, height);
            const auto image = renderComponent (button);
            button.setLookAndFeel (nullptr);
            EXPECT_GE (image.getWidth(), 1);
        }

    // A 4 px button draws no text, a 5 px one does (in the surface-coloured box it has anyway).
    const auto textInk = [] (int height)
    {
        LnF lookAndFeel;
        juce::TextButton button ("MMMMMM");
        button.setLookAndFeel (&lookAndFeel);
        setButtonRole (button, 2); // transparent: any ink is text
        button.setSize (80, height);
        const auto image = renderComponent (button);
        button.setLookAndFeel (nullptr);
        return ! inkBounds (image, { 0, 0, 80, height }, drawingBackground()).isEmpty();
    };
    // These two heights pin the limit: text is left out at 4 px and drawn from 5 px on.
    EXPECT_FALSE (textInk (4));
    EXPECT_TRUE (textInk (5));
}

} // namespace orvel::test::buttonDrawingTest
