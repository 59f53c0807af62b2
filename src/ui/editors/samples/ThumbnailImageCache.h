#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace orvel
{

/** A thumbnail's audio over a time range drawn into an image, kept until the area, the range,
    the pixel scale, the colour or the thumbnail's contents change: displays that repaint at
    30 Hz over the same audio draw it from the image. One bar per pixel column and channel from
    the thumbnail's minimum and maximum over the column's time. Message thread. */
class ThumbnailImageCache
{
public:
    /** The image for the area's size at a pixel scale (0.25..8); an empty image for an empty
        area or a thumbnail without channels. */
    const juce::Image& get (const juce::AudioThumbnail& thumbnail, juce::Rectangle<int> area, double t0, double t1, float scale,
                            juce::Colour colour);

    /** Draws the thumbnail's audio from t0 to t1 seconds into a w x h pixel area at the origin in
        the current colour: one bar per pixel column and channel (the channels in bands from the
        top), from the minimum to the maximum over the column's time, at least one pixel high. */
    static void drawColumns (juce::Graphics& g, const juce::AudioThumbnail& thumbnail, int w, int h, double t0, double t1);

    /** Draws the image of get() into the area. */
    void draw (juce::Graphics& g, const juce::AudioThumbnail& thumbnail, juce::Rectangle<int> area, double t0, double t1,
               juce::Colour colour);

private:
    struct Key
    {
        juce::Rectangle<int> area;
        double t0 = 0.0, t1 = 0.0;
        float scale = 1.0f;
        juce::int64 hash = 0, samplesFinished = 0;
        const void* thumbnail = nullptr;
        juce::uint32 colour = 0;
        bool operator== (const Key& o) const
        {
            return area == o.area && t0 == o.t0 && t1 == o.t1 && scale == o.scale && hash == o.hash
                && samplesFinished == o.samplesFinished && thumbnail == o.thumbnail && colour == o.colour;
        }
    };

    juce::Image image;
    Key key;
};

} // namespace orvel
