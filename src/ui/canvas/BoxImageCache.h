#pragma once

#include "ui/framework/LayerImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orvel
{

/** A node box's drawing kept as an image of its size on screen.

    The box is drawn into the image at the physical scale of the context that paints it (the
    canvas zoom), and the image is then copied 1:1 onto the pixel grid: unlike the framework's
    own cache, which rounds the image size and resamples on every paint, a copy costs no
    filtering. A repaint of part of the box draws only that part of the image again (a playhead,
    a meter, an activity dot); a repaint of the whole box, a new size or a new scale draws it all.
    The image itself is a LayerImage; this class adds what a box on the canvas needs: keeping the
    image through moves and handing the canvas's own picture what changed. */
class BoxImageCache final : public juce::CachedComponentImage
{
public:
    explicit BoxImageCache (juce::Component& boxToDraw) noexcept : owner (boxToDraw) {}

    /** While one exists, moving the box (a new position or a new transform) keeps its image:
        the framework repaints a moved box as a whole, which would otherwise draw every box
        again on each frame of a pan. A new scale or size is still drawn again. Create it
        around moves only, with no change of the box's cached image inside. */
    class ScopedMove
    {
    public:
        explicit ScopedMove (juce::Component& box) noexcept
            : cache (dynamic_cast<BoxImageCache*> (box.getCachedComponentImage()))
        {
            if (cache != nullptr)
                ++cache->moving;
        }
        ~ScopedMove()
        {
            if (cache != nullptr)
                --cache->moving;
        }

    private:
        BoxImageCache* cache;
        JUCE_DECLARE_NON_COPYABLE (ScopedMove)
    };

    /** Draws the box from its image, unless the owner draws it (see setDrawnByOwner). */
    void paint (juce::Graphics& g) override;
    bool invalidateAll() override                     { invalidateUnlessMoving(); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override                  { layer.release(); partsForOwner.clear(); ++version; }

    /** When set, the framework's paint of the box draws nothing: the owner draws it with
        paintImage() into a picture of its own: all of it again when getVersion() changes, and
        the parts takeChangedParts() gives. */
    void setDrawnByOwner (bool shouldBe) noexcept     { drawnByOwner = shouldBe; }
    bool isDrawnByOwner() const noexcept              { return drawnByOwner; }
    /** Draws the image (drawn again first where the box asked) at the box's origin, as paint() does. */
    void paintImage (juce::Graphics& g);
    /** Changes whenever the whole box is to be drawn again. */
    std::uint64_t getVersion() const noexcept         { return version; }
    /** The parts of the box (in box coordinates) it asked to draw again since the last call,
        while its image is otherwise kept; the list given is replaced. */
    void takeChangedParts (juce::RectangleList<int>& parts);

    /** How many times the whole box was drawn into the image (a count for tests). */
    int getRenderCount() const noexcept { return layer.getRenderCount(); }
    /** How many times parts of the box were drawn again into a valid image (a count for tests). */
    int getPartialRenderCount() const noexcept { return layer.getPartialRenderCount(); }

private:
    void invalidateUnlessMoving() noexcept
    {
        if (moving == 0)
        {
            layer.invalidateAll();
            partsForOwner.clear();
            ++version;
        }
    }

    juce::Component& owner;
    LayerImage layer;
    juce::RectangleList<int> partsForOwner; // parts of a valid image to draw again, until the owner takes them
    int moving = 0;
    std::uint64_t version = 0;
    bool drawnByOwner = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoxImageCache)
};

} // namespace orvel
