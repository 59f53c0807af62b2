/*
 * Checks the level meter through its conversion from gain to proportion, through the levels it
 * stores and through the pixels it paints. The drawing tests get a freshly built meter's image
 * from renderMeter, then compare whole images or probe single pixels against theme colours. Bar
 * length, bar colour and marker position all follow the proportion, so the conversion test is the
 * base for reading the expected rows and colours in the others.
 */
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::levelMeterTest
{

constexpr float nanLevel = std::numeric_limits<float>::quiet_NaN();
constexpr float infLevel = std::numeric_limits<float>::infinity();

// Builds a new meter for each image, so no level is carried over from an earlier one; that matters
// because the meter ignores small changes. The default peaks of zero draw no marker.
juce::Image renderMeter (int orientation, int width, int height, float left, float right, float peakLeft = 0.0f, float peakRight = 0.0f)
{
    LevelMeter meter (orientation);
    meter.setBounds (0, 0, width, height);
    meter.setLevels (left, right);
    meter.setPeakLevels (peakLeft, peakRight);
    return renderComponent (meter);
}

bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first so that the loops stay inside both images. The pixel comparison is
    // exact, with no tolerance.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (LevelMeter, GainToProportionIsASixtyDecibelScale)
{
    struct Case
    {
        float gain, proportion;
    };
    // The proportion is (20 * log10 (gain) + 60) / 60, held between 0 and 1. A gain of 0.1 is -20
    // dB and gives 40 / 60 = 2/3; a gain of 2 is about +6 dB and is cut to 1. Infinity gives 0
    // like NaN, not a full bar.
    const Case cases[] = { { 1.0f, 1.0f },   { 0.1f, 2.0f / 3.0f }, { 0.001f, 0.0f },  { 0.0009f, 0.0f }, { 2.0f, 1.0f },
                           { 0.5f, (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f },     { 0.0f, 0.0f },
                           { -1.0f, 0.0f },  { nanLevel, 0.0f },    { infLevel, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (LevelMeter::gainToProportion (c.gain), c.proportion, 1.0e-5f) << c.gain;
}

TEST (LevelMeter, StoresOnlyChangesAboveATenthOfAPermilleAndNonFiniteAsZero)
{
    LevelMeter meter (LevelMeter::vertical);
    meter.setLevels (0.5f, 0.25f);
    // Both channels differ from the stored values by 0.0009, which is too little to be stored.
    meter.setLevels (0.5009f, 0.2509f);
    EXPECT_FLOAT_EQ (meter.getLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.getLevel (1), 0.25f);
    // The step is measured from the stored 0.25, which is 0.0015 away, not from the ignored
    // 0.2509, which is only 0.0006 away. Slow drift thus gets through once it has added up.
    meter.setLevels (0.5f, 0.2515f); // one channel moved enough: both are stored
    EXPECT_FLOAT_EQ (meter.getLevel (1), 0.2515f);

    // A NaN difference fails any "greater than" test, so NaN has to become zero before such a test
    // sees it.
    meter.setLevels (nanLevel, infLevel);
    EXPECT_EQ (meter.getLevel (0), 0.0f);
    EXPECT_EQ (meter.getLevel (1), 0.0f);
    meter.setPeakLevels (0.8f, nanLevel);
    EXPECT_FLOAT_EQ (meter.getPeakLevel (0), 0.8f);
    EXPECT_EQ (meter.getPeakLevel (1), 0.0f);
}

TEST (LevelMeter, NonFiniteLevelsDrawAsSilence)
{
    for (const int orientation : { LevelMeter::vertical, LevelMeter::horizontal })
    {
        const auto silent = renderMeter (orientation, 40, 100, 0.0f, 0.0f);
        EXPECT_TRUE (imagesEqual (renderMeter (orientation, 40, 100, nanLevel, infLevel, nanLevel, -infLevel), silent));
        // Guards the check above, which would also pass if the comparison called any two images
        // equal or the meter drew no bars.
        EXPECT_FALSE (imagesEqual (renderMeter (orientation, 40, 100, 0.5f, 0.0f), silent)) << "the comparison can tell";
    }
}

TEST (LevelMeter, PeakMarkerOnlyAboveMinusFortyDecibels)
{
    const int height = 100;
    const auto bare = renderMeter (LevelMeter::vertical, 40, height, 0.0f, 0.0f);
    // A gain of 0.01 is exactly -40 dB, and the limit itself still gets no marker.
    EXPECT_TRUE (imagesEqual (renderMeter (LevelMeter::vertical, 40, height, 0.0f, 0.0f, 0.01f, 0.0f), bare));

    const auto marked = renderMeter (LevelMeter::vertical, 40, height, 0.0f, 0.0f, 0.011f, 0.0f);
    const float q = LevelMeter::gainToProportion (0.011f);
    // 0.011 is about -39.2 dB, so the proportion is 20.8 / 60 = 0.347 and the row is 65.3, cut to
    // 65.
    const int row = (int) ((1.0f - q) * (float) height); // near the -40 dB mark, a third of the way up
    EXPECT_EQ (row, 65);
    const auto markerColour = ThemePalette::getMeterLowColour().brighter (0.4f);
    EXPECT_TRUE (pixelNear (marked, 10, row, markerColour));
    EXPECT_TRUE (pixelNear (marked, 10, row + 1, markerColour));
    // The marker fills rows 65 and 66 and has ended by row 68.
    EXPECT_FALSE (pixelNear (marked, 10, row + 3, markerColour));
    EXPECT_FALSE (pixelNear (marked, 30, row, markerColour)) << "the right channel has no peak";
}

TEST (LevelMeter, VerticalBarRoundsItsTopOnlyWhenFull)
{
    const int height = 100;
    const auto high = ThemePalette::getMeterHighColour();

    // Level 0.9: proportion about 0.985, a bar 98.5 high whose top is square.
    const auto partial = renderMeter (LevelMeter::vertical, 40, height, 0.9f, 0.0f);
    // The bar spans y = 1.5 to 100, so row 1 is half covered and row 2 is the first full one.
    EXPECT_TRUE (pixelNear (partial, 0, 2, high)) << "square top: the outer corner is filled";
    EXPECT_TRUE (pixelNear (partial, 10, 2, high));
    EXPECT_FALSE (pixelNear (partial, 10, 0, high)) << "nothing above 98.5 px";
    EXPECT_FALSE (pixelNear (partial, 10, 1, high, 10)) << "row 1 is only half covered";
    EXPECT_TRUE (pixelNear (partial, 10, 98, high));
    EXPECT_FALSE (pixelNear (partial, 0, 99, high)) << "the bottom outer corner is rounded";

    // Level 1: the full bar rounds its top outer corner, and only the outer one.
    const auto full = renderMeter (LevelMeter::vertical, 40, height, 1.0f, 1.0f);
    EXPECT_FALSE (pixelNear (full, 0, 0, high)) << "rounded top on the outer side";
    EXPECT_TRUE (pixelNear (full, 10, 0, high));
    // Each channel takes half of the 40 columns: 19 is the inner edge of the left bar, while 0 and
    // 39 are the outer edges of the two bars.
    EXPECT_TRUE (pixelNear (full, 19, 0, high)) << "the inner top corner stays square";
    EXPECT_FALSE (pixelNear (full, 39, 0, high)) << "the right channel rounds its own outer side";
}

TEST (LevelMeter, ColoursFollowTheProportion)
{
    struct Case
    {
        float level;
        juce::Colour colour;
    };
    // The colour is chosen by the proportion, not the gain: 0.4 is about -8 dB, and 52 / 60 =
    // 0.867 already lies in the middle range. The cases sample each range and do not pin its
    // borders.
    const Case cases[] = { { 0.1f, ThemePalette::getMeterLowColour() },    // 0.667
                           { 0.4f, ThemePalette::getMeterMidColour() },    // 0.867
                           { 0.8f, ThemePalette::getMeterHighColour() } }; // 0.968
    for (const auto& c : cases)
    {
        const auto image = renderMeter (LevelMeter::horizontal, 100, 30, c.level, 0.0f);
        // In 30 rows the left channel is the upper half, so row 7 lies in it and row 22 in the
        // right one. Column 10 is inside the bar at each of these levels.
        EXPECT_TRUE (pixelNear (image, 10, 7, c.colour)) << c.level;
        EXPECT_FALSE (pixelNear (image, 10, 22, c.colour)) << "the lower bar is the silent right channel";
    }
}

} // namespace orvel::test::levelMeterTest
