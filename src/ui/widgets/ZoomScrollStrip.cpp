#include "ui/widgets/ZoomScrollStrip.h"

namespace orvel
{

ZoomScrollStrip::ZoomScrollStrip()
{
    // Stays visible when the whole range shows, so the strip's row never jumps.
    scrollBar.setAutoHide (false);
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);

    zoomOutButton.setTitle ("Zoom Out");
    zoomOutButton.setTooltip ("Zoom out (Ctrl+wheel on the editor)");
    zoomOutButton.onClick = [this]
    {
        if (onZoom)
            onZoom (zoomOutFactor);
    };
    addAndMakeVisible (zoomOutButton);

    zoomInButton.setTitle ("Zoom In");
    zoomInButton.setTooltip ("Zoom in (Ctrl+wheel on the editor)");
    zoomInButton.onClick = [this]
    {
        if (onZoom)
            onZoom (zoomInFactor);
    };
    addAndMakeVisible (zoomInButton);
}

ZoomScrollStrip::~ZoomScrollStrip()
{
    scrollBar.removeListener (this);
}

void ZoomScrollStrip::resized()
{
    // A narrow strip gives up the scroll bar first, then "-", then "+".
    const int w = getWidth(), h = getHeight();
    const int a = juce::jmin (w, buttonWidth);
    const int b = juce::jmin (w - a, buttonWidth);
    zoomInButton.setBounds (w - a, 0, a, h);
    zoomOutButton.setBounds (w - a - b, 0, b, h);
    scrollBar.setBounds (0, 0, w - a - b, h);
}

void ZoomScrollStrip::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    if (onScroll)
        onScroll (newRangeStart);
}

} // namespace orvel
