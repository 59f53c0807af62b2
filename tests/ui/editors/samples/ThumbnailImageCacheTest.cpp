#include "ui/editors/samples/ThumbnailImageCache.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::thumbnailImageCacheTest
{

/** Two channels of one second at 8 kHz: a steady +0.5 on the first, a full-scale sine on the second. */
struct TwoChannelThumbnail
{
    TwoChannelThumbnail()
    {
        constexpr int n = 8000;
        juce::AudioBuffer<float> audio (2, n);
        for (int i = 0; i < n; ++i)
        {
            audio.setSample (0, i, 0.5f);
            audio.setSample (1, i, std::sin (juce::MathConstants<float>::twoPi * 50.0f * (float) i / (float) n));
        }
        thumbnail.reset (2, 8000.0, n);
        thumbnail.addBlock (0, audio, 0, n);
    }

    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache { 1 };
    juce::AudioThumbnail thumbnail { 64, formats, cache };
};

TEST (ThumbnailImageCache, ColumnsDrawEachChannelInItsBandFromMinimumToMaximum)
{
    TwoChannelThumbnail t;
    juce::Image image (juce::Image::ARGB, 20, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        // Short of the audio's end, where the thumbnail's last block reads as silence too.
        ThumbnailImageCache::drawColumns (g, t.thumbnail, 20, 40, 0.0, 0.9);
    }
    const auto painted = [&image] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; };
    for (int x = 0; x < 20; ++x)
    {
        SCOPED_TRACE (x);
        // The steady half level (as the thumbnail stores it, a little above 0.5): one pixel a
        // quarter of the band above its middle, nothing else in the band.
        int paintedInFirstBand = 0;
        for (int y = 0; y < 20; ++y)
            paintedInFirstBand += painted (x, y) ? 1 : 0;
        EXPECT_EQ (paintedInFirstBand, 1);
        EXPECT_TRUE (painted (x, 4) || painted (x, 5));
        // The full-scale sine: the whole second band.
        EXPECT_TRUE (painted (x, 21));
        EXPECT_TRUE (painted (x, 30));
        EXPECT_TRUE (painted (x, 38));
    }
}

TEST (ThumbnailImageCache, TheCachedImageHoldsTheSameColumnsAndIsKeptUntilSomethingChanges)
{
    TwoChannelThumbnail t;
    ThumbnailImageCache cache;
    const juce::Rectangle<int> area (0, 0, 20, 40);
    const auto& first = cache.get (t.thumbnail, area, 0.0, 1.0, 1.0f, juce::Colours::white);
    ASSERT_TRUE (first.isValid());
    EXPECT_GT (first.getPixelAt (3, 4).getAlpha() + first.getPixelAt (3, 5).getAlpha(), 0);
    EXPECT_EQ (first.getPixelAt (3, 15).getAlpha(), 0);
    EXPECT_GT (first.getPixelAt (3, 30).getAlpha(), 0);
    const auto* pixels = juce::Image::BitmapData (first, juce::Image::BitmapData::readOnly).data;
    EXPECT_EQ (juce::Image::BitmapData (cache.get (t.thumbnail, area, 0.0, 1.0, 1.0f, juce::Colours::white), juce::Image::BitmapData::readOnly).data,
               pixels);
    EXPECT_EQ (cache.get (t.thumbnail, area, 0.0, 1.0, 2.0f, juce::Colours::white).getWidth(), 40);
    EXPECT_FALSE (cache.get (t.thumbnail, area, 1.0, 1.0, 1.0f, juce::Colours::white).isValid());
}

} // namespace orvel::test::thumbnailImageCacheTest
