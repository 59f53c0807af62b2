#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

/** A window's tooltips, with the framework's tooltip window alive only while the pointer moves
    over that window or a tip shows.

    The tooltip window watches the pointer from two timers (its own and the desktop's global mouse
    watch, about 18 wake-ups a second together) for as long as it exists, also when the pointer is
    far away or rests where no tip shows. This makes it when the pointer enters or moves over the
    owner or any of its children and drops it when the pointer leaves the owner, or when it has
    rested for stillMsBeforeRest beyond the tip delay without a tip showing; the next move makes it
    again. So tooltips appear as before, while a window whose pointer rests wakes for nothing.
    Message thread only. */
class HoverTooltips final : private juce::MouseListener,
                            private juce::Timer
{
public:
    static constexpr int stillMsBeforeRest = 2000;

    /** Watches the owner and its children; the owner must outlive this. */
    HoverTooltips (juce::Component& owner, int delayBeforeTipMs);
    ~HoverTooltips() override;

    /** Switches tooltips on or off; on, the tooltip window is made at once when the pointer is
        over the owner already. */
    void setEnabled (bool shouldShowTips);
    bool isEnabled() const noexcept { return enabled; }

    /** The tooltip window, or nullptr while tooltips are off or the pointer is elsewhere. */
    juce::TooltipWindow* getWindow() const noexcept { return window.get(); }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void makeWindow();
    /** The pointer rested: drops the window unless it shows a tip (then looks again later). */
    void timerCallback() override;

    juce::Component& owner;
    const int delayMs;
    bool enabled = true;
    std::unique_ptr<juce::TooltipWindow> window;
};

} // namespace orvel
