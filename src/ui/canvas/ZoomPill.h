#pragma once

#include "ui/canvas/NodeCanvas.h"

#include <array>

namespace orvel
{

/** The floating toolbar in the canvas's lower right: add and find nodes, the hand tool, the map
    switch, zoom out, the zoom level with its presets, zoom in, fit all and fit selection. It
    reads and changes the canvas's view directly; `refresh` brings its texts and states up to
    date after every change of zoom, selection, pan mode or map visibility. One row of 466 x 40
    pixels, or two rows when narrower than 466. */
class NodeCanvas::ZoomPill final : public juce::Component
{
public:
    enum ButtonIndex { addButton, findButton, panButton, mapButton, zoomOutButton, zoomLevelButton,
                       zoomInButton, fitAllButton, fitSelectionButton, numButtons };

    explicit ZoomPill (NodeCanvas& canvas);

    void refresh();
    void showZoomMenu();
    /** The zoom times the factor (kept within the canvas's range) about the canvas centre. */
    void zoomBy (float factor);
    /** Sets a zoom about the canvas centre; changes of less than 0.001 do nothing. */
    void zoomAboutCentre (float newZoom);

    juce::TextButton& getButton (ButtonIndex index) noexcept { return buttons[(size_t) index]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    NodeCanvas& canvas;
    std::array<juce::TextButton, numButtons> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomPill)
};

} // namespace orvel
