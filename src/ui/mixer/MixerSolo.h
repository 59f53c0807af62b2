#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class ChannelStrip;
class MixerChannelPlugin;
class MixerPanel;

/** The exclusive solo of a MixerPanel: which channel is soloed, written into the Mixer node and
    the channel plug-ins that feed it, and cleared when its channel loses its last cable.
    Message thread only. */
class MixerSolo
{
public:
    explicit MixerSolo (MixerPanel& owner) noexcept : panel (owner) {}

    /** Exclusive solo of the strip's channel; soloing it again clears every solo. */
    void toggleSolo (ChannelStrip* strip);
    int getSoloedChannel() const noexcept { return soloedChannel; }
    /** Clears the solo of a channel that no cable feeds any more. */
    void clearOrphanedSolo();

private:
    /** The mixer channel plug-in of the first connection's source that feeds the channel. */
    MixerChannelPlugin* soloPluginForChannel (int channel) const;
    void writeSoloToPlugins();

    MixerPanel& panel;
    int soloedChannel = -1;

    JUCE_DECLARE_NON_COPYABLE (MixerSolo)
};

} // namespace orvel
