#pragma once

#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace orvel
{

/** A scrolling trace of a modulation source's output. On every frame of the shared frame clock
    (30 per second, only while the strip is showing) it asks its value provider for one value,
    clamps it to -1..1 (not-a-number counts as 0) and stores it in a ring of the last 256 values,
    which it draws oldest first from left to right: around a centre line when bipolar, up from
    the bottom otherwise. It takes no mouse clicks. Message thread only. */
class LiveScopeStrip : public juce::Component,
                       public UiFrameClock::Listener
{
public:
    static constexpr int historySize = 256;
    static constexpr int framesPerSecond = 30;

    LiveScopeStrip (std::function<float()> provider, juce::Colour traceColour);
    ~LiveScopeStrip() override;

    /** Stores a different colour and repaints; an equal colour changes nothing. */
    void setTraceColour (juce::Colour newColour);
    juce::Colour getTraceColour() const noexcept { return traceColour; }

    /** The value stored the given number of frames ago (0: the newest). */
    float getRecentValue (int framesAgo) const noexcept;
    /** The slot the next value overwrites, which also holds the oldest value. */
    int getWriteIndex() const noexcept { return writeIndex; }

    void uiFrame() override;
    bool wantsFrame() override;
    void paint (juce::Graphics& g) override;

    /** Draw -1..1 around a centre line (true) or 0..1 up from the bottom (false); owners set it
        directly and repaint. */
    bool bipolar = true;

private:
    std::function<float()> valueProvider;
    juce::Colour traceColour;
    std::array<float, historySize> history {};
    int writeIndex = 0;
    juce::Path trace, fill; // kept between paints so that drawing allocates only when it grows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveScopeStrip)
};

} // namespace orvel
