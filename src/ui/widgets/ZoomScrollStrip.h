#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The navigation row under a timeline view: a horizontal scroll bar showing the visible part,
    and square "-" and "+" zoom buttons at its right end. The strip keeps no timeline state: its
    owner holds zoom and scroll, writes them into `scrollBar` without notification after every
    change (limits 0..total, range scroll..scroll + visible), and reacts to `onScroll` and `onZoom`. */
class ZoomScrollStrip : public juce::Component,
                        private juce::ScrollBar::Listener
{
public:
    /** The factors the two buttons report. */
    static constexpr float zoomOutFactor = 0.8f;
    static constexpr float zoomInFactor = 1.25f;
    /** The width of each zoom button. */
    static constexpr int buttonWidth = 14;

    ZoomScrollStrip();
    ~ZoomScrollStrip() override;

    void resized() override;

    /** The new start of the visible range whenever the scroll bar moves; may be empty. */
    std::function<void (double)> onScroll;
    /** A zoom factor from the buttons; may be empty. */
    std::function<void (float)> onZoom;

    juce::ScrollBar scrollBar { false };
    juce::TextButton zoomOutButton { "-" };
    juce::TextButton zoomInButton { "+" };

private:
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomScrollStrip)
};

} // namespace orvel
