#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel
{

/** A picture of what a scrollable view draws beneath its children, kept between frames so that
    a frame draws again only what changed.

    The view's content moves by a whole-pixel offset (its scroll position); everything else the
    picture holds is described by the view's look (a value that changes whenever the whole
    picture would, such as the zoom or the colours) and by a list of items: each an id, the area
    it covers on screen and a look of its own that changes whenever its pixels would. The picture
    covers the view and a margin around it. On each paint it is brought up to date: a pan that
    leaves the view inside the covered area draws nothing, one that leaves it moves the covered
    area to the view again, keeping the pixels already drawn and drawing the strip that came in;
    an item that appeared, went, moved or changed its look draws its old and new areas again, and
    a new look or size draws it all. Drawing is asked of the caller for the areas to draw, with
    the context clipped to them; the caller draws there what it would draw without the picture, so
    the picture matches one drawn whole.

    The picture is kept in device pixels at the scale of the context it is painted into; at a
    scale that is not a whole number it covers the view alone and a pan draws it all. An opaque
    picture is kept without an alpha channel, which the renderer copies instead of blending.
    Message thread only. */
class ScrollingUnderlay
{
public:
    struct Item
    {
        std::uintptr_t id = 0;
        juce::Rectangle<int> area; // on screen, in view coordinates
        std::uint64_t look = 0;
    };

    struct View
    {
        juce::Point<int> offset;   // where the content's origin is drawn, in view coordinates
        juce::Point<int> size;     // the view's size
        std::uint64_t look = 0;
        bool opaque = true;        // every pixel is drawn opaque: the picture keeps no alpha
    };

    /** Draws the content inside the areas of the view given (the context is clipped to them). */
    using DrawArea = std::function<void (juce::Graphics&, const juce::RectangleList<int>& areas)>;

    /** Brings the picture up to date with the view, its items (the list is sorted by id in
        place) and the areas known to have changed besides (in view coordinates), then paints it
        into the context. */
    void paint (juce::Graphics& g, const View& view, std::vector<Item>& items, const juce::RectangleList<int>& changed,
                const DrawArea& draw);

    /** Forgets the picture: the next paint draws it all. */
    void reset() noexcept;

    /** The view pixels drawn again by the last paint (a measure for tests). */
    std::int64_t getLastRedrawnArea() const noexcept { return lastRedrawnArea; }

    /** Combines a value into a look. */
    static std::uint64_t mix (std::uint64_t look, std::uint64_t value) noexcept;
    static std::uint64_t mix (std::uint64_t look, float value) noexcept;

    /** View pixels kept drawn beyond each edge of the view, so that a slow pan draws nothing on
        most frames. */
    static constexpr int scrollMargin = 128;

private:
    /** Moves the covered area to another one that overlaps it, keeping the pixels in both. */
    bool cover (juce::Rectangle<int> area, juce::RectangleList<int>& dirty);
    void collectChangedItems (juce::Point<int> offset, const std::vector<Item>& items, juce::RectangleList<int>& dirty) const;
    /** Draws the picture with its top-left at a point, one pixel per device pixel, band by band
        inside the context's clip. */
    static void drawInBands (juce::Graphics& g, const juce::Image& picture, juce::Point<int> at);

    /** The height of the bands the picture is drawn in, in device pixels. */
    static constexpr int drawBandHeight = 64;

    juce::Image image;
    float imageScale = 0.0f;
    View drawnView;
    juce::Rectangle<int> covered; // what the picture holds, relative to the content's origin
    std::vector<Item> drawnItems; // sorted by id, areas relative to the content's origin
    bool valid = false;
    std::int64_t lastRedrawnArea = 0;
};

} // namespace orvel
