/*
 * Checks the meter strip in two ways: through the titles, texts and colours that columns() derives
 * from the snapshot, and through pixels of the rendered strip. The tests write straight into the
 * public snapshot and paused fields, so no audio runs. The drawing tests set a look-and-feel first
 * and detach it at the end, because a component does not own the one it uses.
 */
#include "mastering/editor/MasteringWidgetTestSupport.h"
#include "mastering/editor/MeterStrip.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvel::mastering::test::meterStripTest
{
using orvel::test::renderComponent;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST (MeterStrip, ValuesShowOneDecimalAndDashesForSilenceOrNonsense)
{
    struct Case
    {
        float shortTerm, truePeak, limiting;
        const char* shortText;
        const char* peakText;
        const char* limitText;
    };
    // The first two rows fix the lower limit for levels: -90.0 gives a dash, while -89.9 is still
    // a number. Limiting has no such limit, so 0.0 is printed as a value, and 1.26 rounds to 1.3.
    // NaN and both infinities give a dash, and the last row shows that each column is judged by
    // itself.
    const Case cases[] = {
        { -90.0f, -90.0f, 0.0f, "-", "-", "0.0" },
        { -89.9f, -89.94f, 1.26f, "-89.9", "-89.9", "1.3" },
        { -14.04f, -1.0f, 3.0f, "-14.0", "-1.0", "3.0" },
        { nan, inf, nan, "-", "-", "-" },
        { -inf, -100.0f, inf, "-", "-", "-" },
        { -100.0f, 0.5f, 0.0f, "-", "0.5", "0.0" },
    };
    for (const auto& c : cases)
    {
        MeterStrip strip;
        strip.snapshot.shortTermLufs = c.shortTerm;
        strip.snapshot.truePeakDb = c.truePeak;
        strip.snapshot.moduleGainReductionDb[6] = c.limiting;
        strip.snapshot.moduleGainReductionDb[3] = 9.0f; // another module's reduction is not the limiting
        const auto columns = strip.columns();
        EXPECT_EQ (columns[0].title, "SHORT LUFS");
        EXPECT_EQ (columns[1].title, "TRUE PEAK");
        EXPECT_EQ (columns[2].title, "LIMITING");
        EXPECT_EQ (columns[0].value, c.shortText);
        EXPECT_EQ (columns[1].value, c.peakText);
        EXPECT_EQ (columns[2].value, c.limitText);
    }
}

TEST (MeterStrip, PausedMetersShowThreeDashes)
{
    MeterStrip strip;
    strip.snapshot.shortTermLufs = -12.0f;
    // These are valid readings, and the peak is above 0, so the dashes and the missing warning
    // colour can come only from the paused flag.
    strip.snapshot.truePeakDb = 1.5f;
    strip.snapshot.moduleGainReductionDb[6] = 2.0f;
    strip.paused = true;
    const auto columns = strip.columns();
    EXPECT_EQ (columns[0].title, "METERS PAUSED");
    for (const auto& c : columns)
        EXPECT_EQ (c.value, "-");
    EXPECT_FALSE (columns[1].valueColour.has_value()) << "no warning colour on a paused strip";
}

/** How many pixels of a region are (nearly) the colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour)
{
    int n = 0;
    // The right and bottom edges are exclusive: a region { 0, 0, 80, 40 } ends at x = 79 and does
    // not overlap one that starts at x = 80.
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (orvel::test::colourNear (image.getPixelAt (x, y), colour, 6))
                ++n;
    return n;
}

TEST (MeterStrip, APositiveTruePeakIsDrawnInOrangeRed)
{
    OrvelLookAndFeel lookAndFeel;
    MeterStrip strip;
    strip.setLookAndFeel (&lookAndFeel);
    strip.setSize (238, 40);
    strip.snapshot.shortTermLufs = -9.0f;
    strip.snapshot.truePeakDb = 0.4f;
    const auto orangeRed = juce::Colour (0xFFFF4500);
    EXPECT_EQ (strip.columns()[1].valueColour, std::optional<juce::Colour> (orangeRed));

    // Roughly the middle third of the 238 pixel strip, x 80 to 157. Rows 16 to 38 leave out the
    // bottom line, which is drawn in row 39.
    const auto peakColumn = juce::Rectangle<int> (80, 16, 78, 23);
    const auto over = renderComponent (strip);
    EXPECT_GT (countNear (over, peakColumn, orangeRed), 10);
    EXPECT_EQ (countNear (over, { 0, 0, 80, 40 }, orangeRed), 0) << "the loudness stays in the text colour";

    strip.snapshot.truePeakDb = 0.0f;
    EXPECT_EQ (countNear (renderComponent (strip), peakColumn, orangeRed), 0) << "0 dB is not above 0";
    strip.setLookAndFeel (nullptr);
}

TEST (MeterStrip, TheBottomLineUsesTheAccent)
{
    OrvelLookAndFeel lookAndFeel;
    MeterStrip strip;
    strip.setLookAndFeel (&lookAndFeel);
    strip.setSize (238, 40);
    const auto image = renderComponent (strip);
    const auto accent = lookAndFeel.findColour (juce::Slider::thumbColourId);
    // The expected pixel is computed by laying the accent, with its alpha cut to a fifth, over the
    // test background, so the check follows the look-and-feel's accent instead of a fixed colour.
    const auto expected = orvel::test::over (orvel::test::drawingBackground(), accent.withMultipliedAlpha (0.2f));
    EXPECT_TRUE (orvel::test::pixelNear (image, 120, 39, expected));
    EXPECT_TRUE (orvel::test::pixelNear (image, 120, 37, orvel::test::drawingBackground())) << "one pixel high";
    strip.setLookAndFeel (nullptr);
}

} // namespace orvel::mastering::test::meterStripTest
