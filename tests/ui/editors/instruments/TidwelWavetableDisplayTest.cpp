/*
 * Checks how a wavetable display turns a bank, a table index and a morph into a curve, and when it
 * repaints. Some tests call the static curvePoints on the shared banks and check the points,
 * partly through yOf, which restates the vertical mapping of the curve. Two tests paint a
 * component into an image and look for the accent colour. The fixture tests run a whole editor
 * panel, where uiFrame plays the frame clock and brings stored settings to the displays, so a
 * setting has to change before a frame can show it.
 */
#include "ui/editors/instruments/TidwelEditorTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::tidwelWavetableDisplayTest
{

using Display = TidwelEditorPanel::WavetableDisplay;

const WavetableBanks& banks()
{
    return getWavetableBanks();
}

/** The y at which the curve shows a sample value in a plot. */
float yOf (float sample, juce::Rectangle<float> plot)
{
    // Screen y grows downwards, hence the minus. Samples of -1 to 1 fill 84% of the height: in a
    // plot 80 px high with its centre at y 50, a sample of 1 lies 33.6 px up, at 16.4.
    return plot.getCentreY() - sample * (0.42f * plot.getHeight());
}

// 257 points over one cycle: point k reads sample 8k of the cycle without interpolation.
const juce::Rectangle<float> wholeSamplePlot { 12.0f, 10.0f, 257.0f, 80.0f };

TEST (TidwelWavetableDisplay, MorphZeroHalfAndOneDrawFramesZeroTwoAndFourExactly)
{
    // The morph spans five frames, so the frame position is morph * 4: 0.5 gives 2.0. These three
    // morphs land on a whole frame, where no blending with a neighbour may alter the samples.
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { 0.5f, 2 }, { 1.0f, 4 } };
    for (int table = 0; table < numWavetableBanks; ++table)
        for (const auto& [morph, frameIndex] : cases)
        {
            SCOPED_TRACE (table);
            SCOPED_TRACE (frameIndex);
            const auto points = Display::curvePoints (banks(), table, morph, wholeSamplePlot);
            ASSERT_EQ (points.size(), 257u);
            const auto& frame = banks()[(size_t) table].frame (frameIndex);
            int mismatches = 0;
            // The last point, k = 256, would read sample 2048, one past the cycle, and wraps to
            // sample 0. The comparison is exact, so yOf has to round just as the display does;
            // reordering its arithmetic could break this test.
            for (size_t k = 0; k < points.size(); ++k)
                if (points[k].y != yOf (frame[(k * 8) % 2048], wholeSamplePlot))
                    ++mismatches;
            EXPECT_EQ (mismatches, 0);
            EXPECT_FLOAT_EQ (points.front().x, wholeSamplePlot.getX());
            EXPECT_FLOAT_EQ (points.back().x, wholeSamplePlot.getRight());
        }
}

TEST (TidwelWavetableDisplay, DrawsOnePointPerPixelOfPlotWidthAndAtLeast32)
{
    // The plot is 24 px narrower than the display, so 300 px gives 276 points and 57 px gives 33.
    // At 56 px the width itself is 32; below that the minimum takes over, also at 24 and 10 px,
    // where no plot width is left.
    const std::pair<int, size_t> cases[] = { { 40, 32 }, { 300, 276 }, { 24, 32 }, { 10, 32 }, { 56, 32 }, { 57, 33 } };
    for (const auto& [width, count] : cases)
    {
        Display display;
        display.setSize (width, 90);
        EXPECT_EQ (Display::curvePoints (banks(), 0, 0.0f, display.getPlotArea()).size(), count) << width;
    }
}

TEST (TidwelWavetableDisplay, FirstAndLastPointsShowSampleZeroOfTheBlendedCycle)
{
    const std::pair<int, float> cases[] = { { 0, 0.0f }, { 3, 0.3f }, { 5, 0.62f }, { 7, 0.99f } };
    for (const auto& [table, morph] : cases)
    {
        SCOPED_TRACE (table);
        const juce::Rectangle<float> plot { 12.0f, 10.0f, 276.0f, 70.0f };
        const auto points = Display::curvePoints (banks(), table, morph, plot);
        const float q = morph * 4.0f;
        // The lower frame stops at 3 so that f + 1 stays within the five frames. For morph 0.62
        // the position is 2.48: frames 2 and 3 are mixed with weights 0.52 and 0.48.
        const int f = std::min (3, (int) q);
        const float blend = q - (float) f;
        const auto& bank = banks()[(size_t) table];
        const float sample0 = bank.frame (f)[0] * (1.0f - blend) + bank.frame (f + 1)[0] * blend;
        // Both ends read sample 0 because the curve covers one closed cycle. The check against yOf
        // gets a small tolerance, since the blend here may round differently from the display's.
        EXPECT_FLOAT_EQ (points.front().y, points.back().y);
        EXPECT_NEAR (points.front().y, yOf (sample0, plot), 1.0e-4f);
    }
}

// A stored index outside 0..7 or a morph outside 0..1 (or not a number) is clamped before the
// banks are read, and the display still draws.
TEST (TidwelWavetableDisplay, OutOfRangeIndexAndMorphAreClampedAndDrawn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int index;
        float morph;
        int sameIndex;
        float sameMorph;
    };
    // Each row pairs an input with the valid one it must behave like: index 99 acts as 7, infinity
    // as morph 1, and a NaN morph, which has no nearest end, as 0.
    const Case cases[] = { { -1, 0.5f, 0, 0.5f }, { 99, 0.5f, 7, 0.5f }, { 2, nan, 2, 0.0f },
                           { 2, 7.0f, 2, 1.0f },  { 2, -3.0f, 2, 0.0f }, { 2, inf, 2, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        SCOPED_TRACE (c.morph);
        const auto points = Display::curvePoints (banks(), c.index, c.morph, wholeSamplePlot);
        // NaN never equals itself, so a NaN coordinate in either curve would fail here too.
        EXPECT_EQ (points, Display::curvePoints (banks(), c.sameIndex, c.sameMorph, wholeSamplePlot));

        OrvelLookAndFeel lookAndFeel;
        Display display;
        display.setLookAndFeel (&lookAndFeel);
        display.setSize (300, 90);
        // The raw values go in unclamped, so the painting path has to cope with them as well as
        // curvePoints.
        display.refresh (&banks(), c.index, c.morph);
        const auto image = display.createComponentSnapshot (display.getLocalBounds());
        const auto accent = ThemePalette::getAccentColour();
        int curvePixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // Antialiasing mixes the line with the background, so a pixel counts as curve when
                // each channel is within 24 of the accent. The plot is 276 px wide; more than 200
                // hits need a line that crosses most of it.
                const auto pixel = image.getPixelAt (x, y);
                if (std::abs (pixel.getRed() - accent.getRed()) < 24 && std::abs (pixel.getGreen() - accent.getGreen()) < 24
                    && std::abs (pixel.getBlue() - accent.getBlue()) < 24)
                    ++curvePixels;
            }
        EXPECT_GT (curvePixels, 200) << "the curve is drawn across the display";
        display.setLookAndFeel (nullptr);
    }
}

TEST (TidwelWavetableDisplay, WithoutBanksOnlyTheBackgroundIsDrawn)
{
    OrvelLookAndFeel lookAndFeel;
    Display display;
    display.setLookAndFeel (&lookAndFeel);
    display.setSize (300, 90);
    const auto image = display.createComponentSnapshot (display.getLocalBounds());
    const auto accent = ThemePalette::getAccentColour();
    // No refresh has handed over any banks. The two sample points lie 25 px above and 25 px below
    // the centre line at y 45, clear of anything drawn along it.
    const auto middle = image.getPixelAt (40, 20);
    EXPECT_NE (middle, accent);
    EXPECT_EQ (middle, image.getPixelAt (200, 70)) << "one fill away from the centre line";
    display.setLookAndFeel (nullptr);
}

struct TidwelDisplays : TidwelEditorFixture
{
};

// The frame clock refreshes the displays 15 times a second; nothing repaints while the bank,
// index and morph stay (the morph within 1e-5).
TEST_F (TidwelDisplays, UnchangedSettingsRepaintNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    auto& display = p.osc[0].display;
    // Opening the panel may already have repainted, so the checks count from here and not from
    // zero.
    const int start = display.repaintCount;
    for (int frame = 0; frame < 30; ++frame)
        p.uiFrame();
    EXPECT_EQ (display.repaintCount, start);

    const float morph = synth->settings.osc1Morph.load();
    // Moves 0.1 towards the middle so that the new morph stays inside 0..1 and surely differs: 0.7
    // becomes 0.6, 0.3 becomes 0.4.
    const float base = morph > 0.5f ? morph - 0.1f : morph + 0.1f;
    struct Step
    {
        const char* what;
        std::function<void()> change;
        int repaints;
    };
    // The steps run in order and build on each other. After base is shown, base + 5e-6 is too
    // close to repaint; base + 2e-5 is then at least 1.5e-5 from whatever was last kept, so it
    // repaints. The wavetable step wraps from 7 to 0 to stay a valid index.
    const Step steps[] = {
        { "morph moved", [&] { synth->setSettingValue ("osc1Morph", base); }, 1 },
        { "morph within 1e-5", [&] { synth->setSettingValue ("osc1Morph", base + 5.0e-6f); }, 0 },
        { "morph by 2e-5", [&] { synth->setSettingValue ("osc1Morph", base + 2.0e-5f); }, 1 },
        { "wavetable", [&] { synth->setSettingValue ("osc1Wavetable", (synth->settings.osc1Wavetable.load() + 1) % 8); }, 1 },
        { "nothing", [] {}, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const int before = display.repaintCount;
        step.change();
        // Five frames per step show that a change repaints once and not again on the frames after
        // it.
        for (int frame = 0; frame < 5; ++frame)
            p.uiFrame();
        EXPECT_EQ (display.repaintCount - before, step.repaints);
    }
    EXPECT_TRUE (reports().empty()) << "the displays move no knob";
}

// The display reads the stored morph, which the plug-in takes from its parameter at the start of
// every block: a Morph move shows at the first frame after one processed block.
TEST_F (TidwelDisplays, AMorphMoveShowsAfterOneProcessedBlock)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // The plug-in's smoothing settles on the preset's morph first.
    for (int block = 0; block < 100; ++block)
        processOneBlock (*synth);
    p.uiFrame();
    auto& display = p.osc[1].display;
    // Copied by value, because display.morph changes with later frames and this is what they are
    // compared with.
    const float shown = display.morph;
    EXPECT_FLOAT_EQ (shown, synth->settings.osc2Morph.load());

    nudgeSlider (p.osc[1].morph.slider);
    const float target = synth->getParameterByID ("osc2Morph")->getCurrentExplicitValue();
    // If the nudge had not moved the parameter, the comparisons below would prove nothing.
    ASSERT_NE (target, shown);
    p.uiFrame();
    EXPECT_FLOAT_EQ (display.morph, shown) << "no block yet: the stored morph has not moved";

    processOneBlock (*synth);
    p.uiFrame();
    EXPECT_NE (display.morph, shown);
    EXPECT_FLOAT_EQ (display.morph, synth->settings.osc2Morph.load());
    // Smoothing may cover just part of the way in one block, so the distance to the target is
    // compared, not the target itself.
    EXPECT_LT (std::abs (display.morph - target), std::abs (shown - target)) << "it moved towards the knob";
}

} // namespace orvel::test::tidwelWavetableDisplayTest
