/*
 * Draws a faint rounded box for a channel without a source and lets mouse clicks pass through it.
 */
#include "ui/mixer/MixerChannelPlaceholder.h"

#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

MixerChannelPlaceholder::MixerChannelPlaceholder (int channelToShow) : channel (channelToShow)
{
    setInterceptsMouseClicks (false, false);
    // Channels count from 0 but are titled from 1: channel 0 reads "Channel 1 (empty)".
    setTitle ("Channel " + juce::String (channel + 1) + " (empty)");
}

void MixerChannelPlaceholder::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    // The inset is capped at half the size, so a 3 pixel wide box shrinks to zero width, not
    // below.
    area = area.reduced (juce::jmin (2.0f, area.getWidth() * 0.5f), juce::jmin (2.0f, area.getHeight() * 0.5f));
    g.setColour (ThemePalette::getSurfaceColour().withAlpha (0.3f));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (ThemePalette::getSecondaryTextColour().withAlpha (0.3f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

} // namespace orvel
