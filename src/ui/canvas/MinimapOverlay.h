#pragma once

#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{

class NodeCanvas;

/** The overview map in the canvas's top-left corner: every shown box as a small rectangle, the
    part of the graph in view as a tinted frame, and a press or drag on it moves the view there.
    It reads the canvas directly and repaints ten times a second while it is showing. Message
    thread only. */
class MinimapOverlay final : public juce::Component,
                             public UiFrameClock::Listener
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

    /** The canvas owns the overlay; the clock is the application's unless a test gives its own. */
    explicit MinimapOverlay (NodeCanvas& canvas, UiFrameClock::Pump& clock = UiFrameClock::Pump::instance());
    ~MinimapOverlay() override;

    /** The mapping for the canvas as it is now (the paint uses the same). */
    Mapping computeMapping() const;
    /** The area the map is drawn in: the bounds inset by 6. */
    juce::Rectangle<float> getContentArea() const;

    /** Repaints only when what the map shows changed since the last frame: the view, the
        boxes' places, sizes, colours and selection. */
    void uiFrame() override;
    bool wantsFrame() override { return isShowing(); }

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}

private:
    NodeCanvas& canvas;
    UiFrameClock::Pump& frameClock;
    Mapping dragMapping;
    /** What the map showed at its last repaint, as numbers. */
    std::vector<float> shownState, nextState;

    void collectShownState (std::vector<float>& state) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimapOverlay)
};

} // namespace orvel
