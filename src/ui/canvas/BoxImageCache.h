#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** A node box's drawing kept as an image of its size on screen.

    The box is drawn into the image at the physical scale of the context that paints it (the
    canvas zoom), and the image is then copied 1:1 onto the pixel grid: unlike the framework's
    own cache, which rounds the image size and resamples on every paint, a copy costs no
    filtering. Any repaint of the box, or a new scale, draws the image again. */
class BoxImageCache final : public juce::CachedComponentImage
{
public:
    explicit BoxImageCache (juce::Component& boxToDraw) noexcept : owner (boxToDraw) {}

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override                     { valid = false; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { valid = false; return true; }
    void releaseResources() override                  { image = {}; valid = false; }

    /** How many times the box was drawn into the image (a count for tests). */
    int getRenderCount() const noexcept { return renders; }

private:
    juce::Component& owner;
    juce::Image image;
    float imageScale = 0.0f;
    bool valid = false;
    int renders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoxImageCache)
};

} // namespace orvel
