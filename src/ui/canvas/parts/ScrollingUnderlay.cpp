// A picture of what a scrollable view draws beneath its children, drawn again only where it changed.

#include "ui/canvas/parts/ScrollingUnderlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel
{

std::uint64_t ScrollingUnderlay::mix (std::uint64_t look, std::uint64_t value) noexcept
{
    // FNV-1a over the value's bytes: cheap, and two different pictures sharing a look is as
    // unlikely as a 64-bit collision.
    for (int i = 0; i < 8; ++i)
    {
        look ^= (value >> (8 * i)) & 0xffu;
        look *= 0x100000001b3ull;
    }
    return look;
}

std::uint64_t ScrollingUnderlay::mix (std::uint64_t look, float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return mix (look, (std::uint64_t) bits);
}

void ScrollingUnderlay::reset() noexcept
{
    image = {};
    valid = false;
    drawnItems.clear();
}

bool ScrollingUnderlay::cover (juce::Rectangle<int> area, juce::RectangleList<int>& dirty)
{
    if (! area.intersects (covered))
        return false;
    const auto step = (covered.getPosition() - area.getPosition()) * juce::roundToInt (imageScale);
    image.moveImageSection (step.x, step.y, 0, 0, image.getWidth(), image.getHeight());
    dirty.add (area);
    dirty.subtract (covered);
    covered = area;
    return true;
}

void ScrollingUnderlay::collectChangedItems (juce::Point<int> offset, const std::vector<Item>& items,
                                             juce::RectangleList<int>& dirty) const
{
    // Both lists are sorted by id: one pass finds what appeared, went or changed. Areas are
    // gathered relative to the content's origin.
    auto before = drawnItems.begin();
    auto now = items.begin();
    while (before != drawnItems.end() || now != items.end())
    {
        if (now == items.end() || (before != drawnItems.end() && before->id < now->id))
        {
            dirty.add (before->area);
            ++before;
        }
        else if (before == drawnItems.end() || now->id < before->id)
        {
            dirty.add (now->area - offset);
            ++now;
        }
        else
        {
            if (before->look != now->look || before->area != now->area - offset)
            {
                dirty.add (before->area);
                dirty.add (now->area - offset);
            }
            ++before;
            ++now;
        }
    }
}

void ScrollingUnderlay::paint (juce::Graphics& g, const View& view, std::vector<Item>& items,
                               const juce::RectangleList<int>& changed, const DrawArea& draw)
{
    lastRedrawnArea = 0;
    const juce::Rectangle<int> screen ({}, view.size);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (scale > 0.0f) || ! std::isfinite (scale) || screen.isEmpty())
    {
        draw (g, screen);
        return;
    }

    // The picture covers the view and a margin around it, in coordinates relative to the
    // content's origin: a pan draws nothing until the view leaves the covered area, and then
    // the covered area moves to the view again. At a scale that is not a whole number the
    // picture covers the view exactly and a pan draws it all: content on half device pixels
    // would round differently once shifted.
    const bool wholeScale = (float) juce::roundToInt (scale) == scale;
    const int margin = wholeScale ? scrollMargin : 0;
    const auto visible = screen - view.offset;
    const auto wanted = visible.expanded (margin);
    const int w = std::max (1, (int) std::ceil ((float) wanted.getWidth() * scale - 0.001f));
    const int h = std::max (1, (int) std::ceil ((float) wanted.getHeight() * scale - 0.001f));
    const auto format = view.opaque ? juce::Image::RGB : juce::Image::ARGB;
    bool whole = ! valid || image.isNull() || image.getWidth() != w || image.getHeight() != h || image.getFormat() != format
              || scale != imageScale || view.size != drawnView.size || view.look != drawnView.look;
    imageScale = scale;

    std::sort (items.begin(), items.end(), [] (const Item& a, const Item& b) { return a.id < b.id; });

    juce::RectangleList<int> dirty; // relative to the content's origin
    if (! whole && ! covered.contains (visible))
        whole = ! wholeScale || ! cover (wanted, dirty);
    if (whole)
    {
        if (image.isNull() || image.getWidth() != w || image.getHeight() != h || image.getFormat() != format)
            image = juce::Image (format, w, h, false, juce::SoftwareImageType());
        covered = wanted;
        dirty = covered;
    }
    else
    {
        collectChangedItems (view.offset, items, dirty);
        for (const auto& area : changed)
            dirty.add (area - view.offset);
    }
    dirty.clipTo (covered);
    dirty.consolidate();

    if (! dirty.isEmpty())
    {
        // The areas are cleared and drawn together on whole device pixels, with everything
        // there: an item across several of them is drawn once.
        juce::RectangleList<int> pixels;
        for (const auto& area : dirty)
        {
            const auto r = ((area - covered.getPosition()).toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
            image.clear (r);
            pixels.add (r);
            lastRedrawnArea += (std::int64_t) area.getWidth() * area.getHeight();
        }
        juce::Graphics imageGraphics (image);
        imageGraphics.reduceClipRegion (pixels);
        // Picture pixel = (view point - offset - covered origin) * scale; the caller draws in view coordinates.
        imageGraphics.addTransform (juce::AffineTransform::translation ((float) -(view.offset.x + covered.getX()),
                                                                        (float) -(view.offset.y + covered.getY()))
                                        .scaled (scale));
        dirty.offsetAll (view.offset);
        draw (imageGraphics, dirty);
    }

    drawnView = view;
    drawnItems = items;
    for (auto& item : drawnItems)
        item.area -= view.offset;
    valid = true;

    // Undo the scale so that one picture pixel lands on one device pixel.
    const auto at = (covered.getPosition() + view.offset).toFloat() * scale;
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    drawInBands (g, image, { juce::roundToInt (at.x), juce::roundToInt (at.y) });
}

void ScrollingUnderlay::drawInBands (juce::Graphics& g, const juce::Image& picture, juce::Point<int> at)
{
    // The renderer clips a drawn image by building an edge table over the whole image and
    // cutting away everything outside the clip, at a cost that grows with the image's height
    // times the number of clip rectangles: a frame that repaints a meter here and a playhead
    // there would pay for the whole picture. Drawn in bands, each band the clip touches is drawn
    // as a small image of its own (the part of the band inside the clip's bounds there), clipped
    // on its own, and the rest is skipped; every pixel is still drawn once, by a plain copy,
    // exactly as drawing the picture whole would.
    const auto area = g.getClipBounds().getIntersection (picture.getBounds() + at);
    for (int y = area.getY(); y < area.getBottom(); y += drawBandHeight)
    {
        juce::Graphics::ScopedSaveState bandState (g);
        if (! g.reduceClipRegion (area.withY (y).withHeight (std::min (drawBandHeight, area.getBottom() - y))))
            continue;
        const auto part = g.getClipBounds();
        g.drawImageAt (picture.getClippedImage (part - at), part.getX(), part.getY());
    }
}

} // namespace orvel
