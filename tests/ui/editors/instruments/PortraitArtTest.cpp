/*
 * Checks that paintPng blends from the top-left to the bottom-right colour, runs the caller's
 * motif painter once on top, and returns bytes that decode as a PNG of portraitArt::size on both
 * sides.
 */
#include "ui/editors/instruments/PortraitArt.h"

#include <gtest/gtest.h>

namespace orvel::test::portraitArtTest
{

TEST (PortraitArt, APortraitIsTheGradientWithTheMotifOverItAsPng)
{
    const juce::Colour topLeft (0xff102030), bottomRight (0xff80a0c0), mark (0xffff0000);
    int motifCalls = 0;
    const auto png = portraitArt::paintPng (topLeft, bottomRight, [&] (juce::Graphics& g)
    {
        ++motifCalls;
        g.setColour (mark);
        g.fillRect (100, 40, 10, 10);
    });
    EXPECT_EQ (motifCalls, 1);

    const auto image = juce::PNGImageFormat::loadFrom (png.getData(), png.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), portraitArt::size);
    EXPECT_EQ (image.getHeight(), portraitArt::size);

    // Allows 3 steps per colour channel for gradient rounding. Only the first argument's alpha is
    // checked, so the image pixel must come first.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
               && std::abs (a.getBlue() - b.getBlue()) <= 3 && a.getAlpha() == 255;
    };
    EXPECT_TRUE (near (image.getPixelAt (0, 0), topLeft)) << image.getPixelAt (0, 0).toString();
    EXPECT_TRUE (near (image.getPixelAt (255, 255), bottomRight)) << image.getPixelAt (255, 255).toString();
    EXPECT_TRUE (near (image.getPixelAt (128, 128), topLeft.interpolatedWith (bottomRight, 0.5f)));
    // (105, 45) lies inside the mark, which spans x 100 to 109; (115, 45) is just right of it.
    EXPECT_EQ (image.getPixelAt (105, 45), mark);
    EXPECT_FALSE (near (image.getPixelAt (115, 45), mark));
}

} // namespace orvel::test::portraitArtTest
