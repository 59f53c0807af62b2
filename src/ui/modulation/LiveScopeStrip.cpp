/*
 * Samples a value on each frame of the shared clock into a ring and paints the ring as a filled
 * trace. The constructor subscribes to the clock and the destructor unsubscribes. uiFrame writes
 * at writeIndex and advances it, so paint starts at that slot to go from oldest to newest.
 */
#include "ui/modulation/LiveScopeStrip.h"

#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

LiveScopeStrip::LiveScopeStrip (std::function<float()> provider, juce::Colour colour)
    : valueProvider (std::move (provider)), traceColour (colour)
{
    setInterceptsMouseClicks (false, false);
    UiFrameClock::Pump::instance().subscribe (this, framesPerSecond);
}

LiveScopeStrip::~LiveScopeStrip()
{
    // The pump was given a plain pointer to this strip, so it must be withdrawn before the strip
    // goes.
    UiFrameClock::Pump::instance().unsubscribe (this);
}

void LiveScopeStrip::setTraceColour (juce::Colour newColour)
{
    if (newColour == traceColour)
        return;
    traceColour = newColour;
    repaint();
}

float LiveScopeStrip::getRecentValue (int framesAgo) const noexcept
{
    // The remainder of a negative number is negative in C++, hence the second wrap: with
    // writeIndex 0 and framesAgo 0, -1 becomes 255.
    const auto index = ((writeIndex - 1 - framesAgo) % historySize + historySize) % historySize;
    return history[(size_t) index];
}

bool LiveScopeStrip::wantsFrame()
{
    return UiFrameClock::isShowingOnScreen (*this);
}

void LiveScopeStrip::uiFrame()
{
    if (! valueProvider)
        return;
    const auto v = valueProvider();
    // The not-a-number test is needed because jlimit would pass such a value on into the path.
    history[(size_t) writeIndex] = std::isnan (v) ? 0.0f : juce::jlimit (-1.0f, 1.0f, v);
    writeIndex = (writeIndex + 1) % historySize;
    repaint();
}

void LiveScopeStrip::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // A strip narrower or lower than the plot's 2 px margins would draw its trace outside.
    g.reduceClipRegion (getLocalBounds());
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    g.setColour (ThemePalette::getModulationPanelBackgroundColour().withAlpha (0.6f));
    g.fillRoundedRectangle (bounds, 3.0f);

    if (bipolar)
    {
        g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (0.5f));
        const auto centreY = std::floor (y + h * 0.5f);
        g.drawLine (x + 2.0f, centreY, x + w - 2.0f, centreY);
    }

    const auto px = x + 2.0f, pw = w - 4.0f, py = y + 2.0f, ph = h - 4.0f;
    // The level of value 0: the middle when bipolar, the lower margin otherwise.
    const auto base = bipolar ? y + h * 0.5f : y + h - 2.0f;

    trace.clear();
    fill.clear();
    fill.startNewSubPath (px, base);
    for (int i = 0; i < historySize; ++i)
    {
        const auto v = history[(size_t) ((writeIndex + i) % historySize)];
        // f is the share of the plot height measured from the top. Bipolar 1, 0 and -1 give 0, 0.5
        // and 1; unipolar 0.25 gives 0.75, and negative values lie on the bottom.
        const auto f = bipolar ? 1.0f - (v + 1.0f) * 0.5f : (v < 0.0f ? 1.0f : 1.0f - juce::jmin (v, 1.0f));
        const juce::Point<float> p { px + (float) i / (float) (historySize - 1) * pw, py + f * ph };
        if (i == 0)
            trace.startNewSubPath (p);
        else
            trace.lineTo (p);
        fill.lineTo (p);
    }
    // Dropping to the base line at the right edge closes the area under the trace without a
    // slanted side.
    fill.lineTo (px + pw, base);
    fill.closeSubPath();

    g.setColour (traceColour.withAlpha (0.2f));
    g.fillPath (fill);
    g.setColour (traceColour);
    g.strokePath (trace, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace orvel
