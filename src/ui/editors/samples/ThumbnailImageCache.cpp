/*
 * Draws a thumbnail's peaks into one kept image and paints from it, so a repaint with unchanged
 * inputs costs a single image draw. draw() asks get() for the image at the context's physical
 * pixel scale, and get() compares its inputs with the last key and runs drawColumns() on a
 * mismatch. With one image held, alternating between two views redraws each time.
 */
#include "ui/editors/samples/ThumbnailImageCache.h"

#include <cmath>

namespace orvel
{

const juce::Image& ThumbnailImageCache::get (const juce::AudioThumbnail& thumbnail, juce::Rectangle<int> area, double t0, double t1,
                                             float scale, juce::Colour colour)
{
    // A NaN scale would make the key unequal to itself and force a redraw on each call, so it
    // becomes 1 first.
    scale = std::isfinite (scale) ? juce::jlimit (0.25f, 8.0f, scale) : 1.0f;
    const Key wanted { area, t0, t1, scale, thumbnail.getHashCode(), thumbnail.getNumSamplesFinished(), &thumbnail, colour.getARGB() };
    if (wanted == key && image.isValid())
        return image;

    key = wanted;
    image = {};
    const int channels = thumbnail.getNumChannels();
    const int w = juce::roundToInt ((float) area.getWidth() * scale), h = juce::roundToInt ((float) area.getHeight() * scale);
    if (area.isEmpty() || channels <= 0 || w <= 0 || h <= 0 || ! (t1 > t0))
        return image;

    image = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.setColour (colour);
    drawColumns (g, thumbnail, w, h, t0, t1);
    return image;
}

void ThumbnailImageCache::drawColumns (juce::Graphics& g, const juce::AudioThumbnail& thumbnail, int w, int h, double t0, double t1)
{
    const int channels = thumbnail.getNumChannels();
    const double secondsPerColumn = (t1 - t0) / (double) w;
    for (int c = 0; c < channels; ++c)
    {
        // Integer edges let the bands meet without a gap: h = 101 with two channels gives 0..50
        // and 50..101.
        const int bandTop = h * c / channels, bandBottom = h * (c + 1) / channels;
        const float middle = 0.5f * (float) (bandTop + bandBottom), half = 0.5f * (float) (bandBottom - bandTop);
        for (int x = 0; x < w; ++x)
        {
            float low = 0.0f, high = 0.0f;
            thumbnail.getApproximateMinMax (t0 + x * secondsPerColumn, t0 + (x + 1) * secondsPerColumn, c, low, high);
            // In the band 0..50 a high of 0.5 gives floor (12.5) = 12 and a low of -0.5 gives ceil
            // (37.5) = 38, a bar of 26 pixels.
            const int top = juce::jlimit (bandTop, bandBottom, (int) std::floor (middle - juce::jlimit (-1.0f, 1.0f, high) * half));
            const int bottom = juce::jlimit (bandTop, bandBottom, (int) std::ceil (middle - juce::jlimit (-1.0f, 1.0f, low) * half));
            g.fillRect (x, top, 1, juce::jmax (1, bottom - top));
        }
    }
}

void ThumbnailImageCache::draw (juce::Graphics& g, const juce::AudioThumbnail& thumbnail, juce::Rectangle<int> area, double t0, double t1,
                                juce::Colour colour)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& drawn = get (thumbnail, area, t0, t1, scale, colour);
    if (! drawn.isValid())
        return;
    // At scale 2 a 100 wide area has a 200 pixel image, which has to be fitted into the area.
    if (drawn.getWidth() == area.getWidth() && drawn.getHeight() == area.getHeight())
        g.drawImageAt (drawn, area.getX(), area.getY());
    else
        g.drawImage (drawn, area.toFloat());
}

} // namespace orvel
