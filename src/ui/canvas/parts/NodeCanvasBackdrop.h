#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** What the canvas draws beneath its children: the background, the dot grid of the view (only
    the part inside the clip), the rubber band, the banner and frame inside a group and the
    overlay of a file dragged over it. Part of the canvas; message thread only. */
class NodeCanvas::Backdrop
{
public:
    explicit Backdrop (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    void paint (juce::Graphics& g);

    /** The dot grid's strengths at a zoom (minor dots every 20 canvas units, major every 100). */
    static GridOpacities gridOpacities (float zoom) noexcept;
    /** The 2 x 2 squares of the dot grid over a canvas of the given size. */
    static void collectGridDots (float zoom, juce::Point<float> pan, int width, int height,
                                 juce::RectangleList<float>& minorDots, juce::RectangleList<float>& majorDots);
    /** The text and area of the banner shown inside a group; empty outside. */
    juce::String getGroupBannerText() const;
    juce::Rectangle<float> getGroupBannerArea() const;

private:
    NodeCanvas& canvas;

    JUCE_DECLARE_NON_COPYABLE (Backdrop)
};

} // namespace orvel
