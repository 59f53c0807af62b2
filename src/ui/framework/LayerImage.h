#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The part of a component's drawing that rarely changes, kept as an image of the component's
    size at the physical pixel scale it is painted at: a frame that changes nothing there copies
    the image 1:1 onto the pixel grid instead of drawing it again.

    The owner says what went stale: invalidateAll() for everything, invalidate() for an area,
    which alone is cleared and drawn again (clipped, so the image matches one drawn whole). A new
    size or scale draws it all again. Message thread. */
class LayerImage
{
public:
    /** Everything is drawn again on the next draw(). */
    void invalidateAll() noexcept;
    /** An area, in component coordinates, is drawn again on the next draw(). */
    void invalidate (juce::Rectangle<int> area);

    /** Brings the image up to date, calling paintLayer (in component coordinates, clipped to
        what is stale) when anything is, and copies it to the origin of g at an opacity. */
    void draw (juce::Graphics& g, int width, int height, const std::function<void (juce::Graphics&)>& paintLayer,
               float opacity = 1.0f);

    /** Drops the image; the next draw() draws everything. */
    void release() noexcept;

    /** Whether the image holds a whole drawing (parts of it may still be stale). */
    bool isValid() const noexcept { return valid; }

    /** How many times the whole layer, and how many times parts of it, were drawn (for tests). */
    int getRenderCount() const noexcept { return renders; }
    int getPartialRenderCount() const noexcept { return partialRenders; }

private:
    juce::Image image;
    float imageScale = 0.0f;
    int imageWidth = 0, imageHeight = 0;   // the component's size when it was drawn
    bool valid = false;
    juce::RectangleList<int> stale;   // parts of a valid image to draw again, in component coordinates
    int renders = 0, partialRenders = 0;
};

} // namespace orvel
