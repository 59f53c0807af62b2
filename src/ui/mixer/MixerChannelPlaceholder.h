#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The empty slot the mixer panel shows for a channel without a source: a faint rounded box that
    takes no clicks. */
class MixerChannelPlaceholder : public juce::Component
{
public:
    explicit MixerChannelPlaceholder (int channel);

    int getChannel() const noexcept { return channel; }
    void paint (juce::Graphics&) override;

private:
    int channel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerChannelPlaceholder)
};

} // namespace orvel
