#pragma once

#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/parts/ScrollingUnderlay.h"

#include <vector>

namespace orvel
{

/** What the canvas draws beneath its overlays: the background, the dot grid of the view (only
    the part inside the clip), the rubber band, the banner and frame inside a group, the overlay
    of a file dragged over it, the curves of its cables (the cable components draw only their
    particles) and the boxes kept as images (zoomed out; their components then draw nothing).
    All of it is kept as one picture that a pan shifts by whole pixels: a frame draws again only
    the strip that came into view and the cables, boxes and overlays that changed. Part of the
    canvas; message thread only. */
class NodeCanvas::Backdrop
{
public:
    explicit Backdrop (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    void paint (juce::Graphics& g);
    /** The view pixels the last paint drew again (a measure for tests). */
    std::int64_t getLastRedrawnArea() const noexcept { return underlay.getLastRedrawnArea(); }

    /** The dot grid's strengths at a zoom (minor dots every 20 canvas units, major every 100). */
    static GridOpacities gridOpacities (float zoom) noexcept;
    /** The 2 x 2 squares of the dot grid over a canvas of the given size. */
    static void collectGridDots (float zoom, juce::Point<float> pan, int width, int height,
                                 juce::RectangleList<float>& minorDots, juce::RectangleList<float>& majorDots);
    /** The text and area of the banner shown inside a group; empty outside. */
    juce::String getGroupBannerText() const;
    juce::Rectangle<float> getGroupBannerArea() const;

private:
    /** Draws, inside the clip (the areas given), what the picture holds there. */
    void paintArea (juce::Graphics& g, const juce::RectangleList<int>& areas);
    void paintBackground (juce::Graphics& g);
    void collectItems();
    std::uint64_t getViewLook() const;

    NodeCanvas& canvas;
    ScrollingUnderlay underlay;
    std::vector<ScrollingUnderlay::Item> items;
    std::vector<ConnectionComponent*> curves; // the cables the picture draws, back to front
    std::vector<juce::Component*> boxImages;   // the boxes it draws from their images, back to front
    juce::RectangleList<int> changedParts, parts; // parts of those boxes drawn again, in canvas pixels

    JUCE_DECLARE_NON_COPYABLE (Backdrop)
};

} // namespace orvel
