#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{

class NodeCanvas;

/** The overview map in the canvas's top-left corner: every shown box as a small rectangle, the
    part of the graph in view as a tinted frame, and a press or drag on it moves the view there.
    It reads the canvas directly: the canvas's own display frames ask it, at most ten times a
    second while it is showing, whether what it shows changed, so it needs no timer of its own.
    Message thread only. */
class MinimapOverlay final : public juce::Component
{
public:
    static constexpr int framesPerSecond = 10;

    /** Where canvas space lands on the map. */
    struct Mapping
    {
        juce::Rectangle<float> world { 0.0f, 0.0f, 1000.0f, 600.0f }; // canvas space shown
        float scale = 1.0f;                                          // map pixels per canvas unit
        juce::Point<float> offset;                                   // map point of the world's top-left
        juce::Rectangle<float> viewport;                             // the canvas view on the map, inside the content area

        juce::Point<float> toMap (juce::Point<float> canvasPoint) const noexcept { return (canvasPoint - world.getTopLeft()) * scale + offset; }
        juce::Point<float> toCanvas (juce::Point<float> mapPoint) const noexcept { return (mapPoint - offset) / scale + world.getTopLeft(); }
    };

    /** The canvas owns the overlay. */
    explicit MinimapOverlay (NodeCanvas& canvas);

    /** The mapping for the canvas as it is now (the paint uses the same). */
    Mapping computeMapping() const;
    /** The area the map is drawn in: the bounds inset by 6. */
    juce::Rectangle<float> getContentArea() const;

    /** Repaints only when what the map shows changed since the last refresh: the view, the
        boxes' places, sizes, colours and selection. */
    void refreshIfChanged();
    /** A display frame of the canvas at a time in seconds: refreshes when the map is showing
        and a tenth of a second or more passed since the last refresh (or time went back). */
    void canvasFrame (double timestampSeconds);

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}

private:
    NodeCanvas& canvas;
    double lastRefreshSeconds = -1.0;
    Mapping dragMapping;
    /** What the map showed at its last repaint, as numbers. */
    std::vector<float> shownState, nextState;

    void collectShownState (std::vector<float>& state) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimapOverlay)
};

} // namespace orvel
