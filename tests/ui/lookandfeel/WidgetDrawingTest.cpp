/*
 * Calls the look-and-feel's drawing methods directly on small images and compares single pixels
 * with colours worked out from the palette. Most tests need no window: Canvas supplies a filled
 * image, the test passes positions in pixels or as a proportion, and the widget object mainly
 * tells the method its style, range and enabled state. Expected colours are layered in the order
 * of drawing, background first, then track, then fill. The last tests look at label dimming, popup
 * item sizes and alert windows instead.
 */
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::widgetDrawingTest
{

using LnF = OrvelLookAndFeel;

/** A blank image of the known background with a graphics context on it. */
struct Canvas
{
    // The image is cleared on creation and kept in ordinary memory by the software type, so its
    // pixels can be read back straight after drawing.
    Canvas (int w, int h) : image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType()), g (image)
    {
        g.fillAll (drawingBackground());
    }

    // The image must be declared before g: members are initialised in this order, and g is built
    // on the image.
    juce::Image image;
    juce::Graphics g;
};

// Adds up the differences of red, green and blue, from 0 for equal colours to 765 between black
// and white. Alpha is ignored.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) + std::abs ((int) a.getGreen() - (int) b.getGreen())
           + std::abs ((int) a.getBlue() - (int) b.getBlue());
}

TEST (WidgetDrawing, HorizontalSliderTrackFillAndThumb)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    const auto B = drawingBackground();
    LnF lookAndFeel;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 200.0);
    slider.setSize (200, 20);

    Canvas canvas (200, 20);
    // 150.0f is the thumb's place in pixels, not the slider's value, which is never set. The two
    // zeros after it are the positions used by sliders with two thumbs.
    lookAndFeel.drawLinearSlider (canvas.g, 0, 0, 200, 20, 150.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    const auto& image = canvas.image;

    // The track colour is laid over the background, and the 80 % fill over that result, because
    // the translucent layers mix.
    const auto track = B.overlaidWith (P[70]);
    EXPECT_TRUE (pixelNear (image, 100, 10, track.overlaidWith (P[2].withAlpha (0.8f)))); // value fill
    EXPECT_TRUE (pixelNear (image, 175, 10, track));                                   // track beyond the value
    // A 4 px track centred in 20 px covers y 8 to 11, so 5 and 15 fall on either side of it.
    EXPECT_TRUE (pixelNear (image, 100, 5, B));                                        // above the 4 px track
    EXPECT_TRUE (pixelNear (image, 100, 15, B));
    // The thumb: 4 x 12 from x 148, y 4.
    for (int y : { 6, 10, 14 })
    {
        EXPECT_TRUE (pixelNear (image, 149, y, P[4]));
        EXPECT_TRUE (pixelNear (image, 150, y, P[4]));
    }
    // One pixel beyond each side: a thumb 4 px wide from x 148 ends at 151.
    EXPECT_TRUE (pixelNear (image, 147, 5, B));
    EXPECT_TRUE (pixelNear (image, 152, 5, B));
    EXPECT_TRUE (pixelNear (image, 150, 2, B));
    EXPECT_EQ (lookAndFeel.getSliderThumbRadius (slider), 7);
}

TEST (WidgetDrawing, BarSliderFillsItsAreaAndBipolarFillsFromTheMiddle)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    const auto B = drawingBackground();
    LnF lookAndFeel;

    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setRange (0.0, 1.0);
    bar.setSize (100, 20);
    Canvas barCanvas (100, 20);
    lookAndFeel.drawLinearSlider (barCanvas.g, 0, 0, 100, 20, 60.0f, 0.0f, 0.0f, juce::Slider::LinearBar, bar);
    const auto track = B.overlaidWith (P[70]);
    // Sampled at y 3, where a 4 px track would leave bare background, so a match shows that the
    // bar fills its height.
    EXPECT_TRUE (pixelNear (barCanvas.image, 30, 3, track.overlaidWith (P[2].withAlpha (0.45f))));
    EXPECT_TRUE (pixelNear (barCanvas.image, 80, 3, track));
    EXPECT_TRUE (pixelNear (barCanvas.image, 59, 1, P[4])); // thumb spans the full height
    EXPECT_TRUE (pixelNear (barCanvas.image, 60, 18, P[4]));
    EXPECT_EQ (lookAndFeel.getSliderThumbRadius (bar), 0);

    juce::Slider pan (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    pan.setRange (-1.0, 1.0);
    pan.setSize (200, 20);
    Canvas panCanvas (200, 20);
    // The range from -1 to 1 is what makes this slider bipolar. Its middle is at x 100, so a
    // position of 60 fills from 60 to 100 and leaves both sides empty.
    lookAndFeel.drawLinearSlider (panCanvas.g, 0, 0, 200, 20, 60.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, pan);
    const auto filled = track.overlaidWith (P[2].withAlpha (0.8f));
    EXPECT_TRUE (pixelNear (panCanvas.image, 80, 10, filled));  // between the value and the middle
    EXPECT_TRUE (pixelNear (panCanvas.image, 30, 10, track));   // left of the value: empty
    EXPECT_TRUE (pixelNear (panCanvas.image, 130, 10, track));  // right of the middle: empty

    // A disabled vertical slider: everything at 40 %.
    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setSize (20, 100);
    vertical.setEnabled (false);
    Canvas verticalCanvas (20, 100);
    // Position 40 counts from the top and the fill runs from there to the bottom, so y 70 is
    // filled and y 20 is not.
    lookAndFeel.drawLinearSlider (verticalCanvas.g, 0, 0, 20, 100, 40.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, vertical);
    const auto dimTrack = B.overlaidWith (P[70].withMultipliedAlpha (0.4f));
    // The fill's usual 0.8 times the 0.4 for a disabled slider gives 0.32. The layers are dimmed
    // one by one, so the track below is dimmed too.
    EXPECT_TRUE (pixelNear (verticalCanvas.image, 10, 70, dimTrack.overlaidWith (P[2].withMultipliedAlpha (0.32f))));
    EXPECT_TRUE (pixelNear (verticalCanvas.image, 10, 20, dimTrack));
    // A thumb 14 px across in a width of 20 covers x 3 to 16, so x 4 is on the thumb but off the
    // track, which starts at 8.
    EXPECT_TRUE (pixelNear (verticalCanvas.image, 4, 39, B.overlaidWith (P[4].withMultipliedAlpha (0.4f)))); // thumb 14 px across
}

TEST (WidgetDrawing, TwoValueSliderFillsTheRangeBetweenItsThumbs)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    LnF lookAndFeel;
    juce::Slider range (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    range.setSize (200, 20);
    Canvas canvas (200, 20);
    // The last two positions, 50 and 150, are the thumbs. The 100 before them must leave no mark
    // of its own.
    lookAndFeel.drawLinearSlider (canvas.g, 0, 0, 200, 20, 100.0f, 50.0f, 150.0f, juce::Slider::TwoValueHorizontal, range);
    // Unlike the fill of a slider with one thumb, this one is the full accent with no alpha.
    EXPECT_TRUE (pixelNear (canvas.image, 100, 10, P[2]));
    EXPECT_TRUE (pixelNear (canvas.image, 50, 4, P[4]));  // thumbs 6 x 14
    EXPECT_TRUE (pixelNear (canvas.image, 150, 15, P[4]));
    EXPECT_TRUE (pixelNear (canvas.image, 100, 4, drawingBackground())); // no third thumb
    EXPECT_TRUE (pixelNear (canvas.image, 20, 10, drawingBackground().overlaidWith (P[70])));
}

/** The pixel on the value arc of a 100 x 100 rotary slider at an angle (radians from 12 o'clock). */
juce::Colour arcPixel (const juce::Image& image, float angle)
{
    // The radius is 45.12. Angle 0 gives the pixel 50, 4 at the top, and positive angles go
    // clockwise, because x uses the sine and y, which grows downwards, subtracts the cosine.
    const float radius = 0.94f * 48.0f;
    return image.getPixelAt ((int) std::floor (50.0f + radius * std::sin (angle)), (int) std::floor (50.0f - radius * std::cos (angle)));
}

TEST (WidgetDrawing, RotaryValueArcRunsFromStartOrFromTheCentreWhenBipolar)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    const auto B = drawingBackground();
    const auto track = B.overlaidWith (P[4].withAlpha (0.12f));
    LnF lookAndFeel;
    const float start = -2.4f, end = 2.4f;

    // Draws a fresh knob for each call. The position is a proportion of the way from start to end:
    // 0.75 gives -2.4 + 0.75 * 4.8 = 1.2 radians, and 0.25 gives -1.2.
    const auto render = [&] (double lo, double hi, float position)
    {
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange (lo, hi);
        knob.setSize (100, 100);
        Canvas canvas (100, 100);
        lookAndFeel.drawRotarySlider (canvas.g, 0, 0, 100, 100, position, start, end, knob);
        // A juce::Image shares its pixel data by reference count, so the returned one stays valid
        // after the canvas is gone.
        return canvas.image;
    };
    // Asks which of two colours is closer instead of demanding a match, since smoothing at the
    // arc's edge can blend the sampled pixel. A tie counts as track.
    const auto isValue = [&] (juce::Colour c) { return colourDistance (c, P[2]) < colourDistance (c, track); };

    // Bipolar at 0.5: the value angle is the centre, the value arc is empty.
    auto image = render (-1.0, 1.0, 0.5f);
    for (float angle : { -1.5f, -0.4f, 0.4f, 1.5f })
        EXPECT_FALSE (isValue (arcPixel (image, angle))) << angle;

    // Bipolar at 0.75 and 0.25: from the centre to the value, either side.
    image = render (-1.0, 1.0, 0.75f);
    // The value angle is 1.2, so 0.6 lies on the arc, -0.6 is on the other side of the centre and
    // 1.8 is past the value.
    EXPECT_TRUE (isValue (arcPixel (image, 0.6f)));
    EXPECT_FALSE (isValue (arcPixel (image, -0.6f)));
    EXPECT_FALSE (isValue (arcPixel (image, 1.8f)));
    image = render (-1.0, 1.0, 0.25f);
    EXPECT_TRUE (isValue (arcPixel (image, -0.6f)));
    EXPECT_FALSE (isValue (arcPixel (image, 0.6f)));

    // Unipolar at 0.5: from the start angle to the centre.
    image = render (0.0, 1.0, 0.5f);
    // The arc now runs from -2.4 to 0, so both negative angles are on it. The bipolar knob at the
    // same position had none.
    EXPECT_TRUE (isValue (arcPixel (image, -1.8f)));
    EXPECT_TRUE (isValue (arcPixel (image, -0.6f)));
    EXPECT_FALSE (isValue (arcPixel (image, 0.6f)));

    // The body: toggle-off fill in the middle, outside it the background.
    EXPECT_TRUE (pixelNear (image, 50, 75, B.overlaidWith (P[69])));
    EXPECT_TRUE (pixelNear (image, 3, 3, B));
}

TEST (WidgetDrawing, NonFiniteOrEmptyGeometryDrawsNothing)
{
    ScopedTheme dark (0);
    LnF lookAndFeel;
    juce::Slider slider;
    slider.setSize (100, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // NaN needs its own case beside infinity: every ordering comparison with it is false, so a
    // range check can let it through.
    for (float position : { nan, inf })
    {
        Canvas rotary (100, 100);
        lookAndFeel.drawRotarySlider (rotary.g, 0, 0, 100, 100, position, -2.4f, 2.4f, slider);
        EXPECT_TRUE (imageIsUniform (rotary.image, drawingBackground()));

        Canvas linear (100, 100);
        lookAndFeel.drawLinearSlider (linear.g, 0, 0, 100, 20, position, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider);
        EXPECT_TRUE (imageIsUniform (linear.image, drawingBackground()));
    }

    // Three calls share this canvas: a slider of no width, a 3 x 3 knob and a tooltip of size 0 x
    // 0. The single check at the end fails if one of them leaves a mark.
    Canvas tiny (100, 100);
    lookAndFeel.drawLinearSlider (tiny.g, 0, 0, 0, 20, 5.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    lookAndFeel.drawRotarySlider (tiny.g, 0, 0, 3, 3, 0.5f, -2.4f, 2.4f, slider);
    lookAndFeel.drawTooltip (tiny.g, juce::String::repeatedString ("very long tooltip ", 500), 0, 0);
    EXPECT_TRUE (imageIsUniform (tiny.image, drawingBackground()));
}

TEST (WidgetDrawing, ComboTooltipScrollBarAndMenuBarColours)
{
    ScopedTheme dark (0);
    const auto& P = ThemePalette::currentPalette();
    const auto B = drawingBackground();
    LnF lookAndFeel;

    juce::ComboBox combo;
    combo.setSize (120, 24);
    Canvas comboCanvas (120, 24);
    lookAndFeel.drawComboBox (comboCanvas.g, 120, 24, false, 0, 0, 0, 0, combo);
    EXPECT_TRUE (pixelNear (comboCanvas.image, 20, 12, P[70]));
    // The check is turned round: the pixel has to differ clearly from the field colour, which
    // shows that something was drawn 10 px from the right edge.
    EXPECT_FALSE (colourNear (comboCanvas.image.getPixelAt (110, 13), P[70], 40)); // the chevron's lower point
    EXPECT_TRUE (pixelNear (comboCanvas.image, 110, 8, P[70], 3));  // above the chevron

    Canvas tipCanvas (200, 20);
    lookAndFeel.drawTooltip (tipCanvas.g, "Tempo in beats per minute", 200, 20);
    // The two samples sit near the ends of the tooltip, where the fill shows and not the text.
    EXPECT_TRUE (pixelNear (tipCanvas.image, 3, 10, P[1].brighter (0.15f)));
    EXPECT_TRUE (pixelNear (tipCanvas.image, 196, 3, P[1].brighter (0.15f)));

    juce::ScrollBar scrollBar (true);
    Canvas barCanvas (12, 100);
    // The thumb starts at 20 and is 30 long, so y 35 is its middle and y 5 is bare track. The two
    // flags at the end are mouse over and mouse down.
    lookAndFeel.drawScrollbar (barCanvas.g, scrollBar, 0, 0, 12, 100, true, 20, 30, false, false);
    EXPECT_TRUE (pixelNear (barCanvas.image, 1, 5, P[1].darker (0.2f)));
    EXPECT_TRUE (pixelNear (barCanvas.image, 6, 35, P[1].brighter (0.3f)));
    Canvas downCanvas (12, 100);
    lookAndFeel.drawScrollbar (downCanvas.g, scrollBar, 0, 0, 12, 100, true, 20, 30, true, true);
    // Pressing adds a second brightening on top of the normal thumb colour.
    EXPECT_TRUE (pixelNear (downCanvas.image, 6, 35, P[1].brighter (0.3f).brighter (0.2f)));

    juce::MenuBarComponent menuBar;
    menuBar.setLookAndFeel (&lookAndFeel);
    Canvas menuCanvas (100, 20);
    lookAndFeel.drawMenuBarBackground (menuCanvas.g, 100, 20, false, menuBar);
    EXPECT_TRUE (pixelNear (menuCanvas.image, 50, 10, P[1]));
    menuBar.setLookAndFeel (nullptr);
    (void) B;
}

TEST (WidgetDrawing, LabelsDimWhenDisabledAndPopupItemsAreAtLeast22High)
{
    ScopedTheme dark (0);
    LnF lookAndFeel;
    // Measures how strongly a label's text is drawn. With white on black the brightest red value
    // follows the text's opacity, provided that a letter covers at least one pixel fully.
    const auto inkOf = [&] (bool enabled)
    {
        juce::Label label ({}, "MMMM");
        label.setLookAndFeel (&lookAndFeel);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setSize (100, 24);
        label.setEnabled (enabled);
        const auto image = renderComponent (label, juce::Colours::black);
        label.setLookAndFeel (nullptr);
        int brightest = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 100; ++x)
                brightest = std::max (brightest, (int) image.getPixelAt (x, y).getRed());
        return brightest;
    };
    EXPECT_GE (inkOf (true), 250);
    // Half opacity gives 0.5 * 255, about 128.
    EXPECT_NEAR (inkOf (false), 128, 3);

    int w = 0, h = 0;
    // The requested height of 12 is below the minimum, so the result has to be raised to 22 or
    // more.
    lookAndFeel.getIdealPopupMenuItemSize ("Duplicate", false, 12, w, h);
    EXPECT_GE (h, 22);
    int separatorW = 0, separatorH = 0, stockW = 0, stockH = 0;
    lookAndFeel.getIdealPopupMenuItemSize ({}, true, 12, separatorW, separatorH);
    juce::LookAndFeel_V4 stock;
    stock.getIdealPopupMenuItemSize ({}, true, 12, stockW, stockH);
    // Separators are exempt from that minimum and keep the height of the stock look-and-feel.
    EXPECT_EQ (separatorH, stockH);
}

TEST (WidgetDrawing, AlertsAreCreatedWithoutAnIcon)
{
    LnF lookAndFeel;
    // The caller owns the returned window, so the unique_ptr deletes it even if a check ends the
    // test early.
    std::unique_ptr<juce::AlertWindow> alert (lookAndFeel.createAlertWindow ("Replace node?", "The node will be replaced.", "Replace",
                                                                             "Cancel", {}, juce::MessageBoxIconType::QuestionIcon, 2,
                                                                             nullptr));
    ASSERT_NE (alert, nullptr);
    // A question icon was asked for, so NoIcon shows that the request is overridden and not merely
    // passed on.
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (alert->getNumButtons(), 2);
}

} // namespace orvel::test::widgetDrawingTest
